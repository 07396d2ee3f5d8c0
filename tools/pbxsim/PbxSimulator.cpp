/*
 * Emulates the exchange's end of the console link on an EventLoop. One timer drives an ordered
 * queue of callbacks (After, Cancel, Rearm, OnTimer) against a millisecond clock built from the
 * loop's tick count. Console requests enter at ReceiveFrame and are answered through Answer and
 * Emit, which apply silence, random drop and the frame gap before send_. Each call is a deque of
 * timed Steps whose marks stamp seizure, answer and release; StartCall claims the ports and line
 * in portCall_ and lineCall_, RunStep plays the steps, and FinishCall turns answered outgoing
 * calls the console did not see into stored records. Random traffic, fault ticks and scenario
 * events all build calls through the same Place functions.
 */
#include "PbxSimulator.h"

#include <algorithm>
#include <cmath>

#include "core/TextUtil.h"

namespace halvern::pbxsim {

// '?' matches any character. A trailing '#' demands the same length as the text, and the '#' must
// itself match; without it the pattern is a prefix. For example, "*12?#" matches "*123#" but not
// "*1234#", "*12" matches "*12345#", and an empty pattern matches every text.
bool PatternMatches(std::string_view pattern, std::string_view text) {
    bool whole = !pattern.empty() && pattern.back() == '#';
    if (whole ? text.size() != pattern.size() : text.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != text[i]) return false;
    return true;
}

namespace {

// Marks make RunStep stamp the record's seizure time, the answer time or the release time when
// that step runs.
enum class Mark { None, Seized, Answered, Released };

// Packs the last two decimal digits of v: 47 gives 0x47, and 123 gives 0x23.
std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
std::uint8_t U8(int v) { return static_cast<std::uint8_t>(v); }

// AddStoredRecord refuses records beyond this count. MakeUpStoredRecords pushes records without
// this check.
constexpr std::size_t kMaxStored = 100000;  // the emulated memory (an exchange after a long time alone)

}  // namespace

struct PbxSimulator::Step {
    // Relative delays mean a step's time depends on every earlier step, including random ones.
    std::uint32_t delayMs = 0;  // after the previous step
    Bytes frame;
    Mark mark = Mark::None;
};

struct PbxSimulator::Call {
    int id = 0;
    std::vector<int> ports;
    int line = 0;
    std::deque<Step> steps;
    bool live = false;      // a console was there when the call began
    bool storable = false;  // an outgoing call that becomes a stored record when unreported
    bool answered = false;
    // releasedAt stays -1 until a step marked Released has run. OnCutOff and FinishCall both test
    // it.
    std::int64_t answeredAt = 0, releasedAt = -1;
    // Only PlaceOutgoing sets it. Incoming, internal and alarm calls keep 0, and OnCutOff also
    // requires a line.
    int cutPort = 0;  // the extension a cut-off request may name
    // Queue id of the next RunStep, kept so OnCutOff can cancel it.
    std::uint64_t pending = 0;  // the scheduled next step
    // Filled partly when the call is built and partly at the seizure step; FinishCall adds the
    // minutes.
    StoredRecord record;
};

PbxSimulator::PbxSimulator(EventLoop& loop, SimConfig cfg, SendFn send)
    : loop_(loop),
      cfg_(std::move(cfg)),
      send_(std::move(send)),
      rng_(cfg_.seed),
      faultRng_(cfg_.seed ^ 0x5bd1e995u),
      portCall_(kExtPorts, 0),
      lineCall_(kCoLines, 0) {
    params_.password = cfg_.password;
    lastTick_ = loop_.TickCount();
    timer_ = loop_.CreateTimer(1000, false, [this] { OnTimer(); });
    // Draws from rng_ before any traffic, so the made-up records are part of the seeded sequence.
    MakeUpStoredRecords(cfg_.storedAtStart);
    if (cfg_.clockReportMs > 0) {
        // Report at each full minute of the exchange clock, then at the configured period.
        DateTime t = ExchangeTime();
        // Waits until the next full minute of the exchange clock. For example, at hh:mm:42.300 the
        // first report comes 60000 - 42300 = 17700 ms later, and ClockReportTick then repeats
        // every clockReportMs.
        std::uint32_t first = static_cast<std::uint32_t>(60000 - (t.Second() * 1000 + t.ms % 1000));
        After(first, [this] { ClockReportTick(); });
    }
}

PbxSimulator::~PbxSimulator() { timer_.reset(); }

// ---------------------------------------------------------------- scheduling

std::int64_t PbxSimulator::NowMs() const {
    // Adds the unsigned 32-bit difference of tick counts, so a wrap of TickCount still advances
    // the 64-bit clock correctly. For example, last 0xFFFFFF00 and now 0x00000100 gives 512 ms.
    // The clock advances even from const members, hence the const_cast.
    std::uint32_t t = loop_.TickCount();
    auto* self = const_cast<PbxSimulator*>(this);
    self->clockMs_ += static_cast<std::uint32_t>(t - lastTick_);
    self->lastTick_ = t;
    return clockMs_;
}

// The key (due, id) keeps callbacks due at the same time in the order they were scheduled. dueOf_
// lets Cancel find an entry by id alone.
std::uint64_t PbxSimulator::After(std::uint32_t ms, std::function<void()> fn) {
    std::uint64_t id = nextId_++;
    std::int64_t due = NowMs() + ms;
    queue_.emplace(std::make_pair(due, id), std::move(fn));
    dueOf_[id] = due;
    Rearm();
    return id;
}

// Ids that are unknown, already run or already cancelled are ignored, since OnTimer removes an
// entry before calling it.
void PbxSimulator::Cancel(std::uint64_t id) {
    auto it = dueOf_.find(id);
    if (it == dueOf_.end()) return;
    queue_.erase({it->second, id});
    dueOf_.erase(it);
}

void PbxSimulator::Rearm() {
    if (queue_.empty()) {
        timer_->SetEnabled(false);
        return;
    }
    // An overdue head still gets an interval of 1 ms, never 0.
    std::int64_t delta = queue_.begin()->first.first - NowMs();
    timer_->SetEnabled(false);
    timer_->SetInterval(static_cast<std::uint32_t>(std::max<std::int64_t>(delta, 1)));
    timer_->SetEnabled(true);
}

void PbxSimulator::OnTimer() {
    timer_->SetEnabled(false);
    // Each callback is removed from both maps before it runs, so it may schedule or cancel freely.
    // A callback it adds with a zero delay runs in this same pass.
    for (;;) {
        if (queue_.empty() || queue_.begin()->first.first > NowMs()) break;
        auto it = queue_.begin();
        std::function<void()> fn = std::move(it->second);
        dueOf_.erase(it->first.second);
        queue_.erase(it);
        fn();
    }
    Rearm();
}

// ---------------------------------------------------------------- output

void PbxSimulator::Trace(const std::string& s) {
    if (trace_) trace_(s);
}

// Silence and random drop both discard the frame for good and count it in framesOutDropped.
// Otherwise the frame queues in out_, and only one paced drain is pending at a time (draining_).
void PbxSimulator::Emit(const Bytes& frame) {
    if (silentUntil_ > NowMs()) {
        ++stats_.framesOutDropped;
        Trace("TX silent " + Hex(frame));
        return;
    }
    if (cfg_.dropOut > 0 && std::uniform_real_distribution<double>(0, 1)(faultRng_) < cfg_.dropOut) {
        ++stats_.framesOutDropped;
        Trace("TX dropped " + Hex(frame));
        return;
    }
    out_.push_back(frame);
    if (draining_) return;
    // With no gap, everything queued is sent at once.
    if (cfg_.frameGapMs == 0) {
        while (!out_.empty()) DrainOne();
        return;
    }
    draining_ = true;
    std::int64_t since = NowMs() - lastSendMs_;
    // Sends at once if the gap has already passed since the last send, otherwise waits out the
    // rest. For example, gap 50 ms and last send 20 ms ago gives a wait of 30 ms.
    if (since >= cfg_.frameGapMs)
        DrainOne();
    else
        After(static_cast<std::uint32_t>(cfg_.frameGapMs - since), [this] { DrainOne(); });
}

void PbxSimulator::DrainOne() {
    // LinkDown and GoSilent empty out_ while a paced drain may still be scheduled; that drain
    // lands here and ends the pacing.
    if (out_.empty()) {
        draining_ = false;
        return;
    }
    Bytes f = std::move(out_.front());
    out_.pop_front();
    ++stats_.framesOut;
    lastSendMs_ = NowMs();
    Trace("TX " + Hex(f));
    if (send_) send_(f);
    if (cfg_.frameGapMs == 0) return;
    if (out_.empty())
        draining_ = false;
    else
        After(cfg_.frameGapMs, [this] { DrainOne(); });
}

void PbxSimulator::Answer(const Bytes& frame) {
    // The frame is copied into the callback, so the caller's buffer need not outlive the delay.
    if (cfg_.answerDelayMs > 0)
        After(cfg_.answerDelayMs, [this, frame] { Emit(frame); });
    else
        Emit(frame);
}

// ---------------------------------------------------------------- console requests

bool PbxSimulator::ConsolePresent() const {
    // The console must have been heard since the last link down and not have gone offline. A
    // presence timeout of 0 means one frame heard is enough.
    if (!heard_ || offline_) return false;
    return cfg_.presenceTimeoutMs == 0 || NowMs() - lastHeard_ < cfg_.presenceTimeoutMs;
}

void PbxSimulator::Heard() {
    heard_ = true;
    offline_ = false;
    lastHeard_ = NowMs();
}

void PbxSimulator::LinkUp() { Trace("link up"); }

void PbxSimulator::LinkDown() {
    Trace("link down");
    heard_ = false;
    // Frames not yet sent are lost. Calls started after this are not live until the console is
    // heard again.
    out_.clear();
}

void PbxSimulator::ReceiveFrame(const Bytes& frame) {
    // Counted before silence and drop, so framesIn includes frames dropped below.
    ++stats_.framesIn;
    if (silentUntil_ > NowMs()) {
        ++stats_.framesInDropped;
        Trace("RX silent " + Hex(frame));
        return;
    }
    if (cfg_.dropIn > 0 && std::uniform_real_distribution<double>(0, 1)(faultRng_) < cfg_.dropIn) {
        ++stats_.framesInDropped;
        Trace("RX dropped " + Hex(frame));
        return;
    }
    Trace("RX " + Hex(frame));
    auto f = ParseConsoleFrame(frame.data(), frame.size());
    if (!f) {
        Trace("ignored: not a console frame");
        return;
    }
    // Any frame that parses counts as hearing the console, even one with an unknown code, and it
    // also ends an earlier offline state.
    Heard();
    const Bytes& p = f->params;
    switch (f->code) {
        case kReqLinkCheck: Answer(Message(kMsgLinkCheck)); break;
        case kReqSnapshot:
            SendSnapshot();
            // After the snapshot the console is told that stored records are waiting.
            if (!stored_.empty()) Answer(Message(kMsgStoredWaiting));
            break;
        case kReqCommand: OnCommand(p); break;
        case kReqCutOff:
            // Cut-off and alarm requests need exactly one parameter byte; any other length is
            // ignored without a reply.
            if (p.size() == 1) OnCutOff(p[0]);
            break;
        case kReqAlarm1:
        case kReqAlarm2:
            if (p.size() == 1) OnAlarm(p[0], f->code == kReqAlarm1);
            break;
        case kReqStoredAnswer: Trace("console will take the stored records"); break;
        case kReqOffline:
            Answer(Message(kMsgOfflineAck));
            // Set after Heard, so the console counts as absent until its next frame.
            offline_ = true;
            break;
        case kReqStoredSend: OnSendStored(); break;
        case kReqStoredTaken: OnStoredTaken(); break;
        default: Trace("ignored: unknown request"); break;
    }
}

void PbxSimulator::SendAck(std::uint8_t code) { Answer(Message(kMsgAck, {code})); }

// Order of checks: a bad layout is refused; then the first configured rule whose pattern matches
// decides. Ignore sends nothing, and Refuse answers refused without applying anything. Only after
// that does ApplyCommand run. A slow rule sends ack 2 at once and the final answer after slowMs.
void PbxSimulator::OnCommand(const Bytes& params) {
    auto text = CommandText(params);
    if (!text) {
        Trace("command frame with a bad layout: refused");
        ++stats_.commandsRefused;
        SendAck(kAckRefused);
        return;
    }
    const CommandRule* rule = nullptr;
    for (const auto& r : cfg_.rules)
        if (PatternMatches(r.pattern, *text)) {
            rule = &r;
            break;
        }
    if (rule && rule->what == Misbehaviour::Ignore) {
        Trace("command " + *text + ": not answered (--ignore)");
        return;
    }
    if (rule && rule->what == Misbehaviour::Refuse) {
        Trace("command " + *text + ": refused (--refuse)");
        ++stats_.commandsRefused;
        SendAck(kAckRefused);
        return;
    }
    CommandResult r = ApplyCommand(params_, *text);
    Trace("command " + *text + ": " + (r.accepted ? "accepted, " : "refused, ") + r.what);
    if (!r.accepted) {
        ++stats_.commandsRefused;
        SendAck(kAckRefused);
        return;
    }
    ++stats_.commandsAccepted;
    bool slow = rule && rule->what == Misbehaviour::Slow;
    if (r.effect == CommandEffect::Upload) {
        // The upload's first message (0x2F) is the acknowledgement of the request.
        auto send = [this] {
            // UploadMessages is built when the callback runs, so on a slow upload it shows any
            // change made during the wait.
            for (const Bytes& m : UploadMessages(params_)) Answer(m);
        };
        if (slow) {
            SendAck(2);
            After(cfg_.slowMs, send);
        } else {
            send();
        }
        return;
    }
    // The effect is applied at once even on a slow command; only the acknowledgement waits.
    ApplyEffect(r);
    bool clock = r.effect == CommandEffect::ClockTime;
    // After its time is set the exchange reports its clock.
    auto finish = [this, clock] {
        SendAck(1);
        // Only a time-set command triggers this report, and only when clock reports are
        // configured.
        if (clock && cfg_.clockReportMs > 0) {
            DateTime t = ExchangeTime();
            Answer(ClockMessage(&t));
        }
    };
    if (slow) {
        SendAck(2);
        After(cfg_.slowMs, finish);
    } else {
        finish();
    }
}

void PbxSimulator::ApplyEffect(const CommandResult& r) {
    switch (r.effect) {
        case CommandEffect::FactoryReset: {
            // A factory reset keeps the programming password.
            std::string pw = params_.password;
            params_.FactoryReset();
            params_.password = pw;
            break;
        }
        case CommandEffect::ClearStored:
            stored_.clear();
            // Resets storedSent_ so that a later "records taken" erases nothing.
            storedSent_ = 0;
            break;
        case CommandEffect::ClockDate: {
            DateTime t = ExchangeTime();
            // Keeps the exchange's time of day and takes the year as two digits after 2000. The
            // clock is held as an offset from the loop's wall clock.
            DateTime target =
                DateTime::FromParts(2000 + r.values[0], r.values[1], r.values[2], t.Hour(), t.Minute(), t.Second());
            clockOffsetMs_ = target.ms - loop_.Now().ms;
            clockSet_ = true;
            break;
        }
        case CommandEffect::ClockTime: {
            DateTime t = ExchangeTime();
            // Keeps the date and sets the seconds to 0; for example, values 9 and 30 give 09:30:00
            // today.
            DateTime target = DateTime::FromParts(t.Year(), t.Month(), t.Day(), r.values[0], r.values[1], 0);
            clockOffsetMs_ = target.ms - loop_.Now().ms;
            clockSet_ = true;
            break;
        }
        default: break;
    }
}

DateTime PbxSimulator::ExchangeTime() const { return loop_.Now().AddMs(clockOffsetMs_); }

Bytes PbxSimulator::ClockMessage(const DateTime* t) {
    // Six zero bytes stand for a clock that has not been set.
    if (!t) return Message(kMsgClock, {0, 0, 0, 0, 0, 0});
    int dow = t->DayOfWeek();
    // Byte order: year, weekday, month, day, hour, minute. A DayOfWeek of 0 is sent as 7.
    return Message(kMsgClock, {Bcd(t->Year() % 100), Bcd(dow == 0 ? 7 : dow), Bcd(t->Month()), Bcd(t->Day()),
                               Bcd(t->Hour()), Bcd(t->Minute())});
}

void PbxSimulator::ReportClock() {
    if (!ConsolePresent()) return;
    // Until a date or time command sets the clock, reports carry the all-zero message.
    if (!clockSet_) {
        Emit(ClockMessage(nullptr));
        return;
    }
    DateTime t = ExchangeTime();
    Emit(ClockMessage(&t));
}

bool PbxSimulator::PortHasCard(int port) const {
    if (port < 1 || port > kExtPorts) return false;
    // Ports come in groups of 16; for example, port 17 is in group 2.
    int group = (port - 1) / 16 + 1;
    return std::find(cfg_.groupsWithoutCard.begin(), cfg_.groupsWithoutCard.end(), group) ==
           cfg_.groupsWithoutCard.end();
}

bool PbxSimulator::LineUsable(int line) const {
    if (line < 1 || line > kCoLines) return false;
    // A line is out of service either by its parameter or by the configuration list.
    if (!params_.line[line - 1].inService) return false;
    return std::find(cfg_.linesOutOfService.begin(), cfg_.linesOutOfService.end(), line) ==
           cfg_.linesOutOfService.end();
}

bool PbxSimulator::PortBusy(int port) const {
    return port >= 1 && port <= kExtPorts && portCall_[port - 1] != 0;
}
bool PbxSimulator::LineBusy(int line) const {
    return line >= 1 && line <= kCoLines && lineCall_[line - 1] != 0;
}

bool PbxSimulator::PortFree(int port) const {
    // PortHasCard checks the range first, so the ext index is only reached for a valid port.
    return PortHasCard(port) && !PortBusy(port) && !params_.ext[port - 1].number.empty();
}

void PbxSimulator::SendSnapshot() {
    std::vector<bool> lines(kCoLines), groups(16);
    for (int l = 1; l <= kCoLines; ++l) lines[l - 1] = !LineUsable(l);
    // A set bit marks an unusable line or a group without a card. Group 16 is always marked.
    for (int g = 1; g <= 16; ++g) groups[g - 1] = g == 16 || !PortHasCard((g - 1) * 16 + 1);
    Bytes p = MemberBitmap(lines);
    Bytes g = MemberBitmap(groups);
    p.insert(p.end(), g.begin(), g.end());
    Answer(Message(kMsgSnapshot, p));
}

void PbxSimulator::OnAlarm(int port, bool first) {
    if (port < 1 || port > kExtPorts) {
        Trace("alarm for a port out of range ignored");
        return;
    }
    // The acknowledgement goes out even when the port cannot ring.
    Answer(Message(first ? kMsgAlarmAck1 : kMsgAlarmAck2, {U8(port)}));
    if (!PortFree(port)) {
        Trace("alarm: port " + std::to_string(port) + " cannot ring now");
        return;
    }
    auto c = std::make_unique<Call>();
    c->ports = {port};
    std::uint8_t p = U8(port);
    c->steps.push_back({1000, Message(kMsgRinging, {p, 0xF3, 0xAA, 0xA9}), Mark::None});
    // Drawn from faultRng_: 100 or more always answers and 0 or less never does. For example, 30
    // answers when the draw 0..99 is below 30.
    bool answered = cfg_.alarmAnswerPercent >= 100 ||
                    (cfg_.alarmAnswerPercent > 0 &&
                     std::uniform_int_distribution<int>(0, 99)(faultRng_) < cfg_.alarmAnswerPercent);
    if (answered) {
        c->steps.push_back({cfg_.alarmAnswerMs, Message(kMsgOffHook, {p}), Mark::None});
        c->steps.push_back({0, Message(kMsgAlarmReached, {p}), Mark::None});
        c->steps.push_back({5000, Message(kMsgIdle, {p}), Mark::None});
    } else {
        c->steps.push_back({cfg_.alarmRingMs, Message(kMsgIdle, {p}), Mark::None});
    }
    StartCall(std::move(c));
}

void PbxSimulator::OnCutOff(int port) {
    // Takes the first outgoing call on a line for the port. The seizure step must have run, which
    // is shown by no remaining step still carrying the Seized mark, and the call must not yet be
    // released. Its remaining steps are replaced by the release sequence, which ends with the port
    // idle after 3 s.
    for (auto& [id, c] : calls_) {
        if (c->cutPort != port || c->line == 0) continue;
        // Only a call that holds its line and has not been released yet.
        if (c->releasedAt >= 0) continue;
        bool seized = std::none_of(c->steps.begin(), c->steps.end(), [](const Step& s) { return s.mark == Mark::Seized; });
        if (!seized) continue;
        Trace("cut-off of port " + std::to_string(port) + " on line " + std::to_string(c->line));
        std::uint8_t l = U8(c->line), p = U8(port);
        c->steps.clear();
        c->steps.push_back({0, Message(kMsgDepositOff, {l}), Mark::None});
        c->steps.push_back({200, Message(kMsgLineReleased, {l}), Mark::Released});
        c->steps.push_back({0, Message(kMsgBusyTone, {p}), Mark::None});
        c->steps.push_back({3000, Message(kMsgIdle, {p}), Mark::None});
        // The release starts at once, in place of the pending step.
        int callId = id;
        // The pending step is cancelled so the old sequence cannot continue beside the new one.
        Cancel(c->pending);
        c->pending = After(0, [this, callId] { RunStep(callId); });
        return;
    }
    // No frame answers a cut-off that finds no call.
    Trace("cut-off of port " + std::to_string(port) + ": no call to release");
}

Bytes PbxSimulator::StoredRecordMessage(const StoredRecord& r) {
    // Layout: port (the account code for account records), line, account flag, minutes capped at
    // 240, then BCD month, day, hour and minute, followed by the packed number.
    Bytes b{U8(r.port), U8(r.line), U8(r.account ? 1 : 0), U8(std::min(r.minutes, 240)),
            Bcd(r.month), Bcd(r.day), Bcd(r.hour), Bcd(r.minute)};
    Bytes d = PackDigits(r.number);
    b.insert(b.end(), d.begin(), d.end());
    return Message(kMsgStoredRecord, b);
}

void PbxSimulator::OnSendStored() {
    // Remembers how many records were sent, so OnStoredTaken erases only those.
    storedSent_ = stored_.size();
    for (const auto& r : stored_) Answer(StoredRecordMessage(r));
    Answer(Message(kMsgStoredEnd));
}

void PbxSimulator::OnStoredTaken() {
    // Only the records the console was sent are forgotten; records stored since stay.
    std::size_t n = std::min(storedSent_, stored_.size());
    stored_.erase(stored_.begin(), stored_.begin() + static_cast<std::ptrdiff_t>(n));
    storedSent_ = 0;
    Answer(Message(kMsgStoredReleased));
}

void PbxSimulator::AddStoredRecord(const StoredRecord& r) {
    if (stored_.size() >= kMaxStored) {
        Trace("stored records full: record dropped");
        return;
    }
    stored_.push_back(r);
    // The console is told of a new record only while it is present; otherwise it learns of waiting
    // records at the next snapshot.
    if (ConsolePresent()) Emit(Message(kMsgStoredNew));
}

void PbxSimulator::MakeUpStoredRecords(int n) {
    DateTime now = ExchangeTime();
    for (int i = 0; i < n; ++i) {
        StoredRecord r;
        do {
            r.port = static_cast<int>(Uniform(1, kExtPorts));
        } while (!PortHasCard(r.port) && cfg_.groupsWithoutCard.size() < 15);
        r.line = static_cast<int>(Uniform(1, kCoLines));
        r.minutes = static_cast<int>(Uniform(1, 12));
        // Each record is dated between one minute and three days before now, with 1..12 minutes.
        DateTime t = now.AddSeconds(-static_cast<std::int64_t>(Uniform(60, 3 * 86400)));
        r.month = t.Month();
        r.day = t.Day();
        r.hour = t.Hour();
        r.minute = t.Minute();
        r.number = RandomNumber(false);
        stored_.push_back(r);
    }
}

void PbxSimulator::GoSilent(std::uint32_t ms) {
    Trace("silent for " + std::to_string(ms) + " ms");
    // Silence covers both directions, and frames already queued are discarded.
    silentUntil_ = NowMs() + ms;
    out_.clear();
}

// ---------------------------------------------------------------- calls

int PbxSimulator::StartCall(std::unique_ptr<Call> c) {
    int id = nextCallId_++;
    c->id = id;
    // Whether the call is live is fixed here. Its frames reach the console only if it started live
    // and the console is still present at each step.
    c->live = ConsolePresent();
    for (int p : c->ports) portCall_[p - 1] = id;
    if (c->line) lineCall_[c->line - 1] = id;
    ++stats_.callsStarted;
    std::uint32_t first = c->steps.empty() ? 0 : c->steps.front().delayMs;
    // The reference is taken before the move; the Call object itself stays where it is inside the
    // map.
    Call& call = *c;
    calls_[id] = std::move(c);
    call.pending = After(first, [this, id] { RunStep(id); });
    return id;
}

void PbxSimulator::RunStep(int id) {
    auto it = calls_.find(id);
    // A missing id means the call has already finished.
    if (it == calls_.end()) return;
    Call& c = *it->second;
    if (!c.steps.empty()) {
        Step s = std::move(c.steps.front());
        c.steps.pop_front();
        switch (s.mark) {
            case Mark::Seized: {
                DateTime t = ExchangeTime();
                c.record.month = t.Month();
                c.record.day = t.Day();
                c.record.hour = t.Hour();
                c.record.minute = t.Minute();
                break;
            }
            case Mark::Answered:
                c.answered = true;
                c.answeredAt = NowMs();
                break;
            case Mark::Released: c.releasedAt = NowMs(); break;
            default: break;
        }
        // A port reported idle and a released line are free for the next call at once.
        if (s.frame.size() == 4 && s.frame[1] == kMsgIdle) {
            int p = s.frame[2];
            if (portCall_[p - 1] == c.id) portCall_[p - 1] = 0;
        }
        if (s.frame.size() == 4 && s.frame[1] == kMsgLineReleased && lineCall_[c.line - 1] == c.id)
            lineCall_[c.line - 1] = 0;
        // Ports, lines and records change state even when no console sees the frame.
        if (c.live && ConsolePresent()) Emit(s.frame);
    }
    if (c.steps.empty()) {
        // FinishCall runs before erase, while the Call still exists.
        FinishCall(c);
        calls_.erase(id);
        return;
    }
    c.pending = After(c.steps.front().delayMs, [this, id] { RunStep(id); });
}

void PbxSimulator::FinishCall(Call& c) {
    for (int p : c.ports)
        if (portCall_[p - 1] == c.id) portCall_[p - 1] = 0;
    if (c.line && lineCall_[c.line - 1] == c.id) lineCall_[c.line - 1] = 0;
    ++stats_.callsFinished;
    // Stored only for an outgoing call that was reported answered and was not seen live, either
    // because no console was there at the start or because none is there now. Minutes round up: 61
    // s gives (61000 + 59999) / 60000 = 2, and 0 s gives 0, capped at 240.
    if (c.storable && c.answered && (!c.live || !ConsolePresent())) {
        std::int64_t end = c.releasedAt >= 0 ? c.releasedAt : NowMs();
        c.record.minutes = static_cast<int>(std::min<std::int64_t>((end - c.answeredAt + 59999) / 60000, 240));
        Trace("call stored: port " + std::to_string(c.record.port) + " number " + c.record.number);
        AddStoredRecord(c.record);
    }
}

std::vector<int> PbxSimulator::FreeLinesFor(int port) const {
    std::vector<int> r;
    const ExtensionParams& e = params_.ext[port - 1];
    for (int l = 1; l <= kCoLines; ++l) {
        if (!LineUsable(l) || LineBusy(l)) continue;
        // A line limit of 0 allows any line. A line with dedicated ports is open only to those
        // ports.
        if (e.lineLimit != 0 && e.lineLimit != l) continue;
        const auto& ded = params_.line[l - 1].dedicatedPorts;
        if (!ded.empty() && std::find(ded.begin(), ded.end(), port) == ded.end()) continue;
        r.push_back(l);
    }
    return r;
}

bool PbxSimulator::PlaceOutgoing(const OutgoingCall& o) {
    if (o.port < 1 || o.port > kExtPorts || !PortFree(o.port)) return false;
    if (o.account < 0 || o.account > 99) return false;
    int line = o.line;
    if (line == 0) {
        auto lines = FreeLinesFor(o.port);
        if (lines.empty()) return false;
        line = lines[Uniform(0, static_cast<std::uint32_t>(lines.size() - 1))];
    } else if (!LineUsable(line) || LineBusy(line)) {
        return false;
    }
    auto c = std::make_unique<Call>();
    c->ports = {o.port};
    c->line = line;
    c->cutPort = o.port;
    c->storable = true;
    // Account calls are recorded under the account code in place of the port.
    c->record.port = o.account ? o.account : o.port;
    c->record.account = o.account != 0;
    c->record.line = line;
    c->record.number = o.number;
    std::uint8_t p = U8(o.port), l = U8(line);
    c->steps.push_back({0, Message(kMsgOffHook, {p}), Mark::None});
    c->steps.push_back({Uniform(800, 1500),
                        o.account ? Message(kMsgAccountCall, {U8(o.account), l}) : Message(kMsgSeizure, {p, l}),
                        Mark::Seized});
    // One digit message per character of the number, 250..700 ms apart.
    for (char ch : o.number) c->steps.push_back({Uniform(250, 700), Message(kMsgDigit, {l, KeyCode(ch)}), Mark::None});

    std::uint32_t talk = o.talkMs;
    const ExtensionParams& e = params_.ext[o.port - 1];
    bool reported = false;
    std::uint32_t untilAnswer = 0, afterAnswer = 0;
    // Without delayed charging, an answered call is reported after ringMs and lasts talkMs. With
    // it, the report comes once the call has lasted chargeDelay seconds, counting ring and talk.
    // For example, a delay of 10 s, 5 s of ringing and 30 s of talk gives a report at 10 s and
    // release 25 s later. An unanswered call ringing 20 s is also reported at 10 s and released 10
    // s after that.
    if (!params_.delayedCharging) {
        reported = o.answered;
        untilAnswer = o.ringMs;
        afterAnswer = talk;
    } else {
        // Without polarity reversal the exchange takes the call as answered once it has
        // lasted the charging delay.
        std::uint64_t total = static_cast<std::uint64_t>(o.ringMs) + (o.answered ? talk : 0);
        std::uint32_t delay = static_cast<std::uint32_t>(params_.chargeDelay) * 1000;
        reported = total > delay;
        untilAnswer = reported ? delay : o.ringMs;
        afterAnswer = reported ? static_cast<std::uint32_t>(total - delay) : 0;
    }
    // The time limit caps only the talk after the report and does not apply to account calls; 3
    // minutes caps it at 180000 ms.
    if (reported && e.timeLimit > 0 && !o.account)
        afterAnswer = std::min<std::uint32_t>(afterAnswer, static_cast<std::uint32_t>(e.timeLimit) * 60000);
    if (reported) {
        c->steps.push_back({untilAnswer, Message(kMsgOutgoingAnswered, {l}), Mark::Answered});
        // On a far-end release the port hears busy tone and goes idle only after the line is
        // released.
        if (o.farEndReleases) {
            c->steps.push_back({afterAnswer, Message(kMsgFarEndReleased, {l}), Mark::Released});
            c->steps.push_back({Uniform(200, 600), Message(kMsgBusyTone, {p}), Mark::None});
            c->steps.push_back({Uniform(1000, 4000), Message(kMsgLineReleased, {l}), Mark::None});
            c->steps.push_back({0, Message(kMsgIdle, {p}), Mark::None});
            return StartCall(std::move(c)) > 0;
        }
        c->steps.push_back({afterAnswer, Message(kMsgLineReleased, {l}), Mark::Released});
    } else {
        c->steps.push_back({untilAnswer, Message(kMsgLineReleased, {l}), Mark::Released});
    }
    c->steps.push_back({Uniform(100, 400), Message(kMsgIdle, {p}), Mark::None});
    return StartCall(std::move(c)) > 0;
}

bool PbxSimulator::PlaceIncoming(const IncomingCall& in) {
    int line = in.line;
    if (line == 0) {
        std::vector<int> free;
        for (int l = 1; l <= kCoLines; ++l)
            if (LineUsable(l) && !LineBusy(l)) free.push_back(l);
        if (free.empty()) return false;
        line = free[Uniform(0, static_cast<std::uint32_t>(free.size() - 1))];
    } else if (!LineUsable(line) || LineBusy(line)) {
        return false;
    }
    std::vector<int> wanted = in.ringPorts;
    if (wanted.empty()) {
        const LineParams& lp = params_.line[line - 1];
        // Without given ports, computer duty rings the two duty ports; otherwise the line's ring
        // ports ring.
        wanted = lp.computerDuty ? std::vector<int>{params_.dutyPort1, params_.dutyPort2} : lp.ringPorts;
    }
    std::vector<int> ring;
    // Ports out of range, not free or repeated are dropped, and at most 8 ring. The call fails
    // when none remain.
    for (int p : wanted)
        if (p >= 1 && p <= kExtPorts && PortFree(p) && std::find(ring.begin(), ring.end(), p) == ring.end())
            ring.push_back(p);
    if (ring.size() > 8) ring.resize(8);
    if (ring.empty()) return false;
    // An answer port of -1 means the first ringing port and 0 means nobody answers. A positive
    // port must be among the ringing ports, and any other negative value also leaves the call
    // unanswered.
    int answer = in.answerPort == -1 ? ring.front() : in.answerPort;
    if (answer > 0 && std::find(ring.begin(), ring.end(), answer) == ring.end()) return false;

    auto c = std::make_unique<Call>();
    c->ports = ring;
    c->line = line;
    std::uint8_t l = U8(line);
    Bytes incoming{l};
    Bytes digits = CallerDigits(in.caller);
    incoming.insert(incoming.end(), digits.begin(), digits.end());
    c->steps.push_back({0, Message(kMsgIncomingCall, incoming), Mark::None});
    Bytes ringing;
    for (int p : ring) ringing.push_back(U8(p));
    ringing.push_back(0xF3);
    ringing.push_back(0xF4);
    ringing.push_back(l);
    Bytes packed = PackDigits(in.caller);
    ringing.insert(ringing.end(), packed.begin(), packed.end());
    c->steps.push_back({Uniform(300, 800), Message(kMsgRinging, ringing), Mark::None});
    if (answer > 0) {
        std::uint8_t a = U8(answer);
        c->steps.push_back({in.ringMs, Message(kMsgIncomingAnswered, {l, a}), Mark::Answered});
        // When one extension answers, the other ringing ports go idle at once.
        for (int p : ring)
            if (p != answer) c->steps.push_back({0, Message(kMsgIdle, {U8(p)}), Mark::None});
        if (in.farEndReleases) {
            c->steps.push_back({in.talkMs, Message(kMsgFarEndReleased, {l}), Mark::Released});
            c->steps.push_back({Uniform(200, 600), Message(kMsgBusyTone, {a}), Mark::None});
            c->steps.push_back({Uniform(1000, 4000), Message(kMsgLineReleased, {l}), Mark::None});
        } else {
            c->steps.push_back({in.talkMs, Message(kMsgLineReleased, {l}), Mark::Released});
        }
        c->steps.push_back({Uniform(100, 400), Message(kMsgIdle, {a}), Mark::None});
    } else {
        // An unanswered call releases the line after ringMs and then idles every ringing port.
        c->steps.push_back({in.ringMs, Message(kMsgLineReleased, {l}), Mark::Released});
        for (int p : ring) c->steps.push_back({0, Message(kMsgIdle, {U8(p)}), Mark::None});
    }
    return StartCall(std::move(c)) > 0;
}

bool PbxSimulator::PlaceInternal(const InternalCall& ic) {
    if (ic.from < 1 || ic.from > kExtPorts || ic.to < 1 || ic.to > kExtPorts || ic.from == ic.to)
        return false;
    // The caller must be free, but the callee only needs a card and a number. A busy callee gives
    // the caller busy tone, and only the caller's port is held.
    if (!PortFree(ic.from) || !PortHasCard(ic.to) || params_.ext[ic.to - 1].number.empty()) return false;
    auto c = std::make_unique<Call>();
    std::uint8_t a = U8(ic.from), b = U8(ic.to);
    c->steps.push_back({0, Message(kMsgOffHook, {a}), Mark::None});
    if (PortBusy(ic.to)) {
        c->ports = {ic.from};
        c->steps.push_back({Uniform(1500, 3000), Message(kMsgBusyTone, {a}), Mark::None});
        c->steps.push_back({Uniform(2000, 5000), Message(kMsgIdle, {a}), Mark::None});
        return StartCall(std::move(c)) > 0;
    }
    c->ports = {ic.from, ic.to};
    Bytes ringing{b, 0xF3};
    // The callee's ringing message carries the caller's extension number.
    Bytes packed = PackDigits(params_.ext[ic.from - 1].number);
    ringing.insert(ringing.end(), packed.begin(), packed.end());
    c->steps.push_back({Uniform(1500, 3000), Message(kMsgRinging, ringing), Mark::None});
    if (ic.answered) {
        c->steps.push_back({ic.ringMs, Message(kMsgInternalCall, {a, b}), Mark::None});
        // The caller hangs up first after talkMs; the callee then hears busy tone before going
        // idle.
        c->steps.push_back({ic.talkMs, Message(kMsgIdle, {a}), Mark::None});
        c->steps.push_back({Uniform(200, 600), Message(kMsgBusyTone, {b}), Mark::None});
        c->steps.push_back({Uniform(1000, 3000), Message(kMsgIdle, {b}), Mark::None});
    } else {
        c->steps.push_back({ic.ringMs, Message(kMsgIdle, {a}), Mark::None});
        c->steps.push_back({0, Message(kMsgIdle, {b}), Mark::None});
    }
    return StartCall(std::move(c)) > 0;
}

// ---------------------------------------------------------------- random traffic

std::uint32_t PbxSimulator::Uniform(std::uint32_t lo, std::uint32_t hi) {
    // Both bounds are inclusive.
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng_);
}

// The draw lies in [0, 1), so p of 0 or less is never true and p of 1 or more is always true.
bool PbxSimulator::Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

std::string PbxSimulator::RandomNumber(bool allowAccess) {
    static const char* kAreas[] = {"10", "20", "21", "22", "23", "24", "25", "27", "28", "29",
                                   "311", "351", "371", "431", "451", "531", "571", "591", "731", "871"};
    static const char* kCountries[] = {"1", "44", "49", "33", "81", "61", "65", "852"};
    static const char* kSpecial[] = {"110", "114", "119", "120", "10086", "95588", "12315", "4008123456"};
    static const char* kMobile[] = {"130", "135", "138", "139", "150", "158", "186", "189", "177", "199"};
    static const char* kIp[] = {"17951", "17911", "12593", "17909"};
    auto digits = [this](int n, char firstLo = '0') {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>(i == 0 ? Uniform(static_cast<std::uint32_t>(firstLo), '9') : Uniform('0', '9'));
        return s;
    };
    auto pick = [this](const auto& arr) {
        return std::string(arr[Uniform(0, static_cast<std::uint32_t>(std::size(arr) - 1))]);
    };
    std::string number;
    bool ipAllowed = false;
    // Shares out of 100: 35 local (8 digits), 20 trunk with an area code, 30 mobile, 5
    // international and 10 special numbers. Trunk and mobile numbers always have 11 digits: "0"
    // plus a two-digit area plus 8 digits, or "0" plus a three-digit area plus 7 digits.
    std::uint32_t kind = Uniform(0, 99);
    if (kind < 35) {
        number = static_cast<char>(Uniform('2', '8')) + digits(7);
    } else if (kind < 55) {
        number = "0" + pick(kAreas);
        number += static_cast<char>(Uniform('2', '8')) + digits(number.size() == 3 ? 7 : 6);
        ipAllowed = true;
    } else if (kind < 85) {
        number = pick(kMobile) + digits(8);
        ipAllowed = true;
    } else if (kind < 90) {
        number = "00" + pick(kCountries) + digits(8);
        ipAllowed = true;
    } else {
        number = pick(kSpecial);
    }
    // The IP prefix applies only to trunk, mobile and international numbers. The access digit is
    // added only when it is asked for and configured, and then goes before any IP prefix.
    if (ipAllowed && Chance(0.3)) number = pick(kIp) + number;
    if (allowAccess && !cfg_.accessDigit.empty() && Chance(0.3)) number = cfg_.accessDigit + number;
    return number;
}

static std::uint32_t TalkMs(std::mt19937& rng) {
    // 3 s plus an exponential draw with a mean of 60 s, capped at 900 s, returned in milliseconds.
    double s = 3 + std::exponential_distribution<double>(1.0 / 60)(rng);
    return static_cast<std::uint32_t>(std::min(s, 900.0) * 1000);
}

void PbxSimulator::RandomCall() {
    // Out of 100 draws: 0..54 outgoing (45..54 of them with an account code), 55..84 incoming and
    // 85..99 internal.
    std::uint32_t kind = Uniform(0, 99);
    auto randomFreePort = [this](bool outside) {
        std::vector<int> ports;
        for (int p = 1; p <= kExtPorts; ++p) {
            if (!PortFree(p)) continue;
            // For outside calls, ports with class code 10 and ports without a free line they may
            // use are left out. The lambda returns 0 when no port qualifies.
            if (outside && (params_.ext[p - 1].class1 == 10 || FreeLinesFor(p).empty())) continue;
            ports.push_back(p);
        }
        return ports.empty() ? 0 : ports[Uniform(0, static_cast<std::uint32_t>(ports.size() - 1))];
    };
    bool ok = false;
    if (kind < 55) {  // outgoing, some with an account code
        OutgoingCall o;
        o.port = randomFreePort(true);
        if (o.port) {
            if (kind >= 45) o.account = static_cast<int>(Uniform(1, 99));
            o.number = RandomNumber(true);
            o.answered = Chance(0.8);
            o.ringMs = Uniform(2000, 20000);
            o.talkMs = TalkMs(rng_);
            o.farEndReleases = Chance(0.4);
            ok = PlaceOutgoing(o);
        }
    } else if (kind < 85) {
        IncomingCall in;
        in.caller = Chance(0.1) ? "" : RandomNumber(false);
        // -2 means that someone answers, with the port still to be chosen; 0 means no answer.
        in.answerPort = Chance(0.75) ? -2 : 0;
        in.ringMs = Uniform(3000, 25000);
        in.talkMs = TalkMs(rng_);
        in.farEndReleases = Chance(0.5);
        // Half of the callers reach an extension directly (navigation under computer
        // duty); the rest ring the line's ring extensions.
        bool direct = Chance(0.5);
        if (direct) {
            int p = randomFreePort(false);
            if (p) in.ringPorts = {p};
            // When no free port is found, no ringing port is set and nobody answers, so the line's
            // own ring extensions ring unanswered.
            if (in.answerPort == -2) in.answerPort = p ? p : 0;
        }
        if (in.answerPort == -2) {
            // Someone among the ringing extensions answers: decided once the ports are known.
            in.answerPort = -1;
            std::vector<int> free;
            for (int l = 1; l <= kCoLines; ++l)
                if (LineUsable(l) && !LineBusy(l)) free.push_back(l);
            if (!free.empty()) {
                // The line is fixed here so that PlaceIncoming rings the same line whose ports the
                // answerer was picked from. If no ring port is free, -1 is kept and the first
                // ringing port answers.
                in.line = free[Uniform(0, static_cast<std::uint32_t>(free.size() - 1))];
                const LineParams& lp = params_.line[in.line - 1];
                std::vector<int> ring;
                for (int p : lp.computerDuty ? std::vector<int>{params_.dutyPort1, params_.dutyPort2} : lp.ringPorts)
                    if (PortFree(p)) ring.push_back(p);
                if (!ring.empty()) in.answerPort = ring[Uniform(0, static_cast<std::uint32_t>(ring.size() - 1))];
            }
        }
        ok = PlaceIncoming(in);
    } else {
        InternalCall ic;
        ic.from = randomFreePort(false);
        std::vector<int> targets;
        for (int p = 1; p <= kExtPorts; ++p)
            if (p != ic.from && PortHasCard(p) && !params_.ext[p - 1].number.empty()) targets.push_back(p);
        if (ic.from && !targets.empty()) {
            ic.to = targets[Uniform(0, static_cast<std::uint32_t>(targets.size() - 1))];
            ic.answered = Chance(0.85);
            ic.ringMs = Uniform(2000, 15000);
            ic.talkMs = TalkMs(rng_) / 2;
            ok = PlaceInternal(ic);
        }
    }
    // Counted also when no suitable port existed and no call was attempted.
    if (!ok) ++stats_.callsSkipped;
}

void PbxSimulator::ScheduleNextRandomCall() {
    if (!trafficOn_ || cfg_.callsPerMinute <= 0) return;
    double meanMs = 60000.0 / cfg_.callsPerMinute;
    // An exponential gap with a mean of 60000 / callsPerMinute ms, e.g. 10 s at 6 calls a minute,
    // limited to 1 ms..1 h.
    double gap = std::exponential_distribution<double>(1.0 / meanMs)(rng_);
    auto ms = static_cast<std::uint32_t>(std::clamp(gap, 1.0, 3600000.0));
    // Ids go into periodic_ so StopTraffic can cancel them. Ids of callbacks that have already run
    // stay in the list and are ignored by Cancel.
    periodic_.push_back(After(ms, [this] {
        RandomCall();
        ScheduleNextRandomCall();
    }));
}

void PbxSimulator::StartTraffic() {
    // A second call while traffic runs does nothing, so the tickers are never doubled.
    if (trafficOn_) return;
    trafficOn_ = true;
    ScheduleNextRandomCall();
    if (cfg_.closeEveryMs > 0) periodic_.push_back(After(cfg_.closeEveryMs, [this] { CloseFaultTick(); }));
    if (cfg_.silentEveryMs > 0 && cfg_.silentForMs > 0)
        periodic_.push_back(After(cfg_.silentEveryMs, [this] { SilenceFaultTick(); }));
}

// The recurring events are member functions that schedule themselves again (a lambda that
// held its own copy would never be freed).
void PbxSimulator::ClockReportTick() {
    ReportClock();
    // Not kept in periodic_, so StopTraffic does not stop clock reports. ReportClock itself skips
    // them while no console is present.
    After(cfg_.clockReportMs, [this] { ClockReportTick(); });
}

void PbxSimulator::CloseFaultTick() {
    // A tick already queued when traffic stops ends here without scheduling again.
    if (!trafficOn_) return;
    Trace("closing the link (fault)");
    if (closeLink_) closeLink_();
    periodic_.push_back(After(cfg_.closeEveryMs, [this] { CloseFaultTick(); }));
}

void PbxSimulator::SilenceFaultTick() {
    if (!trafficOn_) return;
    GoSilent(cfg_.silentForMs);
    periodic_.push_back(After(cfg_.silentEveryMs, [this] { SilenceFaultTick(); }));
}

void PbxSimulator::StopTraffic() {
    trafficOn_ = false;
    // Calls already started keep playing their steps.
    for (auto id : periodic_) Cancel(id);
    periodic_.clear();
}

// ---------------------------------------------------------------- scenarios

void PbxSimulator::RunScenario(const std::vector<ScenarioEvent>& events) {
    // Several scenarios may run at once, and scenarioLeft_ counts their events not yet played.
    scenarioLeft_ += static_cast<int>(events.size());
    // The event list is copied once and shared by the pending callbacks, so the caller's vector
    // may go away.
    NextScenarioEvent(std::make_shared<const std::vector<ScenarioEvent>>(events), 0);
}

void PbxSimulator::NextScenarioEvent(std::shared_ptr<const std::vector<ScenarioEvent>> list, std::size_t i) {
    if (i >= list->size()) return;
    // Each delay counts from the moment the previous event was played, including any wait for a
    // console.
    After((*list)[i].delayMs, [this, list, i] { PlayScenarioEvent(list, i); });
}

void PbxSimulator::PlayScenarioEvent(std::shared_ptr<const std::vector<ScenarioEvent>> list, std::size_t i) {
    const ScenarioEvent& e = (*list)[i];
    // "console": the scenario waits here until a console is there.
    if (e.verb == "console" && !ConsolePresent()) {
        // Polls every 200 ms; the next event's delay starts only after the console is there.
        After(200, [this, list, i] { PlayScenarioEvent(list, i); });
        return;
    }
    RunEvent(e);
    --scenarioLeft_;
    NextScenarioEvent(list, i + 1);
}

void PbxSimulator::RunEvent(const ScenarioEvent& e) {
    // ParseScenario has already checked the values, so the fallback of 0 and the unchecked strtod
    // are not relied on for scenario input.
    auto num = [](const std::string& s) { return StrToIntDef(s, 0); };
    auto ms = [&e](const char* key, std::uint32_t def) {
        std::string v = e.Option(key, "");
        return v.empty() ? def : static_cast<std::uint32_t>(std::llround(std::strtod(v.c_str(), nullptr) * 1000));
    };
    bool ok = true;
    if (e.verb == "out" || e.verb == "account") {
        OutgoingCall o;
        std::size_t i = 0;
        if (e.verb == "account") o.account = num(e.args[i++]);
        o.port = num(e.args[i++]);
        o.line = num(e.args[i++]);
        o.number = e.args[i];
        o.answered = !e.Flag("noanswer");
        // Defaults: out and account ring 5 s and talk 30 s; in rings for after= (5 s) and talks 30
        // s; internal rings 4 s and talks 20 s.
        o.ringMs = ms("ring", 5000);
        o.talkMs = ms("talk", 30000);
        o.farEndReleases = e.Flag("farend");
        ok = PlaceOutgoing(o);
    } else if (e.verb == "in") {
        IncomingCall in;
        in.line = num(e.args[0]);
        in.caller = e.args[1] == "-" ? "" : e.args[1];
        std::string ring = e.Option("ring", "");
        if (!ring.empty())
            for (auto& p : Split(ring, ',')) in.ringPorts.push_back(num(p));
        std::string ans = e.Option("answer", "");
        // No answer= gives -1, so the first ringing port answers; "none" gives 0.
        in.answerPort = ans.empty() ? -1 : ans == "none" ? 0 : num(ans);
        in.ringMs = ms("after", 5000);
        in.talkMs = ms("talk", 30000);
        in.farEndReleases = e.Flag("farend");
        ok = PlaceIncoming(in);
    } else if (e.verb == "internal") {
        InternalCall ic;
        ic.from = num(e.args[0]);
        ic.to = num(e.args[1]);
        ic.answered = !e.Flag("noanswer");
        ic.ringMs = ms("after", 4000);
        ic.talkMs = ms("talk", 20000);
        ok = PlaceInternal(ic);
    } else if (e.verb == "store") {
        StoredRecord r;
        r.port = num(e.args[0]);
        r.line = num(e.args[1]);
        r.number = e.args[2];
        r.minutes = num(e.args[3]);
        // A stored event is stamped with the exchange clock at play time. Its minutes are capped
        // at 240 only in the message.
        DateTime t = ExchangeTime();
        r.month = t.Month();
        r.day = t.Day();
        r.hour = t.Hour();
        r.minute = t.Minute();
        AddStoredRecord(r);
    } else if (e.verb == "frame") {
        std::string joined;
        for (auto& s : e.args) joined += s;
        // Goes through Emit, not Answer, so the answer delay does not apply but silence, drop and
        // the frame gap do.
        if (auto b = ParseHex(joined)) Emit(*b);
    } else if (e.verb == "silent") {
        GoSilent(static_cast<std::uint32_t>(std::llround(std::strtod(e.args[0].c_str(), nullptr) * 1000)));
    } else if (e.verb == "drop") {
        double f = std::strtod(e.args[0].c_str(), nullptr);
        // The same fraction applies to both directions.
        SetDrop(f, f);
    } else if (e.verb == "close") {
        Trace("closing the link (scenario)");
        if (closeLink_) closeLink_();
    }
    if (!ok) {
        ++stats_.callsSkipped;
        Trace("scenario line " + std::to_string(e.lineNo) + ": " + e.verb + " not started (busy or unavailable)");
    }
}

}  // namespace halvern::pbxsim
