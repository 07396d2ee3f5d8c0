#pragma once
// The login window and the user-switch dialog without their widgets: the user list, the
// rule of the OK button, the password check and the loading of the user's rights.
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/Installation.h"
#include "core/Rights.h"

namespace halvern {

class TMyAccess;
class UserPrompts;

// What both windows share: choose a user from the list, type the password, confirm.
class UserPickModel {
public:
    UserPickModel(TMyAccess& db, const std::string& programFolder, TIniSetting& ini, TUserInfo& user,
                  UserPrompts& prompts);
    virtual ~UserPickModel() = default;

    // Fills the user list (ascending names) and selects the last user when the list holds it.
    // The user names; a failed read is shown and gives false (the list stays empty).
    bool FillUsers();
    const std::vector<std::string>& UserNames() const { return names_; }
    int SelectedIndex() const { return selected_; }
    std::string SelectedName() const;
    void SelectUser(int index);  // -1 or an index outside the list selects nothing
    void SetPassword(const std::string& password) { password_ = password; }
    const std::string& Password() const { return password_; }
    // RzBitBtn_OK is enabled exactly when a user is selected and the password is not empty.
    bool OkEnabled() const { return selected_ >= 0 && !password_.empty(); }
    // The check of RzBitBtn_OK: on success the user becomes the logged-in user (rights
    // reloaded) and the last user is saved; otherwise the warning "密码错误!". The typed
    // password is forgotten either way.
    bool Confirm();

protected:
    TMyAccess& db_;
    std::string programFolder_;
    TIniSetting& ini_;
    TUserInfo& user_;
    UserPrompts& prompts_;

private:
    std::vector<std::string> names_;
    int selected_ = -1;
    std::string password_;
};

// TFormLogin: the first window of the program.
class FormLoginModel : public UserPickModel {
public:
    using UserPickModel::UserPickModel;
    // FormShow: the user list.
    void FormShow() { FillUsers(); }
    // "确定": the check of Confirm(); the user is logged in when it passes.
    bool Login();
    bool LoggedIn() const { return loggedIn_; }
    // Timer1Timer: the clock line "yyyy-mm-dd HH:mm:ss".
    static std::string ClockText(DateTime now) { return FormatDateTime(now); }
    // The text shown once on the first start of an installation, naming the initial
    // password of the delivered users; empty when there is nothing to show.
    static std::string FirstStartText(const Installation& inst);

private:
    bool loggedIn_ = false;
};

// TFormSwUser: unlocks the locked console, possibly as another user. It cannot be closed
// before a successful switch.
class FormSwUserModel : public UserPickModel {
public:
    using UserPickModel::UserPickModel;
    void FormShow() { FillUsers(); }
    // "确定": the check of Confirm(); the console is unlocked when it passes.
    bool SwitchUser();
    bool Switched() const { return switched_; }
    // A close request is granted only after a successful switch; before that the dialog
    // is hidden instead and the console stays locked.
    bool CanClose() const { return switched_; }

private:
    bool switched_ = false;
};

}  // namespace halvern
