#include "PbxDialogue.h"

#include "UnitCommAPI.h"
#include "core/EventLoop.h"
#include "core/TextUtil.h"

namespace halvern {

bool ValidCommandText(const std::string& c) {
    return !c.empty() && CharsInSet(c, kCommandChars) && c.front() == '*' && c.back() == '#' && c.size() >= 2;
}

std::optional<std::vector<std::uint8_t>> BuildCommandFrame(const std::string& command) {
    if (!ValidCommandText(command)) return std::nullopt;
    std::vector<std::uint8_t> f{0xFE, 0x23, 0x0B};
    std::string inner = command.substr(1, command.size() - 2);
    auto code = [](char ch) -> std::uint8_t {
        if (ch == '0') return 10;
        if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(ch - '0');
        return ch == '*' ? 11 : 12;  // inner '*' and '#' as the exchange's key codes
    };
    for (size_t i = 0; i < inner.size(); i += 2) {
        std::uint8_t hi = code(inner[i]);
        std::uint8_t lo = i + 1 < inner.size() ? code(inner[i + 1]) : 0;
        f.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
    f.push_back(0x0C);
    f.push_back(0xFB);
    return f;
}

bool PbxDialogue::WaitWhileBusy(std::uint32_t limit) {
    return loop_.WaitFor([this] { return !flags_.CommandBusy || flags_.LinkClosing; }, limit) &&
           !flags_.LinkClosing;
}

bool PbxDialogue::SendPbxCommand(const std::string& command, bool checkOnly, std::uint32_t firstWait,
                                 std::uint32_t secondWait) {
    auto frame = BuildCommandFrame(command);
    if (!frame) return false;
    if (checkOnly) return true;
    if (!WaitWhileBusy(2000)) return false;
    flags_.CommandBusy = true;
    flags_.AckReceived = false;
    flags_.AckCode = 0;
    auto answered = [this] { return flags_.AckReceived || flags_.LinkClosing; };
    for (int attempt = 0; attempt < 3 && !flags_.AckReceived && !flags_.LinkClosing; ++attempt) {
        comm_.SendData(kChannelPbxNet, *frame);
        loop_.WaitFor(answered, firstWait);
        if (flags_.AckReceived && flags_.AckCode == 2) {
            flags_.AckCode = 0;
            flags_.AckReceived = false;
            loop_.WaitFor(answered, secondWait);
        }
    }
    flags_.CommandBusy = false;
    return flags_.AckCode == 1 && !flags_.LinkClosing;
}

bool PbxDialogue::Send(const Request& r) {
    if (r.useBusy) {
        bool free = loop_.WaitFor([this] { return !flags_.CommandBusy || flags_.LinkClosing; }, r.busyLimit);
        if (flags_.LinkClosing) return false;
        if (!free) return r.resultWhenBusy;
        flags_.CommandBusy = true;
    }
    flags_.*r.answer = false;
    for (int i = 0; i < r.attempts && !(flags_.*r.answer) && !flags_.LinkClosing; ++i) {
        comm_.SendData(kChannelPbxNet, r.frame);
        loop_.WaitFor([&] { return flags_.*r.answer || flags_.LinkClosing; }, r.answerWait);
    }
    if (r.useBusy) flags_.CommandBusy = false;
    return flags_.*r.answer;
}

bool PbxDialogue::ProbeLink() {
    // While the exchange sends stored records or parameters it is known to be alive.
    if (flags_.BillReceived || flags_.ParamUploadActive) return true;
    return Send({{0xFE, 0x20, 0xFB}, &DialogueFlags::LinkAlive, 1000, true});
}
bool PbxDialogue::RequestStates() { return Send({{0xFE, 0x21, 0xFB}, &DialogueFlags::StatesReceived, 1000, false}); }
bool PbxDialogue::RequestBillUpload() {
    return Send({{0xFE, 0x66, 0xFB}, &DialogueFlags::BillReceived, 3000, false});
}
bool PbxDialogue::ConfirmBillUpload() {
    return Send({{0xFE, 0x67, 0xFB}, &DialogueFlags::BillUploadDone, 3000, false});
}
bool PbxDialogue::GoOffline() {
    Request r{{0xFE, 0x64, 0xFB}, &DialogueFlags::OfflineAcknowledged, 0, false, 3, 2000, false};
    return Send(r);
}
bool PbxDialogue::RingAlarm(int port, bool second) {
    if (port < 1 || port > 240) return false;
    flags_.AlarmPort = static_cast<std::uint8_t>(port);
    Request r{{0xFE, static_cast<std::uint8_t>(second ? 0x2E : 0x2D), static_cast<std::uint8_t>(port), 0xFB},
              &DialogueFlags::AlarmAcknowledged,
              2000,
              false,
              3,
              2000,
              true};
    return Send(r);
}
void PbxDialogue::AnswerBillNotice() {
    static const std::vector<std::uint8_t> f{0xFE, 0x63, 0xFB};
    comm_.SendData(kChannelPbxNet, f);
}

}  // namespace halvern
