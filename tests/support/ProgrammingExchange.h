#pragma once
// The exchange's side of programming commands ("*...#") as the tests play it.
//
// ProgrammingExchange records every command that reaches it and acknowledges it, or refuses
// it: every time while it is in `refused`, and as many more times as `refuse` says (-1:
// always). Sender() is what a ProgramRunner sends through: a command that is not a valid
// command text never goes out, and one that is only checked (offline) is recorded in
// `checked` and accepted.
//
// ProgrammingExchangeOnFakeLink is the same exchange behind the fake communication library,
// in virtual time: every command frame (FE 23 0B digits 0C FB) is turned back into its
// text and answered after `ackDelayMs` with 0x23 01 (acknowledged) or 0x23 03 (refused),
// while the scripted exchange answers at all. Other frames go on to the scripted exchange.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ScriptedExchange.h"
#include "link/PbxDialogue.h"
#include "programming/ProgramRunner.h"

namespace halvern::test {

struct ProgrammingExchange {
    std::vector<std::string> sent;      // every command that reached the exchange, in order
    std::vector<std::string> checked;   // commands only checked (offline), in order
    std::set<std::string> refused;      // refused every time
    std::map<std::string, int> refuse;  // command -> how many more times to refuse it (-1 always)
    std::function<void(const std::string&)> onSend;  // after recording, before answering

    ProgrammingExchange() = default;
    ProgrammingExchange(const ProgrammingExchange&) = delete;
    ProgrammingExchange& operator=(const ProgrammingExchange&) = delete;

    // The exchange's answer to a command that reached it: true when it acknowledges it.
    bool Answer(const std::string& command) {
        sent.push_back(command);
        if (onSend) onSend(command);
        if (refused.count(command) != 0) return false;
        auto it = refuse.find(command);
        if (it == refuse.end() || it->second == 0) return true;
        if (it->second > 0) --it->second;
        return false;
    }
    // The sending of a ProgramRunner through this exchange.
    ProgramRunner::SendFunction Sender() {
        return [this](const std::string& c, bool checkOnly, std::uint32_t, std::uint32_t) {
            if (!ValidCommandText(c)) return false;
            if (checkOnly) {
                checked.push_back(c);
                return true;
            }
            return Answer(c);
        };
    }
    // The position of the first command sent that begins with `head`, at or after `from`;
    // -1 when there is none.
    int Find(const std::string& head, size_t from = 0) const {
        for (size_t i = from; i < sent.size(); ++i)
            if (sent[i].rfind(head, 0) == 0) return static_cast<int>(i);
        return -1;
    }
};

struct ProgrammingExchangeOnFakeLink : ProgrammingExchange {
    FakeCommLibrary& lib;
    ScriptedExchange& next;
    int ackDelayMs = 20;
    // The names the one-key download tests read the received commands and the hook by.
    std::vector<std::string>& commands = sent;
    std::function<void(const std::string&)>& onCommand = onSend;

    ProgrammingExchangeOnFakeLink(FakeCommLibrary& l, ScriptedExchange& s) : lib(l), next(s) {
        lib.onSend = [this](const SentFrame& f) { OnSend(f); };
    }
    static std::string TextOf(const std::vector<std::uint8_t>& b) {
        std::string t = "*";
        for (size_t i = 3; i + 2 < b.size(); ++i)
            for (int nibble : {b[i] >> 4, b[i] & 0x0F}) {
                if (nibble == 0) break;  // the padding of an odd number of digits
                t += nibble == 10 ? '0' : static_cast<char>('0' + nibble);
            }
        return t + "#";
    }
    void OnSend(const SentFrame& f) {
        if (f.bytes.size() < 5 || f.bytes[1] != 0x23) return next.OnSend(f);
        const bool acknowledged = Answer(TextOf(f.bytes));
        if (!next.answering) return;
        lib.DeliverLater(ackDelayMs, 1, {0xFA, 0x23, static_cast<std::uint8_t>(acknowledged ? 1 : 3), 0xFB});
    }
};

}  // namespace halvern::test
