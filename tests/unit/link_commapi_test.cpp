#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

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
    TCommAPI comm{loop, lib, settings};
    PbxDialogue dialogue{loop, comm};

    void SetUp() override {
        comm.RegisterReceiver();
        // Every message passes the dialogue first, as in the console's dispatch.
        comm.onMessage = [this](const PbxMessage& m) { dialogue.OnAnswer(m); };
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
    EXPECT_FALSE(dialogue.CommandBusy());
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
    auto hold = dialogue.HoldLine();  // another request is waiting for its answer
    ASSERT_TRUE(hold);
    std::int64_t start = loop.ElapsedMs();
    EXPECT_FALSE(dialogue.SendPbxCommand("*8011#"));
    EXPECT_EQ(loop.ElapsedMs() - start, 2000);
    EXPECT_TRUE(lib.sent.empty());
    EXPECT_TRUE(dialogue.CommandBusy());  // not ours to clear

    // A line that frees up in time lets the command through.
    auto t = loop.CreateTimer(700, true, [&hold] { hold.reset(); });
    AnswerCommands({{10, 1}});
    EXPECT_TRUE(dialogue.SendPbxCommand("*8011#"));
    t.reset();
}

TEST_F(LinkFixture, LinkClosingEndsEveryWaitAtOnce) {
    auto t = loop.CreateTimer(300, true, [this] { comm.SetLinkClosing(); });
    std::int64_t start = loop.ElapsedMs();
    EXPECT_FALSE(dialogue.SendPbxCommand("*8011#", false, 2000, 5000));
    EXPECT_EQ(loop.ElapsedMs() - start, 300);
    EXPECT_EQ(lib.CountSent(0x23), 1);
    EXPECT_FALSE(dialogue.ProbeLink());
    EXPECT_FALSE(dialogue.SendPbxCommand("*8011#"));
    EXPECT_EQ(lib.CountSent(0x23), 1);
}

TEST_F(LinkFixture, RequestsWaitForTheirFlags) {
    lib.onSend = [this](const test::SentFrame& f) {
        if (f.bytes == Bytes{0xFE, 0x20, 0xFB}) lib.DeliverLater(30, 1, {0xFA, 0x20, 0xFB});
    };
    EXPECT_TRUE(dialogue.ProbeLink());
    lib.onSend = nullptr;
    std::int64_t start = loop.ElapsedMs();
    EXPECT_FALSE(dialogue.ProbeLink());
    EXPECT_EQ(loop.ElapsedMs() - start, 2000);
    // While stored records are arriving the probe is not sent.
    lib.Deliver(1, {0xFA, 0x62, 1, 1, 0, 1, 0x01, 0x01, 0x10, 0x30, 0xFB});
    loop.Advance(1);
    size_t before = lib.sent.size();
    EXPECT_TRUE(dialogue.ProbeLink());
    EXPECT_EQ(lib.sent.size(), before);
    // Until the exchange releases them.
    lib.onSend = [this](const test::SentFrame& f) {
        if (f.bytes == Bytes{0xFE, 0x67, 0xFB}) lib.DeliverLater(30, 1, {0xFA, 0x67, 0xFB});
    };
    EXPECT_TRUE(dialogue.ConfirmBillUpload());
    EXPECT_FALSE(dialogue.BillReceived());
    lib.onSend = nullptr;
    before = lib.sent.size();
    // A probe finding the line busy for a second answers true without sending.
    auto hold = dialogue.HoldLine();
    EXPECT_TRUE(dialogue.ProbeLink());
    EXPECT_FALSE(dialogue.RequestStates());
    EXPECT_EQ(lib.sent.size(), before);
    hold.reset();
    // The offline notice: three sends without an answer, no busy flag involved.
    EXPECT_FALSE(dialogue.GoOffline());
    EXPECT_EQ(lib.CountSent(0x64), 3);
}

TEST_F(LinkFixture, FramesBeforeTheMainWindowWaitAndAreDecodedInOrder) {
    SimulatedEventLoop l2;
    FakeCommLibrary lib2{l2};
    TCommAPI c2{l2, lib2, settings};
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

// A frame longer than a slot is never written past it and never dropped silently: each
// decode tick reports what was rejected since the last report.
TEST_F(LinkFixture, OversizedFramesAreRejectedAndReported) {
    std::vector<std::string> events;
    comm.onEvent = [&](const std::string& e) { events.push_back(e); };
    std::vector<int> decoded;
    comm.SetHandler(0x10, [&](const ReceivedFrame& f) { decoded.push_back(f.count); });
    lib.Deliver(1, Bytes(kPbxRingMaxData + 1, 0x10));
    lib.Deliver(1, Bytes(kPbxRingMaxData, 0x10));  // the largest that fits
    loop.Advance(5);
    EXPECT_EQ(decoded, std::vector<int>{kPbxRingMaxData});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "收到超长帧(超过197字节),丢弃1帧(共1帧)");
    lib.Deliver(1, Bytes(300, 0x10));
    lib.Deliver(1, Bytes(1000, 0x10));
    loop.Advance(5);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "收到超长帧(超过197字节),丢弃2帧(共3帧)");
    EXPECT_EQ(comm.RejectedFrames(), 3u);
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

// The dialogue takes the answers to its requests and lets everything else go on to the
// board, the call records and the parameter read-back.
TEST_F(LinkFixture, AnswersAreTakenAndEverythingElseGoesOn) {
    struct Case {
        Bytes frame;
        bool taken;
    } cases[] = {
        {{0xFA, 0x20, 0xFB}, true},                                           // link answer
        {{0xFA, 0x23, 1, 0xFB}, true},                                        // command acknowledgement
        {{0xFA, 0x64, 0xFB}, true},                                           // offline acknowledgement
        {{0xFA, 0x67, 0xFB}, true},                                           // stored records released
        {{0xFA, 0x78, 5, 0xFB}, true},                                        // alarm ring acknowledged
        {{0xFA, 0x79, 5, 0xFB}, true},                                        // ... its repeat
        {{0xFA, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB}, false},                  // the snapshot is applied
        {{0xFA, 0x62, 1, 1, 0, 1, 0x01, 0x01, 0x10, 0x30, 0xFB}, false},      // a record is stored
        {{0xFA, 0x60, 0xFB}, false},                                          // end of the records
        {{0xFA, 0x2F, 0xFB}, false},                                          // parameter upload start
        {{0xFA, 0x42, 0xFB}, false},                                          // ... and end
        {{0xFA, 0x10, 7, 0xFB}, false},                                       // call progress
    };
    for (const auto& c : cases) {
        std::vector<bool> taken;
        comm.onMessage = [&](const PbxMessage& m) { taken.push_back(dialogue.OnAnswer(m)); };
        lib.Deliver(1, c.frame);
        loop.Advance(1);
        ASSERT_EQ(taken.size(), 1u) << MsgCodeName(c.frame[1]);
        EXPECT_EQ(taken[0], c.taken) << MsgCodeName(c.frame[1]);
    }
}

// An answer that arrives while no request waits for it (late, or never asked for) does not
// answer the next request of its kind: each request clears its answer before it sends.
TEST_F(LinkFixture, AnAnswerWithoutItsRequestAnswersNothingLater) {
    struct Case {
        const char* what;
        Bytes stale;
        std::function<bool(PbxDialogue&)> request;
        std::uint8_t code;
        int sends;
    } cases[] = {
        {"command", {0xFA, 0x23, 1, 0xFB}, [](PbxDialogue& d) { return d.SendPbxCommand("*8011#"); }, 0x23, 3},
        {"link check", {0xFA, 0x20, 0xFB}, [](PbxDialogue& d) { return d.ProbeLink(); }, 0x20, 1},
        {"line states", {0xFA, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB}, [](PbxDialogue& d) { return d.RequestStates(); },
         0x21, 1},
        {"release", {0xFA, 0x67, 0xFB}, [](PbxDialogue& d) { return d.ConfirmBillUpload(); }, 0x67, 1},
        {"offline", {0xFA, 0x64, 0xFB}, [](PbxDialogue& d) { return d.GoOffline(); }, 0x64, 3},
        {"alarm ring", {0xFA, 0x78, 5, 0xFB}, [](PbxDialogue& d) { return d.RingAlarm(5, false); }, 0x2D, 3},
    };
    // The alarm port is that of the last ring: a late acknowledgement of it matches.
    EXPECT_FALSE(dialogue.RingAlarm(5, true));
    for (const auto& c : cases) {
        lib.Deliver(1, c.stale);
        loop.Advance(1);
        lib.sent.clear();
        EXPECT_FALSE(c.request(dialogue)) << c.what;
        EXPECT_EQ(lib.CountSent(c.code), c.sends) << c.what;
        EXPECT_FALSE(dialogue.CommandBusy()) << c.what;
    }
}

// Every frame the console sends is FE, a named request code, its parameters, FB.
TEST_F(LinkFixture, RequestFramesCarryNamedCodes) {
    dialogue.SendPbxCommand("*8011#");
    dialogue.ProbeLink();
    dialogue.RequestStates();
    dialogue.RequestBillUpload();
    dialogue.ConfirmBillUpload();
    dialogue.GoOffline();
    dialogue.NotifyOffline();
    dialogue.RingAlarm(9, false);
    dialogue.RingAlarm(9, true);
    dialogue.AnswerBillNotice();
    std::set<std::string> names;
    for (const auto& f : lib.sent) {
        ASSERT_GE(f.bytes.size(), 3u);
        EXPECT_EQ(f.bytes.front(), kConsoleFrameHead);
        EXPECT_EQ(f.bytes.back(), kFrameTail);
        const char* name = ReqCodeName(f.bytes[1]);
        ASSERT_NE(name, nullptr) << int(f.bytes[1]);
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Command", "LinkCheck", "LineStates", "BillUpload", "BillRelease",
                                            "GoOffline", "AlarmRing", "AlarmReRing", "BillNoticeAnswer"}));
    EXPECT_EQ(ConsoleFrame(ReqCode::DepositBlock, {7}), (Bytes{0xFE, 0x24, 7, 0xFB}));
    EXPECT_EQ(ReqCodeName(0x10), nullptr);
}

// The decoder's time budget is counted on the event loop's clock: in virtual time a burst is
// cut into the same turns on every machine, by the time its handlers take.
TEST_F(LinkFixture, DecodeBudgetIsCountedOnTheLoopsClock) {
    struct Case {
        std::uint32_t msPerFrame;
        std::size_t perTurn;
    } cases[] = {{0, kDecodeFramesPerTick}, {5, 4}, {7, 3}, {kDecodeBudgetMs, 1}, {50, 1}};
    for (const auto& c : cases) {
        std::size_t decoded = 0;
        comm.SetHandler(0x10, [&](const ReceivedFrame&) {
            ++decoded;
            loop.Pause(c.msPerFrame);  // a handler that takes this long
        });
        const std::size_t burst = std::min<std::size_t>(kLiveRingSlots, 2 * c.perTurn + 1);
        for (std::size_t i = 0; i < burst; ++i) lib.Deliver(1, {0xFA, 0x10, 1, 0xFB});
        loop.RunPending();
        loop.Advance(1);
        EXPECT_EQ(decoded, c.perTurn) << c.msPerFrame << " ms a frame";
        loop.Advance(1000);
        EXPECT_EQ(decoded, burst) << c.msPerFrame << " ms a frame";
        comm.SetHandler(0x10, nullptr);
    }
}
