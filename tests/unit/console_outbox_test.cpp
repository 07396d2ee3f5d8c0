// Bill lines for the hotel's host through the outbox (never lost, never doubled, in call
// order), and uploaded records that become final only at their release: debited once,
// their lines due once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ConsoleTest.h"
#include "FakeCommLibrary.h"
#include "ScriptedExchange.h"
#include "TestSupport.h"
#include "billing/StoredRecordUpload.h"
#include "console/ConsoleModel.h"
#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"
#include "host/HostOutbox.h"

using namespace halvern;
using Bytes = std::vector<std::uint8_t>;

namespace {
using test::ScriptedExchange;

Money Yuan(const char* text) {
    return *Money::Parse(text);
}

struct OutboxFixture : test::ConsoleTest {
    OutboxFixture() : ConsoleTest(DateTime::FromParts(2026, 1, 5, 8, 0, 0)) {}
    std::vector<std::string> events;
    std::string folder = test::TempFolder() + "/";

    void SetUp() override {
        ConsoleTest::SetUp();
        ASSERT_TRUE(db->ExecBatch(std::vector<std::string>{
            "update t_setting set str5='0' where itemname='PBXCNT'",
            // One rate for every number beginning with 8: 180 s at 0.20, 0.05 surcharge.
            "delete from t_rate",
            "insert into t_rate (spcode, prefix, base_s, base_f, time_s, time_f, plus) values "
            "(0, '8%', 180, 2000, 60, 1000, 500)",
            "update t_ext set deposited = 1, balance = 100000 where eid in (1, 2, 3)"}));
        ASSERT_TRUE(WriteSettingItem(*db, "INTERFACE", {"1", "2", "9600", "", "6001", ""}));
        ASSERT_TRUE(WriteSettingItem(*db, "BILLFORMAT", {"[TEL] [COST][CRLF]"}));
        ASSERT_TRUE(WriteSettingItem(*db, "BILLCHECK", {"1", "0", "0"}));
        install.hostEncoding = "GBK";
    }
    void Start() {
        CreateConsole([this](ConsoleModel& c) {
            c.installationFolder = folder;
            c.onEvent = [this](const std::string& t) { events.push_back(t); };
        });
        loop.Advance(5000);
    }
    // A finished outgoing call from port 1 to `number`, 200 s (0.30 + 0.05).
    void Call(const std::string& number) {
        CallRecord r;
        r.coIndex = 0;
        r.extIndex = 0;
        r.extNo = "8001";
        r.number = number;
        r.numType = 3;
        r.seconds = 200;
        r.durationText = "03:20";
        r.callTime = "2026-01-05 07:00:00";
        console->Records().RecordCall(r, true);
    }
    // The lines the host got on `channel`, in order, without their line break.
    std::vector<std::string> Lines(int channel = 3) const {
        std::vector<std::string> out;
        for (const auto& f : lib.sent)
            if (f.channel == channel) {
                std::string t = GbkToUtf8(std::string(f.bytes.begin(), f.bytes.end()));
                if (t.ends_with("\r\n")) t.resize(t.size() - 2);
                out.push_back(t);
            }
        return out;
    }
    Money Balance(int eid) {
        DataSet ds;
        EXPECT_TRUE(db->OpenSnapshot("select balance from t_ext where eid = ?", &ds, {eid}));
        return ds.Field(0).AsMoney();
    }
    const std::string& Tips() { return console->Panes().Text(Pane::Tips); }
    // The exchange as at the start of a case: every record released, nothing counted.
    void ResetExchange() {
        ScriptedExchange fresh{lib};
        exchange.answering = fresh.answering;
        exchange.answerUpload = fresh.answerUpload;
        exchange.releaseReaches = fresh.releaseReaches;
        exchange.releaseAnswered = fresh.releaseAnswered;
        exchange.recordsToSendBeforeBreak = fresh.recordsToSendBeforeBreak;
        exchange.endsToLose = fresh.endsToLose;
        exchange.recordGapMs = fresh.recordGapMs;
        exchange.stored.clear();
        exchange.uploadRequests = exchange.confirms = 0;
        lib.onSend = [this](const test::SentFrame& f) { exchange.OnSend(f); };
    }
};

const std::vector<std::string> kABC = {"8001 0.35", "8002 0.35", "8003 0.35"};

// Calls made while no host is connected: each line once, in order, when one connects, and
// before any newer line; the waiting count is shown meanwhile.
TEST_F(OutboxFixture, LinesMadeWhileTheHostIsAwayFollowInOrderOnceItConnects) {
    for (bool newCallFirst : {false, true}) {
        SCOPED_TRACE(newCallFirst ? "a new call right after the connection" : "the connection alone");
        lib.sent.clear();
        lib.refused = {3};
        Start();
        for (const char* n : {"8001", "8002", "8003"}) Call(n);
        EXPECT_TRUE(Lines().empty());
        EXPECT_EQ(console->Outbox().Waiting(), 3);
        EXPECT_EQ(Tips(), "3条话单等待转发到酒店系统");
        loop.Advance(5000);  // tried again every second, still no host
        EXPECT_TRUE(Lines().empty());
        EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 3);

        lib.refused.clear();  // a host connects
        std::vector<std::string> expected = kABC;
        if (newCallFirst) {
            Call("8004");
            expected.push_back("8004 0.35");
        }
        loop.Advance(1100);
        EXPECT_EQ(Lines(), expected);
        EXPECT_EQ(console->Outbox().Waiting(), 0);
        EXPECT_EQ(Tips(), "");
        // The line accepted last leaves the outbox shortly after (no call takes it along).
        loop.Advance(HostOutbox::kRemovalDelayMs);
        EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 0);
        EXPECT_NE(std::find(events.begin(), events.end(), "话单已全部转发到酒店系统"), events.end());
        loop.Advance(5000);
        EXPECT_EQ(Lines(), expected);  // nothing twice
        // With the host there, a call's line goes at once, as it always did.
        Call("8005");
        EXPECT_EQ(Lines().back(), "8005 0.35");
        console.reset();
        ASSERT_TRUE(db->Exec("delete from t_hostpost"));
    }
}

TEST_F(OutboxFixture, AConnectionLostInTheMiddleOfABacklogGoesOnWithTheNextOne) {
    lib.refused = {3};
    Start();
    for (const char* n : {"8001", "8002", "8003", "8004", "8005"}) Call(n);
    lib.refused.clear();
    lib.refusedChannel = 3;
    lib.acceptBeforeRefusing = 2;  // the host takes two lines, then its connection drops
    loop.Advance(1100);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"8001 0.35", "8002 0.35"}));
    EXPECT_EQ(console->Outbox().Waiting(), 3);
    EXPECT_EQ(Tips(), "3条话单等待转发到酒店系统");
    lib.refused.clear();  // the host connects again
    lib.acceptBeforeRefusing = -1;
    loop.Advance(1100);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"8001 0.35", "8002 0.35", "8003 0.35", "8004 0.35", "8005 0.35"}));
}

// The outbox lives in the database: a console stopped without its shutdown (a kill) sends
// the waiting lines from its next start, with the text made when each call was recorded.
TEST_F(OutboxFixture, WaitingLinesSurviveARestartAndKeepTheirText) {
    lib.refused = {3};
    Start();
    for (const char* n : {"8001", "8002", "8003"}) Call(n);
    console->Settings().billFormat = "[EXT]|[TEL]";  // a new template changes no waiting line
    console.reset();
    lib.refused.clear();
    Start();
    EXPECT_EQ(Lines(), kABC);
    loop.Advance(5000);
    EXPECT_EQ(Lines(), kABC);
}

// The line the channel accepted last stays in the outbox until the next call's record takes
// its removal along (no commit of its own), or leaves on its own shortly after when no call
// comes; nothing is sent twice meanwhile.
TEST_F(OutboxFixture, AnAcceptedLineLeavesWithTheNextRecordOrShortlyAfter) {
    Start();
    Call("8001");
    EXPECT_EQ(Lines(), std::vector<std::string>{"8001 0.35"});
    EXPECT_EQ(console->Outbox().Waiting(), 0);
    EXPECT_EQ(test::CountRows(*db, "t_hostpost", "text like '8001%'"), 1);
    Call("8002");  // at once: the removal of the first line goes with this record
    EXPECT_EQ(Lines(), (std::vector<std::string>{"8001 0.35", "8002 0.35"}));
    EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 1);
    EXPECT_EQ(test::CountRows(*db, "t_hostpost", "text like '8002%'"), 1);
    loop.Advance(HostOutbox::kRemovalDelayMs - 1);
    EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 1);
    loop.Advance(1);  // no call came: it goes on its own
    EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 0);
    EXPECT_EQ(console->Outbox().AcceptedLine(), 0);
    loop.Advance(5000);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"8001 0.35", "8002 0.35"}));
}

// A removal or a read of the outbox that the database refuses is reported as the console
// reports database errors (the tips pane and an event); the delivery stops on it, and once
// the database takes it again every line has gone once and the outbox is empty.
TEST_F(OutboxFixture, AnOutboxTheDatabaseRefusesIsReportedAndNothingIsLostOrSentTwice) {
    auto dbErrors = [this] {
        return std::count_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.starts_with("数据库错误:"); });
    };
    Start();
    // The removal of an accepted line, on its own after the delay.
    Call("8001");
    ASSERT_TRUE(
        db->Exec("create temp trigger keep before delete on t_hostpost "
                 "begin select raise(abort, 'disk I/O error'); end"));
    loop.Advance(HostOutbox::kRemovalDelayMs);
    EXPECT_EQ(dbErrors(), 1);
    EXPECT_TRUE(Tips().starts_with("数据库错误:disk I/O error")) << Tips();
    EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 1);  // still there: it may come again, never lost
    EXPECT_NE(console->Outbox().AcceptedLine(), 0);
    ASSERT_TRUE(db->Exec("drop trigger keep"));
    loop.Advance(1000);  // tried again
    EXPECT_EQ(console->Outbox().AcceptedLine(), 0);
    EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 0);

    // The reading of the due lines: nothing goes while it fails, everything once after.
    lib.refused = {3};
    Call("8002");
    Call("8003");
    const auto before = dbErrors();
    {
        test::FailedReads failing(conn, "t_hostpost");
        lib.refused.clear();
        loop.Advance(1100);
        EXPECT_GT(dbErrors(), before);
        EXPECT_EQ(Lines(), std::vector<std::string>{"8001 0.35"});
    }
    loop.Advance(1100);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"8001 0.35", "8002 0.35", "8003 0.35"}));
    loop.Advance(HostOutbox::kRemovalDelayMs);
    EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 0);
    loop.Advance(5000);
    EXPECT_EQ(Lines().size(), 3u);
}

// A stored call is told with the key of its record, also when its bill line was written
// after it in the same transaction.
TEST_F(OutboxFixture, AStoredCallIsToldWithItsRecordsKey) {
    // An older record, so that the keys of records and bill lines differ.
    ASSERT_TRUE(db->Exec("insert into t_callbill (calltime, telno) values ('2025-12-01 10:00:00', '0')"));
    Start();
    std::vector<std::int64_t> told;
    console->onBillStored = [&told](const StoredBill& b) { told.push_back(b.bid); };
    Call("8001");
    Call("8002");
    std::vector<std::int64_t> keys;
    DataSet ds;
    ASSERT_TRUE(db->OpenSnapshot("select bid from t_callbill where telno like '800%' order by bid", &ds));
    for (; !ds.Eof(); ds.Next()) keys.push_back(ds.Field(0).AsInt64());
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_EQ(told, keys);
}

// A kill sends again at most the one line the channel accepted last, whether it came from a
// live call or closed a backlog; a stop, or a kill once its removal was written, none.
TEST_F(OutboxFixture, AKillSendsAgainAtMostTheLineAcceptedLast) {
    struct Case {
        const char* name;
        int calls;          // calls 8001, 8002, ... in a row
        bool backlog;       // made while no host took them, then all sent in one delivery
        int waitMs;         // virtual time between the last line sent and the stop
        bool shutdown;      // a clean stop instead of a kill
        const char* again;  // the line sent a second time by the next run, if any
    } cases[] = {
        {"one live call, killed at once", 1, false, 0, false, "8001 0.35"},
        {"two live calls, killed at once", 2, false, 0, false, "8002 0.35"},
        {"a backlog of five, killed at once", 5, true, 0, false, "8005 0.35"},
        {"a backlog of five, killed after its last removal", 5, true, HostOutbox::kRemovalDelayMs, false,
         nullptr},
        {"a backlog of five, stopped cleanly", 5, true, 0, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lib.sent.clear();
        lib.refused = c.backlog ? std::set<int>{3} : std::set<int>{};
        Start();
        std::vector<std::string> expected;
        for (int i = 1; i <= c.calls; ++i) {
            Call(std::to_string(8000 + i));
            expected.push_back(std::to_string(8000 + i) + " 0.35");
        }
        if (c.backlog) {
            lib.refused.clear();
            EXPECT_EQ(console->Outbox().Deliver(), static_cast<std::size_t>(c.calls));
        }
        EXPECT_EQ(Lines(), expected);
        // Never more than the last accepted line is left in the outbox.
        EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 1);
        loop.Advance(c.waitMs);
        if (c.shutdown) console->Shutdown();
        console.reset();
        Start();
        loop.Advance(5000);
        if (c.again) expected.push_back(c.again);
        EXPECT_EQ(Lines(), expected);
        console.reset();
        ASSERT_TRUE(db->Exec("delete from t_hostpost"));
    }
}

// Host mode 0 queues nothing; storing off with forwarding on still sends the line; the
// folder is tried again until its file can be written.
TEST_F(OutboxFixture, WhatIsQueuedByModeAndSetting) {
    Start();
    console->Settings().hostMode = HostMode::Off;
    Call("8001");
    EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 0);
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 1);

    console->Settings().hostMode = HostMode::Tcp;
    console->Settings().storeOutgoing = false;
    Call("8002");
    EXPECT_EQ(test::CountRows(*db, "t_callbill"), 1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"8002 0.35"});

    console->Settings().hostMode = HostMode::Files;
    lib.refused = {5};  // the folder cannot be written
    Call("8003");
    loop.Advance(3000);
    EXPECT_TRUE(Lines(5).empty());
    EXPECT_EQ(console->Outbox().Waiting(), 1);
    lib.refused.clear();
    loop.Advance(1100);
    EXPECT_EQ(Lines(5), std::vector<std::string>{"8003 0.35"});
    EXPECT_EQ(console->Outbox().Waiting(), 0);
}

// Beyond its bound the outbox drops its oldest lines, each written to a log and reported.
TEST_F(OutboxFixture, LinesBeyondTheBoundAreLoggedAndReported) {
    const std::string log = folder + "DroppedPostings.log";
    lib.refused = {3};
    Start();
    console->Outbox().maxLines = 3;
    for (const char* n : {"8001", "8002", "8003", "8004", "8005"}) Call(n);
    EXPECT_EQ(console->Outbox().Waiting(), 3);
    EXPECT_EQ(console->Outbox().Dropped(), 2u);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("8001 0.35"), std::string::npos);
    EXPECT_NE(text.str().find("8002 0.35"), std::string::npos);
    EXPECT_EQ(text.str().find("8003"), std::string::npos);
    bool reported = false;
    for (const auto& e : events)
        reported = reported || e.find("条话单超出转发队列上限3条") != std::string::npos;
    EXPECT_TRUE(reported);
    // A line older than the age bound goes too.
    ASSERT_TRUE(db->Exec("update t_hostpost set created = '2025-11-01 00:00:00' where text like '8003%'"));
    EXPECT_EQ(console->Outbox().EnforceBound(), 1u);
    lib.refused.clear();
    loop.Advance(1100);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"8004 0.35", "8005 0.35"}));
}

// Uploaded records: the exchange sends them again whenever an upload is asked for again,
// broken off or not confirmed. Whatever happens, each is debited once and its line goes to
// the host once, and only after the exchange released it.
TEST_F(OutboxFixture, UploadedRecordsAreDebitedAndPostedOnceAtTheirRelease) {
    struct Case {
        const char* name;
        int endsToLose;     // the first upload stalls (no end) and is asked for again
        int breakAfter;     // the first run gets this many records, then the link breaks
        bool reaches;       // the first release reaches the exchange
        bool answered;      // ... and its answer reaches the console
        bool killFirstRun;  // the first run stops without its shutdown
    } cases[] = {
        {"asked for again after 5 s of silence", 1, -1, true, true, false},
        {"broken off, console restarted", 0, 2, true, true, false},
        {"killed after the release, its answer lost", 0, -1, true, false, true},
        {"killed, the release lost", 0, -1, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db->ExecBatch(
            std::vector<std::string>{"delete from t_callbill", "delete from t_hostpost",
                                     "update t_ext set balance = 100000 where eid in (1,2,3)"}));
        lib.sent.clear();
        ASSERT_TRUE(db->Exec("update t_setting set str5='1' where itemname='PBXCNT'"));
        ResetExchange();
        exchange.stored = {ScriptedExchange::Record(1, 1, 3, 0x01, 0x04, {0x87, 0x65, 0x43, 0x21}),
                           ScriptedExchange::Record(2, 2, 1, 0x01, 0x03, {0x87, 0x65, 0x43, 0x22}),
                           ScriptedExchange::Record(3, 1, 2, 0x01, 0x02, {0x87, 0x65, 0x43, 0x23})};
        exchange.endsToLose = c.endsToLose;
        exchange.recordsToSendBeforeBreak = c.breakAfter;
        exchange.releaseReaches = c.reaches;
        exchange.releaseAnswered = c.answered;
        Start();
        if (c.endsToLose == 0) {
            loop.Advance(5000);
            // Received (and maybe released) but not confirmed: nothing debited, nothing sent.
            EXPECT_TRUE(Lines().empty());
            EXPECT_EQ(Balance(1), Yuan("10"));
            EXPECT_EQ(test::CountRows(*db, "t_hostpost", "state = 1"), 0);
            if (c.killFirstRun) {
                console.reset();
            } else {
                console->Shutdown();
                console.reset();
            }
            exchange.recordsToSendBeforeBreak = -1;
            exchange.releaseReaches = exchange.releaseAnswered = true;
            Start();
        }
        loop.Advance(20000);
        EXPECT_TRUE(exchange.stored.empty());
        EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid = 1"), 3);
        EXPECT_EQ(test::CountRows(*db, "t_callbill"), 3);
        // 3, 1 and 2 minutes: 0.20 + 0.05 each, debited once.
        for (int eid : {1, 2, 3}) EXPECT_EQ(Balance(eid), Yuan("9.75")) << eid;
        EXPECT_EQ(Lines(), (std::vector<std::string>{"87654321 0.25", "87654322 0.25", "87654323 0.25"}));
        EXPECT_EQ(test::CountRows(*db, "t_hostpost"), 0);
        console.reset();
    }
}

// Only frames lost from the upload itself make it start again; a full live ring or send
// ring is reported but leaves the upload alone.
TEST_F(OutboxFixture, OnlyLostUploadFramesRestartAnUpload) {
    struct Case {
        const char* name;
        bool liveRing;  // else the send ring
    } cases[] = {{"live ring full", true}, {"send ring full", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db->ExecBatch(std::vector<std::string>{
            "delete from t_callbill", "update t_setting set str5='1' where itemname='PBXCNT'"}));
        ResetExchange();
        exchange.recordGapMs = 200;  // the frames are lost while the upload is under way
        exchange.stored = {ScriptedExchange::Record(1, 1, 3, 0x01, 0x04, {0x87, 0x65, 0x43, 0x21}),
                           ScriptedExchange::Record(2, 2, 1, 0x01, 0x03, {0x87, 0x65, 0x43, 0x22})};
        events.clear();
        CreateConsole();
        const std::int64_t end = loop.ElapsedMs() + 60000;
        while (exchange.uploadRequests == 0 && loop.ElapsedMs() < end) loop.Advance(5);
        if (c.liveRing) {
            for (int i = 0; i < kLiveRingSlots + 10; ++i) lib.Deliver(1, {0xFA, 0x20, 0xFB});
        } else {
            const Bytes f{0xFE, 0x20, 0xFB};
            for (int i = 0; i < kSendRingSlots + 10; ++i) console->Comm().QueueFrame(1, f);
        }
        loop.Advance(5000);
        EXPECT_GT(console->Comm().DroppedFrames(), 0u);
        EXPECT_EQ(console->UploadRestarts(), 0u);
        EXPECT_EQ(exchange.uploadRequests, 1);
        EXPECT_EQ(exchange.confirms, 1);
        EXPECT_EQ(test::CountRows(*db, "t_callbill", "valid = 1"), 2);
        console.reset();
    }
}

// The exchange reports no year: a stored record is of the latest year that puts it no
// later than tomorrow.
TEST(StoredRecordYearTest, LatestYearNoLaterThanTomorrow) {
    struct Case {
        DateTime today;
        int month, day;
        int year;
    } cases[] = {
        {DateTime::FromParts(2026, 3, 4, 23, 59), 3, 5, 2026},    // exchange clock a few minutes ahead
        {DateTime::FromParts(2026, 3, 4, 12, 0), 3, 6, 2025},     // two days ahead: last year's
        {DateTime::FromParts(2026, 12, 31, 23, 59), 1, 1, 2027},  // ahead over the new year
        {DateTime::FromParts(2026, 1, 5, 8, 0), 12, 31, 2025},    // December uploaded in January
        {DateTime::FromParts(2026, 1, 5, 8, 0), 1, 4, 2026},
        {DateTime::FromParts(2026, 1, 5, 8, 0), 1, 5, 2026},
        {DateTime::FromParts(2028, 2, 28, 23, 59), 2, 29, 2028},  // tomorrow, a leap day
        {DateTime::FromParts(2029, 1, 10, 8, 0), 2, 29, 2028},    // the last leap year
        {DateTime::FromParts(2027, 3, 1, 8, 0), 2, 29, 0},        // no year around today has one
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredRecordYear(c.today, c.month, c.day), c.year)
            << FormatDateTime(c.today) << " " << c.month << "-" << c.day;
}

}  // namespace
