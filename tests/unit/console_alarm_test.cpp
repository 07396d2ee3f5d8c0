// Wake-up alarms through the console: the alarm timer's tick over t_clock, the alarm
// sender with its log, the exchange's acknowledgements and "reached the user" reports, and
// the second command of host alarms.
#include <gtest/gtest.h>

#include <algorithm>

#include "ConsoleTest.h"
#include "FakeCommLibrary.h"
#include "ScriptedExchange.h"
#include "TestSupport.h"
#include "console/ConsoleModel.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"

using namespace halvern;
using test::Bytes;

namespace {

struct LogRow {
    std::string extno, alarmtime, result1, result2;
    bool operator==(const LogRow&) const = default;
};
std::ostream& operator<<(std::ostream& o, const LogRow& r) {
    return o << r.extno << "|" << r.alarmtime << "|" << r.result1 << "|" << r.result2;
}

struct AlarmFixture : test::ConsoleTest {
    AlarmFixture() : ConsoleTest(DateTime::FromParts(2026, 1, 5, 7, 0, 0)) {}

    void SetUp() override {
        ConsoleTest::SetUp();
        EXPECT_TRUE(db->Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
    }
    void Start() { StartConsole(); }
    // Ticks are driven by hand at chosen times of day; the timer's own ticks stay off.
    void StartManual() {
        Start();
        console->AlarmTimer().SetEnabled(false);
        exchange.alarmCommands.clear();
    }
    void TickAt(int day, int h, int m, int s) {
        loop.SetNow(DateTime::FromParts(2026, 1, day, h, m, s));
        console->Alarms().CheckAlarms();
        console->AlarmTimer().SetEnabled(false);
    }
    void AddAlarm(const std::string& extno, const std::string& startday, const std::string& starttime, int cycle,
                  bool notified = false) {
        EXPECT_TRUE(db->ExecParams("insert into t_clock(extno,startday,starttime,cycles,cycle,notified) values(?,?,?,?,?,?)",
                       DbParams{extno, startday, starttime, cycle ? "每天" : "一次", cycle, notified}));
    }
    // The alarm commands the exchange received since the last call, as "2D 05" etc.
    std::vector<std::string> TakeCommands() {
        std::vector<std::string> out;
        for (const auto& f : exchange.alarmCommands) out.push_back(ToHex({f.data() + 1, 2}));
        exchange.alarmCommands.clear();
        return out;
    }
    std::vector<LogRow> Log() {
        DataSet ds;
        EXPECT_TRUE(db->OpenSnapshot("select extno,alarmtime,result1,result2 from t_clocklog order by lid", &ds));
        std::vector<LogRow> rows;
        for (; !ds.Eof(); ds.Next())
            rows.push_back({ds.FieldByName("extno").AsString(), ds.FieldByName("alarmtime").AsString(),
                            ds.FieldByName("result1").AsString(), ds.FieldByName("result2").AsString()});
        return rows;
    }
    // notified of the alarm of an extension; -1 when its row is gone.
    int Notified(const std::string& extno) {
        DataSet ds;
        EXPECT_TRUE(db->OpenSnapshot("select notified from t_clock where extno=?", &ds, {extno}));
        return ds.Eof() ? -1 : ds.FieldByName("notified").AsInteger();
    }
    using Cmds = std::vector<std::string>;
};

}  // namespace

TEST_F(AlarmFixture, OnceAlarmRingsAtItsMinuteThenGetsTheSecondCommandAndIsRemoved) {
    StartManual();
    AddAlarm("8005", "2026-01-05", "07:30:00", 0);
    TickAt(5, 7, 29, 40);
    EXPECT_EQ(TakeCommands(), Cmds{});
    TickAt(5, 7, 30, 30);
    EXPECT_EQ(TakeCommands(), Cmds{"2D 05"});
    EXPECT_EQ(Notified("8005"), 1);
    EXPECT_EQ(Log(), (std::vector<LogRow>{{"8005", "2026-01-05 07:30:30", "启闹成功", ""}}));
    TickAt(5, 7, 31, 20);
    TickAt(5, 7, 32, 10);
    EXPECT_EQ(TakeCommands(), Cmds{});
    TickAt(5, 7, 33, 0);
    EXPECT_EQ(TakeCommands(), Cmds{"2E 05"});
    EXPECT_EQ(Notified("8005"), -1);
    EXPECT_EQ(Log().size(), 1u);  // the second command is not logged
}

TEST_F(AlarmFixture, DailyAlarmRingsEveryDayAndIsResetAfterThreeMinutes) {
    StartManual();
    AddAlarm("8012", "", "07:30:00", 1);
    for (int day : {5, 6}) {
        SCOPED_TRACE(day);
        TickAt(day, 7, 30, 20);
        EXPECT_EQ(TakeCommands(), Cmds{"2D 0C"});
        EXPECT_EQ(Notified("8012"), 1);
        TickAt(day, 7, 31, 10);
        TickAt(day, 7, 32, 0);
        EXPECT_EQ(TakeCommands(), Cmds{});
        // Every tick from three to five minutes after the time sends the second command.
        TickAt(day, 7, 33, 0);
        EXPECT_EQ(Notified("8012"), 0);
        TickAt(day, 7, 33, 50);
        TickAt(day, 7, 34, 40);
        TickAt(day, 7, 35, 30);
        EXPECT_EQ(TakeCommands(), (Cmds{"2E 0C", "2E 0C", "2E 0C"}));
        EXPECT_EQ(Notified("8012"), 0);
        TickAt(day, 23, 0, 0);
        EXPECT_EQ(TakeCommands(), Cmds{});
    }
    auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], (LogRow{"8012", "2026-01-06 07:30:20", "启闹成功", ""}));
}

TEST_F(AlarmFixture, DailyAlarmJustBeforeMidnightIsFinishedAfterMidnightAndRingsAgain) {
    StartManual();
    AddAlarm("8003", "", "23:59:00", 1);
    TickAt(5, 23, 59, 20);
    EXPECT_EQ(TakeCommands(), Cmds{"2D 03"});
    TickAt(6, 0, 0, 10);
    EXPECT_EQ(TakeCommands(), Cmds{});
    TickAt(6, 0, 2, 10);  // three minutes after last night's time
    EXPECT_EQ(TakeCommands(), Cmds{"2E 03"});
    EXPECT_EQ(Notified("8003"), 0);
    TickAt(6, 12, 0, 0);
    EXPECT_EQ(TakeCommands(), Cmds{});
    TickAt(6, 23, 59, 30);
    EXPECT_EQ(TakeCommands(), Cmds{"2D 03"});
}

// An alarm due later in the minute of the tick is rung by that tick whether or not it is
// marked notified; once its time has passed, only an alarm not yet notified is rung.
TEST_F(AlarmFixture, AlarmDueLaterInTheTicksMinuteRingsWhetherNotifiedOrNot) {
    struct Case {
        const char* what;
        bool notified;
        int m, s;  // the tick at 07:m:s; the alarm is at 07:30:40
        Cmds commands;
        int notifiedAfter;
    };
    const Case cases[] = {
        {"later in the minute", false, 30, 10, {"2D 01"}, 1},
        {"later in the minute, already notified", true, 30, 10, {"2D 01"}, 1},
        {"exactly at its time, already notified", true, 30, 40, {"2D 01"}, 1},
        {"the minute before", false, 29, 50, {}, 0},
        {"just past, not notified", false, 30, 50, {"2D 01"}, 1},
        {"just past, notified", true, 30, 50, {}, 1},
    };
    StartManual();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db->Exec("delete from t_clock"));
        AddAlarm("8001", "2026-01-05", "07:30:40", 0, c.notified);
        TickAt(5, 7, c.m, c.s);
        EXPECT_EQ(TakeCommands(), c.commands);
        EXPECT_EQ(Notified("8001"), c.notifiedAfter);
    }
    // Two ticks in the minute before the time: each rings it.
    ASSERT_TRUE(db->Exec("delete from t_clock"));
    AddAlarm("8002", "2026-01-05", "07:30:55", 0);
    TickAt(5, 7, 30, 0);
    TickAt(5, 7, 30, 50);
    TickAt(5, 7, 31, 40);
    EXPECT_EQ(TakeCommands(), (Cmds{"2D 02", "2D 02"}));
}

// A daily alarm in the last minutes of the day rings every night, whatever the phase of the
// fifty-second ticks: its second command and the reset of its mark may fall after midnight.
TEST_F(AlarmFixture, DailyAlarmLateInTheEveningRingsEveryNight) {
    StartManual();
    const char* times[] = {"23:55:00", "23:56:59", "23:57:30", "23:58:10", "23:59:00", "23:59:30", "23:59:59"};
    for (const char* time : times) {
        for (int phase : {0, 13, 29, 41, 49}) {
            SCOPED_TRACE(std::string(time) + " phase " + std::to_string(phase));
            ASSERT_TRUE(db->Exec("delete from t_clock"));
            ASSERT_TRUE(db->Exec("delete from t_clocklog"));
            AddAlarm("8009", "", time, 1);
            for (int night = 5; night <= 8; ++night) {
                // Ticks every 50 s from 23:50 until 00:10 of the next day.
                for (int t = phase; t < 20 * 60; t += 50) {
                    const int sec = 23 * 3600 + 50 * 60 + t;
                    const int day = sec >= 86400 ? night + 1 : night;
                    const int of = sec % 86400;
                    TickAt(day, of / 3600, of / 60 % 60, of % 60);
                }
                const Cmds cmds = TakeCommands();
                EXPECT_NE(std::find(cmds.begin(), cmds.end(), "2D 09"), cmds.end()) << "night " << night;
                EXPECT_NE(std::find(cmds.begin(), cmds.end(), "2E 09"), cmds.end()) << "night " << night;
                EXPECT_EQ(Notified("8009"), 0) << "night " << night;
            }
            EXPECT_GE(Log().size(), 4u);
        }
    }
}

TEST_F(AlarmFixture, AlarmWithAFutureStartDayWaitsForThatDay) {
    StartManual();
    AddAlarm("8007", "2026-01-06", "07:30:00", 0);
    TickAt(5, 7, 30, 20);
    TickAt(5, 7, 34, 0);
    EXPECT_EQ(TakeCommands(), Cmds{});
    EXPECT_EQ(Notified("8007"), 0);
    TickAt(6, 7, 30, 20);
    EXPECT_EQ(TakeCommands(), Cmds{"2D 07"});
}

TEST_F(AlarmFixture, AlarmsMissedWhileTheConsoleWasAwayAreDroppedOrReset) {
    // Rung before the last stop: start-up makes every alarm eligible again.
    AddAlarm("8004", "2026-01-05", "07:28:30", 0, true);
    AddAlarm("8006", "2026-01-05", "07:20:00", 0);
    AddAlarm("8008", "", "07:10:00", 1, true);
    AddAlarm("8009", "2026-01-05", "07:26:30", 0);
    StartManual();
    EXPECT_EQ(Notified("8004"), 0);
    TickAt(5, 7, 30, 0);
    // Less than three minutes back: rung again. Three to five minutes: the second command
    // only. Longer: nothing sent. Nothing of the overdue ones is logged.
    EXPECT_EQ(TakeCommands(), (Cmds{"2D 04", "2E 09"}));
    EXPECT_EQ(Notified("8006"), -1);
    EXPECT_EQ(Notified("8009"), -1);
    EXPECT_EQ(Notified("8008"), 0);
    EXPECT_EQ(Log(), (std::vector<LogRow>{{"8004", "2026-01-05 07:30:00", "启闹成功", ""}}));
}

TEST_F(AlarmFixture, UnknownExtensionIsNeitherRungNorLogged) {
    StartManual();
    console->Board().SetExtNumberText(2, "");  // a port whose number is not known
    AddAlarm("9999", "2026-01-05", "07:30:00", 0);
    AddAlarm("", "2026-01-05", "07:30:00", 0);
    AddAlarm("8010", "2026-01-05", "07:30:00", 0);
    TickAt(5, 7, 30, 10);
    TickAt(5, 7, 31, 0);
    EXPECT_EQ(TakeCommands(), Cmds{"2D 0A"});
    EXPECT_EQ(Notified("9999"), 0);  // still tried at every tick
    TickAt(5, 7, 33, 10);
    EXPECT_EQ(TakeCommands(), Cmds{"2E 0A"});
    EXPECT_EQ(test::CountRows(*db, "t_clock"), 0);
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_FALSE(console->Alarms().SendAlarm("9999", true));
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(AlarmFixture, UnacknowledgedRingIsLoggedAsTimedOutAndTriedAgain) {
    StartManual();
    AddAlarm("8005", "2026-01-05", "07:30:00", 0);
    exchange.answerAlarms = false;
    TickAt(5, 7, 30, 10);
    EXPECT_EQ(TakeCommands(), (Cmds{"2D 05", "2D 05", "2D 05"}));
    EXPECT_EQ(Notified("8005"), 0);
    TickAt(5, 7, 31, 0);
    EXPECT_EQ(TakeCommands().size(), 3u);
    exchange.answerAlarms = true;
    TickAt(5, 7, 31, 50);
    EXPECT_EQ(TakeCommands(), Cmds{"2D 05"});
    EXPECT_EQ(Notified("8005"), 1);
    auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    // Logged when the sending ended: three sends with 2 s waits.
    EXPECT_EQ(log[0], (LogRow{"8005", "2026-01-05 07:30:16", "因通信超时未启闹成功", ""}));
    EXPECT_EQ(log[1].result1, "因通信超时未启闹成功");
    EXPECT_EQ(log[2].result1, "启闹成功");
    EXPECT_FALSE(console->Dialogue().CommandBusy());
}

TEST_F(AlarmFixture, ReachedUserReportMarksOnlyTheNewestOpenEntryOfThatExtension) {
    StartManual();
    EXPECT_TRUE(db->Exec("insert into t_clocklog(extno,alarmtime,result1,result2) values"
             "('8005','2026-01-04 07:30:00','启闹成功','已通知到用户'),"
             "('8005','2026-01-05 06:00:00','启闹成功',''),"
             "('8006','2026-01-05 06:30:00','启闹成功','')"));
    EXPECT_TRUE(console->Alarms().SendAlarm("8005", true));
    auto reached = [&](std::uint8_t port) {
        lib.Deliver(1, {0xFA, 0x6B, port, 0xFB});
        loop.Advance(5);
    };
    reached(5);
    auto log = Log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].result2, "已通知到用户");
    EXPECT_EQ(log[1].result2, "");
    EXPECT_EQ(log[2].result2, "");
    reached(5);
    EXPECT_EQ(Log()[1].result2, "已通知到用户");
    EXPECT_EQ(Log()[2].result2, "");
    reached(9);  // no entry of that port: nothing changes
    EXPECT_EQ(test::CountRows(*db, "t_clocklog", "result2=''"), 1);
}

TEST_F(AlarmFixture, AlarmSenderWaitsForABusyLineAndStopsWhenTheLinkCloses) {
    StartManual();
    auto hold = console->Dialogue().HoldLine();  // another request waits for its answer
    ASSERT_TRUE(hold);
    std::int64_t start = loop.ElapsedMs();
    EXPECT_FALSE(console->Alarms().SendAlarm("8005", true));
    EXPECT_EQ(loop.ElapsedMs() - start, 2000);
    EXPECT_EQ(TakeCommands(), Cmds{});
    EXPECT_TRUE(Log().empty());

    // Another request that ends within the limit: the alarm goes out after it.
    auto release = loop.CreateTimer(500, true, [&] { hold.reset(); });
    EXPECT_TRUE(console->Alarms().SendAlarm("8005", true));
    release.reset();
    EXPECT_EQ(TakeCommands(), Cmds{"2D 05"});

    console->Comm().SetLinkClosing();
    EXPECT_FALSE(console->Alarms().SendAlarm("8005", true));
    EXPECT_EQ(TakeCommands(), Cmds{});
    EXPECT_EQ(Log().size(), 1u);
}

TEST_F(AlarmFixture, AlarmAskedForDuringAnotherRingDoesNotTakeItsAcknowledgement) {
    StartManual();
    exchange.alarmAckDelayMs = 800;
    bool second = true;
    // The host asks for an alarm while the scheduler's ring still waits for its answer:
    // the line stays busy, so the host's ring gives up, and the first ring keeps its port.
    std::unique_ptr<Timer> host;
    host = loop.CreateTimer(100, true, [&] {
        host->SetEnabled(false);
        second = console->Alarms().SendAlarm("8006", true);
    });
    bool first = console->Alarms().SendAlarm("8005", true);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(TakeCommands(), Cmds{"2D 05"});
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].result1, "启闹成功");
    EXPECT_EQ(Log()[0].extno, "8005");
}

TEST_F(AlarmFixture, HostAlarmGetsItsSecondCommandAfter180SecondsUntilAcknowledged) {
    StartManual();
    ASSERT_TRUE(console->Alarms().SendAlarm("8020", true));
    console->Alarms().ArmReRing(20, "8020", 180);
    EXPECT_EQ(TakeCommands(), Cmds{"2D 14"});
    loop.Advance(179000);
    EXPECT_EQ(TakeCommands(), Cmds{});
    // Three sends go unanswered; the sender is called again a second later.
    exchange.alarmAcksToMiss = 3;
    loop.Advance(20000);
    EXPECT_EQ(TakeCommands(), (Cmds{"2E 14", "2E 14", "2E 14", "2E 14"}));
    EXPECT_EQ(console->Alarms().ReRingCountdown(20), 0);
    loop.Advance(10000);
    EXPECT_EQ(TakeCommands(), Cmds{});
    EXPECT_EQ(Log().size(), 1u);  // only the first command is logged
}

// The countdown of the second alarm commands in virtual time, with the sender stood in for.
TEST(ReRingQueueTest, SecondAlarmRetriedEverySecondUntilAcknowledged) {
    SimulatedEventLoop loop;
    std::vector<std::int64_t> tries;
    ReRingQueue reRing(loop, [&](const std::string& ext, int port) {
        EXPECT_EQ(ext, "8003");
        EXPECT_EQ(port, 3);
        tries.push_back(loop.ElapsedMs());
        return tries.size() == 3;
    });
    reRing.Arm(3, "8003", 180);
    loop.Advance(179000);
    EXPECT_TRUE(tries.empty());
    loop.Advance(5000);
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_EQ(tries[1] - tries[0], 1000);
    EXPECT_EQ(reRing.SecondsLeft(3), 0);
}

// Ports armed at different times each count their own seconds; once every command is
// acknowledged nothing more is sent.
TEST(ReRingQueueTest, EachPortCountsItsOwnSeconds) {
    SimulatedEventLoop loop;
    std::vector<std::pair<int, std::int64_t>> sent;
    ReRingQueue reRing(loop, [&](const std::string&, int port) {
        sent.emplace_back(port, loop.ElapsedMs());
        return true;
    });
    reRing.Arm(7, "8007", 3);
    loop.Advance(1500);
    reRing.Arm(9, "8009", 2);
    EXPECT_EQ(reRing.SecondsLeft(7), 2);
    EXPECT_EQ(reRing.SecondsLeft(9), 2);
    loop.Advance(60000);
    EXPECT_EQ(sent, (std::vector<std::pair<int, std::int64_t>>{{7, 3000}, {9, 3000}}));
    reRing.Arm(0, "x", 5);    // no such port
    reRing.Arm(241, "x", 5);
    loop.Advance(60000);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(AlarmFixture, UnreadableAlarmIsLeftAloneAndTheOthersStillRing) {
    StartManual();
    AddAlarm("8001", "2026-13-40", "07:30:00", 0);
    AddAlarm("8002", "2026-01-05", "half past seven", 0);
    AddAlarm("8003", "2026-01-05", "07:30:00", 0);
    TickAt(5, 7, 30, 5);
    TickAt(5, 7, 34, 5);
    EXPECT_EQ(TakeCommands(), (Cmds{"2D 03", "2E 03"}));
    EXPECT_EQ(test::CountRows(*db, "t_clock"), 2);
}

TEST_F(AlarmFixture, AlarmTimerRunsEveryFiftySecondsInNormalOperation) {
    AddAlarm("8005", "2026-01-05", "07:02:00", 0);
    Start();
    loop.Advance(1000);
    EXPECT_EQ(console->AlarmTimer().Interval(), 50000u);
    EXPECT_TRUE(console->AlarmTimer().Enabled());
    loop.Advance(3 * 60 * 1000);  // until 07:03:06
    EXPECT_EQ(TakeCommands(), Cmds{"2D 05"});
    auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].alarmtime.substr(0, 16), "2026-01-05 07:02");
    loop.Advance(4 * 60 * 1000);
    EXPECT_EQ(TakeCommands(), Cmds{"2E 05"});
    EXPECT_EQ(test::CountRows(*db, "t_clock"), 0);
    // The shutdown stops the timer for good.
    console->Shutdown();
    loop.Advance(120000);
    EXPECT_FALSE(console->AlarmTimer().Enabled());
}
