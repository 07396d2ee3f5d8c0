#pragma once
// The rights of the console's users and the logged-in user.
#include <array>
#include <cstddef>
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

}  // namespace halvern
