#pragma once
// The type of a called number, as stored in t_callbill.numtype.
#include <cstdint>

namespace halvern {

enum class NumType : std::uint8_t {
    Local = 3,
    LongDistance = 4,
    IpLongDistance = 5,
    International = 6,
    IpInternational = 7,
};

}  // namespace halvern
