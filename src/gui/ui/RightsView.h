#pragma once
// A window whose controls follow the rights of the logged-in user. After a screen-lock user
// switch the main window has every open window apply the new user's rights at once, so that
// a window opened by one user is never left usable by the next.
class QWidget;

namespace halvern::gui {

class RightsView {
public:
    virtual ~RightsView() = default;
    // Enables or disables the controls by the rights of the user logged in now.
    virtual void ApplyRights() = 0;
};

// ApplyRights of every open top-level window that is a RightsView, and of their child
// windows (dialogs and windows opened from them).
void ApplyRightsToOpenWindows();

}  // namespace halvern::gui
