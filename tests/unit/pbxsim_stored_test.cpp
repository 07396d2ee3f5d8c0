// Stored call records and their upload dialogue, the exchange clock, and alarm rings of the
// emulated exchange. Expected frames are written by hand from the message layouts.
#include <gtest/gtest.h>

#include "pbxsim_harness.h"

using namespace halvern;
using namespace halvern::pbxsim;
using namespace halvern::pbxsim::test;

using V = std::vector<std::string>;

namespace {

StoredRecord Record(int port, int line, bool account, int minutes, const char* number) {
    StoredRecord r;
    r.port = port;
    r.line = line;
    r.account = account;
    r.minutes = minutes;
    r.month = 5;
    r.day = 17;
    r.hour = 9;
    r.minute = 30;
    r.number = number;
    return r;
}

}  // namespace

TEST(PbxSimStored, UploadDialogueSendsEachRecordThenEndAndForgetsOnlyOnRelease) {
    Harness h;
    h.sim->AddStoredRecord(Record(5, 2, false, 3, "0215551234"));
    h.sim->AddStoredRecord(Record(7, 16, true, 12, "13912345678"));
    EXPECT_TRUE(h.Take().empty());  // no console yet: no notice
    h.Console("FE 66 FB");
    // Minutes are a plain byte (12 = 0C); date and time are packed decimal.
    EXPECT_EQ(h.Take(), (V{"FA 62 05 02 00 03 05 17 09 30 A2 15 55 12 34 FB",
                           "FA 62 07 10 01 0C 05 17 09 30 13 91 23 45 67 80 FB", "FA 60 FB"}));
    EXPECT_EQ(h.sim->StoredRecords().size(), 2u);
    // A record stored while the console is there is announced with 0x76.
    h.sim->AddStoredRecord(Record(9, 1, false, 1, "114"));
    EXPECT_EQ(h.Take(), (V{"FA 76 FB"}));
    // The release forgets the two records that were sent; the new one waits.
    h.Console("FE 67 FB");
    EXPECT_EQ(h.Take(), (V{"FA 67 FB"}));
    ASSERT_EQ(h.sim->StoredRecords().size(), 1u);
    EXPECT_EQ(h.sim->StoredRecords()[0].number, "114");
    // A release without a preceding request forgets nothing.
    h.Console("FE 67 FB");
    EXPECT_EQ(h.Take(), (V{"FA 67 FB"}));
    EXPECT_EQ(h.sim->StoredRecords().size(), 1u);
    // With no records the request is answered by the end message alone.
    h.Command("*9600#");
    EXPECT_TRUE(h.sim->StoredRecords().empty());
    h.Console("FE 66 FB");
    EXPECT_EQ(h.Take(), (V{"FA 23 01 FB", "FA 60 FB"}));
}

TEST(PbxSimStored, CallsMadeWithoutAConsoleAreStoredAndAnnounced) {
    SimConfig c = QuietSimConfig();
    c.presenceTimeoutMs = 60000;
    Harness h(c);
    h.sim->MutableParams().delayedCharging = false;
    OutgoingCall o;
    o.port = 5;
    o.line = 2;
    o.number = "90215551234";
    o.ringMs = 4000;
    o.talkMs = 150000;  // 2.5 minutes: counted as 3
    ASSERT_TRUE(h.sim->PlaceOutgoing(o));
    h.RunAll();
    // Nothing was sent; the call is kept as a stored record.
    EXPECT_TRUE(h.Take().empty());
    ASSERT_EQ(h.sim->StoredRecords().size(), 1u);
    const StoredRecord& r = h.sim->StoredRecords()[0];
    EXPECT_EQ(r.port, 5);
    EXPECT_EQ(r.line, 2);
    EXPECT_FALSE(r.account);
    EXPECT_EQ(r.minutes, 3);
    EXPECT_EQ(r.number, "90215551234");
    EXPECT_EQ(r.month, 1);
    EXPECT_EQ(r.day, 15);
    EXPECT_EQ(r.hour, 9);
    // Unanswered outgoing calls and incoming calls are not stored.
    o.answered = false;
    ASSERT_TRUE(h.sim->PlaceOutgoing(o));
    IncomingCall in;
    in.line = 4;
    in.caller = "02155";
    in.answerPort = -1;
    ASSERT_TRUE(h.sim->PlaceIncoming(in));
    h.RunAll();
    EXPECT_EQ(h.sim->StoredRecords().size(), 1u);
    // The console returns: after its state request the exchange says records are waiting.
    h.Console("FE 20 FB");
    h.Console("FE 21 FB");
    EXPECT_EQ(h.Take(), (V{"FA 20 FB", "FA 21 00 00 00 00 00 00 00 08 FB", "FA 63 FB"}));
    // Going offline, or a minute of silence, makes the console absent again.
    h.Console("FE 64 FB");
    EXPECT_FALSE(h.sim->ConsolePresent());
    h.Console("FE 20 FB");
    EXPECT_TRUE(h.sim->ConsolePresent());
    h.loop.Advance(60000);
    EXPECT_FALSE(h.sim->ConsolePresent());
}

TEST(PbxSimStored, CallAliveWhenTheConsoleLeavesIsStored) {
    SimConfig c = QuietSimConfig();
    c.presenceTimeoutMs = 60000;
    Harness h(c);
    h.Console("FE 20 FB");
    h.Take();
    OutgoingCall o;
    o.port = 8;
    o.line = 1;
    o.number = "12";
    o.talkMs = 300000;
    ASSERT_TRUE(h.sim->PlaceOutgoing(o));
    h.loop.Advance(20000);
    EXPECT_EQ(h.Take().size(), 5u);  // off hook, seizure, two digits, answer
    h.Console("FE 64 FB");           // the console goes away during the call
    h.RunAll();
    EXPECT_EQ(h.Take(), (V{"FA 64 FB"}));  // the release is not reported...
    EXPECT_EQ(h.sim->StoredRecords().size(), 1u);  // ...the call is kept instead
}

TEST(PbxSimStored, SeededRecordsAreWellFormed) {
    SimConfig c = QuietSimConfig();
    c.storedAtStart = 25;
    Harness h(c);
    ASSERT_EQ(h.sim->StoredRecords().size(), 25u);
    h.Console("FE 66 FB");
    ASSERT_EQ(h.sent.size(), 26u);
    auto bcd = [](std::uint8_t b, int lo, int hi) {
        int v = (b >> 4) * 10 + (b & 15);
        return (b >> 4) <= 9 && (b & 15) <= 9 && v >= lo && v <= hi;
    };
    for (std::size_t i = 0; i < 25; ++i) {
        const Bytes& m = h.sent[i];
        ASSERT_GE(m.size(), 12u);
        EXPECT_EQ(m[0], 0xFA);
        EXPECT_EQ(m[1], 0x62);
        EXPECT_EQ(m.back(), 0xFB);
        EXPECT_TRUE(m[2] >= 1 && m[2] <= 240);
        EXPECT_TRUE(m[3] >= 1 && m[3] <= 16);
        EXPECT_EQ(m[4], 0);
        EXPECT_TRUE(bcd(m[6], 1, 12) && bcd(m[7], 1, 31) && bcd(m[8], 0, 23) && bcd(m[9], 0, 59)) << Hex(m);
    }
    EXPECT_EQ(Hex(h.sent[25]), "FA 60 FB");
}

TEST(PbxSimClock, ReportsNotSetUntilProgrammedThenItsTime) {
    SimConfig c = QuietSimConfig();
    c.clockReportMs = 60000;
    Harness h(c);  // virtual time starts at 2026-01-15 09:00:00
    h.loop.Advance(60000);
    EXPECT_TRUE(h.Take().empty());  // nobody to tell
    h.Console("FE 20 FB");
    h.Take();
    h.loop.Advance(60000);
    EXPECT_EQ(h.Take(), (V{"FA 5F 00 00 00 00 00 00 FB"}));
    EXPECT_FALSE(h.sim->ClockSet());
    h.Command("*9512405175#");  // 2024-05-17, a Friday
    h.Command("*9520930#");
    EXPECT_EQ(h.Take(), (V{"FA 23 01 FB", "FA 23 01 FB", "FA 5F 24 05 05 17 09 30 FB"}));
    EXPECT_TRUE(h.sim->ClockSet());
    h.loop.Advance(60000);
    EXPECT_EQ(h.Take(), (V{"FA 5F 24 05 05 17 09 31 FB"}));
    // Impossible dates and times are refused and change nothing.
    h.Command("*9512402305#");
    h.Command("*9522460#");
    EXPECT_EQ(h.Take(), (V{"FA 23 00 FB", "FA 23 00 FB"}));
    EXPECT_EQ(h.sim->ExchangeTime().Day(), 17);
}

TEST(PbxSimAlarm, AlarmRingIsAcknowledgedRingsAndReportsTheAnswer) {
    Harness h;
    h.Console("FE 2D 05 FB");
    EXPECT_EQ(h.Take(), (V{"FA 78 05 FB"}));
    h.RunAll();
    EXPECT_EQ(h.Take(), (V{"FA 1A 05 F3 AA A9 FB", "FA 10 05 FB", "FA 6B 05 FB", "FA 13 05 FB"}));
    // The second alarm command is acknowledged with 0x79; nobody answers this time.
    SimConfig c = QuietSimConfig();
    c.alarmAnswerPercent = 0;
    Harness u(c);
    u.Console("FE 2E 06 FB");
    u.RunAll();
    EXPECT_EQ(u.Take(), (V{"FA 79 06 FB", "FA 1A 06 F3 AA A9 FB", "FA 13 06 FB"}));
    // A port out of range gets nothing; a busy port is acknowledged but does not ring.
    u.Console("FE 2D F1 FB");
    EXPECT_TRUE(u.Take().empty());
    OutgoingCall o;
    o.port = 6;
    o.number = "1";
    ASSERT_TRUE(u.sim->PlaceOutgoing(o));
    u.loop.Advance(1);
    u.Take();
    u.Console("FE 2D 06 FB");
    u.loop.Advance(2000);
    auto frames = u.Take();
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ(frames[0], "FA 78 06 FB");
    for (auto& f : frames) EXPECT_NE(f.substr(0, 5), "FA 1A");
}
