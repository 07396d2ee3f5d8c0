// Call traffic of the emulated exchange: the message sequence of each kind of call, byte for
// byte, and a long random run checked by an independent observer of message order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "pbxsim_harness.h"

using namespace halvern;
using namespace halvern::pbxsim;
using namespace halvern::pbxsim::test;

using V = std::vector<std::string>;

namespace {

// Announces a console to the exchange with the frame FE 20 FB and throws away whatever that
// produced, so the next Take() returns only the traffic the test itself causes. The tests that
// check stored records, or a scenario that waits, depend on a console being present.
Harness& Present(Harness& h) {
    h.Console("FE 20 FB");
    h.Take();
    return h;
}

}  // namespace

TEST(PbxSimCalls, OutgoingCallSequence) {
    Harness h;
    Present(h);
    OutgoingCall o;
    o.port = 5;
    o.line = 2;
    o.number = "0215";
    o.ringMs = 4000;
    o.talkMs = 60000;
    ASSERT_TRUE(h.sim->PlaceOutgoing(o));
    EXPECT_TRUE(h.sim->PortBusy(5));
    EXPECT_TRUE(h.sim->LineBusy(2));
    EXPECT_FALSE(h.sim->PlaceOutgoing(o));  // port and line taken
    // After RunAll the call has gone through its ring time and its 60 s talk time, and the port is
    // free again.
    h.RunAll();
    EXPECT_EQ(h.Take(), (V{"FA 10 05 FB", "FA 15 05 02 FB", "FA 16 02 0A FB", "FA 16 02 02 FB", "FA 16 02 01 FB",
                           "FA 16 02 05 FB", "FA 61 02 FB", "FA 17 02 FB", "FA 13 05 FB"}));
    EXPECT_FALSE(h.sim->PortBusy(5));
    // StoredRecords stays empty because a console was attached while the call ran.
    EXPECT_TRUE(h.sim->StoredRecords().empty());  // the console saw it live
}

TEST(PbxSimCalls, OutgoingVariants) {
    struct Case {
        const char* name;
        bool delayed;
        bool answered;
        std::uint32_t ringMs;
        bool farEnd;
        int account;
        V expected;
    } cases[] = {
        // Polarity reversal: an unanswered call is released without 0x61.
        {"unanswered", false, false, 20000, false, 0,
         {"FA 10 07 FB", "FA 15 07 03 FB", "FA 16 03 01 FB", "FA 17 03 FB", "FA 13 07 FB"}},
        // Delayed charging: a call ringing longer than the delay counts as answered.
        {"delayed", true, false, 20000, false, 0,
         {"FA 10 07 FB", "FA 15 07 03 FB", "FA 16 03 01 FB", "FA 61 03 FB", "FA 17 03 FB", "FA 13 07 FB"}},
        {"far end", false, true, 2000, true, 0,
         {"FA 10 07 FB", "FA 15 07 03 FB", "FA 16 03 01 FB", "FA 61 03 FB", "FA A0 03 FB", "FA 12 07 FB",
          "FA 17 03 FB", "FA 13 07 FB"}},
        {"account", false, true, 2000, false, 42,
         {"FA 10 07 FB", "FA 4F 2A 03 FB", "FA 16 03 01 FB", "FA 61 03 FB", "FA 17 03 FB", "FA 13 07 FB"}},
    };
    for (auto& k : cases) {
        Harness h;
        Present(h);
        // *851# turns delayed charging off (see the parameter tests), which leaves answer
        // detection to polarity reversal. The "delayed" case keeps the factory setting, under
        // which a 20 s ring counts as answered and produces 61 03.
        if (!k.delayed) h.Command("*851#");
        // Discards the command's acknowledgement, or nothing in the delayed case, so each expected
        // sequence starts at off hook.
        h.Take();
        OutgoingCall o;
        o.port = 7;
        o.line = 3;
        o.number = "1";
        o.answered = k.answered;
        o.ringMs = k.ringMs;
        o.talkMs = 30000;
        o.farEndReleases = k.farEnd;
        // A nonzero account replaces the seizure 15 07 03 with 4F carrying the account and the
        // line, here 0x2A = 42 and 03. In the far-end case, A0 03 is followed by busy tone on port
        // 7 before the line is released.
        o.account = k.account;
        ASSERT_TRUE(h.sim->PlaceOutgoing(o)) << k.name;
        h.RunAll();
        EXPECT_EQ(h.Take(), k.expected) << k.name;
    }
}

TEST(PbxSimCalls, IncomingCallRingsSeveralExtensions) {
    Harness h;
    Present(h);
    IncomingCall in;
    in.line = 3;
    in.caller = "021555";
    in.ringPorts = {1, 2, 4};
    in.answerPort = 2;
    ASSERT_TRUE(h.sim->PlaceIncoming(in));
    h.RunAll();
    EXPECT_EQ(h.Take(), (V{"FA 18 03 0A 02 01 05 05 05 FB", "FA 1A 01 02 04 F3 F4 03 A2 15 55 FB",
                           "FA 19 03 02 FB", "FA 13 01 FB", "FA 13 04 FB", "FA 17 03 FB", "FA 13 02 FB"}));
    // Unanswered, without caller number, on the line's ring extensions (ports 1..4).
    in.caller = "";
    in.ringPorts.clear();
    in.answerPort = 0;
    ASSERT_TRUE(h.sim->PlaceIncoming(in));
    h.RunAll();
    EXPECT_EQ(h.Take(), (V{"FA 18 03 FB", "FA 1A 01 02 03 04 F3 F4 03 FB", "FA 17 03 FB", "FA 13 01 FB",
                           "FA 13 02 FB", "FA 13 03 FB", "FA 13 04 FB"}));
}

// Traced: port 5 goes off hook; port 7 rings with the caller's number 8005 packed as 8A A5 and no
// F4 line marker; the ports connect (11 05 07); the caller goes idle first; then port 7 gets busy
// tone and goes idle.
TEST(PbxSimCalls, InternalCallsAndBusyExtension) {
    Harness h;
    Present(h);
    InternalCall ic;
    ic.from = 5;
    ic.to = 7;
    ASSERT_TRUE(h.sim->PlaceInternal(ic));
    h.RunAll();
    EXPECT_EQ(h.Take(), (V{"FA 10 05 FB", "FA 1A 07 F3 8A A5 FB", "FA 11 05 07 FB", "FA 13 05 FB", "FA 12 07 FB",
                           "FA 13 07 FB"}));
    // Calling an extension that is busy gives the caller the busy tone.
    OutgoingCall o;
    o.port = 7;
    o.number = "114";
    // Port 7 now holds an outgoing call, so the internal call from port 9 finds its target busy.
    ASSERT_TRUE(h.sim->PlaceOutgoing(o));
    ic.from = 9;
    ASSERT_TRUE(h.sim->PlaceInternal(ic));
    // Advances a fixed 8 s instead of running everything, then keeps only port 9's frames, so the
    // unfinished call on port 7 never enters the comparison.
    h.loop.Advance(8000);
    auto frames = h.Take();
    std::vector<std::string> port9;
    for (auto& f : frames)
        if (f.size() == 11 && f.substr(6, 2) == "09") port9.push_back(f);
    EXPECT_EQ(port9, (V{"FA 10 09 FB", "FA 12 09 FB", "FA 13 09 FB"}));
}

TEST(PbxSimCalls, CallsFollowTheProgrammedParameters) {
    Harness h;
    Present(h);
    // 8005 is port 5's factory number. Each refusal answers 23 00 and each acceptance answers 23
    // 01, which gives the four acknowledgements checked below in command order.
    h.Command("*4180050#");  // needs a two-digit line: refused
    h.Command("*41048005#");  // extension 8005 may use line 4 only
    h.Command("*9180050#");   // time limit needs minutes 01..60: refused
    h.Command("*91800501#");  // one minute
    EXPECT_EQ(h.Take(), (V{"FA 23 00 FB", "FA 23 01 FB", "FA 23 00 FB", "FA 23 01 FB"}));
    OutgoingCall o;
    o.port = 5;
    o.number = "1";
    // Ten minutes of talk time is far longer than the one-minute limit, so a release within 90 s
    // can only come from that limit.
    o.talkMs = 600000;
    ASSERT_TRUE(h.sim->PlaceOutgoing(o));
    EXPECT_TRUE(h.sim->LineBusy(4));
    std::int64_t start = h.loop.ElapsedMs();
    h.RunAll();
    auto frames = h.Take();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[1], "FA 15 05 04 FB");
    // The call is released by the time limit, not after ten minutes.
    EXPECT_LT(h.loop.ElapsedMs() - start, 90000);
    // An extension without a number, or on a port group without card, makes no calls.
    h.Command("*7100#");
    EXPECT_FALSE(h.sim->PlaceOutgoing(o));
    SimConfig c = QuietSimConfig();
    // Port 16 falls in group 1, which has no card, and port 17 does not. c is reused below, so the
    // next harness also lacks that card.
    c.groupsWithoutCard = {1};
    Harness g(c);
    o.port = 16;
    EXPECT_FALSE(g.sim->PlaceOutgoing(o));
    o.port = 17;
    EXPECT_TRUE(g.sim->PlaceOutgoing(o));
    // Lines out of service carry no calls.
    c.linesOutOfService = {5};
    Harness l(c);
    o.line = 5;
    EXPECT_FALSE(l.sim->PlaceOutgoing(o));
}

TEST(PbxSimCalls, CutOffReleasesTheCall) {
    Harness h;
    Present(h);
    // Turns delayed charging off. Its acknowledgement and the call's first frames are discarded by
    // the Take() after the 10 s advance.
    h.Command("*851#");
    OutgoingCall o;
    o.port = 5;
    o.line = 2;
    o.number = "12";
    o.ringMs = 1000;
    o.talkMs = 600000;
    ASSERT_TRUE(h.sim->PlaceOutgoing(o));
    h.loop.Advance(10000);  // answered by now
    h.Take();
    // FE 24 with a port number cuts that port's call off. Port 9 has no call, so the exchange
    // sends nothing.
    h.Console("FE 24 09 FB");  // not on a call: nothing happens
    h.loop.Advance(1000);
    EXPECT_TRUE(h.Take().empty());
    h.Console("FE 24 05 FB");
    h.RunAll();
    EXPECT_EQ(h.Take(), (V{"FA 24 02 FB", "FA 17 02 FB", "FA 12 05 FB", "FA 13 05 FB"}));
    EXPECT_EQ(h.sim->ActiveCalls(), 0);
}

// ------------------------------------------------------------------ order observer

namespace {

// Follows every line and port through the messages and reports the first message that is
// malformed or out of order. Written from the message layouts, independent of the simulator.
class OrderObserver {
public:
    // Checks the framing first: FA at the front, FB at the back and neither byte anywhere between.
    // So n = size - 3 counts the parameters after the code byte. An empty result means the message
    // was accepted. Any other result starts with the running message number and the hex of the
    // message, so the first failure can be found in a long run.
    std::string Feed(const Bytes& m) {
        ++count;
        std::string where = "message " + std::to_string(count) + " " + Hex(m) + ": ";
        if (m.size() < 3 || m.front() != 0xFA || m.back() != 0xFB) return where + "not FA..FB";
        for (std::size_t i = 1; i + 1 < m.size(); ++i)
            if (m[i] == 0xFA || m[i] == 0xFB) return where + "delimiter inside";
        std::uint8_t code = m[1];
        std::size_t n = m.size() - 3;  // parameter count
        // P(i) is the i-th parameter after the code. Ports are valid in the range 1..240 and lines
        // in 1..16.
        auto P = [&](std::size_t i) { return static_cast<int>(m[2 + i]); };
        auto port = [](int p) { return p >= 1 && p <= 240; };
        auto line = [](int l) { return l >= 1 && l <= 16; };
        auto bad = [&](const char* why) { return where + why; };
        switch (code) {
            case 0x10: {
                if (n != 1 || !port(P(0))) return bad("bad off hook");
                // ports and lines are maps, and operator[] inserts a value-initialised State. That
                // value is kIdle because kIdle is 0, so a port or line seen for the first time
                // starts idle. Off hook is accepted from ringing as well as from idle.
                auto& s = ports[P(0)];
                if (s != kIdle && s != kRinging) return bad("off hook while not idle");
                s = kOffHook;
                return "";
            }
            case 0x11: {
                if (n != 2 || !port(P(0)) || !port(P(1))) return bad("bad internal call");
                // The caller must be off hook and the called port ringing; afterwards both are
                // talking.
                if (ports[P(0)] != kOffHook || ports[P(1)] != kRinging) return bad("internal call out of order");
                ports[P(0)] = ports[P(1)] = kTalking;
                return "";
            }
            case 0x12: {
                if (n != 1 || !port(P(0))) return bad("bad busy tone");
                auto& s = ports[P(0)];
                if (s != kOffHook && s != kTalking) return bad("busy tone out of order");
                s = kBusyTone;
                return "";
            }
            case 0x13: {
                if (n != 1 || !port(P(0))) return bad("bad idle");
                auto& s = ports[P(0)];
                if (s == kIdle) return bad("idle twice");
                s = kIdle;
                return "";
            }
            case 0x15: {
                if (n != 2 || !port(P(0)) || !line(P(1))) return bad("bad seizure");
                // A seizure moves the port to talking and the line to dialling. It and 4F are the
                // two ways an outgoing call starts, and they are counted separately. 4F names no
                // port, so the port stays off hook until its idle message.
                if (ports[P(0)] != kOffHook) return bad("seizure without off hook");
                if (lines[P(1)] != kIdle) return bad("seizure of a busy line");
                ports[P(0)] = kTalking;
                lines[P(1)] = kDialling;
                ++outgoing;
                return "";
            }
            case 0x4F: {
                if (n != 2 || P(0) < 1 || P(0) > 99 || !line(P(1))) return bad("bad account call");
                if (lines[P(1)] != kIdle) return bad("account call on a busy line");
                lines[P(1)] = kDialling;
                ++accounts;
                return "";
            }
            case 0x16: {
                // Digits are accepted only while the line is dialling, with values 1..12. The
                // digit 0 is sent as 10, as in "0215" giving 0A 02 01 05.
                if (n != 2 || !line(P(0)) || P(1) < 1 || P(1) > 12) return bad("bad digit");
                if (lines[P(0)] != kDialling) return bad("digit on a line that is not dialling");
                return "";
            }
            case 0x61: {
                if (n != 1 || !line(P(0))) return bad("bad answer");
                if (lines[P(0)] != kDialling) return bad("answer out of order");
                lines[P(0)] = kTalking;
                return "";
            }
            case 0x18: {
                // Caller digits must be in the range 1..10. An incoming message with no digits
                // after the line is still valid.
                if (n < 1 || !line(P(0))) return bad("bad incoming call");
                for (std::size_t i = 1; i < n; ++i)
                    if (P(i) < 1 || P(i) > 10) return bad("bad caller digit");
                if (lines[P(0)] != kIdle) return bad("incoming call on a busy line");
                lines[P(0)] = kIncoming;
                ++incoming;
                return "";
            }
            case 0x1A: {
                std::size_t f3 = 0;
                while (f3 < n && P(f3) != 0xF3) ++f3;
                if (f3 == 0 || f3 == n) return bad("ringing without ports or 0xF3");
                for (std::size_t i = 0; i < f3; ++i) {
                    if (!port(P(i))) return bad("bad ringing port");
                    if (ports[P(i)] != kIdle) return bad("ringing a port that is not idle");
                    ports[P(i)] = kRinging;
                }
                std::size_t d = f3 + 1;
                // F4 ties the ringing to a line that already has an incoming call, so an 18
                // message must come before the matching 1A.
                if (d < n && P(d) == 0xF4) {
                    if (d + 1 >= n || !line(P(d + 1)) || lines[P(d + 1)] != kIncoming)
                        return bad("ringing for a line without an incoming call");
                    d += 2;
                } else {
                    ++internalOrAlarm;
                }
                for (; d < n; ++d) {
                    // Each packed byte holds two digits. The high nibble must be 1..10; the low
                    // nibble may also be 0.
                    int hi = P(d) >> 4, lo = P(d) & 15;
                    if (hi < 1 || hi > 10 || lo > 10) return bad("bad packed digit");
                }
                return "";
            }
            case 0x19: {
                if (n != 2 || !line(P(0)) || !port(P(1))) return bad("bad incoming answer");
                // Only a ringing port can answer. The line and that port become talking, while the
                // other ringing ports stay ringing until their idle messages.
                if (lines[P(0)] != kIncoming || ports[P(1)] != kRinging) return bad("incoming answer out of order");
                lines[P(0)] = kTalking;
                ports[P(1)] = kTalking;
                return "";
            }
            case 0xA0: {
                if (n != 1 || !line(P(0))) return bad("bad far-end release");
                // A far-end release needs a talking line. Afterwards the line only awaits its 17
                // release.
                if (lines[P(0)] != kTalking) return bad("far-end release out of order");
                lines[P(0)] = kFarReleased;
                return "";
            }
            case 0x17: {
                if (n != 1 || !line(P(0))) return bad("bad release");
                // A release accepts a line in any busy state and adds one to releases. So once
                // every call has ended, releases equals the number of external calls started.
                if (lines[P(0)] == kIdle) return bad("release of an idle line");
                lines[P(0)] = kIdle;
                ++releases;
                return "";
            }
            case 0x24:
                // The deposit notice and the clock change no state. The notice needs a busy line,
                // and the clock needs exactly six parameters.
                if (n != 1 || !line(P(0)) || lines[P(0)] == kIdle) return bad("bad deposit notice");
                return "";
            case 0x5F:
                if (n != 6) return bad("bad clock");
                return "";
            case 0x6B:
                if (n != 1 || !port(P(0)) || ports[P(0)] != kOffHook) return bad("alarm reached out of order");
                return "";
            default: return bad("unexpected message");
        }
    }
    // The maps hold only the ports and lines that appeared in some message. Each of them must be
    // back to idle.
    bool AllIdle() const {
        for (auto& [k, s] : ports)
            if (s != kIdle) return false;
        for (auto& [k, s] : lines)
            if (s != kIdle) return false;
        return true;
    }

    enum State { kIdle = 0, kOffHook, kRinging, kTalking, kBusyTone, kDialling, kIncoming, kFarReleased };
    std::map<int, State> ports, lines;
    // outgoing counts seizures, accounts counts 4F messages, incoming counts 18 messages,
    // internalOrAlarm counts ringing without F4, and releases counts 17 messages.
    int count = 0, outgoing = 0, accounts = 0, incoming = 0, internalOrAlarm = 0, releases = 0;
};

}  // namespace

TEST(PbxSimTraffic, ThousandsOfRandomCallsAreWellFormedAndInOrder) {
    // A fixed seed makes the run reproducible. At 40 calls per minute, about half an hour of
    // simulated time is needed to reach 1100 external calls.
    SimConfig c = QuietSimConfig();
    c.seed = 20240517;
    c.callsPerMinute = 40;
    c.frameGapMs = 2;
    Harness h(c);
    Present(h);
    OrderObserver obs;
    std::string firstError;
    h.sim->StartTraffic();
    // Feed the observer as frames leave the exchange.
    std::size_t seen = 0;
    // Advances one simulated minute at a time. The index seen makes each pass feed only the frames
    // sent since the previous pass, in the order they left the exchange.
    while (obs.outgoing + obs.accounts + obs.incoming < 1100) {
        h.loop.Advance(60000);
        for (; seen < h.sent.size(); ++seen) {
            std::string e = obs.Feed(h.sent[seen]);
            // Only the first error is kept. One bad message can leave the observer's states wrong
            // and make many later messages fail as well.
            if (!e.empty() && firstError.empty()) firstError = e;
        }
    }
    // Stopping the traffic and then running everything lets the calls still in progress finish, so
    // the final feed should leave every port and line idle.
    h.sim->StopTraffic();
    h.RunAll();
    for (; seen < h.sent.size(); ++seen) {
        std::string e = obs.Feed(h.sent[seen]);
        if (!e.empty() && firstError.empty()) firstError = e;
    }
    EXPECT_EQ(firstError, "");
    EXPECT_TRUE(obs.AllIdle());
    EXPECT_EQ(h.sim->ActiveCalls(), 0);
    EXPECT_GE(obs.outgoing + obs.accounts + obs.incoming, 1000);
    // A realistic mix: each kind is well represented.
    EXPECT_GT(obs.outgoing, 400);
    EXPECT_GT(obs.accounts, 50);
    EXPECT_GT(obs.incoming, 250);
    EXPECT_GT(obs.internalOrAlarm, 100);
    // Every external call releases its line exactly once. Internal calls use no line and are
    // counted in neither side.
    EXPECT_EQ(obs.releases, obs.outgoing + obs.accounts + obs.incoming);
}

TEST(PbxSimTraffic, SameSeedSameTraffic) {
    // Runs ten simulated minutes with the given seed and returns every frame sent after the
    // console was presented.
    auto run = [](std::uint32_t seed) {
        SimConfig c = QuietSimConfig();
        c.seed = seed;
        c.callsPerMinute = 30;
        Harness h(c);
        Present(h);
        h.sim->StartTraffic();
        h.loop.Advance(10 * 60000);
        return h.Take();
    };
    auto a = run(7), b = run(7), other = run(8);
    // Requiring more than 100 frames keeps the comparisons from passing on near-empty output. The
    // same seed must give identical traffic, and another seed must give different traffic.
    EXPECT_GT(a.size(), 100u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
}

TEST(PbxSimScenario, DemoScenarioPlaysWellFormedCallsInOrder) {
    std::filesystem::path file = std::filesystem::path(HALVERN_SOURCE_DIR) / "tools/pbxsim/scenarios/demo.scn";
    ScenarioParse p = LoadScenarioFile(file.string());
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.events.size(), 12u);
    // play runs the scenario in a fresh harness. For the first 30 s no console is present and the
    // scenario holds its calls back, so ActiveCalls is still 0 before Present().
    auto play = [&] {
        Harness h;
        h.sim->RunScenario(p.events);
        h.loop.Advance(30000);  // the scenario waits for a console
        EXPECT_EQ(h.sim->ActiveCalls(), 0);
        Present(h);
        h.RunAll();
        EXPECT_TRUE(h.sim->ScenarioDone());
        return h.Take();
    };
    auto frames = play();
    OrderObserver obs;
    // Take() returns hex strings, so ParseHex turns each one back into bytes for the observer.
    for (auto& f : frames) ASSERT_EQ(obs.Feed(*ParseHex(f)), "");
    EXPECT_TRUE(obs.AllIdle());
    // 5 seizures, 1 account call and 3 incoming calls add up to the 9 releases.
    EXPECT_EQ(obs.outgoing, 5);
    EXPECT_EQ(obs.accounts, 1);
    EXPECT_EQ(obs.incoming, 3);
    EXPECT_EQ(obs.releases, 9);
    EXPECT_EQ(play(), frames);  // repeatable
    // The first call, by hand: extension port 12 dials 62345678 on line 1.
    EXPECT_EQ(std::vector<std::string>(frames.begin(), frames.begin() + 3),
              (V{"FA 10 0C FB", "FA 15 0C 01 FB", "FA 16 01 06 FB"}));
}

TEST(PbxSimScenario, ParseErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 out 5 2\n", "line 1: out expects 3 arguments"},
        {"# fine\n\nx out 5 2 123\n", "line 3: bad delay 'x' (seconds expected)"},
        {"0 dance 1\n", "line 1: unknown event 'dance'"},
        {"0 out 241 2 123\n", "line 1: port must be 1..240"},
        {"0 out 5 17 123\n", "line 1: line must be 1..16"},
        {"0 out 5 2 12a\n", "line 1: number must be 1..20 digits"},
        {"0 in 2 123 answer=300\n", "line 1: answer= needs a port or none"},
        {"0 in 2 123 colour=red\n", "line 1: option 'colour' does not belong to in"},
        {"0 frame FA 2\n", "line 1: frame needs hex bytes"},
        {"0 drop 1.5\n", "line 1: drop needs a fraction 0..1"},
        {"0 internal 5 5\n", "line 1: an extension cannot call itself"},
    };
    for (auto& k : cases) {
        ScenarioParse p = ParseScenario(k.text);
        EXPECT_FALSE(p.ok) << k.text;
        EXPECT_EQ(p.error.substr(0, std::string(k.error).size()), k.error) << k.text;
    }
    // The delay is in seconds and may be fractional, so 0.5 gives 500 ms. key=value words become
    // options, bare words become flags, and anything after # is ignored.
    ScenarioParse ok = ParseScenario("0.5 out 5 2 114 talk=3 farend # comment\n0 close\n");
    ASSERT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.events[0].delayMs, 500u);
    EXPECT_EQ(ok.events[0].Option("talk"), "3");
    EXPECT_TRUE(ok.events[0].Flag("farend"));
    ScenarioParse missing = LoadScenarioFile("/nonexistent/demo.scn");
    EXPECT_FALSE(missing.ok);
    // The message joins the path with the system's text for the failed read.
    EXPECT_EQ(missing.error, "cannot read /nonexistent/demo.scn: No such file or directory");
}
