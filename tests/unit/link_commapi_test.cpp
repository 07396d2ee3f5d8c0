#include <gtest/gtest.h>

#include "FakeCommLibrary.h"
#include "core/Settings.h"
#include "link/PbxDialogue.h"
#include "link/UnitCommAPI.h"

using namespace halvern;
using halvern::test::FakeCommLibrary;
using Bytes = std::vector<std::uint8_t>;

namespace {
struct LinkFixture : ::testing::Test {
    SimulatedEventLoop loop;
    FakeCommLibrary lib{loop};
    TDbSetting settings;
    DialogueFlags flags;
    TCommAPI comm{loop, lib, settings, flags};
    PbxDialogue dialogue{loop, comm, flags};

    void SetUp() override {
        comm.RegisterReceiver();
        // The acknowledgement message: its first parameter is the code.
        comm.SetHandler(0x23, [this](const ReceivedFrame& f) {
            flags.AckCode = f.Byte(2);
            flags.AckReceived = true;
        });
    }
    // The exchange answers each programming command with these codes, `delay` ms apart.
    void AnswerCommands(std::vector<std::pair<std::int64_t, std::uint8_t>> script) {
        lib.onSend = [this, script](const test::SentFrame& f) {
            if (f.bytes.size() < 2 || f.bytes[1] != 0x23) return;
            for (auto [delay, code] : script) lib.DeliverLater(delay, 1, {0xFA, 0x23, code, 0xFB});
        };
    }
};
}  // namespace

TEST(CommandFrame, PackedByteForByte) {
    struct Case {
        const char* text;
        Bytes frame;
    } cases[] = {
        {"*034567#", {0xFE, 0x23, 0x0B, 0xA3, 0x45, 0x67, 0x0C, 0xFB}},
        {"*123#", {0xFE, 0x23, 0x0B, 0x12, 0x30, 0x0C, 0xFB}},
        {"*#", {0xFE, 0x23, 0x0B, 0x0C, 0xFB}},
        {"*0#", {0xFE, 0x23, 0x0B, 0xA0, 0x0C, 0xFB}},
        {"*6000#", {0xFE, 0x23, 0x0B, 0x6A, 0xAA, 0x0C, 0xFB}},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildCommandFrame(c.text), c.frame) << c.text;
    for (const char* bad : {"", "*12", "12#", "*1a#", "#12*", "*"}) EXPECT_FALSE(BuildCommandFrame(bad)) << bad;
}

TEST_F(LinkFixture, CheckOnlyValidatesAndSendsNothing) {
    EXPECT_TRUE(dialogue.SendPbxCommand("*034567#", true));
    EXPECT_FALSE(dialogue.SendPbxCommand("*03x#", true));
    EXPECT_FALSE(dialogue.SendPbxCommand("*03#4", false));
    loop.Advance(100);
    EXPECT_TRUE(lib.sent.empty());
}

TEST_F(LinkFixture, InterimAcknowledgementThenFinalSucceedsAfterOneSend) {
    AnswerCommands({{100, 2}, {3100, 1}});
    EXPECT_TRUE(dialogue.SendPbxCommand("*8011#", false, 2000, 5000));
    EXPECT_EQ(lib.CountSent(0x23), 1);
    EXPECT_FALSE(flags.CommandBusy);
}

TEST_F(LinkFixture, InterimOnlyIsSentThreeTimesAndFails) {
    AnswerCommands({{100, 2}});
    std::int64_t start = loop.ElapsedMs();
    EXPECT_FALSE(dialogue.SendPbxCommand("*8011#", false, 2000, 5000));
    EXPECT_EQ(lib.CountSent(0x23), 3);
    // Each attempt: 100 ms to the interim code (decoded on the next 1 ms tick), then the
    // full second wait.
    EXPECT_EQ(loop.ElapsedMs() - start, 3 * (100 + 1 + 5000));
}

TEST_F(LinkFixture, RefusalIsNotRetriedAndSilenceIsRetried) {
    AnswerCommands({{50, 3}});
    EXPECT_FALSE(dialogue.SendPbxCommand("*8011#"));
    EXPECT_EQ(lib.CountSent(0x23), 1);
    lib.sent.clear();
    lib.onSend = nullptr;
    std::int64_t start = loop.ElapsedMs();
    EXPECT_FALSE(dialogue.SendPbxCommand("*8011#", false, 2000, 5000));
    EXPECT_EQ(lib.CountSent(0x23), 3);
    EXPECT_EQ(loop.ElapsedMs() - start, 3 * 2000);
}

TEST_F(LinkFixture, SecondSenderGivesUpAfterTwoSecondsOfBusyLine) {
    flags.CommandBusy = true;  // another request is waiting for its answer
    std::int64_t start = loop.ElapsedMs();
    EXPECT_FALSE(dialogue.SendPbxCommand("*8011#"));
    EXPECT_EQ(loop.ElapsedMs() - start, 2000);
    EXPECT_TRUE(lib.sent.empty());
    EXPECT_TRUE(flags.CommandBusy);  // not ours to clear

    // A line that frees up in time lets the command through.
    auto t = loop.CreateTimer(700, true, [this] { flags.CommandBusy = false; });
    AnswerCommands({{10, 1}});
    EXPECT_TRUE(dialogue.SendPbxCommand("*8011#"));
    t.reset();
}

TEST_F(LinkFixture, LinkClosingEndsEveryWaitAtOnce) {
    auto t = loop.CreateTimer(300, true, [this] { flags.LinkClosing = true; });
    std::int64_t start = loop.ElapsedMs();
    EXPECT_FALSE(dialogue.SendPbxCommand("*8011#", false, 2000, 5000));
    EXPECT_EQ(loop.ElapsedMs() - start, 300);
    EXPECT_EQ(lib.CountSent(0x23), 1);
    EXPECT_FALSE(dialogue.ProbeLink());
    EXPECT_FALSE(dialogue.SendPbxCommand("*8011#"));
    EXPECT_EQ(lib.CountSent(0x23), 1);
}

TEST_F(LinkFixture, RequestsWaitForTheirFlags) {
    comm.SetHandler(0x20, [this](const ReceivedFrame&) { flags.LinkAlive = true; });
    lib.onSend = [this](const test::SentFrame& f) {
        if (f.bytes == Bytes{0xFE, 0x20, 0xFB}) lib.DeliverLater(30, 1, {0xFA, 0x20, 0xFB});
    };
    EXPECT_TRUE(dialogue.ProbeLink());
    lib.onSend = nullptr;
    std::int64_t start = loop.ElapsedMs();
    EXPECT_FALSE(dialogue.ProbeLink());
    EXPECT_EQ(loop.ElapsedMs() - start, 2000);
    // While stored records are arriving the probe is not sent.
    flags.BillReceived = true;
    size_t before = lib.sent.size();
    EXPECT_TRUE(dialogue.ProbeLink());
    EXPECT_EQ(lib.sent.size(), before);
    flags.BillReceived = false;
    // A probe finding the line busy for a second answers true without sending.
    flags.CommandBusy = true;
    EXPECT_TRUE(dialogue.ProbeLink());
    EXPECT_FALSE(dialogue.RequestStates());
    EXPECT_EQ(lib.sent.size(), before);
    flags.CommandBusy = false;
    // The offline notice: three sends without an answer, no busy flag involved.
    EXPECT_FALSE(dialogue.GoOffline());
    EXPECT_EQ(lib.CountSent(0x64), 3);
}

TEST_F(LinkFixture, FramesBeforeTheMainWindowWaitAndAreDecodedInOrder) {
    SimulatedEventLoop l2;
    FakeCommLibrary lib2{l2};
    DialogueFlags f2;
    TCommAPI c2{l2, lib2, settings, f2};
    std::vector<int> order;
    c2.SetHandler(0x10, [&](const ReceivedFrame& f) { order.push_back(f.Byte(2)); });
    for (int i = 0; i <= kLiveRingSlots; ++i) lib2.Deliver(1, {0xFA, 0x10, static_cast<std::uint8_t>(i & 0x7F), 0xFB});
    l2.Advance(100);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(c2.DroppedFrames(), 1u);  // the last found the ring full (a link that cannot wait)
    // A link that can wait (TCP, serial) is told to hold the frame instead: nothing counted.
    EXPECT_FALSE(lib2.Deliver(1, {0xFA, 0x10, 1, 0xFB}, true));
    EXPECT_EQ(c2.DroppedFrames(), 1u);
    c2.RegisterReceiver();
    l2.Advance(1);
    EXPECT_GT(order.size(), 1u);  // several frames per tick
    l2.Advance(20);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kLiveRingSlots));
    for (int i = 0; i < kLiveRingSlots; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i & 0x7F);
    // The ring is usable again after the burst; an oversized frame is rejected.
    EXPECT_TRUE(lib2.Deliver(1, {0xFA, 0x10, 77, 0xFB}, true));
    lib2.Deliver(1, Bytes(kPbxRingMaxData + 1, 0x10));
    l2.Advance(5);
    EXPECT_EQ(order.back(), 77);
    EXPECT_EQ(c2.RejectedFrames(), 1u);
}

// Stored records have a ring of their own: call progress that arrives behind a long upload
// is decoded first.
TEST_F(LinkFixture, LiveFramesAreDecodedBeforeAWaitingUpload) {
    std::vector<int> order;
    comm.SetHandler(0x62, [&](const ReceivedFrame&) { order.push_back(0x62); });
    comm.SetHandler(0x10, [&](const ReceivedFrame&) { order.push_back(0x10); });
    for (int i = 0; i < 3000; ++i) lib.Deliver(1, {0xFA, 0x62, 1, 1, 0, 1, 0x01, 0x01, 0x10, 0x30, 0xFB});
    lib.Deliver(1, {0xFA, 0x10, 5, 0xFB});
    loop.Advance(1);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), 0x10);
    loop.Advance(100);
    EXPECT_EQ(order.size(), 3001u);
    EXPECT_EQ(comm.DroppedFrames(), 0u);
}

TEST_F(LinkFixture, SendDataMapsExchangeChannelsToTheLinkKind) {
    struct Case {
        int linkKind;
        int channel;
        int sentOn;
    } cases[] = {{1, 1, 2}, {2, 1, 2}, {0, 2, 1}, {0, 1, 1}, {1, 3, 3}, {0, 5, 5}, {1, 4, 4}};
    for (const auto& c : cases) {
        settings.linkKind = static_cast<std::uint8_t>(c.linkKind);
        lib.sent.clear();
        comm.SendData(c.channel, Bytes{0xFE, 0x20, 0xFB});
        ASSERT_EQ(lib.sent.size(), 1u);
        EXPECT_EQ(lib.sent[0].channel, c.sentOn) << c.linkKind << "/" << c.channel;
    }
    // Queued frames go out one per tick on the caller's channel.
    lib.sent.clear();
    comm.QueueFrame(3, Bytes{'<', '1', '>'});
    comm.QueueFrame(1, Bytes{0xFE, 0x24, 5, 0xFB});
    loop.Advance(1);
    EXPECT_EQ(lib.sent.size(), 1u);
    loop.Advance(1);
    ASSERT_EQ(lib.sent.size(), 2u);
    EXPECT_EQ(lib.sent[0].channel, 3);
    EXPECT_EQ(lib.sent[1].channel, 1);
}

TEST_F(LinkFixture, HostFramesReachTheInterpreterOnlyInTcpMode) {
    std::vector<std::string> got;
    comm.hostInterpreter = [&](const std::uint8_t* d, int n) { got.emplace_back(reinterpret_cast<const char*>(d), n); };
    for (int mode : {1, 2, 3, 0}) {
        settings.hostMode = static_cast<HostMode>(mode);
        std::string text = "<02800" + std::to_string(mode) + ">";
        lib.Deliver(kChannelHostTcp, Bytes(text.begin(), text.end()));
        lib.Deliver(kChannelHostCom, Bytes(text.begin(), text.end()));
        loop.Advance(10);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"<028001>", "<028001>"}));
}

TEST_F(LinkFixture, SecondAlarmRetriedEverySecondUntilAcknowledged) {
    std::vector<std::int64_t> tries;
    comm.sendSecondAlarm = [&](const std::string& ext, int port) {
        EXPECT_EQ(ext, "8003");
        EXPECT_EQ(port, 3);
        tries.push_back(loop.ElapsedMs());
        return tries.size() == 3;
    };
    comm.ArmReRing(3, "8003", 180);
    loop.Advance(179000);
    EXPECT_TRUE(tries.empty());
    loop.Advance(5000);
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_EQ(tries[1] - tries[0], 1000);
    EXPECT_EQ(comm.ReRingCountdown(3), 0);
}

TEST_F(LinkFixture, LostTcpLinkIsReconnectedOnTheNextSendTick) {
    comm.SRV_TCPConnect_PBX();
    bool connected = false;
    comm.onTcpConnectResult = [&](bool c) { connected = c; };
    lib.ConnectResult(true);
    loop.Advance(1);
    EXPECT_TRUE(connected);
    lib.calls.clear();
    lib.LoseLink();
    loop.Advance(2);
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"TCPConnect"}));
}
