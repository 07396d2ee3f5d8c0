// The emulated exchange's answers to the console's requests, byte for byte. Expected
// frames are written by hand from the exchange's message layouts.
#include <gtest/gtest.h>

#include "pbxsim_harness.h"

using namespace halvern;
using namespace halvern::pbxsim;
using namespace halvern::pbxsim::test;

using V = std::vector<std::string>;

TEST(PbxSimCodec, PackedDigitsAndCommandFrames) {
    EXPECT_EQ(Hex(PackDigits("8015")), "8A 15");
    EXPECT_EQ(Hex(PackDigits("815")), "81 50");
    EXPECT_EQ(Hex(PackDigitsFixed("", 2)), "00 00");
    EXPECT_EQ(Hex(CallerDigits("021")), "0A 02 01");
    EXPECT_EQ(Hex(CommandFrame("*034567#")), "FE 23 0B A3 45 67 0C FB");
    EXPECT_EQ(Hex(CommandFrame("*123#")), "FE 23 0B 12 30 0C FB");
    EXPECT_EQ(Hex(CommandFrame("*#")), "FE 23 0B 0C FB");
    // The exchange reads the console's frames back into the command text.
    EXPECT_EQ(CommandText(H("0B A3 45 67 0C")), "*034567#");
    EXPECT_EQ(CommandText(H("0B 12 30 0C")), "*123#");
    EXPECT_EQ(CommandText(H("0B A0 0C")), "*0#");
    EXPECT_EQ(CommandText(H("0B 0C")), "*#");
    EXPECT_FALSE(CommandText(H("0B 10 20 0C")));  // a filler nibble before the last byte
    EXPECT_FALSE(CommandText(H("0B 1F 0C")));     // not a digit
    EXPECT_FALSE(CommandText(H("23 0C")));
    // Port and line bitmaps: four members in the low nibble of each byte.
    std::vector<bool> ports(240);
    ports[4] = ports[239] = true;
    Bytes map = MemberBitmap(ports);
    ASSERT_EQ(map.size(), 60u);
    EXPECT_EQ(map[1], 0x01);
    EXPECT_EQ(map[59], 0x08);
}

TEST(PbxSimRequests, ShortRequestsAreAnsweredWithTheirMessages) {
    Harness h;
    h.Console("FE 20 FB");
    h.Console("FE 64 FB");
    h.Console("FE 21 FB");
    EXPECT_EQ(h.Take(), (V{"FA 20 FB", "FA 64 FB", "FA 21 00 00 00 00 00 00 00 08 FB"}));
    // Not a console frame, or an unknown request: no answer.
    h.Console("FA 20 FB");
    h.Console("FE 55 FB");
    EXPECT_TRUE(h.Take().empty());
}

TEST(PbxSimRequests, SnapshotReportsLinesOutOfServiceAndGroupsWithoutCard) {
    SimConfig c = QuietSimConfig();
    c.linesOutOfService = {1, 3, 16};
    c.groupsWithoutCard = {2, 15};  // ports 17..32 and 225..240
    Harness h(c);
    h.Console("FE 21 FB");
    // Lines 1 and 3: byte 2 = 0x05; line 16: byte 5 bit 3. Group 2: byte 6 bit 1; group 15
    // and the missing group 16 (ports 241..256): byte 9 bits 2 and 3.
    EXPECT_EQ(h.Take(), (V{"FA 21 05 00 00 08 02 00 00 0C FB"}));
    // A line taken out of service by programming is reported too.
    Harness p;
    p.Command("*311245678#");  // lines 1..8 without 3 in service
    p.Console("FE 21 FB");
    EXPECT_EQ(p.Take(), (V{"FA 23 01 FB", "FA 21 04 00 00 00 00 00 00 08 FB"}));
    p.Command("*3#");  // no line in service
    p.Console("FE 21 FB");
    EXPECT_EQ(p.Take(), (V{"FA 23 01 FB", "FA 21 0F 0F 0F 0F 00 00 00 08 FB"}));
}

TEST(PbxSimRequests, ProgrammingCommandsAcknowledgedAccordingToRules) {
    SimConfig c = QuietSimConfig();
    c.rules = {{"*45", Misbehaviour::Refuse}, {"*6000#", Misbehaviour::Slow}, {"*9?0#", Misbehaviour::Ignore}};
    c.slowMs = 3000;
    Harness h(c);
    struct Case {
        std::string text;
        V expected;
    } cases[] = {
        {"*70058500#", {"FA 23 01 FB"}},  // port 5 becomes 8500
        {"*70058015#", {"FA 23 00 FB"}},  // 8015 belongs to port 15
        {"*4580011#", {"FA 23 00 FB"}},   // refused by rule
        {"*980#", {}},                    // not answered
        {"*99999#", {"FA 23 00 FB"}},     // not a command of the exchange
        {"*7005801#", {"FA 23 00 FB"}},   // a number that does not fit the plan
    };
    for (auto& k : cases) {
        h.Command(k.text);
        EXPECT_EQ(h.Take(), k.expected) << k.text;
    }
    EXPECT_EQ(h.sim->Params().ext[4].number, "8500");
    // Slow: 2 at once, 1 three seconds later.
    h.Command("*6000#");
    EXPECT_EQ(h.Take(), (V{"FA 23 02 FB"}));
    h.loop.Advance(2999);
    EXPECT_TRUE(h.sent.empty());
    h.loop.Advance(1);
    EXPECT_EQ(h.Take(), (V{"FA 23 01 FB"}));
    EXPECT_EQ(h.sim->Params().ext[4].number, "8005");  // factory state again
    // A frame whose digits cannot be read is refused.
    h.Console("FE 23 0B 1E 0C FB");
    EXPECT_EQ(h.Take(), (V{"FA 23 00 FB"}));
}

TEST(PbxSimRequests, AnswerDelayAndDroppedFrames) {
    SimConfig c = QuietSimConfig();
    c.answerDelayMs = 1500;
    Harness h(c);
    h.Console("FE 20 FB");
    h.loop.Advance(1499);
    EXPECT_TRUE(h.sent.empty());
    h.loop.Advance(1);
    EXPECT_EQ(h.Take(), (V{"FA 20 FB"}));

    SimConfig d = QuietSimConfig();
    d.dropIn = 0.5;
    Harness lossy(d);
    for (int i = 0; i < 400; ++i) lossy.Console("FE 20 FB");
    auto n = static_cast<int>(lossy.Take().size());
    EXPECT_GT(n, 140);
    EXPECT_LT(n, 260);
    EXPECT_EQ(lossy.sim->Stats().framesInDropped, 400u - static_cast<unsigned>(n));
}

TEST(PbxSimRequests, SilenceSwallowsRequestsForItsDuration) {
    Harness h;
    h.sim->GoSilent(10000);
    h.Console("FE 20 FB");
    h.loop.Advance(10000);
    EXPECT_TRUE(h.Take().empty());
    h.Console("FE 20 FB");
    EXPECT_EQ(h.Take(), (V{"FA 20 FB"}));
}

TEST(PbxSimRequests, FramesAreSpacedByTheGap) {
    SimConfig c = QuietSimConfig();
    c.frameGapMs = 5;
    c.storedAtStart = 3;
    Harness h(c);
    h.Console("FE 66 FB");
    ASSERT_EQ(h.sent.size(), 1u);
    h.loop.Advance(100);
    ASSERT_EQ(h.sent.size(), 4u);
    EXPECT_EQ(h.times[1] - h.times[0], 5);
    EXPECT_EQ(h.times[3] - h.times[2], 5);
    EXPECT_EQ(Hex(h.sent.back()), "FA 60 FB");
}

TEST(PbxSimFaults, PeriodicSilenceAndLinkClosing) {
    SimConfig c = QuietSimConfig();
    c.silentEveryMs = 10000;
    c.silentForMs = 3000;
    c.closeEveryMs = 25000;
    Harness h(c);
    int closes = 0;
    h.sim->SetCloseLink([&] { ++closes; });
    h.sim->StartTraffic();
    h.loop.Advance(10000);  // silent from 10 s to 13 s
    h.Console("FE 20 FB");
    EXPECT_TRUE(h.Take().empty());
    h.loop.Advance(3000);
    h.Console("FE 20 FB");
    EXPECT_EQ(h.Take(), (V{"FA 20 FB"}));
    h.loop.Advance(12000);  // 25 s
    EXPECT_EQ(closes, 1);
    h.loop.Advance(25000);
    EXPECT_EQ(closes, 2);
    h.sim->StopTraffic();
    h.loop.Advance(100000);
    EXPECT_EQ(closes, 2);
}

TEST(PbxSimFaults, DroppedFramesOfTheExchangeAreCounted) {
    SimConfig c = QuietSimConfig();
    c.dropOut = 0.25;
    Harness h(c);
    for (int i = 0; i < 400; ++i) h.Console("FE 20 FB");
    auto n = static_cast<unsigned>(h.Take().size());
    EXPECT_GT(n, 250u);
    EXPECT_LT(n, 350u);
    EXPECT_EQ(h.sim->Stats().framesOutDropped + n, 400u);
    // A scenario can change the loss while running.
    ScenarioParse p = ParseScenario("1 drop 0\n");
    ASSERT_TRUE(p.ok);
    h.sim->RunScenario(p.events);
    h.loop.Advance(1000);
    for (int i = 0; i < 50; ++i) h.Console("FE 20 FB");
    EXPECT_EQ(h.Take().size(), 50u);
}
