#pragma once
// Byte layouts of the emulated exchange, written from the exchange's side: the messages
// it sends (0xFA, code, parameters, 0xFB) and the frames it receives from the console
// (0xFE, code, parameters, 0xFB). Deliberately independent of the console's decoder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvern::pbxsim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kExchangeHead = 0xFA;
inline constexpr std::uint8_t kConsoleHead = 0xFE;
inline constexpr std::uint8_t kTail = 0xFB;
inline constexpr int kPorts = 240;
inline constexpr int kLines = 16;

// Message codes the exchange sends.
enum MsgCode : std::uint8_t {
    kMsgOffHook = 0x10,
    kMsgInternalCall = 0x11,
    kMsgBusyTone = 0x12,
    kMsgIdle = 0x13,
    kMsgSeizure = 0x15,
    kMsgDigit = 0x16,
    kMsgLineReleased = 0x17,
    kMsgIncomingCall = 0x18,
    kMsgIncomingAnswered = 0x19,
    kMsgRinging = 0x1A,
    kMsgLinkCheck = 0x20,
    kMsgSnapshot = 0x21,
    kMsgAck = 0x23,
    kMsgDepositOff = 0x24,
    kMsgUploadStart = 0x2F,
    kMsgExtNumber = 0x30,
    kMsgClasses = 0x31,
    kMsgTimeLimit = 0x32,
    kMsgExtGroup = 0x33,
    kMsgPrefix = 0x34,
    kMsgRingExts = 0x35,
    kMsgDedicatedExts = 0x36,
    kMsgRecordingPorts = 0x37,
    kMsgLineGroups = 0x38,
    kMsgDirectPorts = 0x39,
    kMsgLineRecording = 0x3A,
    kMsgLinesInService = 0x3B,
    kMsgLineDuty = 0x3C,
    kMsgDutyExt = 0x3D,
    kMsgNumberPlan = 0x3F,
    kMsgFlashTime = 0x40,
    kMsgLineLimit = 0x41,
    kMsgUploadEnd = 0x42,
    kMsgSecondCode = 0x43,
    kMsgThirdCode = 0x44,
    kMsgTimeSwitch1 = 0x45,
    kMsgTimeSwitch2 = 0x46,
    kMsgDaySwitch1 = 0x47,
    kMsgDaySwitch2 = 0x48,
    kMsgIpPrefix = 0x49,
    kMsgListenPorts = 0x4A,
    kMsgAbbrevPorts = 0x4B,
    kMsgNavKey = 0x4C,
    kMsgFaxExt = 0x4D,
    kMsgNavMode = 0x4E,
    kMsgAccountCall = 0x4F,
    kMsgClock = 0x5F,
    kMsgStoredEnd = 0x60,
    kMsgOutgoingAnswered = 0x61,
    kMsgStoredRecord = 0x62,
    kMsgStoredWaiting = 0x63,
    kMsgOfflineAck = 0x64,
    kMsgStoredReleased = 0x67,
    kMsgChargeMode = 0x6A,
    kMsgAlarmReached = 0x6B,
    kMsgStoredNew = 0x76,
    kMsgAlarmAck1 = 0x78,
    kMsgAlarmAck2 = 0x79,
    kMsgFarEndReleased = 0xA0,
};

// Request codes of the console's frames.
enum ReqCode : std::uint8_t {
    kReqLinkCheck = 0x20,
    kReqSnapshot = 0x21,
    kReqCommand = 0x23,
    kReqCutOff = 0x24,
    kReqAlarm1 = 0x2D,
    kReqAlarm2 = 0x2E,
    kReqStoredAnswer = 0x63,
    kReqOffline = 0x64,
    kReqStoredSend = 0x66,
    kReqStoredTaken = 0x67,
};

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
