/*
 * Turns the exchange's call-progress messages into changes of the board and of the LiveCall kept
 * for each CO line. Apply sends each message by its code to one handler. The handler turns the
 * message's 1-based line and port numbers into 0-based indices, moves that line's LiveCall, and
 * redraws the board's cells and line info. Classification, deposit checks and call records go out
 * through the callbacks classifyNumber, checkDeposit and recordCall, and each is called only when
 * set. Second counts the durations of the calls once per second of the board's clock. LineStates
 * applies the exchange's snapshot to the board, and also to the database unless a configuration is
 * pending.
 */
#include "CallTracker.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "board/BoardModel.h"
#include "core/EventLoop.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "programming/ConfigCheck.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"

namespace halvern {

CallTracker::CallTracker(EventLoop& loop, TMyAccess& db, const TDbSetting& settings, BoardModel& board)
    : loop_(loop), db_(db), settings_(settings), board_(board) {}

// clang-format off
bool CallTracker::Apply(const PbxMessage& m) {
    const auto& b = m.body;
    // Each code expects one body type, and std::get throws std::bad_variant_access on a mismatch.
    // Seizure and AccountCall share SeizureMsg, and Released and FarEndReleased share LineMsg.
    // False tells the caller that the message is not one the tracker handles.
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
    // Each side's cell shows the other party's extension number. Both ports arrive 1-based.
    board_.SetExtState(m.caller - 1, ExtState::Internal, "[内部通话] [" + board_.ExtNumberText(m.callee - 1) + "]");
    board_.SetExtState(m.callee - 1, ExtState::Internal, "[内部通话] [" + board_.ExtNumberText(m.caller - 1) + "]");
}

void CallTracker::ShowLineInfo(int line, const char* type) {
    const LiveCall& r = Call(line);
    std::string ext = r.extNo;
    if (!r.userName.empty()) ext += " [" + r.userName + "]";
    // The extension column reads "extNo [userName]", and the bracketed part is added only when a
    // user name is known.
    board_.SetCoInfo(line, r.number, type, r.durationText, r.city, r.customer, ext);
}

void CallTracker::ClassifyCall(int line) {
    // Without a classifier nothing changes. Otherwise the class is applied to the call through
    // LiveCall::Classify.
    if (classifyNumber) CallOn(line).Classify(classifyNumber(line, Call(line).number));
}

void CallTracker::StartOutgoing(int line, int cellIndex, bool account, int accountNo) {
    board_.SetExtState(cellIndex, ExtState::DialingOut, "[拨外线] [" + std::to_string(line + 1) + "线]");
    board_.SetCoState(line, CoState::Dialing, "");
    // An account call shows "账号" and the account number padded to two digits (7 -> "账号07"), with
    // no user name. An ordinary call shows the extension's number and name.
    if (account)
        CallOn(line).Seize(board_.Config(line), cellIndex, true, fmt::format("账号{:02}", accountNo), "",
                           FormatDateTime(loop_.Now()));
    else
        CallOn(line).Seize(board_.Config(line), cellIndex, false, board_.ExtNumberText(cellIndex),
                           board_.ExtNameText(cellIndex), FormatDateTime(loop_.Now()));
    ShowLineInfo(line, "去电");
}

void CallTracker::Seizure(const SeizureMsg& m) {
    StartOutgoing(m.line - 1, m.port - 1, false, 0);
    // An ordinary seizure is deposit-checked at once, before any digit. AccountCall never calls
    // checkDeposit.
    if (checkDeposit) checkDeposit(m.line - 1);
}

// The message's port serves both as the account number and, less one, as the cell index.
void CallTracker::AccountCall(const SeizureMsg& m) { StartOutgoing(m.line - 1, m.port - 1, true, m.port); }

void CallTracker::Digit(const DigitMsg& m) {
    const int i = m.line - 1;
    // When LiveCall::Digit returns false, neither the board nor the accounting is touched.
    if (!CallOn(i).Digit(m.text, board_.Config(i), loop_.TickCount())) return;
    const LiveCall& r = Call(i);
    // A number is classified once it is long enough to tell its area; a shorter one is
    // classified at the release.
    if (r.number.size() > 6) {
        // A call whose city is still empty is classified again at each later digit.
        if (r.city.empty()) ClassifyCall(i);
        // Example: for "0755123", the 7th digit (size 7 > 6) triggers classification and a deposit
        // check, and the 6th digit does neither.
        if (!r.depositCheckOff && checkDeposit) checkDeposit(i);
    }
    if (r.extIndex >= 0)
        board_.SetExtHint(r.extIndex, "[拨外线] [" + std::to_string(m.line) + "线] [" + r.number + "]");
    ShowLineInfo(i, "去电");
}

void CallTracker::Released(const LineMsg& m, bool farEnd) {
    const int i = m.line - 1;
    board_.SetCoState(i, farEnd ? CoState::Busy : CoState::Free, "");
    LiveCall& r = CallOn(i);
    // The lambda lets Release classify the number through the classifier, or gives an empty
    // NumberClass when none is set.
    auto record = r.Release(i, [&](const std::string& number) {
        return classifyNumber ? classifyNumber(i, number) : NumberClass{};
    });
    // Recorded is called only when recordCall exists and accepted the record. Otherwise the line
    // keeps its number.
    if (record && recordCall && recordCall(*record)) r.Recorded();
}

void CallTracker::IncomingCall(const IncomingCallMsg& m) {
    const int i = m.line - 1;
    CallOn(i).Ring(board_.Config(i), m.number, FormatDateTime(loop_.Now()));
    ClassifyCall(i);
    board_.SetCoState(i, CoState::Ringing, "");
    ShowLineInfo(i, "来电");
}

void CallTracker::IncomingAnswered(const IncomingAnsweredMsg& m) {
    const int i = m.line - 1;
    CallOn(i).AnswerIncoming(m.port - 1, board_.ExtNumberText(m.port - 1), board_.ExtNameText(m.port - 1),
                             loop_.TickCount());
    board_.SetCoState(i, CoState::Talking, "");
    ShowLineInfo(i, "来电");
    board_.SetExtState(m.port - 1, ExtState::AnsweredIncoming, "[接听外线] [" + Call(i).number + "]");
}

void CallTracker::Ringing(const RingingMsg& m) {
    std::string number = m.number;
    int found = -1;
    // Only numbers longer than four digits are matched to a CO line's call, and the first line
    // with an equal number wins.
    if (number.size() > 4) {
        for (int l = 0; l < kCoLines; ++l)
            if (Call(l).number == number) {
                found = l;
                break;
            }
    }
    // The number "0009" sets each listed port to the alarm state instead of ringing, and those
    // ports are not counted as rung.
    const bool alarm = number == "0009";
    if (!alarm && number.size() <= 4) number = StripLeadingZeros(number);
    std::vector<int> rung;
    for (int port : m.ports) {
        if (alarm) {
            board_.SetExtState(port - 1, ExtState::Alarm, "");
            continue;
        }
        board_.SetExtState(port - 1, ExtState::Ringing, "[响铃] [" + number + "]");
        rung.push_back(port - 1);
    }
    // The rung ports, 0-based, are given to the matched line's call.
    if (found >= 0) CallOn(found).RingsAt(rung);
}

void CallTracker::NoMoreDepositChecks(const LineMsg& m) {
    CallOn(m.line - 1).StopDepositChecks();
}

void CallTracker::OutgoingAnswered(const LineMsg& m) {
    const int i = m.line - 1;
    CallOn(i).Answer(loop_.TickCount());
    const LiveCall& r = Call(i);
    if (r.extIndex >= 0)
        board_.SetExtHint(r.extIndex, "[通话中] [" + std::to_string(m.line) + "线] [" + r.number + "]");
    board_.SetCoHint(i, "[通话中]");
}

void CallTracker::Second(int counter) {
    const std::uint32_t now = loop_.TickCount();
    // With delayed charging on, the configured delay is passed to each call's Second; otherwise
    // nullopt is passed.
    const std::optional<int> delay =
        settings_.delayedCharging ? std::optional<int>(settings_.chargingDelay) : std::nullopt;
    for (int i = 0; i < kCoLines; ++i) {
        const LiveCall& r = Call(i);
        switch (CallOn(i).Second(now, delay)) {
            case CallSecond::Counted:
                board_.SetCoInfoField(i, 2, r.durationText);
                // On counters 0 and 10 of 0..19, each counted outgoing call is deposit-checked
                // unless its checks were stopped.
                if (counter % 10 == 0 && !r.incoming && !r.depositCheckOff && checkDeposit) checkDeposit(i);
                break;
            case CallSecond::TakenAsAnswered:
                // TakenAsAnswered shows the call as in conversation, just as OutgoingAnswered does
                // when the exchange reports the answer.
                board_.SetExtHint(r.extIndex,
                                  "[通话中] [" + std::to_string(i + 1) + "线] [" + r.number + "]");
                board_.SetCoHint(i, "[通话中]");
                break;
            case CallSecond::Nothing:
                break;
        }
    }
}

void CallTracker::LineStates(const LineStatesMsg& m) {
    std::vector<BoundStatement> batch;
    // A configuration waiting to be downloaded keeps its connected ports and the lines'
    // in-service choice: the board shows what the exchange reports, the database keeps them.
    // When that cannot be read, the database keeps them too (the failure is reported).
    const Result<bool> pending = ConfigurationPending(db_);
    // A failed read counts as pending, so the database flags stay as they were.
    const bool keep = !pending || *pending;
    for (int line = 1; line <= kCoLines; ++line) {
        const bool out = m.lineOut[static_cast<size_t>(line - 1)];
        if (!keep) batch.push_back(CoTable::Update(line, {.inService = !out}));
        board_.SetCoState(line - 1, out ? CoState::NotConnected : CoState::Free, "");
        // PumpOnce(0) after each line, and after each group of ports, lets the event loop run
        // between board updates.
        loop_.PumpOnce(0);
    }
    for (int g = 0; g < 16; ++g) {
        const bool noCard = m.groupNoCard[static_cast<size_t>(g)];
        // Group g covers ports 16g+1..16g+16, capped at kExtPorts. For example, g = 2 gives ports
        // 33..48.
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
    // onStatesApplied runs whether or not the flags were stored, and also when nothing was written
    // because a configuration is pending.
    if (onStatesApplied) onStatesApplied();
}

}  // namespace halvern
