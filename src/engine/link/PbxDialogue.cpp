/*
 * Runs the console's request-and-answer dialogue with the exchange over the network channel.
 * Requests share one State: a request clears its answer flag, sends its frame, and waits on the
 * event loop until OnAnswer sets the flag, the time runs out or the link closes, retrying a set
 * number of times. commandBusy lets only one request use the line at a time. It is taken directly
 * or through a LineHold, which clears it on release. A closing link ends every wait.
 */
#include "PbxDialogue.h"

#include "UnitCommAPI.h"
#include "core/EventLoop.h"
#include "core/TextUtil.h"

namespace halvern {

// Accepts only text of allowed characters that starts with '*' and ends with '#', such as "*12#".
// A lone "*" fails because it does not end in '#'.
bool ValidCommandText(const std::string& c) {
    return !c.empty() && CharsInSet(c, kCommandChars) && c.front() == '*' && c.back() == '#' && c.size() >= 2;
}

// Packs the digits between the outer '*' and '#' two per byte, high nibble first, with '0' as 10.
// For example, "*105#" gives 0x1A, then 0x50, where the odd last digit is padded with a zero
// nibble. The packed bytes sit between the star key byte and the hash key byte, followed by the
// tail. BcdDigits reads this layout back.
std::optional<std::vector<std::uint8_t>> BuildCommandFrame(const std::string& command) {
    if (!ValidCommandText(command)) return std::nullopt;
    std::vector<std::uint8_t> f{kConsoleFrameHead, static_cast<std::uint8_t>(ReqCode::Command), kKeyStar};
    std::string inner = command.substr(1, command.size() - 2);
    auto code = [](char ch) -> std::uint8_t {
        if (ch == '0') return 10;
        if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(ch - '0');
        return ch == '*' ? kKeyStar : kKeyHash;  // inner '*' and '#' as the exchange's key codes
    };
    for (size_t i = 0; i < inner.size(); i += 2) {
        std::uint8_t hi = code(inner[i]);
        std::uint8_t lo = i + 1 < inner.size() ? code(inner[i + 1]) : 0;
        f.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
    f.push_back(kKeyHash);
    f.push_back(kFrameTail);
    return f;
}

// ---------------------------------------------------------------- answers

void PbxDialogue::Alive() {
    state_.linkAlive = true;
    ++signsOfLife_;
}

bool PbxDialogue::OnAnswer(const PbxMessage& m) {
    // Returns true for the link, command, offline, release and alarm answers. Returns false for
    // every other code, including those that set a flag here.
    switch (m.code) {
        case MsgCode::LinkAnswer:  // the link check
            Alive();
            return true;
        case MsgCode::CommandAck:  // a programming command: its result code, then the flag
            state_.ackCode = static_cast<std::uint8_t>(std::get<CommandAckMsg>(m.body).code);
            state_.ackReceived = true;
            return true;
        case MsgCode::OfflineAnswer:  // the going-offline notice
            state_.offlineAcknowledged = true;
            return true;
        case MsgCode::StoredRecordsReleased:  // the release of the stored records
            state_.billUploadDone = true;
            return true;
        case MsgCode::AlarmRingAck:
        case MsgCode::AlarmRingAckRepeat:  // an alarm ring, for the port it was sent for only
            // An acknowledgement for any other port is ignored, so a late answer to an earlier
            // alarm cannot satisfy the current RingAlarm.
            if (std::get<PortByteMsg>(m.body).port == state_.alarmPort) state_.alarmAcknowledged = true;
            return true;
        case MsgCode::LineStates:  // the snapshot answers the state request
            state_.statesReceived = true;
            return false;
        case MsgCode::StoredRecord:  // any stored record answers the upload request
            Alive();
            state_.billReceived = true;
            return false;
        case MsgCode::StoredRecordsEnd: Alive(); return false;
        case MsgCode::ParamUploadStart:
            // The start of a parameter upload acknowledges the request that asked for it.
            if (state_.paramUploadAwaited) {
                state_.paramUploadStarted = true;
                state_.ackCode = 1;
                state_.ackReceived = true;
                Alive();
            }
            return false;
        case MsgCode::ParamUploadEnd:
            state_.paramUploadAwaited = false;
            state_.paramUploadStarted = false;
            Alive();
            return false;
        case MsgCode::ExtNumber:
        case MsgCode::ChargingMode: Alive(); return false;
        case MsgCode::ExtNumberQuiet: return false;  // no sign of life
        default:
            // The other read-back messages tell of life only inside an upload that started.
            if (IsParamReadBackCode(m.code) && state_.paramUploadAwaited && state_.paramUploadStarted) Alive();
            return false;
    }
}

void PbxDialogue::AwaitParamUpload() {
    state_.paramUploadAwaited = true;
    state_.paramUploadStarted = false;
}

void PbxDialogue::CancelParamUpload() {
    state_.paramUploadAwaited = false;
    state_.paramUploadStarted = false;
}

// ---------------------------------------------------------------- the line

bool PbxDialogue::LinkClosing() const { return comm_.LinkClosing(); }

bool PbxDialogue::WaitLineFree(std::uint32_t limit) {
    // Returns true only when the line became free and the link is not closing. A time-out or a
    // close both give false.
    return loop_.WaitFor([this] { return !state_.commandBusy || LinkClosing(); }, limit) && !LinkClosing();
}

std::optional<PbxDialogue::LineHold> PbxDialogue::HoldLine() {
    // Returns nothing instead of waiting when the line is busy. The hold clears commandBusy on
    // Release.
    if (state_.commandBusy) return std::nullopt;
    state_.commandBusy = true;
    return LineHold(this);
}

PbxDialogue::LineHold& PbxDialogue::LineHold::operator=(LineHold&& o) noexcept {
    if (this != &o) {
        // Releases this hold's own line first, then takes over o's line and leaves o empty, so
        // each line is freed only once.
        Release();
        d_ = o.d_;
        o.d_ = nullptr;
    }
    return *this;
}

void PbxDialogue::LineHold::Release() {
    if (d_) d_->state_.commandBusy = false;
    d_ = nullptr;
}

// ---------------------------------------------------------------- requests

bool PbxDialogue::SendPbxCommand(const std::string& command, bool checkOnly, std::uint32_t firstWait,
                                 std::uint32_t secondWait) {
    auto frame = BuildCommandFrame(command);
    if (!frame) return false;
    // With checkOnly set, the command is only validated and encoded; the line is not touched.
    if (checkOnly) return true;
    if (!WaitLineFree(2000)) return false;
    State& s = state_;
    s.commandBusy = true;
    s.ackReceived = false;
    s.ackCode = 0;
    auto answered = [this] { return state_.ackReceived || LinkClosing(); };
    // Sends at most three times. An answer with code 2 clears the flag and waits secondWait for
    // the final code; if no final code comes, ackReceived is false and the loop sends again. Only
    // code 1 counts as success.
    for (int attempt = 0; attempt < 3 && !s.ackReceived && !LinkClosing(); ++attempt) {
        comm_.SendData(kChannelPbxNet, *frame);
        loop_.WaitFor(answered, firstWait);
        if (s.ackReceived && s.ackCode == 2) {
            s.ackCode = 0;
            s.ackReceived = false;
            loop_.WaitFor(answered, secondWait);
        }
    }
    s.commandBusy = false;
    return s.ackCode == 1 && !LinkClosing();
}

bool PbxDialogue::Send(const Request& r) {
    if (r.useBusy) {
        bool free = loop_.WaitFor([this] { return !state_.commandBusy || LinkClosing(); }, r.busyLimit);
        if (LinkClosing()) return false;
        // If the line is still busy after busyLimit, the method returns resultWhenBusy without
        // sending.
        if (!free) return r.resultWhenBusy;
        state_.commandBusy = true;
    }
    // The flag is cleared through the member pointer before the first send, so only an answer that
    // arrives after this point sets it.
    state_.*r.answer = false;
    for (int i = 0; i < r.attempts && !(state_.*r.answer) && !LinkClosing(); ++i) {
        comm_.SendData(kChannelPbxNet, r.frame);
        loop_.WaitFor([&] { return state_.*r.answer || LinkClosing(); }, r.answerWait);
    }
    if (r.useBusy) state_.commandBusy = false;
    return state_.*r.answer;
}

bool PbxDialogue::ProbeLink() {
    // While the exchange sends stored records or parameters it is known to be alive.
    if (state_.billReceived || state_.paramUploadAwaited) return true;
    // Otherwise sends the link check and waits for linkAlive.
    return Send({ConsoleFrame(ReqCode::LinkCheck), &State::linkAlive, 1000, true});
}

bool PbxDialogue::RequestStates() {
    return Send({ConsoleFrame(ReqCode::LineStates), &State::statesReceived, 1000, false});
}

bool PbxDialogue::RequestBillUpload() {
    return Send({ConsoleFrame(ReqCode::BillUpload), &State::billReceived, 3000, false});
}

bool PbxDialogue::ConfirmBillUpload() {
    if (!Send({ConsoleFrame(ReqCode::BillRelease), &State::billUploadDone, 3000, false})) return false;
    // The records are taken over: no more arrive, and the link check is sent again.
    state_.billReceived = false;
    return true;
}

bool PbxDialogue::GoOffline() {
    Request r{ConsoleFrame(ReqCode::GoOffline), &State::offlineAcknowledged, 0, false, 3, 2000, false};
    return Send(r);
}

// Sends the same frame as GoOffline but waits for no answer.
void PbxDialogue::NotifyOffline() { comm_.SendData(kChannelPbxNet, ConsoleFrame(ReqCode::GoOffline)); }

bool PbxDialogue::RingAlarm(int port, bool second) {
    if (port < 1 || port > kExtPorts) return false;
    // The port is stored before sending so that OnAnswer can match the acknowledgement to it.
    // second selects the re-ring code.
    state_.alarmPort = static_cast<std::uint8_t>(port);
    Request r{ConsoleFrame(second ? ReqCode::AlarmReRing : ReqCode::AlarmRing, {static_cast<std::uint8_t>(port)}),
              &State::alarmAcknowledged,
              2000,
              false,
              3,
              2000,
              true};
    return Send(r);
}

void PbxDialogue::AnswerBillNotice() { comm_.SendData(kChannelPbxNet, ConsoleFrame(ReqCode::BillNoticeAnswer)); }

}  // namespace halvern
