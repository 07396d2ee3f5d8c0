#pragma once
// The call tracker: applies the exchange's call-progress messages and the line-state
// snapshot. Each message moves board cells and fills the line record of its CO line; the
// release of a line makes the call record. (The answers to the console's requests are the
// dialogue's, PbxDialogue::OnAnswer.)
#include <functional>
#include <string>

#include "billing/CallRecord.h"
#include "link/PbxMessages.h"

namespace halvern {

class BoardModel;
class EventLoop;
class TMyAccess;

class CallTracker {
public:
    CallTracker(EventLoop& loop, TMyAccess& db, BoardModel& board);

    // Call accounting started by the messages.
    std::function<void(int line)> classifyNumber;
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
    void ShowLineInfo(int line, const char* type);
    EventLoop& loop_;
    TMyAccess& db_;
    BoardModel& board_;
};

}  // namespace halvern
