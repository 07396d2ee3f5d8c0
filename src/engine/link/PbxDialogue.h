#pragma once
// Requests to the exchange that wait for an answer, and the recognition of those answers:
// programming commands ("*...#" texts packed into frames and acknowledged with 0x23) and the
// console's short requests (link check, line states, stored call records and their release,
// going offline, alarm rings, the parameter upload). Each answer is recognised here, beside
// the request that waits for it; the answer state is the dialogue's own, and others read it
// through the accessors. Waiting keeps the event loop running so the decoder can deliver
// the answers; CommandBusy lets only one request wait at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PbxMessages.h"

namespace halvern {

class EventLoop;
class TCommAPI;

// The frame of a programming command: FE 23 0B <digits, two per byte, '0' as 10> 0C FB.
// Nothing for a text that is not a valid command.
std::optional<std::vector<std::uint8_t>> BuildCommandFrame(const std::string& command);
bool ValidCommandText(const std::string& command);

class PbxDialogue {
public:
    PbxDialogue(EventLoop& loop, TCommAPI& comm) : loop_(loop), comm_(comm) {}
    PbxDialogue(const PbxDialogue&) = delete;
    PbxDialogue& operator=(const PbxDialogue&) = delete;

    // Every message of the exchange passes here first. The answers to the console's
    // requests are recorded; true when the message is an answer and nothing more (0x20 link
    // answer, 0x23 command acknowledgement, 0x64 offline acknowledgement, 0x67 records
    // released, 0x78/0x79 alarm ring acknowledged), false when it goes on to the board, the
    // call records or the parameter read-back (some of those answer a request too: the
    // snapshot 0x21, the stored records 0x62, the upload's start 0x2F and end 0x42).
    bool OnAnswer(const PbxMessage& m);

    // Sends a programming command and waits for its acknowledgement; true exactly when the
    // exchange acknowledged it with code 1. checkOnly validates without sending.
    bool SendPbxCommand(const std::string& command, bool checkOnly = false, std::uint32_t firstWait = 2000,
                        std::uint32_t secondWait = 5000);

    bool ProbeLink();          // FE 20 FB -> LinkAlive (true without sending while the exchange is sending)
    bool RequestStates();      // FE 21 FB -> StatesReceived
    bool RequestBillUpload();  // FE 66 FB -> BillReceived
    // FE 67 FB -> BillUploadDone; once done, the upload is over and the link check asks again.
    bool ConfirmBillUpload();
    bool GoOffline();      // FE 64 FB up to three times -> OfflineAcknowledged
    void NotifyOffline();  // FE 64 FB once, nothing awaited (the desktop session ends)
    // FE 2D port FB (first alarm command) or FE 2E port FB (second) -> AlarmAcknowledged
    bool RingAlarm(int port, bool second);
    void AnswerBillNotice();  // FE 63 FB, no answer awaited

    // The parameter upload: from the request on, the upload's start message 0x2F is the
    // request's acknowledgement and the read-back messages are signs of life, until the
    // end message 0x42 or a cancel.
    void AwaitParamUpload();
    void CancelParamUpload();
    bool AwaitingParamUpload() const { return state_.paramUploadAwaited; }

    // Waits (pumping the loop) up to limitMs for the line to be free; false when it stays
    // busy or the link is closing.
    bool WaitLineFree(std::uint32_t limitMs);

    // Keeps the line busy, as a request waiting for its answer does, until the hold is
    // released or destroyed: every request meanwhile waits for it (and gives up after its
    // limit). For a party that is not one of the dialogue's requests.
    class LineHold {
    public:
        LineHold() = default;
        explicit LineHold(PbxDialogue* d) : d_(d) {}
        LineHold(LineHold&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
        LineHold& operator=(LineHold&& o) noexcept;
        LineHold(const LineHold&) = delete;
        LineHold& operator=(const LineHold&) = delete;
        ~LineHold() { Release(); }
        void Release();

    private:
        PbxDialogue* d_ = nullptr;
    };
    // Nothing when the line is already busy.
    std::optional<LineHold> HoldLine();

    // The state of the dialogue (the dialogue flags), read-only.
    bool CommandBusy() const { return state_.commandBusy; }
    bool AckReceived() const { return state_.ackReceived; }
    // 1 done, 2 accepted (a final code follows), any other: refused.
    std::uint8_t AckCode() const { return state_.ackCode; }
    bool LinkAlive() const { return state_.linkAlive; }
    bool StatesReceived() const { return state_.statesReceived; }
    bool BillReceived() const { return state_.billReceived; }
    bool BillUploadDone() const { return state_.billUploadDone; }
    bool OfflineAcknowledged() const { return state_.offlineAcknowledged; }
    bool AlarmAcknowledged() const { return state_.alarmAcknowledged; }
    std::uint8_t AlarmPort() const { return state_.alarmPort; }
    // Counts the exchange's signs of life (every message that sets LinkAlive).
    std::uint64_t SignsOfLife() const { return signsOfLife_; }
    bool LinkClosing() const;

private:
    struct State {
        bool commandBusy = false;
        bool ackReceived = false;
        std::uint8_t ackCode = 0;
        bool linkAlive = false;
        bool statesReceived = false;
        bool billReceived = false;
        bool billUploadDone = false;
        bool offlineAcknowledged = false;
        bool alarmAcknowledged = false;
        std::uint8_t alarmPort = 0;  // the port of the last alarm ring sent
        bool paramUploadAwaited = false;
        bool paramUploadStarted = false;  // its start message arrived
    };
    // A one-frame request answered by a flag.
    struct Request {
        std::vector<std::uint8_t> frame;
        bool State::*answer = nullptr;
        std::uint32_t busyLimit = 1000;  // how long to wait for another request to finish
        bool resultWhenBusy = false;     // the result when the line stays busy
        int attempts = 1;                // sends, each followed by a wait for the answer
        std::uint32_t answerWait = 2000;
        bool useBusy = true;  // false: the going-offline notice ignores CommandBusy
    };
    bool Send(const Request& r);
    void Alive();

    EventLoop& loop_;
    TCommAPI& comm_;
    State state_;
    std::uint64_t signsOfLife_ = 0;
};

}  // namespace halvern
