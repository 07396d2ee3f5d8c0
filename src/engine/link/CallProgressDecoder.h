#pragma once
// Handlers of the exchange's call-progress messages, the line-state snapshot and the short
// answers to the console's requests. Each message moves board cells and fills the line
// record of its CO line; the release of a line makes the call record.
#include <cstdint>
#include <functional>
#include <string>

namespace halvern {

class BoardModel;
class EventLoop;
class TCommAPI;
class TMyAccess;
struct DialogueFlags;
struct ReceivedFrame;

// The digits a packed byte holds: high nibble then low nibble, 10 is '0', 11 and 12 give
// nothing, a low nibble of 0 ends the byte; a high nibble of 0 gives nothing at all.
std::string BcdDigits(std::uint8_t b);

class CallProgressDecoder {
public:
    CallProgressDecoder(EventLoop& loop, TMyAccess& db, BoardModel& board, DialogueFlags& flags);

    // Call accounting started by the messages.
    std::function<void(int line)> classifyNumber;
    std::function<bool(int line)> checkDeposit;
    std::function<void(int line, bool valid)> recordCall;
    // The line-state snapshot has been applied: the start-up continues (phase 2).
    std::function<void()> onStatesApplied;

    void Register(TCommAPI& comm);

    void OffHook(const ReceivedFrame& f);        // 0x10
    void InternalCall(const ReceivedFrame& f);   // 0x11
    void BusyTone(const ReceivedFrame& f);       // 0x12
    void Idle(const ReceivedFrame& f);           // 0x13
    void Seizure(const ReceivedFrame& f);        // 0x15
    void Digit(const ReceivedFrame& f);          // 0x16
    void Released(const ReceivedFrame& f);       // 0x17
    void IncomingCall(const ReceivedFrame& f);   // 0x18
    void IncomingAnswered(const ReceivedFrame& f);  // 0x19
    void Ringing(const ReceivedFrame& f);        // 0x1A
    void LinkAnswer(const ReceivedFrame& f);     // 0x20
    void LineStates(const ReceivedFrame& f);     // 0x21
    void CommandAck(const ReceivedFrame& f);     // 0x23
    void NoMoreDepositChecks(const ReceivedFrame& f);  // 0x24
    void AccountCall(const ReceivedFrame& f);    // 0x4F
    void OutgoingAnswered(const ReceivedFrame& f);  // 0x61
    void OfflineAnswer(const ReceivedFrame& f);  // 0x64
    void FarEndReleased(const ReceivedFrame& f);  // 0xA0

private:
    void StartOutgoing(int line, int cellIndex, bool account, int account_no);
    void ShowLineInfo(int line, const char* type);
    EventLoop& loop_;
    TMyAccess& db_;
    BoardModel& board_;
    DialogueFlags& flags_;
};

}  // namespace halvern
