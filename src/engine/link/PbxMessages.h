#pragma once
// The exchange's messages as typed values. A received frame is parsed here into one small
// struct per message kind, with its bytes range-checked and its digits decoded; what the
// message means for the board, the line records and the database is decided on the
// console's side. Parsing touches nothing but the frame.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/ExchangeLimits.h"
#include "core/TextUtil.h"  // IsPackedDecimal, BcdToInt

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
    // Parameter read-back: an upload runs from ParamUploadStart to ParamUploadEnd.
    ParamUploadStart = 0x2F,
    ExtNumber = 0x30,
    ClassesOfService = 0x31,
    TimeLimit = 0x32,
    ExtGroup = 0x33,
    LimitPrefix = 0x34,
    RingExtensions = 0x35,
    DedicatedExtensions = 0x36,
    RecordingPorts = 0x37,
    CoLineGroups = 0x38,
    DirectDialPorts = 0x39,
    CoLineRecording = 0x3A,
    CoLinesOutOfService = 0x3B,
    CoLineDutyMode = 0x3C,
    DutyExtension = 0x3D,
    NumberPlan = 0x3F,
    FlashTime = 0x40,
    CoLineLimit = 0x41,
    ParamUploadEnd = 0x42,
    SecondOutgoingCode = 0x43,
    ThirdOutgoingCode = 0x44,
    DutyTimeSwitch1 = 0x45,
    DutyTimeSwitch2 = 0x46,
    DutyDaySwitch1 = 0x47,
    DutyDaySwitch2 = 0x48,
    LineIpPrefix = 0x49,
    ListeningPorts = 0x4A,
    AbbreviatedDialPorts = 0x4B,
    NavigationKey = 0x4C,
    FaxExtension = 0x4D,
    NavigationMode = 0x4E,
    AccountCall = 0x4F,
    ExchangeClock = 0x5F,
    StoredRecordsEnd = 0x60,
    ExtNumberQuiet = 0x56,
    OutgoingAnswered = 0x61,
    StoredRecord = 0x62,
    StoredRecordsWaiting = 0x63,
    OfflineAnswer = 0x64,
    StoredRecordsReleased = 0x67,
    ChargingMode = 0x6A,
    AlarmReachedUser = 0x6B,
    NewStoredRecords = 0x76,
    AlarmRingAck = 0x78,
    AlarmRingAckRepeat = 0x79,
    FarEndReleased = 0xA0,
};

// "OffHook", ...; nullptr for a code that is not a known message.
const char* MsgCodeName(std::uint8_t code);

// Whether a message belongs to the exchange's parameter read-back (0x2F..0x4E, 0x56, 0x6A).
bool IsParamReadBackCode(MsgCode code);

// The code in byte 1 of a frame from the console to the exchange: FE code [parameters] FB.
enum class ReqCode : std::uint8_t {
    LinkCheck = 0x20,         // FE 20 FB, answered with 0x20
    LineStates = 0x21,        // FE 21 FB, answered with the snapshot 0x21
    Command = 0x23,           // FE 23 0B <packed digits> 0C FB, acknowledged with 0x23
    DepositBlock = 0x24,      // FE 24 port FB, no answer
    AlarmRing = 0x2D,         // FE 2D port FB, acknowledged with 0x78 or 0x79
    AlarmReRing = 0x2E,       // FE 2E port FB, acknowledged with 0x78 or 0x79
    BillNoticeAnswer = 0x63,  // FE 63 FB, the answer to 0x63; nothing comes back
    GoOffline = 0x64,         // FE 64 FB, answered with 0x64
    BillUpload = 0x66,        // FE 66 FB, answered with the stored records 0x62
    BillRelease = 0x67,       // FE 67 FB, answered with 0x67
};

// "LinkCheck", ...; nullptr for a code the console never sends.
const char* ReqCodeName(std::uint8_t code);

inline constexpr std::uint8_t kConsoleFrameHead = 0xFE;
inline constexpr std::uint8_t kFrameTail = 0xFB;
// The exchange's key codes of '*' and '#' (in dialled digits and programming commands).
inline constexpr std::uint8_t kKeyStar = 11;
inline constexpr std::uint8_t kKeyHash = 12;

// A request frame of the console: FE code parameters FB.
std::vector<std::uint8_t> ConsoleFrame(ReqCode code, std::initializer_list<std::uint8_t> params = {});

inline constexpr int kMaxAccount = 99;
// The longest dialled number a stored record may carry (an IP prefix, an international
// prefix and a full international number).
inline constexpr int kMaxStoredNumberDigits = 24;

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
    std::array<bool, kCoLines> lineOut{};  // line 1..16 out of service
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

// --- parameter read-back ---------------------------------------------------------------

// 0x30, 0x56: the number of a port (packed digits, leading zeros stripped; may be empty).
struct ExtNumberMsg {
    int port = 0;  // 1..240
    std::string number;
};
// A value of one port: 0x31 the class byte (high nibble class 2, low nibble class 1), 0x32
// minutes, 0x33 group, 0x41 the line 1..16 its outgoing calls are limited to.
struct PortValueMsg {
    int port = 0;   // 1..240
    int value = 0;  // 0..255 (0x41: 1..16)
};
// 0x34: a restricted or permitted prefix (group 1..9) or a secret prefix (group 10).
struct PrefixMsg {
    int group = 0;  // 1..10
    std::string prefix;
};
// 0x35 ring extensions, 0x36 dedicated extensions of a line.
struct LinePortsMsg {
    int line = 0;            // 1..16
    bool queued = false;     // 0x35: the first port byte is above 128
    std::vector<int> ports;  // 1..240, in the exchange's order
};
// 0x37, 0x39, 0x4A, 0x4B: a bit per port.
struct PortBitmapMsg {
    std::array<bool, kExtPorts> set{};  // index port - 1
};
// 0x38 (group of each line), 0x3A (recording of each line): a byte per line.
struct LineValuesMsg {
    std::array<int, kCoLines> values{};  // index line - 1, 0..255
};
// 0x3B (out of service), 0x3C (computer duty): a bit per line.
struct LineBitmapMsg {
    std::array<bool, kCoLines> set{};  // index line - 1
};
// 0x3D: the first or second attendant of computer duty.
struct DutyExtMsg {
    int which = 0;  // 1 or 2
    int port = 0;   // 1..240
};
// 0x3F: the function of each leading digit.
struct NumberPlanMsg {
    std::array<int, 10> values{};  // index digit, 0..255
};
// 0x40 flash time in units of 20 ms (0..255); 0x4E navigation mode (0..2).
struct ValueMsg {
    int value = 0;
};
// 0x43, 0x44: the second or third outgoing code.
struct OutgoingCodeMsg {
    int digit = 0;      // 0..9
    int firstLine = 0;  // 0..255
};
// 0x45, 0x46: a time-of-day switch of the lines' duty mode.
struct DutyTimeMsg {
    int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;  // 0..23, 0..59
    bool computerDuty = false;
};
// 0x47, 0x48: a day-of-week switch.
struct DutyDayMsg {
    int weekday = 0;  // 0..7
    bool computerDuty = false;
};
// 0x49: the IP prefix of a line.
struct IpPrefixMsg {
    int line = 0;  // 1..16
    std::string prefix;
};
// 0x4C: the extensions of a navigation key.
struct NavKeyMsg {
    int key = 0;             // 0..9
    std::vector<int> ports;  // 1..240, at most 8
};
// 0x6A: the charging mode.
struct ChargingModeMsg {
    bool delayed = false;
    int delay = 0;  // seconds, 0..255
};

using PbxMessageBody =
    std::variant<EmptyMsg, PortMsg, PortByteMsg, LineMsg, InternalCallMsg, SeizureMsg, DigitMsg, IncomingCallMsg,
                 IncomingAnsweredMsg, RingingMsg, LineStatesMsg, CommandAckMsg, ExchangeClockMsg, StoredRecordMsg,
                 ExtNumberMsg, PortValueMsg, PrefixMsg, LinePortsMsg, PortBitmapMsg, LineValuesMsg, LineBitmapMsg,
                 DutyExtMsg, NumberPlanMsg, ValueMsg, OutgoingCodeMsg, DutyTimeMsg, DutyDayMsg, IpPrefixMsg,
                 NavKeyMsg, ChargingModeMsg>;

struct PbxMessage {
    MsgCode code{};
    PbxMessageBody body;
};

// The message a frame carries; nothing for an unknown code or parameters out of range
// (such a frame is ignored).
std::optional<PbxMessage> ParsePbxMessage(const ReceivedFrame& f);

}  // namespace halvern
