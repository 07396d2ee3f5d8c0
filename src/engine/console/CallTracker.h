#pragma once
// The call tracker: applies the exchange's call-progress messages and the line-state
// snapshot. It owns the call in progress on each CO line (LiveCall, a state machine that
// only the tracker moves): each message moves board cells and the call of its line, the
// board's clock counts the calls' seconds, and the release of a line gives the call record.
// Others get values: the call so far, the finished record. (The answers to the console's
// requests are the dialogue's, PbxDialogue::OnAnswer.)
#include <array>
#include <functional>
#include <string>

#include "billing/CallRecord.h"
#include "billing/LiveCall.h"
#include "link/PbxMessages.h"

namespace halvern {

class BoardModel;
class EventLoop;
class TMyAccess;
struct TDbSetting;

class CallTracker {
public:
    CallTracker(EventLoop& loop, TMyAccess& db, const TDbSetting& settings, BoardModel& board);

    // Call accounting started by the messages: the classification of the number of the
    // call on `line` (applied by the tracker), and the deposit check of that call.
    std::function<NumberClass(int line, const std::string& number)> classifyNumber;
    std::function<bool(int line)> checkDeposit;
    // The record of a released call; false when the settings keep no record of it (the
    // line then keeps its number).
    std::function<bool(const CallRecord& record)> recordCall;
    // The line-state snapshot has been applied: the start-up continues (phase 2).
    std::function<void()> onStatesApplied;
    // Told, with the reason, when the states of a report cannot be stored.
    std::function<void(const std::string&)> onStatesNotStored;

    // Applies one message; false when the message is not one of the tracker's.
    bool Apply(const PbxMessage& m);
    // One second of the board's clock (`counter` 0..19): the durations of the calls in
    // conversation, their deposit checks every ten seconds, and delayed charging.
    void Second(int counter);

    // The call on CO line `line` (0..15), read only.
    const LiveCall& Call(int line) const { return calls_[static_cast<size_t>(line)]; }
    // The call so far on CO line `line` as a record (what the deposit check prices).
    CallRecord CallSoFar(int line) const { return Call(line).SoFar(line); }

private:
    void OffHook(const PortMsg& m);
    void BusyTone(const PortMsg& m);
    void Idle(const PortMsg& m);
    void InternalCall(const InternalCallMsg& m);
    void Seizure(const SeizureMsg& m);
    void AccountCall(const SeizureMsg& m);
    void Digit(const DigitMsg& m);
    void Released(const LineMsg& m, bool farEnd);
    void IncomingCall(const IncomingCallMsg& m);
    void IncomingAnswered(const IncomingAnsweredMsg& m);
    void Ringing(const RingingMsg& m);
    void OutgoingAnswered(const LineMsg& m);
    void NoMoreDepositChecks(const LineMsg& m);
    void LineStates(const LineStatesMsg& m);

    void StartOutgoing(int line, int cellIndex, bool account, int account_no);
    void ClassifyCall(int line);
    void ShowLineInfo(int line, const char* type);
    LiveCall& CallOn(int line) { return calls_[static_cast<size_t>(line)]; }
    EventLoop& loop_;
    TMyAccess& db_;
    const TDbSetting& settings_;
    BoardModel& board_;
    std::array<LiveCall, kCoLines> calls_{};
};

}  // namespace halvern
