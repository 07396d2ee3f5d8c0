#pragma once
// Byte layouts of the emulated exchange, written from the exchange's side: the messages
// it sends (0xFA, code, parameters, 0xFB) and the frames it receives from the console
// (0xFE, code, parameters, 0xFB). Deliberately independent of the console's decoder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ExchangeLimits.h"

namespace halvern::pbxsim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kExchangeHead = 0xFA;
inline constexpr std::uint8_t kConsoleHead = 0xFE;
inline constexpr std::uint8_t kTail = 0xFB;

// Message codes the exchange sends.
inline constexpr std::uint8_t kMsgOffHook = 0x10;
inline constexpr std::uint8_t kMsgInternalCall = 0x11;
inline constexpr std::uint8_t kMsgBusyTone = 0x12;
inline constexpr std::uint8_t kMsgIdle = 0x13;
inline constexpr std::uint8_t kMsgSeizure = 0x15;
inline constexpr std::uint8_t kMsgDigit = 0x16;
inline constexpr std::uint8_t kMsgLineReleased = 0x17;
inline constexpr std::uint8_t kMsgIncomingCall = 0x18;
inline constexpr std::uint8_t kMsgIncomingAnswered = 0x19;
inline constexpr std::uint8_t kMsgRinging = 0x1A;
inline constexpr std::uint8_t kMsgLinkCheck = 0x20;
inline constexpr std::uint8_t kMsgSnapshot = 0x21;
inline constexpr std::uint8_t kMsgAck = 0x23;
inline constexpr std::uint8_t kMsgDepositOff = 0x24;
inline constexpr std::uint8_t kMsgUploadStart = 0x2F;
inline constexpr std::uint8_t kMsgExtNumber = 0x30;
inline constexpr std::uint8_t kMsgClasses = 0x31;
inline constexpr std::uint8_t kMsgTimeLimit = 0x32;
inline constexpr std::uint8_t kMsgExtGroup = 0x33;
inline constexpr std::uint8_t kMsgPrefix = 0x34;
inline constexpr std::uint8_t kMsgRingExts = 0x35;
inline constexpr std::uint8_t kMsgDedicatedExts = 0x36;
inline constexpr std::uint8_t kMsgRecordingPorts = 0x37;
inline constexpr std::uint8_t kMsgLineGroups = 0x38;
inline constexpr std::uint8_t kMsgDirectPorts = 0x39;
inline constexpr std::uint8_t kMsgLineRecording = 0x3A;
inline constexpr std::uint8_t kMsgLinesInService = 0x3B;
inline constexpr std::uint8_t kMsgLineDuty = 0x3C;
inline constexpr std::uint8_t kMsgDutyExt = 0x3D;
inline constexpr std::uint8_t kMsgNumberPlan = 0x3F;
inline constexpr std::uint8_t kMsgFlashTime = 0x40;
inline constexpr std::uint8_t kMsgLineLimit = 0x41;
inline constexpr std::uint8_t kMsgUploadEnd = 0x42;
inline constexpr std::uint8_t kMsgSecondCode = 0x43;
inline constexpr std::uint8_t kMsgThirdCode = 0x44;
inline constexpr std::uint8_t kMsgTimeSwitch1 = 0x45;
inline constexpr std::uint8_t kMsgTimeSwitch2 = 0x46;
inline constexpr std::uint8_t kMsgDaySwitch1 = 0x47;
inline constexpr std::uint8_t kMsgDaySwitch2 = 0x48;
inline constexpr std::uint8_t kMsgIpPrefix = 0x49;
inline constexpr std::uint8_t kMsgListenPorts = 0x4A;
inline constexpr std::uint8_t kMsgAbbrevPorts = 0x4B;
inline constexpr std::uint8_t kMsgNavKey = 0x4C;
inline constexpr std::uint8_t kMsgFaxExt = 0x4D;
inline constexpr std::uint8_t kMsgNavMode = 0x4E;
inline constexpr std::uint8_t kMsgAccountCall = 0x4F;
inline constexpr std::uint8_t kMsgClock = 0x5F;
inline constexpr std::uint8_t kMsgStoredEnd = 0x60;
inline constexpr std::uint8_t kMsgOutgoingAnswered = 0x61;
inline constexpr std::uint8_t kMsgStoredRecord = 0x62;
inline constexpr std::uint8_t kMsgStoredWaiting = 0x63;
inline constexpr std::uint8_t kMsgOfflineAck = 0x64;
inline constexpr std::uint8_t kMsgStoredReleased = 0x67;
inline constexpr std::uint8_t kMsgChargeMode = 0x6A;
inline constexpr std::uint8_t kMsgAlarmReached = 0x6B;
inline constexpr std::uint8_t kMsgStoredNew = 0x76;
inline constexpr std::uint8_t kMsgAlarmAck1 = 0x78;
inline constexpr std::uint8_t kMsgAlarmAck2 = 0x79;
inline constexpr std::uint8_t kMsgFarEndReleased = 0xA0;

// Request codes of the console's frames.
inline constexpr std::uint8_t kReqLinkCheck = 0x20;
inline constexpr std::uint8_t kReqSnapshot = 0x21;
inline constexpr std::uint8_t kReqCommand = 0x23;
inline constexpr std::uint8_t kReqCutOff = 0x24;
inline constexpr std::uint8_t kReqAlarm1 = 0x2D;
inline constexpr std::uint8_t kReqAlarm2 = 0x2E;
inline constexpr std::uint8_t kReqStoredAnswer = 0x63;
inline constexpr std::uint8_t kReqOffline = 0x64;
inline constexpr std::uint8_t kReqStoredSend = 0x66;
inline constexpr std::uint8_t kReqStoredTaken = 0x67;

// 0xFA, code, params..., 0xFB.
Bytes Message(std::uint8_t code, const Bytes& params = {});

// The key code of one dialled character: '1'..'9' -> 1..9, '0' -> 10, '*' -> 11, '#' -> 12;
// 0 for anything else.
std::uint8_t KeyCode(char c);
// Digits packed two to a byte, first digit in the high nibble, '0' as 10; an odd count
// leaves the last low nibble 0. Non-digits are skipped.
Bytes PackDigits(std::string_view digits);
// Packed digits in exactly `bytes` bytes (padded with 0x00, truncated when longer).
Bytes PackDigitsFixed(std::string_view digits, std::size_t bytes);
// One digit per byte ('0' as 10), as the exchange reports a caller's number.
Bytes CallerDigits(std::string_view digits);
// Bitmaps of 60 bytes (ports 1..240) or 4 bytes (lines 1..16): four members per byte in
// the low nibble, bit value 1, 2, 4, 8 for the 1st..4th member of the byte.
Bytes MemberBitmap(const std::vector<bool>& set);  // index 0 = member 1

// A console frame as received (0xFE ... 0xFB).
struct ConsoleFrame {
    std::uint8_t code = 0;
    Bytes params;  // between the code and the tail
};
std::optional<ConsoleFrame> ParseConsoleFrame(const std::uint8_t* data, std::size_t n);
// The programming command text ("*...#") carried by a 0x23 frame's parameters
// (0x0B, packed digits, 0x0C), or nothing when the layout is wrong.
std::optional<std::string> CommandText(const Bytes& params);
// Builds the console's frame of a programming command text (for tests and tools).
Bytes CommandFrame(std::string_view text);

std::string Hex(const Bytes& b);
// Parses "FA 20 FB" / "fa20fb"; nothing when the text is not hex bytes.
std::optional<Bytes> ParseHex(std::string_view text);

}  // namespace halvern::pbxsim
