#pragma once
// The emulated Halvern exchange. It runs on an EventLoop (virtual time in tests, real
// time in the program), takes the console's frames as bytes and hands its own messages
// to a send callback; transports live outside. It answers the console's requests, keeps
// its programmable parameters and stored call records, rings alarms, and generates call
// traffic (random or scripted) as the message sequences of real calls.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PbxCodec.h"
#include "PbxParams.h"
#include "PbxScenario.h"
#include "core/EventLoop.h"

namespace halvern::pbxsim {

// How the exchange misbehaves for programming commands that match a pattern.
enum class Misbehaviour { Refuse, Slow, Ignore };
struct CommandRule {
    std::string pattern;  // '?' matches one character; a prefix unless it ends with '#'
    Misbehaviour what = Misbehaviour::Refuse;
};
bool PatternMatches(std::string_view pattern, std::string_view text);

// The exchange's refusal of a programming command (any code other than 1 and 2).
inline constexpr std::uint8_t kAckRefused = 0x00;

struct SimConfig {
    std::uint32_t seed = 1;
    double callsPerMinute = 0;           // random traffic; 0: none
    int storedAtStart = 0;               // stored call records made up at start
    std::vector<int> linesOutOfService;  // lines 1..16 reported out of service
    std::vector<int> groupsWithoutCard;  // port groups 1..15 (group n: ports 16n-15..16n)
    std::vector<CommandRule> rules;      // first match decides
    std::uint32_t slowMs = 3000;         // interim answer 2, then 1 after this delay
    std::uint32_t answerDelayMs = 0;     // every answer to a console request is delayed
    double dropIn = 0, dropOut = 0;      // fraction of frames lost per direction
    std::uint32_t frameGapMs = 2;        // spacing of frames sent (0: back to back)
    std::uint32_t presenceTimeoutMs = 60000;  // console counted gone after this silence
    std::uint32_t clockReportMs = 60000;      // 0x5F while a console is present; 0: never
    std::uint32_t closeEveryMs = 0;      // fault: ask the transport to close the link
    std::uint32_t silentEveryMs = 0, silentForMs = 0;  // fault: periodic silence
    std::string accessDigit = "9";       // dialled first by some outgoing calls
    int alarmAnswerPercent = 100;        // alarm rings that are answered
    std::uint32_t alarmAnswerMs = 8000;  // ring time before the guest answers
    std::uint32_t alarmRingMs = 45000;   // ring time of an unanswered alarm
    std::string password;                // programming password; empty: any
};

struct SimStats {
    std::uint64_t framesIn = 0, framesInDropped = 0, framesOut = 0, framesOutDropped = 0;
    std::uint64_t callsStarted = 0, callsSkipped = 0, callsFinished = 0;
    std::uint64_t commandsAccepted = 0, commandsRefused = 0;
};

struct StoredRecord {
    int port = 0;  // extension port, or the account number of an account call
    bool account = false;
    int line = 0;
    int minutes = 0;
    int month = 1, day = 1, hour = 0, minute = 0;
    std::string number;
};

struct OutgoingCall {
    int port = 0;
    int line = 0;  // 0: any free line the extension may use
    std::string number;
    int account = 0;  // 1..99: an account-code call
    bool answered = true;
    std::uint32_t ringMs = 5000;
    std::uint32_t talkMs = 30000;
    bool farEndReleases = false;
};

struct IncomingCall {
    int line = 0;  // 0: any free line in service
    std::string caller;
    std::vector<int> ringPorts;  // empty: the line's ring extensions
    int answerPort = 0;          // 0: nobody answers; -1: the first ringing port
    std::uint32_t ringMs = 5000;
    std::uint32_t talkMs = 30000;
    bool farEndReleases = false;
};

struct InternalCall {
    int from = 0, to = 0;
    bool answered = true;
    std::uint32_t ringMs = 4000;
    std::uint32_t talkMs = 20000;
};

class PbxSimulator {
public:
    using SendFn = std::function<void(const Bytes&)>;
    using TextFn = std::function<void(const std::string&)>;

    PbxSimulator(EventLoop& loop, SimConfig cfg, SendFn send);
    ~PbxSimulator();
    PbxSimulator(const PbxSimulator&) = delete;
    PbxSimulator& operator=(const PbxSimulator&) = delete;

    // ---- transport side
    // One frame of the console, 0xFE ... 0xFB.
    void ReceiveFrame(const Bytes& frame);
    // A connection of a connection-oriented link came or went.
    void LinkUp();
    void LinkDown();
    // Trace lines ("RX FE 20 FB", "TX FA 20 FB", "TX dropped ...") and events.
    void SetTrace(TextFn fn) { trace_ = std::move(fn); }
    // Asked when the exchange closes the link (fault injection, scenario "close").
    void SetCloseLink(std::function<void()> fn) { closeLink_ = std::move(fn); }

    // ---- traffic
    void StartTraffic();  // random calls at callsPerMinute (and the periodic faults)
    void StopTraffic();
    void RunScenario(const std::vector<ScenarioEvent>& events);
    bool ScenarioDone() const { return scenarioLeft_ == 0; }
    // Each gives false (and starts nothing) when a port or line it needs is busy, out of
    // service or without a card.
    bool PlaceOutgoing(const OutgoingCall& c);
    bool PlaceIncoming(const IncomingCall& c);
    bool PlaceInternal(const InternalCall& c);
    void AddStoredRecord(const StoredRecord& r);
    void GoSilent(std::uint32_t ms);
    void SetDrop(double in, double out) { cfg_.dropIn = in, cfg_.dropOut = out; }

    // ---- state
    const PbxParameters& Params() const { return params_; }
    PbxParameters& MutableParams() { return params_; }
    const std::deque<StoredRecord>& StoredRecords() const { return stored_; }
    bool ConsolePresent() const;
    bool ClockSet() const { return clockSet_; }
    DateTime ExchangeTime() const;
    int ActiveCalls() const { return static_cast<int>(calls_.size()); }
    bool PortBusy(int port) const;
    bool LineBusy(int line) const;
    bool PortHasCard(int port) const;
    bool LineUsable(int line) const;
    const SimStats& Stats() const { return stats_; }
    const SimConfig& Config() const { return cfg_; }
    // The message of a stored record (0x62).
    static Bytes StoredRecordMessage(const StoredRecord& r);
    // The exchange clock report (0x5F) for a time, or "not set".
    static Bytes ClockMessage(const DateTime* t);

private:
    void ClockReportTick();
    void CloseFaultTick();
    void SilenceFaultTick();
    struct Step;
    struct Call;

    // Scheduling on the loop with one timer.
    std::int64_t NowMs() const;
    std::uint64_t After(std::uint32_t ms, std::function<void()> fn);
    void Cancel(std::uint64_t id);
    void Rearm();
    void OnTimer();

    // Output.
    void Emit(const Bytes& frame);
    void Answer(const Bytes& frame);  // an answer to a console request
    void DrainOne();
    void Trace(const std::string& s);

    // Requests.
    void OnCommand(const Bytes& params);
    void SendAck(std::uint8_t code);
    void ApplyEffect(const CommandResult& r);
    void SendSnapshot();
    void OnAlarm(int port, bool first);
    void OnCutOff(int port);
    void OnSendStored();
    void OnStoredTaken();
    void ReportClock();
    void Heard();

    // Calls.
    int StartCall(std::unique_ptr<Call> c);
    void RunStep(int id);
    void FinishCall(Call& c);
    bool PortFree(int port) const;
    std::vector<int> FreeLinesFor(int port) const;
    void RandomCall();
    void ScheduleNextRandomCall();
    void RunEvent(const ScenarioEvent& e);
    void NextScenarioEvent(std::shared_ptr<const std::vector<ScenarioEvent>> list, std::size_t i);
    void PlayScenarioEvent(std::shared_ptr<const std::vector<ScenarioEvent>> list, std::size_t i);
    std::string RandomNumber(bool allowAccess);
    std::uint32_t Uniform(std::uint32_t lo, std::uint32_t hi);
    bool Chance(double p);
    void MakeUpStoredRecords(int n);

    EventLoop& loop_;
    SimConfig cfg_;
    SendFn send_;
    TextFn trace_;
    std::function<void()> closeLink_;
    std::mt19937 rng_;
    std::mt19937 faultRng_;  // drops use their own sequence so traffic stays repeatable
    PbxParameters params_;
    SimStats stats_;

    std::unique_ptr<Timer> timer_;
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> queue_;
    std::map<std::uint64_t, std::int64_t> dueOf_;
    std::uint64_t nextId_ = 1;
    std::uint32_t lastTick_ = 0;
    std::int64_t clockMs_ = 0;

    std::deque<Bytes> out_;
    bool draining_ = false;
    std::int64_t lastSendMs_ = -1000000;
    std::int64_t silentUntil_ = -1;

    bool heard_ = false;
    bool offline_ = false;
    std::int64_t lastHeard_ = 0;

    bool clockSet_ = false;
    std::int64_t clockOffsetMs_ = 0;

    std::deque<StoredRecord> stored_;
    std::size_t storedSent_ = 0;  // records sent by the last 0x66 and not yet released

    std::map<int, std::unique_ptr<Call>> calls_;
    int nextCallId_ = 1;
    std::vector<int> portCall_;  // call id per port (index port - 1), 0 = free
    std::vector<int> lineCall_;  // call id per line

    bool trafficOn_ = false;
    std::vector<std::uint64_t> periodic_;
    int scenarioLeft_ = 0;
};

}  // namespace halvern::pbxsim
