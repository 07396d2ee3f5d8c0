#pragma once
// A small scripted exchange for console tests in virtual time: answers the console's
// requests while `answering`, and holds stored call records for the upload dialogue.
#include <cstdint>
#include <vector>

#include "FakeCommLibrary.h"

namespace halvern::test {
using Bytes = std::vector<std::uint8_t>;

struct ScriptedExchange {
    FakeCommLibrary& lib;
    bool answering = true;
    bool answerStates = true;
    bool answerUpload = true;
    bool releaseReaches = true;   // 0x67 reaches the exchange, which forgets the records
    bool releaseAnswered = true;  // ... and its answer reaches the console
    int recordsToSendBeforeBreak = -1;  // -1: send all
    int endsToLose = 0;                 // this many ends of an upload are lost on the way
    int recordGapMs = 20;               // spacing of the stored records (0: one burst)
    bool answerAlarms = true;           // alarm commands (0x2D, 0x2E) acknowledged with 0x78
    int alarmAckDelayMs = 20;
    int alarmAcksToMiss = 0;            // this many alarm commands go unanswered first
    std::vector<Bytes> stored;          // 0x62 frames
    int probes = 0, stateRequests = 0, uploadRequests = 0, confirms = 0;
    std::vector<Bytes> alarmCommands;  // every alarm command received, acknowledged or not

    explicit ScriptedExchange(FakeCommLibrary& l) : lib(l) {
        lib.onSend = [this](const SentFrame& f) { OnSend(f); };
    }
    void OnSend(const SentFrame& f) {
        if (f.bytes.size() < 3) return;
        std::uint8_t code = f.bytes[1];
        if (code == 0x20) ++probes;
        if (code == 0x21) ++stateRequests;
        if (code == 0x66) ++uploadRequests;
        if (code == 0x67) ++confirms;
        if (code == 0x2D || code == 0x2E) alarmCommands.push_back(f.bytes);
        if (!answering) return;
        switch (code) {
            case 0x20: lib.DeliverLater(20, 1, {0xFA, 0x20, 0xFB}); break;
            case 0x23: lib.DeliverLater(20, 1, {0xFA, 0x23, 0x01, 0xFB}); break;
            case 0x21:
                if (answerStates) lib.DeliverLater(20, 1, {0xFA, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB});
                break;
            case 0x66: {
                if (!answerUpload) break;
                int n = recordsToSendBeforeBreak < 0 ? static_cast<int>(stored.size()) : recordsToSendBeforeBreak;
                std::int64_t t = 20;
                for (int i = 0; i < n && i < static_cast<int>(stored.size()); ++i, t += recordGapMs)
                    lib.DeliverLater(t, 1, stored[static_cast<size_t>(i)]);
                if (recordsToSendBeforeBreak >= 0) break;
                if (endsToLose > 0) {
                    --endsToLose;
                    break;
                }
                lib.DeliverLater(t, 1, {0xFA, 0x60, 0xFB});
                break;
            }
            case 0x67:
                if (!releaseReaches) break;  // lost on the way: the records stay
                stored.clear();
                if (releaseAnswered) lib.DeliverLater(20, 1, {0xFA, 0x67, 0xFB});
                break;
            case 0x64: lib.DeliverLater(20, 1, {0xFA, 0x64, 0xFB}); break;
            case 0x2D:
            case 0x2E:
                if (alarmAcksToMiss > 0) {
                    --alarmAcksToMiss;
                    break;
                }
                if (answerAlarms && f.bytes.size() >= 4)
                    lib.DeliverLater(alarmAckDelayMs, 1, {0xFA, 0x78, f.bytes[2], 0xFB});
                break;
        }
    }
    // A stored outgoing call: port, line, minutes, month, day, hour, minute (packed), number.
    static Bytes Record(int port, int line, int minutes, std::uint8_t month, std::uint8_t day, const Bytes& digits) {
        Bytes f{0xFA, 0x62, static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(line), 0,
                static_cast<std::uint8_t>(minutes), month, day, 0x10, 0x30};
        for (std::uint8_t d : digits) f.push_back(d);
        f.push_back(0xFB);
        return f;
    }
};


}  // namespace halvern::test
