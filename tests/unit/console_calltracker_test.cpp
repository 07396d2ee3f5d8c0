#include <gtest/gtest.h>

#include "FakeCommLibrary.h"
#include "TestSupport.h"
#include "board/BoardModel.h"
#include "core/Settings.h"
#include "console/CallTracker.h"
#include "link/PbxDialogue.h"
#include "link/PbxMessages.h"
#include "link/UnitCommAPI.h"

using namespace halvern;
using Bytes = std::vector<std::uint8_t>;

namespace {
struct CallFixture : ::testing::Test {
    SimulatedEventLoop loop;
    test::FakeCommLibrary lib{loop};
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    TDbSetting settings;
    BoardModel board;
    std::unique_ptr<TCommAPI> comm;
    std::unique_ptr<PbxDialogue> dialogue;
    std::unique_ptr<CallTracker> tracker;
    std::vector<std::string> log;  // accounting steps in order

    void SetUp() override {
        test::OpenSchemaOnly(conn);
        db = std::make_unique<TMyAccess>(conn);
        EXPECT_TRUE(LoadSettings(*db, settings));
        comm = std::make_unique<TCommAPI>(loop, lib, settings);
        dialogue = std::make_unique<PbxDialogue>(loop, *comm);
        tracker = std::make_unique<CallTracker>(loop, *db, settings, board);
        // As the console's dispatch: the answers to requests are the dialogue's.
        comm->onMessage = [this](const PbxMessage& m) {
            if (!dialogue->OnAnswer(m)) tracker->Apply(m);
        };
        tracker->classifyNumber = [this](int l, const std::string&) {
            log.push_back("classify " + std::to_string(l));
            NumberClass c;
            c.city = "福建省福州市";
            return c;
        };
        tracker->checkDeposit = [this](int l) {
            log.push_back("deposit " + std::to_string(l));
            return false;
        };
        // Only a call whose record is due reaches the hook.
        tracker->recordCall = [this](const CallRecord& r) {
            log.push_back("record " + std::to_string(r.coIndex) + " due " + r.number);
            return true;
        };
        EXPECT_TRUE(board.LoadLineNames(*db));
        board.AttachClock(loop);
        board.onSecond = [this](int counter) { tracker->Second(counter); };
        comm->RegisterReceiver();
    }
    // Delivers one message from the exchange and lets the tracker apply it.
    void Msg(Bytes body) {
        Bytes f{0xFA};
        f.insert(f.end(), body.begin(), body.end());
        f.push_back(0xFB);
        lib.Deliver(1, f);
        loop.Advance(1);
    }
    void Dial(int line, const std::string& digits) {
        for (char c : digits) Msg({0x16, static_cast<std::uint8_t>(line), static_cast<std::uint8_t>(c == '0' ? 10 : c - '0')});
    }
};
}  // namespace

TEST(BcdDigitsTest, Nibbles) {
    struct Case {
        std::uint8_t b;
        const char* text;
    } cases[] = {{0x12, "12"}, {0xA5, "05"}, {0x10, "1"}, {0x05, ""}, {0xB3, "3"}, {0x1C, "1"}, {0xAA, "00"},
                 {0xDE, "1314"}};
    for (const auto& c : cases) EXPECT_EQ(BcdDigits(c.b), c.text) << int(c.b);
}

TEST_F(CallFixture, OutgoingCallThroughAccessDigit) {
    EXPECT_TRUE(db->Exec("update t_co set cnt_code='9' where cid=2"));
    EXPECT_TRUE(db->Exec("update t_ext set username='Room 101' where eid=1"));
    EXPECT_TRUE(board.LoadLineNames(*db));
    Msg({0x10, 1});
    EXPECT_EQ(board.Ext(0).state, 9);
    Msg({0x15, 1, 2});
    EXPECT_EQ(board.Ext(0).state, 10);
    EXPECT_EQ(board.Ext(0).hint, "[拨外线] [2线]");
    EXPECT_EQ(board.Co(1).state, 3);
    EXPECT_EQ(board.Co(1).info[5], "分   机：8001 [Room 101]");
    EXPECT_EQ(board.Co(1).info[1], "类型：去电");
    const LiveCall& r = tracker->Call(1);
    EXPECT_EQ(r.extIndex, 0);
    EXPECT_TRUE(r.billArmed);
    EXPECT_EQ(r.callTime, "2026-01-15 09:00:00");
    EXPECT_EQ(log, (std::vector<std::string>{"deposit 1"}));

    std::uint32_t before = loop.TickCount();
    Dial(2, "9");  // the access digit: dropped, the call does not start counting
    EXPECT_FALSE(r.dialStarted);
    EXPECT_EQ(r.number, "");
    Dial(2, "8");
    EXPECT_TRUE(r.dialStarted);
    EXPECT_GT(r.startTick, before);
    Dial(2, "79");  // a later 9 is recorded
    EXPECT_EQ(r.number, "879");
    log.clear();
    Dial(2, "1234");  // the seventh digit classifies once; every digit from then on checks the deposit
    Dial(2, "5");
    EXPECT_EQ(r.number, "87912345");
    EXPECT_EQ(log, (std::vector<std::string>{"classify 1", "deposit 1", "deposit 1"}));
    EXPECT_EQ(board.Ext(0).hint, "[拨外线] [2线] [87912345]");
    EXPECT_EQ(board.Co(1).info[3], "归属地：福建省福州市");

    Msg({0x61, 2});
    EXPECT_TRUE(r.talking);
    EXPECT_TRUE(r.billDue);
    EXPECT_EQ(board.Ext(0).hint, "[通话中] [2线] [87912345]");
    EXPECT_EQ(board.Co(1).hint, "[通话中]");
    Dial(2, "66");  // digits during the conversation are not part of the number
    EXPECT_EQ(r.number, "87912345");

    board.StartClock();
    loop.Advance(65100);  // clock ticks 10 ms after the start, then every second
    EXPECT_EQ(r.seconds, 65);
    EXPECT_EQ(board.Co(1).info[2], "时长：01:05");
    log.clear();
    Msg({0x17, 2});
    EXPECT_EQ(log, (std::vector<std::string>{"record 1 due 87912345"}));
    EXPECT_EQ(board.Co(1).state, 1);
    EXPECT_EQ(board.Co(1).info[0], "");
}

TEST_F(CallFixture, DelayChargingTakesAnUnansweredCallAsAnsweredAfterTheDelay) {
    settings.delayedCharging = true;
    settings.chargingDelay = 10;
    board.StartClock();
    loop.Advance(10);  // the first clock tick sets the interval to one second
    Msg({0x15, 5, 1});
    Dial(1, "2");
    std::uint32_t firstDigit = tracker->Call(0).startTick;
    Dial(1, "3456789");
    const LiveCall& r = tracker->Call(0);
    while (!r.talking) loop.Advance(100);
    // The first tick at which 11 or more whole seconds have passed.
    EXPECT_GE(r.startTick - firstDigit, 11000u);
    EXPECT_LT(r.startTick - firstDigit, 12000u);
    EXPECT_TRUE(r.billDue);
    EXPECT_EQ(board.Ext(4).hint, "[通话中] [1线] [23456789]");
    loop.Advance(3000);
    EXPECT_EQ(r.seconds, 3);  // the duration counts from that moment
}

TEST_F(CallFixture, IncomingCallRingsAndIsAnswered) {
    Msg({0x18, 3, 1, 3, 9, 10, 10, 1, 2, 3, 4, 5, 6, 7});
    const LiveCall& r = tracker->Call(2);
    EXPECT_EQ(r.number, "139001234567");
    EXPECT_TRUE(r.incoming);
    EXPECT_TRUE(r.unanswered);
    EXPECT_TRUE(r.billDue);
    EXPECT_EQ(board.Co(2).state, 4);
    EXPECT_EQ(board.Co(2).info[1], "类型：来电");
    // Ports 3 and 4 ring with the caller's number in packed digits.
    Msg({0x1A, 3, 4, 0xF3, 0x13, 0x9A, 0xA1, 0x23, 0x45, 0x67});
    EXPECT_EQ(board.Ext(2).state, 11);
    EXPECT_EQ(board.Ext(2).hint, "[响铃] [139001234567]");
    EXPECT_EQ(r.rungPorts, (std::array<std::int32_t, 8>{2, 3, -1, -1, -1, -1, -1, -1}));
    Msg({0x19, 3, 4});
    EXPECT_FALSE(r.unanswered);
    EXPECT_TRUE(r.talking);
    EXPECT_EQ(r.extNo, "8004");
    EXPECT_EQ(board.Co(2).state, 5);
    EXPECT_EQ(board.Ext(3).state, 14);
    EXPECT_EQ(board.Ext(3).hint, "[接听外线] [139001234567]");
}

TEST_F(CallFixture, IncomingCallWithoutCallerDigitsAndFilteredAccessDigit) {
    Msg({0x18, 4});
    EXPECT_EQ(tracker->Call(3).number, "");
    EXPECT_EQ(board.Co(3).state, 4);
    EXPECT_TRUE(db->Exec("update t_co set cnt_code='0', fliter_en=1 where cid=5"));
    EXPECT_TRUE(board.LoadLineNames(*db));
    Msg({0x18, 5, 10, 5, 9, 1, 8, 7});
    EXPECT_EQ(tracker->Call(4).number, "59187");
}

TEST_F(CallFixture, RingingVariants) {
    // An alarm rings: every listed port shows the alarm state, no line is touched.
    Msg({0x1A, 7, 8, 0xF3, 0xAA, 0xA9});
    EXPECT_EQ(board.Ext(6).state, 12);
    EXPECT_EQ(board.Ext(7).state, 12);
    // An internal caller (four digits or fewer) shows without leading zeros.
    Msg({0x1A, 9, 0xF3, 0xF4, 0x01, 0xA8, 0x12});
    EXPECT_EQ(board.Ext(8).hint, "[响铃] [812]");
    // A first port out of range ignores the message.
    Msg({0x1A, 0, 9, 0xF3, 0x11});
    EXPECT_EQ(board.Ext(8).hint, "[响铃] [812]");
}

TEST_F(CallFixture, InternalCallAndSimpleStates) {
    Msg({0x11, 1, 2});
    EXPECT_EQ(board.Ext(0).state, 13);
    EXPECT_EQ(board.Ext(0).hint, "[内部通话] [8002]");
    EXPECT_EQ(board.Ext(1).hint, "[内部通话] [8001]");
    Msg({0x12, 1});
    EXPECT_EQ(board.Ext(0).state, 8);
    Msg({0x13, 1});
    EXPECT_EQ(board.Ext(0).state, 7);
    EXPECT_EQ(board.Ext(0).hint, "[空闲]");
    Msg({0x13, 241});  // out of range: ignored
    Msg({0x10, 0});
    SUCCEED();
}

TEST_F(CallFixture, AccountCallAndOutOfRangeMessages) {
    Msg({0x4F, 7, 2});
    const LiveCall& r = tracker->Call(1);
    EXPECT_TRUE(r.isAccount);
    EXPECT_EQ(r.extNo, "账号07");
    EXPECT_EQ(r.extIndex, 6);
    EXPECT_EQ(board.Co(1).info[5], "分   机：账号07");
    EXPECT_TRUE(log.empty());  // no deposit check at seizure by account
    Msg({0x4F, 100, 2});
    Msg({0x15, 1, 17});
    EXPECT_EQ(board.Co(1).info[5], "分   机：账号07");
}

TEST_F(CallFixture, LineStateSnapshot) {
    bool applied = false;
    tracker->onStatesApplied = [&] { applied = true; };
    // Lines 1 and 3 out of service; port group 1 (ports 17..32) without a card; bit 3 of
    // byte 9 names ports 241..256, which do not exist.
    Msg({0x21, 0x05, 0, 0, 0, 0x02, 0, 0, 0x08});
    EXPECT_TRUE(dialogue->StatesReceived());
    EXPECT_TRUE(applied);
    EXPECT_EQ(board.Co(0).state, 0);
    EXPECT_EQ(board.Co(1).state, 1);
    EXPECT_EQ(board.Co(2).state, 0);
    EXPECT_EQ(board.Co(3).state, 1);
    EXPECT_EQ(board.Ext(16).state, 6);
    EXPECT_EQ(board.Ext(31).state, 6);
    EXPECT_EQ(board.Ext(32).state, 7);
    EXPECT_EQ(board.Ext(239).state, 7);
    EXPECT_EQ(test::CountRows(*db, "t_co", "coon=0"), 2);
    EXPECT_EQ(test::CountRows(*db, "t_ext", "connected=0"), 16);
}

TEST_F(CallFixture, AnswersToRequests) {
    Msg({0x20});
    EXPECT_TRUE(dialogue->LinkAlive());
    Msg({0x23, 2});
    EXPECT_EQ(dialogue->AckCode(), 2);
    EXPECT_TRUE(dialogue->AckReceived());
    Msg({0x64});
    EXPECT_TRUE(dialogue->OfflineAcknowledged());
    Msg({0x24, 3});
    EXPECT_TRUE(tracker->Call(2).depositCheckOff);
}
