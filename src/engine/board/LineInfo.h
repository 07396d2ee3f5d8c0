#pragma once
// The record of the call in progress on each CO line (0..15).
#include <array>
#include <cstdint>
#include <string>

namespace halvern {

inline constexpr int kCoLines = 16;
inline constexpr int kExtPorts = 240;
inline constexpr int kLineRecords = kCoLines;

struct TLineInfo {
    std::uint8_t spId = 0;
    std::string accessCode;
    bool filterCallerId = false;
    std::string lineNumber;
    bool inService = false;
    std::int32_t coIndex = 0;
    std::int32_t extIndex = 0;
    std::uint8_t numType = 0;
    bool isAccount = false;
    bool billDue = false;
    bool billArmed = false;
    bool incoming = false;
    bool talking = false;
    bool dialStarted = false;
    bool isMobile = false;
    std::uint32_t startTick = 0;
    std::int32_t seconds = 0;
    std::string durationText;
    std::string callTime;
    std::string number;
    std::string ipPrefix;
    std::string city;
    std::string customer;
    std::string extNo;
    std::string userName;
    bool depositCheckOff = false;
    std::array<std::int32_t, 8> rungPorts{};
    bool unanswered = false;
};

using LineRecords = std::array<TLineInfo, kLineRecords>;

// "mm:ss" with at least two digits each: 59 -> "00:59", 6000 -> "100:00".
std::string DurationText(std::int64_t seconds);

}  // namespace halvern
