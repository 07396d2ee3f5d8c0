#pragma once
// The configured facts of each CO line (0..15): configuration, set by programming through
// BoardModel::SetConfig and read by the call tracker at each call. The call in progress on
// a line is the call tracker's own (billing/LiveCall.h).
#include <cstdint>
#include <string>

#include "core/ExchangeLimits.h"

namespace halvern {

struct LineConfig {
    std::uint8_t spId = 0;        // the carrier 0..5
    std::string accessCode;       // the line's access digit, not part of a dialled number
    bool filterCallerId = false;  // an incoming number beginning with the access digit loses it
    std::string lineNumber;       // the line's own telephone number
    bool inService = false;
};

// "mm:ss" with at least two digits each: 59 -> "00:59", 6000 -> "100:00".
std::string DurationText(std::int64_t seconds);

}  // namespace halvern
