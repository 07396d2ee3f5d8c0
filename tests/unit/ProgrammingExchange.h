#pragma once
// The exchange's side of programming commands for console tests in virtual time: every
// command frame (FE 23 0B digits 0C FB) is turned back into its "*...#" text, recorded, and
// acknowledged with 0x23 01, or refused with 0x23 03 while a refusal for it is pending.
// Other frames go on to the scripted exchange.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedExchange.h"

namespace halvern::test {

struct ProgrammingExchange {
    FakeCommLibrary& lib;
    ScriptedExchange& next;
    std::vector<std::string> commands;  // every command received, in order
    std::map<std::string, int> refuse;  // command -> how many more times to refuse it (-1 always)
    int ackDelayMs = 20;
    std::function<void(const std::string&)> onCommand;  // after recording, before answering

    ProgrammingExchange(FakeCommLibrary& l, ScriptedExchange& s) : lib(l), next(s) {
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
        std::string text = TextOf(f.bytes);
        commands.push_back(text);
        if (onCommand) onCommand(text);
        std::uint8_t code = 1;
        auto it = refuse.find(text);
        if (it != refuse.end() && it->second != 0) {
            code = 3;
            if (it->second > 0) --it->second;
        }
        lib.DeliverLater(ackDelayMs, 1, {0xFA, 0x23, code, 0xFB});
    }
    // The position of the first command that begins with `head` at or after `from`, or -1.
    int Find(const std::string& head, size_t from = 0) const {
        for (size_t i = from; i < commands.size(); ++i)
            if (commands[i].rfind(head, 0) == 0) return static_cast<int>(i);
        return -1;
    }
};

}  // namespace halvern::test
