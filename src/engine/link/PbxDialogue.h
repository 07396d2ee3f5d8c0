#pragma once
// Requests to the exchange that wait for an answer: programming commands ("*...#" texts
// packed into frames and acknowledged with 0x23) and the console's short requests (link
// check, line states, stored call records, going offline, alarm rings). Waiting keeps the
// event loop running so the decoder can set the answer flags; CommandBusy lets only one
// request wait at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DialogueFlags.h"

namespace halvern {

class EventLoop;
class TCommAPI;

// The frame of a programming command: FE 23 0B <digits, two per byte, '0' as 10> 0C FB.
// Nothing for a text that is not a valid command.
std::optional<std::vector<std::uint8_t>> BuildCommandFrame(const std::string& command);
bool ValidCommandText(const std::string& command);

class PbxDialogue {
public:
    PbxDialogue(EventLoop& loop, TCommAPI& comm, DialogueFlags& flags) : loop_(loop), comm_(comm), flags_(flags) {}

    // Sends a programming command and waits for its acknowledgement; true exactly when the
    // exchange acknowledged it with code 1. checkOnly validates without sending.
    bool SendPbxCommand(const std::string& command, bool checkOnly = false, std::uint32_t firstWait = 2000,
                        std::uint32_t secondWait = 5000);

    // A one-frame request answered by a flag.
    struct Request {
        std::vector<std::uint8_t> frame;
        bool DialogueFlags::*answer = nullptr;
        std::uint32_t busyLimit = 1000;   // how long to wait for another request to finish
        bool resultWhenBusy = false;      // the result when the line stays busy
        int attempts = 1;                 // sends, each followed by a wait for the answer
        std::uint32_t answerWait = 2000;
        bool useBusy = true;              // false: the going-offline notice ignores CommandBusy
    };
    bool Send(const Request& r);

    bool ProbeLink();          // FE 20 FB -> LinkAlive
    bool RequestStates();      // FE 21 FB -> StatesReceived
    bool RequestBillUpload();  // FE 66 FB -> BillReceived
    bool ConfirmBillUpload();  // FE 67 FB -> BillUploadDone
    bool GoOffline();          // FE 64 FB up to three times -> OfflineAcknowledged
    // FE 2D port FB (first alarm command) or FE 2E port FB (second) -> AlarmAcknowledged
    bool RingAlarm(int port, bool second);
    void AnswerBillNotice();   // FE 63 FB, no answer awaited

    DialogueFlags& Flags() { return flags_; }

private:
    bool WaitWhileBusy(std::uint32_t limit);
    EventLoop& loop_;
    TCommAPI& comm_;
    DialogueFlags& flags_;
};

}  // namespace halvern
