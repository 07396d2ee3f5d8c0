#pragma once
// The flags of the request-and-answer dialogue with the exchange. The decoder sets the
// answer flags; requests clear them before sending and wait for them.
#include <cstdint>

namespace halvern {

struct DialogueFlags {
    bool CommandBusy = false;
    bool AckReceived = false;
    std::uint8_t AckCode = 0;  // 1 done, 2 accepted (wait for the final code), other: refused
    bool LinkAlive = false;
    bool StatesReceived = false;
    bool BillReceived = false;
    bool BillUploadDone = false;
    bool OfflineAcknowledged = false;
    bool AlarmAcknowledged = false;
    std::uint8_t AlarmPort = 0;
    bool ParamUploadActive = false;
    bool LinkClosing = false;
};

}  // namespace halvern
