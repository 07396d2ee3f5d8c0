#include "CallTracker.h"

#include <cstdint>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "board/BoardModel.h"
#include "core/Settings.h"
#include "core/EventLoop.h"
#include "core/UnitMyAccess.h"
#include "core/TextUtil.h"
#include "programming/ConfigCheck.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"

namespace halvern {

CallTracker::CallTracker(EventLoop& loop, TMyAccess& db, BoardModel& board) : loop_(loop), db_(db), board_(board) {}

// clang-format off
bool CallTracker::Apply(const PbxMessage& m) {
    const auto& b = m.body;
    switch (m.code) {
        case MsgCode::OffHook: OffHook(std::get<PortMsg>(b)); return true;
        case MsgCode::BusyTone: BusyTone(std::get<PortMsg>(b)); return true;
        case MsgCode::Idle: Idle(std::get<PortMsg>(b)); return true;
        case MsgCode::InternalCall: InternalCall(std::get<InternalCallMsg>(b)); return true;
        case MsgCode::Seizure: Seizure(std::get<SeizureMsg>(b)); return true;
        case MsgCode::AccountCall: AccountCall(std::get<SeizureMsg>(b)); return true;
        case MsgCode::Digit: Digit(std::get<DigitMsg>(b)); return true;
        case MsgCode::Released: Released(std::get<LineMsg>(b), false); return true;
        case MsgCode::FarEndReleased: Released(std::get<LineMsg>(b), true); return true;
        case MsgCode::IncomingCall: IncomingCall(std::get<IncomingCallMsg>(b)); return true;
        case MsgCode::IncomingAnswered: IncomingAnswered(std::get<IncomingAnsweredMsg>(b)); return true;
        case MsgCode::Ringing: Ringing(std::get<RingingMsg>(b)); return true;
        case MsgCode::OutgoingAnswered: OutgoingAnswered(std::get<LineMsg>(b)); return true;
        case MsgCode::NoMoreDepositChecks: NoMoreDepositChecks(std::get<LineMsg>(b)); return true;
        case MsgCode::LineStates: LineStates(std::get<LineStatesMsg>(b)); return true;
        default: return false;
    }
}
// clang-format on

void CallTracker::OffHook(const PortMsg& m) { board_.SetExtState(m.port - 1, ExtState::OffHook, ""); }
void CallTracker::BusyTone(const PortMsg& m) { board_.SetExtState(m.port - 1, ExtState::Busy, ""); }
void CallTracker::Idle(const PortMsg& m) { board_.SetExtState(m.port - 1, ExtState::Free, ""); }

void CallTracker::InternalCall(const InternalCallMsg& m) {
    board_.SetExtState(m.caller - 1, ExtState::Internal, "[内部通话] [" + board_.ExtNumberText(m.callee - 1) + "]");
    board_.SetExtState(m.callee - 1, ExtState::Internal, "[内部通话] [" + board_.ExtNumberText(m.caller - 1) + "]");
}

void CallTracker::ShowLineInfo(int line, const char* type) {
    TLineInfo& r = board_.Line(line);
    std::string ext = r.extNo;
    if (!r.userName.empty()) ext += " [" + r.userName + "]";
    board_.SetCoInfo(line, r.number, type, r.durationText, r.city, r.customer, ext);
}

void CallTracker::StartOutgoing(int line, int cellIndex, bool account, int accountNo) {
    board_.SetExtState(cellIndex, ExtState::DialingOut, "[拨外线] [" + std::to_string(line + 1) + "线]");
    board_.SetCoState(line, CoState::Dialing, "");
    TLineInfo& r = board_.Line(line);
    r.billArmed = true;
    r.isAccount = account;
    r.billDue = r.dialStarted = r.incoming = r.talking = r.isMobile = false;
    if (!account) r.depositCheckOff = false;
    r.number.clear();
    r.ipPrefix.clear();
    r.city.clear();
    r.customer.clear();
    r.seconds = 0;
    r.durationText = "00:00";
    r.extIndex = cellIndex;
    r.callTime = FormatDateTime(loop_.Now());
    if (account) {
        r.extNo = fmt::format("账号{:02}", accountNo);
        r.userName.clear();
    } else {
        r.extNo = board_.ExtNumberText(cellIndex);
        r.userName = board_.ExtNameText(cellIndex);
    }
    ShowLineInfo(line, "去电");
}

void CallTracker::Seizure(const SeizureMsg& m) {
    StartOutgoing(m.line - 1, m.port - 1, false, 0);
    if (checkDeposit) checkDeposit(m.line - 1);
}

void CallTracker::AccountCall(const SeizureMsg& m) { StartOutgoing(m.line - 1, m.port - 1, true, m.port); }

void CallTracker::Digit(const DigitMsg& m) {
    const int i = m.line - 1;
    TLineInfo& r = board_.Line(i);
    std::string digit = m.text;
    if (!r.dialStarted) {
        if (digit != r.accessCode) {
            r.dialStarted = true;
            r.startTick = loop_.TickCount();
        } else {
            digit.clear();  // the line's access digit is not part of the number
        }
    }
    if (r.talking) return;
    r.number += digit;
    if (r.number.size() > 6) {
        if (r.city.empty() && classifyNumber) classifyNumber(i);
        if (!r.depositCheckOff && checkDeposit) checkDeposit(i);
    }
    if (r.extIndex >= 0)
        board_.SetExtHint(r.extIndex, "[拨外线] [" + std::to_string(m.line) + "线] [" + r.number + "]");
    ShowLineInfo(i, "去电");
}

void CallTracker::Released(const LineMsg& m, bool farEnd) {
    TLineInfo& r = board_.Line(m.line - 1);
    r.dialStarted = false;
    r.talking = false;
    board_.SetCoState(m.line - 1, farEnd ? CoState::Busy : CoState::Free, "");
    if (auto record = TakeCallRecord(r, m.line - 1); record && recordCall && recordCall(*record)) r.number.clear();
}

void CallTracker::IncomingCall(const IncomingCallMsg& m) {
    const int i = m.line - 1;
    TLineInfo& r = board_.Line(i);
    std::string number = m.number;
    if (r.filterCallerId && !number.empty() && r.accessCode.size() == 1 && number[0] == r.accessCode[0])
        number.erase(0, 1);
    r.billArmed = r.billDue = r.incoming = true;
    r.depositCheckOff = false;
    r.seconds = 0;
    r.durationText = "00:00";
    r.extIndex = -1;
    r.extNo.clear();
    r.userName.clear();
    r.city.clear();
    r.callTime = FormatDateTime(loop_.Now());
    r.number = number;
    r.unanswered = true;
    r.rungPorts.fill(-1);
    if (classifyNumber) classifyNumber(i);
    board_.SetCoState(i, CoState::Ringing, "");
    ShowLineInfo(i, "来电");
}

void CallTracker::IncomingAnswered(const IncomingAnsweredMsg& m) {
    const int i = m.line - 1;
    TLineInfo& r = board_.Line(i);
    if (!r.talking) {
        r.talking = true;
        r.startTick = loop_.TickCount();
    }
    r.unanswered = false;
    r.extIndex = m.port - 1;
    r.extNo = board_.ExtNumberText(m.port - 1);
    r.userName = board_.ExtNameText(m.port - 1);
    board_.SetCoState(i, CoState::Talking, "");
    ShowLineInfo(i, "来电");
    board_.SetExtState(m.port - 1, ExtState::AnsweredIncoming, "[接听外线] [" + r.number + "]");
}

void CallTracker::Ringing(const RingingMsg& m) {
    std::string number = m.number;
    int found = -1;
    if (number.size() > 4) {
        for (int l = 0; l < kCoLines; ++l)
            if (board_.Line(l).number == number) {
                found = l;
                board_.Line(l).unanswered = true;
                break;
            }
    }
    const bool alarm = number == "0009";
    if (!alarm && number.size() <= 4) number = StripLeadingZeros(number);
    size_t next = 0;
    for (int port : m.ports) {
        if (alarm) {
            board_.SetExtState(port - 1, ExtState::Alarm, "");
            continue;
        }
        board_.SetExtState(port - 1, ExtState::Ringing, "[响铃] [" + number + "]");
        if (found >= 0 && next < 8) board_.Line(found).rungPorts[next++] = port - 1;
    }
    if (found >= 0)
        for (; next < 8; ++next) board_.Line(found).rungPorts[next] = -1;
}

void CallTracker::NoMoreDepositChecks(const LineMsg& m) { board_.Line(m.line - 1).depositCheckOff = true; }

void CallTracker::OutgoingAnswered(const LineMsg& m) {
    TLineInfo& r = board_.Line(m.line - 1);
    r.startTick = loop_.TickCount();
    r.talking = true;
    r.billDue = r.billArmed;
    if (r.extIndex >= 0)
        board_.SetExtHint(r.extIndex, "[通话中] [" + std::to_string(m.line) + "线] [" + r.number + "]");
    board_.SetCoHint(m.line - 1, "[通话中]");
}

void CallTracker::LineStates(const LineStatesMsg& m) {
    std::vector<BoundStatement> batch;
    // A configuration waiting to be downloaded keeps its connected ports and the lines'
    // in-service choice: the board shows what the exchange reports, the database keeps them.
    // When that cannot be read, the database keeps them too (the failure is reported).
    const Result<bool> pending = ConfigurationPending(db_);
    const bool keep = !pending || *pending;
    for (int line = 1; line <= kCoLines; ++line) {
        const bool out = m.lineOut[static_cast<size_t>(line - 1)];
        if (!keep) batch.push_back(CoTable::Update(line, {.inService = !out}));
        board_.SetCoState(line - 1, out ? CoState::NotConnected : CoState::Free, "");
        loop_.PumpOnce(0);
    }
    for (int g = 0; g < 16; ++g) {
        const bool noCard = m.groupNoCard[static_cast<size_t>(g)];
        for (int port = 16 * g + 1; port <= 16 * g + 16 && port <= kExtPorts; ++port) {
            if (!keep) batch.push_back(ExtTable::Update(port, {.connected = !noCard}));
            board_.SetExtState(port - 1, noCard ? ExtState::NotConnected : ExtState::Free, "");
        }
        loop_.PumpOnce(0);
    }
    // The board shows what the exchange reports either way; a database that refuses the
    // flags keeps its earlier ones, and that is said.
    if (!batch.empty() && !db_.ExecBatchParams(batch) && onStatesNotStored)
        onStatesNotStored("线路状态未能保存: " + db_.LastFailure().text);
    if (onStatesApplied) onStatesApplied();
}

}  // namespace halvern
