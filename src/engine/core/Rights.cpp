/*
 * Maps each Right to its code, builds the refusal warning from the codes, and checks a user's
 * rights, showing that warning through UserPrompts when none of the asked rights is held.
 */
#include "Rights.h"

#include "UserPrompts.h"

namespace halvern {

const std::array<const char*, kRightCount> kRightCodes = {
    "USER_MGR",  "ALARM_MGR", "ALARM_LOG",  "SYS_PARAM", "CO_PARAM",   "EXT_PARAM",
    "PBX_PARAM", "BILL_INQ",  "BILL_PRINT", "BILL_DEL",  "DEPOSIT_MGR"};

// A linear search with an exact, case-sensitive comparison.
int RightIndex(std::string_view code) {
    for (std::size_t i = 0; i < kRightCodes.size(); ++i)
        if (code == kRightCodes[i]) return static_cast<int>(i);
    return -1;
}

std::string RightRefusedText(std::initializer_list<Right> anyOf) {
    std::string codes;
    for (Right r : anyOf) {
        if (!codes.empty()) codes += '/';
        // A value outside the enum's range shows as "?" instead of indexing past the table.
        codes += r >= 0 && r < kRightCount ? kRightCodes[static_cast<std::size_t>(r)] : "?";
    }
    return "当前用户没有此操作的权限(" + codes + ")!";
}

std::string RightRefusedText(Right r) { return RightRefusedText({r}); }

// An empty list holds no right, so it warns with "()" and returns false.
bool CheckAnyRight(const TUserInfo& user, std::initializer_list<Right> anyOf, UserPrompts& prompts) {
    for (Right r : anyOf)
        if (user.Has(r)) return true;
    prompts.Warning(RightRefusedText(anyOf));
    return false;
}

bool CheckRight(const TUserInfo& user, Right r, UserPrompts& prompts) { return CheckAnyRight(user, {r}, prompts); }

}  // namespace halvern
