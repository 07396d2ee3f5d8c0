#pragma once
// The exchange's messages as typed values. A received frame is parsed here into one small
// struct per message kind, with its bytes range-checked and its digits decoded; what the
// message means for the board, the line records and the database is decided on the
// console's side. Parsing touches nothing but the frame.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halvern {

struct ReceivedFrame;

// The code in byte 1 of a frame from the exchange.
enum class MsgCode : std::uint8_t {
    OffHook = 0x10,
    InternalCall = 0x11,
    BusyTone = 0x12,
    Idle = 0x13,
    Seizure = 0x15,
    Digit = 0x16,
    Released = 0x17,
    IncomingCall = 0x18,
    IncomingAnswered = 0x19,
    Ringing = 0x1A,
    LinkAnswer = 0x20,
    LineStates = 0x21,
    CommandAck = 0x23,
    NoMoreDepositChecks = 0x24,
    AccountCall = 0x4F,
    ExchangeClock = 0x5F,
    StoredRecordsEnd = 0x60,
    OutgoingAnswered = 0x61,
    StoredRecord = 0x62,
    StoredRecordsWaiting = 0x63,
    OfflineAnswer = 0x64,
    StoredRecordsReleased = 0x67,
    AlarmReachedUser = 0x6B,
    NewStoredRecords = 0x76,
    AlarmRingAck = 0x78,
    AlarmRingAckRepeat = 0x79,
    FarEndReleased = 0xA0,
};

// "OffHook", ...; nullptr for a code that is not a known message.
const char* MsgCodeName(std::uint8_t code);

inline constexpr int kMaxPort = 240;  // extension ports 1..240
inline constexpr int kMaxLine = 16;   // CO lines 1..16
inline constexpr int kMaxAccount = 99;
// The longest dialled number a stored record may carry (an IP prefix, an international
// prefix and a full international number).
inline constexpr int kMaxStoredNumberDigits = 24;

// Whether a byte is packed decimal (both nibbles 0..9).
bool IsPackedDecimal(std::uint8_t b);
// Days of a month (February has 29 when the year is 0: a year not known).
int DaysInMonth(int year, int month);

// The digits a packed byte holds: high nibble then low nibble, 10 is '0', 11 and 12 give
// nothing, a low nibble of 0 ends the byte; a high nibble of 0 gives nothing at all.
std::string BcdDigits(std::uint8_t b);

// A message without parameters (link answer, end of upload, ...).
struct EmptyMsg {};
// One extension port 1..240 (off hook, busy tone, idle).
struct PortMsg {
    int port = 0;
};
// A raw port byte, not range-checked (alarm acknowledgements and results are matched
// against what the console asked for).
struct PortByteMsg {
    int port = 0;
};
// One CO line 1..16 (released, far end released, answered, no more deposit checks).
struct LineMsg {
    int line = 0;
};
struct InternalCallMsg {
    int caller = 0;  // port 1..240
    int callee = 0;  // port 1..240
};
// An outgoing call seizes a line: from an extension port, or under an account code.
struct SeizureMsg {
    int port = 0;  // 1..240, or the account 1..99
    int line = 0;  // 1..16
};
struct DigitMsg {
    int line = 0;      // 1..16
    std::string text;  // "0".."9", "*", "#"
};
struct IncomingCallMsg {
    int line = 0;
    std::string number;  // the caller's number as the exchange sent it (may be empty)
};
struct IncomingAnsweredMsg {
    int line = 0;
    int port = 0;
};
struct RingingMsg {
    std::vector<int> ports;  // the ringing ports 1..240 (bytes out of range are left out)
    std::string number;      // the digits after the separator (may be empty)
};
struct LineStatesMsg {
    std::array<bool, 16> lineOut{};     // line 1..16 out of service
    std::array<bool, 16> groupNoCard{};  // port group 0..15 (16 ports each) without a card
};
struct CommandAckMsg {
    int code = 0;  // 1 done, 2 accepted (a final code follows), other: refused
};
struct ExchangeClockMsg {
    bool askForClock = false;  // the exchange has no clock and asks for the console's
    std::string fault;         // not empty: an impossible date or time (what is wrong)
    int year = 0;              // two digits
    int weekday = 0;           // 1 Monday .. 7 Sunday
    int month = 0, day = 0, hour = 0, minute = 0;
};
struct StoredRecordMsg {
    bool wellFormed = false;  // false: the record is announced but its fields are unusable
    std::string fault;        // why it is not well formed
    std::vector<std::uint8_t> raw;  // the frame as received (for the rejected-records log)
    int first = 0;            // port 1..240, or the account 1..99
    int line = 0;             // 1..16
    bool account = false;
    int minutes = 0;
    int month = 0, day = 0, hour = 0, minute = 0;
    std::string number;
};

using PbxMessageBody = std::variant<EmptyMsg, PortMsg, PortByteMsg, LineMsg, InternalCallMsg, SeizureMsg, DigitMsg,
                                    IncomingCallMsg, IncomingAnsweredMsg, RingingMsg, LineStatesMsg, CommandAckMsg,
                                    ExchangeClockMsg, StoredRecordMsg>;

struct PbxMessage {
    MsgCode code{};
    PbxMessageBody body;
};

// The message a frame carries; nothing for an unknown code or parameters out of range
// (such a frame is ignored).
std::optional<PbxMessage> ParsePbxMessage(const ReceivedFrame& f);

}  // namespace halvern
