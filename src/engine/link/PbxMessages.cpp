#include "PbxMessages.h"

#include "UnitCommAPI.h"
#include "core/TextUtil.h"

namespace halvern {

namespace {

struct CodeName {
    MsgCode code;
    const char* name;
};
constexpr CodeName kNames[] = {
    {MsgCode::OffHook, "OffHook"},
    {MsgCode::InternalCall, "InternalCall"},
    {MsgCode::BusyTone, "BusyTone"},
    {MsgCode::Idle, "Idle"},
    {MsgCode::Seizure, "Seizure"},
    {MsgCode::Digit, "Digit"},
    {MsgCode::Released, "Released"},
    {MsgCode::IncomingCall, "IncomingCall"},
    {MsgCode::IncomingAnswered, "IncomingAnswered"},
    {MsgCode::Ringing, "Ringing"},
    {MsgCode::LinkAnswer, "LinkAnswer"},
    {MsgCode::LineStates, "LineStates"},
    {MsgCode::CommandAck, "CommandAck"},
    {MsgCode::NoMoreDepositChecks, "NoMoreDepositChecks"},
    {MsgCode::AccountCall, "AccountCall"},
    {MsgCode::ExchangeClock, "ExchangeClock"},
    {MsgCode::StoredRecordsEnd, "StoredRecordsEnd"},
    {MsgCode::OutgoingAnswered, "OutgoingAnswered"},
    {MsgCode::StoredRecord, "StoredRecord"},
    {MsgCode::StoredRecordsWaiting, "StoredRecordsWaiting"},
    {MsgCode::OfflineAnswer, "OfflineAnswer"},
    {MsgCode::StoredRecordsReleased, "StoredRecordsReleased"},
    {MsgCode::AlarmReachedUser, "AlarmReachedUser"},
    {MsgCode::NewStoredRecords, "NewStoredRecords"},
    {MsgCode::AlarmRingAck, "AlarmRingAck"},
    {MsgCode::AlarmRingAckRepeat, "AlarmRingAckRepeat"},
    {MsgCode::FarEndReleased, "FarEndReleased"},
    {MsgCode::ParamUploadStart, "ParamUploadStart"},
    {MsgCode::ExtNumber, "ExtNumber"},
    {MsgCode::ClassesOfService, "ClassesOfService"},
    {MsgCode::TimeLimit, "TimeLimit"},
    {MsgCode::ExtGroup, "ExtGroup"},
    {MsgCode::LimitPrefix, "LimitPrefix"},
    {MsgCode::RingExtensions, "RingExtensions"},
    {MsgCode::DedicatedExtensions, "DedicatedExtensions"},
    {MsgCode::RecordingPorts, "RecordingPorts"},
    {MsgCode::CoLineGroups, "CoLineGroups"},
    {MsgCode::DirectDialPorts, "DirectDialPorts"},
    {MsgCode::CoLineRecording, "CoLineRecording"},
    {MsgCode::CoLinesOutOfService, "CoLinesOutOfService"},
    {MsgCode::CoLineDutyMode, "CoLineDutyMode"},
    {MsgCode::DutyExtension, "DutyExtension"},
    {MsgCode::NumberPlan, "NumberPlan"},
    {MsgCode::FlashTime, "FlashTime"},
    {MsgCode::CoLineLimit, "CoLineLimit"},
    {MsgCode::ParamUploadEnd, "ParamUploadEnd"},
    {MsgCode::SecondOutgoingCode, "SecondOutgoingCode"},
    {MsgCode::ThirdOutgoingCode, "ThirdOutgoingCode"},
    {MsgCode::DutyTimeSwitch1, "DutyTimeSwitch1"},
    {MsgCode::DutyTimeSwitch2, "DutyTimeSwitch2"},
    {MsgCode::DutyDaySwitch1, "DutyDaySwitch1"},
    {MsgCode::DutyDaySwitch2, "DutyDaySwitch2"},
    {MsgCode::LineIpPrefix, "LineIpPrefix"},
    {MsgCode::ListeningPorts, "ListeningPorts"},
    {MsgCode::AbbreviatedDialPorts, "AbbreviatedDialPorts"},
    {MsgCode::NavigationKey, "NavigationKey"},
    {MsgCode::FaxExtension, "FaxExtension"},
    {MsgCode::NavigationMode, "NavigationMode"},
    {MsgCode::ExtNumberQuiet, "ExtNumberQuiet"},
    {MsgCode::ChargingMode, "ChargingMode"},
};

bool PortOk(int p) {
    return p >= 1 && p <= kExtPorts;
}
bool LineOk(int l) {
    return l >= 1 && l <= kCoLines;
}

std::string KeyText(int key) {
    if (key == 10) return "0";
    if (key == 11) return "*";
    if (key == 12) return "#";
    return std::to_string(key);
}

}  // namespace

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2) {
        const bool leap = year == 0 || (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

namespace {

// What is wrong with a packed date and time (year 0: not known), or nothing.
std::string DateTimeFault(int year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute) {
    if (!IsPackedDecimal(month) || !IsPackedDecimal(day) || !IsPackedDecimal(hour) || !IsPackedDecimal(minute))
        return "date or time not in decimal digits";
    const int m = BcdToInt(month), d = BcdToInt(day), h = BcdToInt(hour), n = BcdToInt(minute);
    if (m < 1 || m > 12) return "month " + std::to_string(m);
    if (d < 1 || d > DaysInMonth(year, m)) return "day " + std::to_string(d) + " of month " + std::to_string(m);
    if (h > 23) return "hour " + std::to_string(h);
    if (n > 59) return "minute " + std::to_string(n);
    return {};
}

// A byte of a dialled number: a high nibble 1..12 and a low one 0..12, or 0 (no digit).
bool IsDialledByte(std::uint8_t b) {
    const auto [hi, lo] = SplitNibbles(b);
    if (hi == 0) return lo == 0;
    return hi <= 12 && lo <= 12;
}

// A byte of a packed number of the read-back: both nibbles 0..10 (10 is the digit 0).
bool IsNumberByte(std::uint8_t b) {
    const auto [hi, lo] = SplitNibbles(b);
    return hi <= 10 && lo <= 10;
}

}  // namespace

const char* MsgCodeName(std::uint8_t code) {
    for (const auto& n : kNames)
        if (static_cast<std::uint8_t>(n.code) == code) return n.name;
    return nullptr;
}

bool IsParamReadBackCode(MsgCode code) {
    const auto c = static_cast<std::uint8_t>(code);
    return (c >= 0x2F && c <= 0x4E && c != 0x3E) || code == MsgCode::ExtNumberQuiet || code == MsgCode::ChargingMode;
}

namespace {
struct ReqName {
    ReqCode code;
    const char* name;
};
constexpr ReqName kReqNames[] = {
    {ReqCode::LinkCheck, "LinkCheck"},       {ReqCode::LineStates, "LineStates"},
    {ReqCode::Command, "Command"},           {ReqCode::DepositBlock, "DepositBlock"},
    {ReqCode::AlarmRing, "AlarmRing"},       {ReqCode::AlarmReRing, "AlarmReRing"},
    {ReqCode::BillNoticeAnswer, "BillNoticeAnswer"}, {ReqCode::GoOffline, "GoOffline"},
    {ReqCode::BillUpload, "BillUpload"},     {ReqCode::BillRelease, "BillRelease"},
};
}  // namespace

const char* ReqCodeName(std::uint8_t code) {
    for (const auto& n : kReqNames)
        if (static_cast<std::uint8_t>(n.code) == code) return n.name;
    return nullptr;
}

std::vector<std::uint8_t> ConsoleFrame(ReqCode code, std::initializer_list<std::uint8_t> params) {
    std::vector<std::uint8_t> f;
    f.reserve(params.size() + 3);
    f.push_back(kConsoleFrameHead);
    f.push_back(static_cast<std::uint8_t>(code));
    f.insert(f.end(), params.begin(), params.end());
    f.push_back(kFrameTail);
    return f;
}

std::string BcdDigits(std::uint8_t b) {
    const auto [hi, lo] = SplitNibbles(b);
    if (hi == 0) return {};
    auto one = [](int n) -> std::string {
        if (const char digit = NibbleDigit(n)) return std::string(1, digit);
        if (n == 11 || n == 12) return {};
        return std::to_string(n);
    };
    std::string r = one(hi);
    if (lo != 0) r += one(lo);
    return r;
}

// Every frame: byte 0 the head, byte 1 the code, parameters from byte 2, the tail last
// (at count - 1). Bytes beyond the frame read as 0. Each decoder below takes the frame of
// one message kind; its byte layout stands above it.
namespace {

using Decoded = std::optional<PbxMessage>;

Decoded Msg(MsgCode code, PbxMessageBody body) {
    return PbxMessage{code, std::move(body)};
}

// The byte before the tail.
int LastByte(const ReceivedFrame& f) {
    return f.count - 2;
}

// head code port tail (off hook, busy tone, idle, fax extension)
Decoded DecodePort(MsgCode code, const ReceivedFrame& f) {
    if (!PortOk(f.Byte(2))) return std::nullopt;
    return Msg(code, PortMsg{f.Byte(2)});
}

// head code port tail, the port as sent (alarm acknowledgements and results)
Decoded DecodePortByte(MsgCode code, const ReceivedFrame& f) {
    return Msg(code, PortByteMsg{f.Byte(2)});
}

// head code line tail (released, far end released, answered, no more deposit checks)
Decoded DecodeLine(MsgCode code, const ReceivedFrame& f) {
    if (!LineOk(f.Byte(2))) return std::nullopt;
    return Msg(code, LineMsg{f.Byte(2)});
}

// head 11 caller callee tail
Decoded DecodeInternalCall(MsgCode code, const ReceivedFrame& f) {
    if (!PortOk(f.Byte(2)) || !PortOk(f.Byte(3))) return std::nullopt;
    return Msg(code, InternalCallMsg{f.Byte(2), f.Byte(3)});
}

// head 15 port line tail
Decoded DecodeSeizure(MsgCode code, const ReceivedFrame& f) {
    if (!PortOk(f.Byte(2)) || !LineOk(f.Byte(3))) return std::nullopt;
    return Msg(code, SeizureMsg{f.Byte(2), f.Byte(3)});
}

// head 4F account line tail
Decoded DecodeAccountCall(MsgCode code, const ReceivedFrame& f) {
    if (f.Byte(2) < 1 || f.Byte(2) > kMaxAccount || !LineOk(f.Byte(3))) return std::nullopt;
    return Msg(code, SeizureMsg{f.Byte(2), f.Byte(3)});
}

// head 16 line key tail; key 1..9, 10 '0', 11 '*', 12 '#'
Decoded DecodeDigit(MsgCode code, const ReceivedFrame& f) {
    if (!LineOk(f.Byte(2)) || f.Byte(3) < 1 || f.Byte(3) > 12) return std::nullopt;
    return Msg(code, DigitMsg{f.Byte(2), KeyText(f.Byte(3))});
}

// head 18 line d1 d2 ... tail; one digit a byte, 10 is '0'
Decoded DecodeIncomingCall(MsgCode code, const ReceivedFrame& f) {
    if (!LineOk(f.Byte(2))) return std::nullopt;
    IncomingCallMsg m{f.Byte(2), {}};
    for (int b = 3; b <= LastByte(f); ++b) {
        int d = f.Byte(b);
        m.number += d == 10 ? "0" : std::to_string(d);
    }
    return Msg(code, std::move(m));
}

// head 19 line port tail
Decoded DecodeIncomingAnswered(MsgCode code, const ReceivedFrame& f) {
    if (!LineOk(f.Byte(2)) || !PortOk(f.Byte(3))) return std::nullopt;
    return Msg(code, IncomingAnsweredMsg{f.Byte(2), f.Byte(3)});
}

// head 1A port port ... [F3 [F4 x] bcd bcd ...] tail: the ringing ports, then after the
// separator F3 (and an optional F4 with one byte) the caller's digits, packed.
Decoded DecodeRinging(MsgCode code, const ReceivedFrame& f) {
    if (!PortOk(f.Byte(2))) return std::nullopt;
    const int last = LastByte(f);
    int p = -1;
    for (int b = 3; b <= last; ++b)
        if (f.Byte(b) == 0xF3) {
            p = b;
            break;
        }
    // Without the separator there are no digits: every parameter byte is a port.
    const int portsEnd = p < 0 ? last + 1 : p;
    const int digitsStart = p < 0 ? last + 1 : (f.Byte(p + 1) == 0xF4 ? p + 3 : p + 1);
    RingingMsg m;
    for (int b = 2; b < portsEnd; ++b)
        if (PortOk(f.Byte(b))) m.ports.push_back(f.Byte(b));
    for (int b = digitsStart; b <= last; ++b) m.number += BcdDigits(f.Byte(b));
    return Msg(code, std::move(m));
}

// head 21 l1 l2 l3 l4 g1 g2 g3 g4 tail: bytes 2..5 hold lines 1..16, four a byte (bit 0
// first), a set bit meaning out of service; bytes 6..9 hold the port groups of 16 ports,
// four a byte, a set bit meaning no card.
Decoded DecodeLineStates(MsgCode code, const ReceivedFrame& f) {
    LineStatesMsg m;
    for (int i = 2; i <= 5; ++i)
        for (int b = 0; b < 4; ++b) m.lineOut[static_cast<size_t>((i - 2) * 4 + b)] = (f.Byte(i) >> b) & 1;
    for (int i = 6; i <= 9; ++i)
        for (int b = 0; b < 4; ++b)
            m.groupNoCard[static_cast<size_t>((i - 6) * 4 + b)] = (f.Byte(i) >> b) & 1;
    return Msg(code, m);
}

// head 23 code tail
Decoded DecodeCommandAck(MsgCode code, const ReceivedFrame& f) {
    return Msg(code, CommandAckMsg{f.Byte(2)});
}

// head 5F yy wd mm dd hh nn tail, BCD; yy and wd both 0: the exchange asks for the
// console's clock.
Decoded DecodeExchangeClock(MsgCode code, const ReceivedFrame& f) {
    ExchangeClockMsg m;
    m.askForClock = f.Byte(2) == 0 && f.Byte(3) == 0;
    if (!m.askForClock) {
        if (!IsPackedDecimal(f.Byte(2)))
            m.fault = "year not in decimal digits";
        else if (f.Byte(3) < 1 || f.Byte(3) > 7)
            m.fault = "weekday " + std::to_string(f.Byte(3));
        else
            m.fault = DateTimeFault(2000 + BcdToInt(f.Byte(2)), f.Byte(4), f.Byte(5), f.Byte(6), f.Byte(7));
    }
    m.year = BcdToInt(f.Byte(2));
    m.weekday = f.Byte(3);
    m.month = BcdToInt(f.Byte(4));
    m.day = BcdToInt(f.Byte(5));
    m.hour = BcdToInt(f.Byte(6));
    m.minute = BcdToInt(f.Byte(7));
    return Msg(code, m);
}

// head 62 first line acct minutes mm dd hh nn bcd ... tail: `first` is the port, or the
// account when acct is not 0; the date and time are BCD, the number packed.
Decoded DecodeStoredRecord(MsgCode code, const ReceivedFrame& f) {
    StoredRecordMsg m;
    m.first = f.Byte(2);
    m.line = f.Byte(3);
    m.account = f.Byte(4) != 0;
    const int bound = m.account ? kMaxAccount : kExtPorts;
    m.minutes = f.Byte(5);
    m.month = BcdToInt(f.Byte(6));
    m.day = BcdToInt(f.Byte(7));
    m.hour = BcdToInt(f.Byte(8));
    m.minute = BcdToInt(f.Byte(9));
    bool digitsOk = true;
    for (int b = 10; b <= LastByte(f); ++b) {
        digitsOk = digitsOk && IsDialledByte(f.Byte(b));
        m.number += BcdDigits(f.Byte(b));
    }
    // Every field is checked: a record that is not possible is never stored as a bill.
    if (m.first == 0 || m.first > bound)
        m.fault = (m.account ? "account " : "port ") + std::to_string(m.first);
    else if (!LineOk(m.line))
        m.fault = "line " + std::to_string(m.line);
    else if (f.count < 11)
        m.fault = "record cut short";
    else if (auto when = DateTimeFault(0, f.Byte(6), f.Byte(7), f.Byte(8), f.Byte(9)); !when.empty())
        m.fault = when;
    else if (!digitsOk)
        m.fault = "number not in dialled digits";
    else if (static_cast<int>(m.number.size()) > kMaxStoredNumberDigits)
        m.fault = "number of " + std::to_string(m.number.size()) + " digits";
    m.wellFormed = m.fault.empty();
    m.raw.assign(f.data, f.data + f.count);
    return Msg(code, std::move(m));
}

// head code tail
Decoded DecodeEmpty(MsgCode code, const ReceivedFrame&) {
    return Msg(code, EmptyMsg{});
}

// --- parameter read-back ---

// head 30|56 port bcd bcd tail
Decoded DecodeExtNumber(MsgCode code, const ReceivedFrame& f) {
    if (!PortOk(f.Byte(2)) || !IsNumberByte(f.Byte(3)) || !IsNumberByte(f.Byte(4))) return std::nullopt;
    return Msg(code, ExtNumberMsg{f.Byte(2), StripLeadingZeros(BcdDigits(f.Byte(3)) + BcdDigits(f.Byte(4)))});
}

// head 31 port classes tail; head 32 port minutes tail; head 33 port group tail
Decoded DecodePortValue(MsgCode code, const ReceivedFrame& f) {
    if (!PortOk(f.Byte(2))) return std::nullopt;
    return Msg(code, PortValueMsg{f.Byte(2), f.Byte(3)});
}

// head 41 port line tail; the line in the low nibble, 0..15 for lines 1..16
Decoded DecodeCoLineLimit(MsgCode code, const ReceivedFrame& f) {
    if (!PortOk(f.Byte(2))) return std::nullopt;
    return Msg(code, PortValueMsg{f.Byte(2), (f.Byte(3) & 0x0F) + 1});
}

// head 34 group bcd bcd tail
Decoded DecodeLimitPrefix(MsgCode code, const ReceivedFrame& f) {
    if (f.Byte(2) < 1 || f.Byte(2) > 10 || !IsNumberByte(f.Byte(3)) || !IsNumberByte(f.Byte(4)))
        return std::nullopt;
    return Msg(code, PrefixMsg{f.Byte(2), BcdDigits(f.Byte(3)) + BcdDigits(f.Byte(4))});
}

// head 35|36 line port port ... tail. In 0x35 a first byte above 128 marks a queue of
// ring extensions; its low seven bits are the first port (ring extensions are ports
// 1..128).
Decoded DecodeLinePorts(MsgCode code, const ReceivedFrame& f) {
    if (!LineOk(f.Byte(2))) return std::nullopt;
    LinePortsMsg m;
    m.line = f.Byte(2);
    for (int b = 3; b <= LastByte(f); ++b) {
        int port = f.Byte(b);
        if (b == 3 && code == MsgCode::RingExtensions && port > 128) {
            m.queued = true;
            port &= 0x7F;
        }
        if (!PortOk(port)) return std::nullopt;
        m.ports.push_back(port);
    }
    return Msg(code, std::move(m));
}

// head code b2 .. b61 tail: bit b of byte i is port (i - 2) * 4 + b + 1
Decoded DecodePortBitmap(MsgCode code, const ReceivedFrame& f) {
    PortBitmapMsg m;
    for (int i = 2; i <= 61; ++i)
        for (int b = 0; b < 4; ++b) m.set[static_cast<size_t>((i - 2) * 4 + b)] = (f.Byte(i) >> b) & 1;
    return Msg(code, m);
}

// head code v1 .. v16 tail: a byte per line
Decoded DecodeLineValues(MsgCode code, const ReceivedFrame& f) {
    LineValuesMsg m;
    for (int l = 0; l < kCoLines; ++l) m.values[static_cast<size_t>(l)] = f.Byte(l + 2);
    return Msg(code, m);
}

// head code b2 b3 b4 b5 tail: bit b of byte i is line (i - 2) * 4 + b + 1
Decoded DecodeLineBitmap(MsgCode code, const ReceivedFrame& f) {
    LineBitmapMsg m;
    for (int i = 2; i <= 5; ++i)
        for (int b = 0; b < 4; ++b) m.set[static_cast<size_t>((i - 2) * 4 + b)] = (f.Byte(i) >> b) & 1;
    return Msg(code, m);
}

// head 3D which port tail; which: 1 first, 2 second attendant
Decoded DecodeDutyExtension(MsgCode code, const ReceivedFrame& f) {
    if ((f.Byte(2) != 1 && f.Byte(2) != 2) || !PortOk(f.Byte(3))) return std::nullopt;
    return Msg(code, DutyExtMsg{f.Byte(2), f.Byte(3)});
}

// head 3F v0 .. v9 tail: the function of the leading digits 0..9
Decoded DecodeNumberPlan(MsgCode code, const ReceivedFrame& f) {
    NumberPlanMsg m;
    for (int d = 0; d < 10; ++d) m.values[static_cast<size_t>(d)] = f.Byte(d + 2);
    return Msg(code, m);
}

// head 40 units tail (20 ms each)
Decoded DecodeFlashTime(MsgCode code, const ReceivedFrame& f) {
    return Msg(code, ValueMsg{f.Byte(2)});
}

// head 4E mode tail; mode 0, 1 or 2
Decoded DecodeNavigationMode(MsgCode code, const ReceivedFrame& f) {
    if (f.Byte(2) > 2) return std::nullopt;
    return Msg(code, ValueMsg{f.Byte(2)});
}

// head 43|44 digit line tail
Decoded DecodeOutgoingCode(MsgCode code, const ReceivedFrame& f) {
    if (f.Byte(2) > 9) return std::nullopt;
    return Msg(code, OutgoingCodeMsg{f.Byte(2), f.Byte(3)});
}

// head 45|46 hh mm hh mm mode tail (plain byte values)
Decoded DecodeDutyTime(MsgCode code, const ReceivedFrame& f) {
    DutyTimeMsg m{f.Byte(2), f.Byte(3), f.Byte(4), f.Byte(5), f.Byte(6) != 0};
    if (m.startHour > 23 || m.endHour > 23 || m.startMinute > 59 || m.endMinute > 59) return std::nullopt;
    return Msg(code, m);
}

// head 47|48 weekday mode tail
Decoded DecodeDutyDay(MsgCode code, const ReceivedFrame& f) {
    if (f.Byte(2) > 7) return std::nullopt;
    return Msg(code, DutyDayMsg{f.Byte(2), f.Byte(3) != 0});
}

// head 49 line [bcd [bcd [bcd]]] tail
Decoded DecodeIpPrefix(MsgCode code, const ReceivedFrame& f) {
    if (!LineOk(f.Byte(2))) return std::nullopt;
    IpPrefixMsg m{f.Byte(2), {}};
    for (int b = 3; b <= 5 && b <= LastByte(f); ++b) {
        if (!IsNumberByte(f.Byte(b))) return std::nullopt;
        m.prefix += BcdDigits(f.Byte(b));
    }
    return Msg(code, std::move(m));
}

// head 4C key port ... tail; up to 8 ports
Decoded DecodeNavigationKey(MsgCode code, const ReceivedFrame& f) {
    if (f.Byte(2) > 9) return std::nullopt;
    NavKeyMsg m{f.Byte(2), {}};
    for (int b = 3; b <= 10 && b <= LastByte(f); ++b) {
        if (!PortOk(f.Byte(b))) return std::nullopt;
        m.ports.push_back(f.Byte(b));
    }
    return Msg(code, std::move(m));
}

// head 6A mode delay tail; mode 0 is delayed charging
Decoded DecodeChargingMode(MsgCode code, const ReceivedFrame& f) {
    return Msg(code, ChargingModeMsg{f.Byte(2) == 0, f.Byte(3)});
}

}  // namespace

std::optional<PbxMessage> ParsePbxMessage(const ReceivedFrame& f) {
    const auto code = static_cast<MsgCode>(f.Code());
    // clang-format off
    switch (code) {
        case MsgCode::OffHook:               return DecodePort(code, f);
        case MsgCode::BusyTone:              return DecodePort(code, f);
        case MsgCode::Idle:                  return DecodePort(code, f);
        case MsgCode::InternalCall:          return DecodeInternalCall(code, f);
        case MsgCode::Seizure:               return DecodeSeizure(code, f);
        case MsgCode::AccountCall:           return DecodeAccountCall(code, f);
        case MsgCode::Digit:                 return DecodeDigit(code, f);
        case MsgCode::Released:              return DecodeLine(code, f);
        case MsgCode::FarEndReleased:        return DecodeLine(code, f);
        case MsgCode::OutgoingAnswered:      return DecodeLine(code, f);
        case MsgCode::NoMoreDepositChecks:   return DecodeLine(code, f);
        case MsgCode::IncomingCall:          return DecodeIncomingCall(code, f);
        case MsgCode::IncomingAnswered:      return DecodeIncomingAnswered(code, f);
        case MsgCode::Ringing:               return DecodeRinging(code, f);
        case MsgCode::LineStates:            return DecodeLineStates(code, f);
        case MsgCode::CommandAck:            return DecodeCommandAck(code, f);
        case MsgCode::ExchangeClock:         return DecodeExchangeClock(code, f);
        case MsgCode::StoredRecord:          return DecodeStoredRecord(code, f);
        case MsgCode::AlarmReachedUser:      return DecodePortByte(code, f);
        case MsgCode::AlarmRingAck:          return DecodePortByte(code, f);
        case MsgCode::AlarmRingAckRepeat:    return DecodePortByte(code, f);
        case MsgCode::ExtNumber:             return DecodeExtNumber(code, f);
        case MsgCode::ExtNumberQuiet:        return DecodeExtNumber(code, f);
        case MsgCode::ClassesOfService:      return DecodePortValue(code, f);
        case MsgCode::TimeLimit:             return DecodePortValue(code, f);
        case MsgCode::ExtGroup:              return DecodePortValue(code, f);
        case MsgCode::CoLineLimit:           return DecodeCoLineLimit(code, f);
        case MsgCode::LimitPrefix:           return DecodeLimitPrefix(code, f);
        case MsgCode::RingExtensions:        return DecodeLinePorts(code, f);
        case MsgCode::DedicatedExtensions:   return DecodeLinePorts(code, f);
        case MsgCode::RecordingPorts:        return DecodePortBitmap(code, f);
        case MsgCode::DirectDialPorts:       return DecodePortBitmap(code, f);
        case MsgCode::ListeningPorts:        return DecodePortBitmap(code, f);
        case MsgCode::AbbreviatedDialPorts:  return DecodePortBitmap(code, f);
        case MsgCode::CoLineGroups:          return DecodeLineValues(code, f);
        case MsgCode::CoLineRecording:       return DecodeLineValues(code, f);
        case MsgCode::CoLinesOutOfService:   return DecodeLineBitmap(code, f);
        case MsgCode::CoLineDutyMode:        return DecodeLineBitmap(code, f);
        case MsgCode::DutyExtension:         return DecodeDutyExtension(code, f);
        case MsgCode::NumberPlan:            return DecodeNumberPlan(code, f);
        case MsgCode::FlashTime:             return DecodeFlashTime(code, f);
        case MsgCode::NavigationMode:        return DecodeNavigationMode(code, f);
        case MsgCode::SecondOutgoingCode:    return DecodeOutgoingCode(code, f);
        case MsgCode::ThirdOutgoingCode:     return DecodeOutgoingCode(code, f);
        case MsgCode::DutyTimeSwitch1:       return DecodeDutyTime(code, f);
        case MsgCode::DutyTimeSwitch2:       return DecodeDutyTime(code, f);
        case MsgCode::DutyDaySwitch1:        return DecodeDutyDay(code, f);
        case MsgCode::DutyDaySwitch2:        return DecodeDutyDay(code, f);
        case MsgCode::LineIpPrefix:          return DecodeIpPrefix(code, f);
        case MsgCode::NavigationKey:         return DecodeNavigationKey(code, f);
        case MsgCode::FaxExtension:          return DecodePort(code, f);
        case MsgCode::ChargingMode:          return DecodeChargingMode(code, f);
        case MsgCode::ParamUploadStart:      return DecodeEmpty(code, f);
        case MsgCode::ParamUploadEnd:        return DecodeEmpty(code, f);
        case MsgCode::LinkAnswer:            return DecodeEmpty(code, f);
        case MsgCode::StoredRecordsEnd:      return DecodeEmpty(code, f);
        case MsgCode::StoredRecordsWaiting:  return DecodeEmpty(code, f);
        case MsgCode::OfflineAnswer:         return DecodeEmpty(code, f);
        case MsgCode::StoredRecordsReleased: return DecodeEmpty(code, f);
        case MsgCode::NewStoredRecords:      return DecodeEmpty(code, f);
    }
    // clang-format on
    return std::nullopt;
}

}  // namespace halvern
