#include "Rights.h"

namespace halvern {

const std::array<const char*, kRightCount> kRightCodes = {
    "USER_MGR",  "ALARM_MGR", "ALARM_LOG",  "SYS_PARAM", "CO_PARAM",   "EXT_PARAM",
    "PBX_PARAM", "BILL_INQ",  "BILL_PRINT", "BILL_DEL",  "DEPOSIT_MGR"};

int RightIndex(std::string_view code) {
    for (std::size_t i = 0; i < kRightCodes.size(); ++i)
        if (code == kRightCodes[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace halvern
