#pragma once
// The rights of the console's users and the logged-in user.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace halvern {

// The rights codes, in the order of their flags.
enum Right {
    USER_MGR = 0,
    ALARM_MGR,
    ALARM_LOG,
    SYS_PARAM,
    CO_PARAM,
    EXT_PARAM,
    PBX_PARAM,
    BILL_INQ,
    BILL_PRINT,
    BILL_DEL,
    DEPOSIT_MGR,
    kRightCount
};
extern const std::array<const char*, kRightCount> kRightCodes;
// The index of a rights code, or -1 for a code the program does not know.
int RightIndex(std::string_view code);

struct TUserInfo {
    int userId = 0;
    std::string userName;
    std::array<bool, kRightCount> rights{};
    bool Has(Right r) const { return rights[static_cast<std::size_t>(r)]; }
    void Clear() {
        userId = 0;
        userName.clear();
        rights.fill(false);
    }
};

class UserPrompts;

// Every action that changes what a right guards checks the right itself, at the action,
// against the user logged in at that moment (a screen-lock switch may have changed it since
// the window was opened); a disabled button is only the view of that check.
//
// The warning an action without its right gives: "当前用户没有此操作的权限(BILL_DEL)!".
std::string RightRefusedText(Right r);
// For an action that any one of several rights allows: "...(CO_PARAM/EXT_PARAM/PBX_PARAM)!".
std::string RightRefusedText(std::initializer_list<Right> anyOf);
// True when `user` holds `r`; otherwise the warning above is shown and the action must
// stop.
bool CheckRight(const TUserInfo& user, Right r, UserPrompts& prompts);
// The same for an action that any one of `anyOf` allows.
bool CheckAnyRight(const TUserInfo& user, std::initializer_list<Right> anyOf, UserPrompts& prompts);

}  // namespace halvern
