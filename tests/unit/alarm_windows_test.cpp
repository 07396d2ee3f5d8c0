// The alarm windows' models: the list, the alarm dialog and the alarm log.
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "alarms/FormClockLogModel.h"
#include "alarms/FormClockModel.h"
#include "alarms/FormMutiClockModel.h"
#include "core/UnitMyAccess.h"
#include "core/Rights.h"
#include "core/UserPrompts.h"

namespace halvern {
namespace {

// Dereferences the parse result, so `text` must parse. Both date-only and date-and-time texts are
// used below.
DateTime At(const char* text) { return *ParseDateTime(text); }

// Each test starts from the bare schema, with t_ext emptied and refilled: eids 1..10 are connected
// extensions 8001..8010, and 11 is 8011, not connected.
class AlarmWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::OpenSchemaOnly(conn);
        ASSERT_TRUE(db.Exec("delete from t_ext"));
        // Ten extensions with a telephone, 8001..8010; 8011 without one.
        for (int i = 1; i <= 10; ++i)
            ASSERT_TRUE(db.ExecParams("insert into t_ext(eid,extno,username,connected) values(?,?,?,1)",
                                      DbParams{i, std::to_string(8000 + i), "客房" + std::to_string(i)}));
        // 8011 is not connected, which is why the checklist below shows 10 items and not 11.
        ASSERT_TRUE(db.Exec("insert into t_ext(eid,extno,username,connected) values(11,'8011','',0)"));
    }
    // One t_clock row as the tests compare it. Alarms() returns them in cid order.
    struct Alarm {
        std::string extno, startday, starttime, cycles;
        int cycle;
        bool notified;
    };
    std::vector<Alarm> Alarms() {
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot("select extno,startday,starttime,cycles,cycle,notified from t_clock order by cid",
                                    &ds));
        std::vector<Alarm> out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out.push_back({ds.Field(0).AsString(), ds.Field(1).AsString(), ds.Field(2).AsString(),
                           ds.Field(3).AsString(), ds.Field(4).AsInteger(), ds.Field(5).AsBoolean()});
        return out;
    }
    // The list index of `extno` in the model's items, or -1 when the list does not show it.
    int ItemOf(const FormMutiClockModel& m, const std::string& extno) {
        for (std::size_t i = 0; i < m.Items().size(); ++i)
            if (m.Items()[i].extNo == extno) return static_cast<int>(i);
        return -1;
    }
    DbConnection conn;
    TMyAccess db{conn};
    ScriptedPrompts prompts;
    TUserInfo manager = test::UserWithRights({ALARM_MGR, ALARM_LOG});
    DateTime now = At("2026-03-10 07:12:34");
    // The lambda captures `this`, so a test that changes `now` moves the models' clock with it.
    std::function<DateTime()> clock = [this] { return now; };
};

// SetTime takes seconds since midnight: 6*3600 + 30*60 = 23400 is stored as "06:30:00". Daily
// alarms (cycle 1) store an empty start day.
TEST_F(AlarmWindowsTest, NewDailyAlarmForThreeExtensionsGivesThreeRowsWithoutDay) {
    FormMutiClockModel m(db, 0, clock, manager, prompts);
    ASSERT_TRUE(m.FormShow());
    ASSERT_EQ(m.Items().size(), 10u);  // extensions with a telephone only
    EXPECT_TRUE(m.ListEnabled());
    EXPECT_FALSE(m.OkEnabled());
    for (const char* e : {"8002", "8005", "8009"}) m.SetChecked(ItemOf(m, e), true);
    EXPECT_TRUE(m.OkEnabled());
    m.SetCycle(1);
    m.SetTime(6 * 3600 + 30 * 60);
    ASSERT_TRUE(m.SaveAlarm());
    auto rows = Alarms();
    ASSERT_EQ(rows.size(), 3u);
    const char* ext[] = {"8002", "8005", "8009"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].extno, ext[i]);
        EXPECT_EQ(rows[i].startday, "");
        EXPECT_EQ(rows[i].starttime, "06:30:00");
        EXPECT_EQ(rows[i].cycles, "每天");
        EXPECT_EQ(rows[i].cycle, 1);
        EXPECT_FALSE(rows[i].notified);
    }
}

// With `now` at 07:12:34, the offered time is 07:20:00. Saving twice with the same check writes
// two rows, the second carrying the picked date.
TEST_F(AlarmWindowsTest, OnceAlarmStoresThePickedDateAndTheQuickTime) {
    FormMutiClockModel m(db, 0, clock, manager, prompts);
    ASSERT_TRUE(m.FormShow());
    // The dialog offers a time a few minutes ahead on whole five minutes, "一次", today.
    EXPECT_EQ(m.TimeText(), "07:20:00");
    EXPECT_EQ(FormatDate(m.Date()), "2026-03-10");
    EXPECT_EQ(m.Cycle(), 0);
    m.SetChecked(0, true);
    ASSERT_TRUE(m.SaveAlarm());
    m.SetDate(At("2026-03-12"));
    ASSERT_TRUE(m.SaveAlarm());
    auto rows = Alarms();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].startday, "2026-03-10");
    EXPECT_EQ(rows[0].starttime, "07:20:00");
    EXPECT_EQ(rows[0].cycles, "一次");
    EXPECT_EQ(rows[0].cycle, 0);
    EXPECT_EQ(rows[1].startday, "2026-03-12");
}

// The time is first rounded up to whole five minutes and then five minutes added. 07:12:34 goes to
// 07:15, then 07:20; 07:15:01 goes to 07:20, then 07:25; 23:57:10 goes to 00:00 the next day, then
// 00:05.
TEST_F(AlarmWindowsTest, QuickTimeIsFiveToTenMinutesAheadOnWholeFiveMinutes) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026-03-10 07:12:34", "2026-03-10 07:20:00"},
        {"2026-03-10 07:15:00", "2026-03-10 07:20:00"},  // already on five minutes: five ahead
        {"2026-03-10 07:15:01", "2026-03-10 07:25:00"},
        {"2026-03-10 23:57:10", "2026-03-11 00:05:00"},  // the next day
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(FormatDateTime(FormMutiClockModel::QuickTime(At(in))), out) << in;
}

// SaveAlarm returns false and writes nothing while no item is checked.
TEST_F(AlarmWindowsTest, CheckListMenuAndOkFollowTheChecks) {
    FormMutiClockModel m(db, 0, clock, manager, prompts);
    ASSERT_TRUE(m.FormShow());
    m.CheckAll(true);
    EXPECT_TRUE(m.OkEnabled());
    m.CheckAll(false);
    EXPECT_FALSE(m.OkEnabled());
    EXPECT_FALSE(m.SaveAlarm());  // nothing checked: nothing written
    EXPECT_TRUE(Alarms().empty());
    m.CheckAll(true);
    ASSERT_TRUE(m.SaveAlarm());
    EXPECT_EQ(Alarms().size(), 10u);
}

// Edits cid 7 (extension 8008, once, already notified). Its item is at index 7, since 8001 is at
// index 0, and the top item 4 keeps three items above it. Switching to daily empties the start day
// and clears `notified`.
TEST_F(AlarmWindowsTest, EditingSwitchesBetweenOnceAndDaily) {
    ASSERT_TRUE(db.Exec("insert into t_clock(cid,extno,startday,starttime,cycles,cycle,notified) "
                        "values(7,'8008','2026-03-11','07:30:00','一次',0,1)"));
    FormMutiClockModel m(db, 7, clock, manager, prompts);
    ASSERT_TRUE(m.FormShow());
    EXPECT_FALSE(m.ListEnabled());
    EXPECT_TRUE(m.OkEnabled());
    ASSERT_EQ(m.FocusedItem(), 7);
    EXPECT_TRUE(m.Items()[7].checked);
    EXPECT_EQ(m.TopItem(), 4);  // three items above it are shown
    EXPECT_EQ(FormatDate(m.Date()), "2026-03-11");
    EXPECT_EQ(m.TimeText(), "07:30:00");
    m.CheckAll(false);  // the list is fixed while editing
    EXPECT_TRUE(m.Items()[7].checked);

    m.SetCycle(1);
    ASSERT_TRUE(m.SaveAlarm());
    auto rows = Alarms();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].extno, "8008");
    EXPECT_EQ(rows[0].startday, "");
    EXPECT_EQ(rows[0].cycles, "每天");
    EXPECT_EQ(rows[0].cycle, 1);
    EXPECT_FALSE(rows[0].notified);

    FormMutiClockModel back(db, 7, clock, manager, prompts);
    ASSERT_TRUE(back.FormShow());
    EXPECT_EQ(back.Cycle(), 1);
    // A daily alarm has no stored day, so the date picker falls back to the date of `now`.
    EXPECT_EQ(FormatDate(back.Date()), "2026-03-10");  // no day: today
    back.SetCycle(0);
    back.SetDate(At("2026-03-14"));
    ASSERT_TRUE(back.SaveAlarm());
    rows = Alarms();
    EXPECT_EQ(rows[0].startday, "2026-03-14");
    EXPECT_EQ(rows[0].cycles, "一次");
    EXPECT_EQ(rows[0].cycle, 0);

    // No row has cid 99, so FormShow fails.
    FormMutiClockModel gone(db, 99, clock, manager, prompts);
    EXPECT_FALSE(gone.FormShow());
}

// Editing: "确定" starts enabled; after any change it is enabled exactly when an extension is
// checked, so an alarm whose extension the list no longer shows (no telephone now) can be
// looked at but not changed.
TEST_F(AlarmWindowsTest, EditingOkFollowsTheChecksAfterAChange) {
    // 8009 loses its telephone, so the alarm with cid 8 is edited with no list item focused (-1).
    ASSERT_TRUE(db.Exec("insert into t_clock(cid,extno,startday,starttime,cycles,cycle,notified) values "
                        "(7,'8008','2026-03-11','07:30:00','一次',0,1),(8,'8009','','06:00:00','每天',1,0)"));
    ASSERT_TRUE(db.Exec("update t_ext set connected=0 where extno='8009'"));
    const std::function<void(FormMutiClockModel&)> changes[] = {
        [](FormMutiClockModel& m) { m.SetDate(At("2026-03-12")); },
        [](FormMutiClockModel& m) { m.SetTime(8 * 3600); },
        [](FormMutiClockModel& m) { m.SetCycle(0); },
        [](FormMutiClockModel& m) { m.SetChecked(0, true); },  // a click in the (fixed) list
    };
    // New models each round, so every change is tested from the enabled state the editor opens in.
    for (const auto& change : changes) {
        FormMutiClockModel shown(db, 7, clock, manager, prompts), gone(db, 8, clock, manager, prompts);
        ASSERT_TRUE(shown.FormShow());
        ASSERT_TRUE(gone.FormShow());
        EXPECT_TRUE(shown.OkEnabled());
        EXPECT_TRUE(gone.OkEnabled());
        EXPECT_EQ(gone.FocusedItem(), -1);
        change(shown);
        change(gone);
        EXPECT_TRUE(shown.OkEnabled());
        EXPECT_FALSE(gone.OkEnabled());
        EXPECT_FALSE(gone.SaveAlarm());
    }
    auto rows = Alarms();
    ASSERT_EQ(rows.size(), 2u);
    // The row with cid 8 is second in cid order. Its time is unchanged because every save of it
    // was refused.
    EXPECT_EQ(rows[1].starttime, "06:00:00");  // the alarm of 8009 as it was
}

// With `now` at 07:12:34, the daily 06:30 alarm has passed and rings tomorrow. The alarm for 9999
// has no matching extension and is not listed.
TEST_F(AlarmWindowsTest, ListShowsAlarmsOfExistingExtensionsWithTheirNextRing) {
    ASSERT_TRUE(db.Exec("insert into t_clock(cid,extno,startday,starttime,cycles,cycle) values "
                        "(1,'8003','','06:30:00','每天',1),(2,'9999','','06:30:00','每天',1),"
                        "(3,'8001','2026-03-10','08:00:00','一次',0)"));
    TUserInfo user = test::UserWithRights({ALARM_MGR});
    FormClockModel list(db, prompts, user, clock);
    ASSERT_TRUE(list.Refresh());
    ASSERT_EQ(list.Rows().size(), 2u);  // 9999 is no extension
    EXPECT_EQ(list.Rows()[0].extNo, "8001");
    EXPECT_EQ(list.Rows()[0].userName, "客房1");
    EXPECT_EQ(list.Rows()[0].nextRing, "2026-03-10 08:00:00");
    EXPECT_EQ(list.Rows()[1].extNo, "8003");
    EXPECT_EQ(list.Rows()[1].nextRing, "2026-03-11 06:30:00");  // today's time is past
    // With no focused row, edit and delete are off and BeginEditAlarm gives 0. With row 1 (8003)
    // focused, it gives that row's cid, 1.
    EXPECT_FALSE(list.EditEnabled());
    EXPECT_FALSE(list.DeleteEnabled());
    EXPECT_EQ(list.BeginEditAlarm(), 0);
    EXPECT_FALSE(list.LogEnabled());
    // The right is granted after the model is made, and LogEnabled reflects it.
    user.rights[ALARM_LOG] = true;
    EXPECT_TRUE(list.LogEnabled());

    list.SetFocusedRow(1);
    EXPECT_TRUE(list.EditEnabled());
    EXPECT_EQ(list.BeginEditAlarm(), 1);
    // No scripted answer is queued, so the question is answered No and nothing is deleted.
    EXPECT_FALSE(list.DeleteAlarm());  // answered No
    EXPECT_EQ(prompts.Last(ScriptedPrompts::Kind::Question), "是否删除当前行所示闹钟?");
    EXPECT_EQ(test::CountRows(db, "t_clock"), 3);
    prompts.answers.push_back(true);
    EXPECT_TRUE(list.DeleteAlarm());
    // Deleting removes cid 1, refreshes the rows down to one and clears the focus.
    EXPECT_EQ(test::CountRows(db, "t_clock", "cid=1"), 0);
    EXPECT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.FocusedRow(), -1);
}

// `now` is 07:12:34. An unrung once alarm up to three minutes late still rings (07:11 is 1m34s
// late, 07:00 is 12m34s late). A notified daily alarm rings tomorrow, and an unreadable time gives
// no ring.
TEST_F(AlarmWindowsTest, NextRingFollowsTheAlarmTimer) {
    struct Case {
        const char* day;
        const char* time;
        int cycle;
        bool notified;
        const char* next;  // "" none
    };
    const Case cases[] = {
        {"2026-03-10", "07:20:00", 0, false, "2026-03-10 07:20:00"},
        {"2026-03-12", "05:00:00", 0, false, "2026-03-12 05:00:00"},
        {"2026-03-10", "07:11:00", 0, false, "2026-03-10 07:11:00"},  // late, still rung by the next tick
        {"2026-03-10", "07:11:00", 0, true, ""},                      // rung: over
        {"2026-03-10", "07:00:00", 0, false, ""},                     // more than three minutes late
        {"", "07:11:00", 1, true, "2026-03-11 07:11:00"},
        {"", "07:11:00", 1, false, "2026-03-10 07:11:00"},
        {"", "23:00:00", 1, false, "2026-03-10 23:00:00"},
        {"", "bad", 1, false, ""},
    };
    for (const auto& c : cases) {
        auto next = FormClockModel::NextRing(c.day, c.time, c.cycle, c.notified, now);
        EXPECT_EQ(next ? FormatDateTime(*next) : "", c.next) << c.day << " " << c.time;
    }
}

// A day search covers 00:00:00 through 23:59:59. The log opens on the 10th, so 8002 and 8003 are
// found, while 8001 (the 9th, 23:59:59) and 8004 (the 11th, 00:00:00) are not.
TEST_F(AlarmWindowsTest, LogSearchesWholeDaysAndDeletesTheLastSearchedPeriod) {
    ASSERT_TRUE(db.Exec("insert into t_clocklog(extno,alarmtime,result1,result2) values "
                        "('8001','2026-03-09 23:59:59','启闹成功',''),('8002','2026-03-10 00:00:00','启闹成功',''),"
                        "('8003','2026-03-10 23:59:59','因通信超时未启闹成功',''),"
                        "('8004','2026-03-11 00:00:00','启闹成功','')"));
    FormClockLogModel log(db, prompts, manager, clock);  // searches today at once
    ASSERT_EQ(log.Rows().size(), 2u);
    EXPECT_EQ(log.Rows()[0].extNo, "8002");
    EXPECT_EQ(log.Rows()[1].extNo, "8003");
    EXPECT_EQ(log.Rows()[1].result1, "因通信超时未启闹成功");
    EXPECT_TRUE(log.DeleteEnabled());

    // An entry written after the search, and the pickers moved without searching.
    ASSERT_TRUE(db.Exec("insert into t_clocklog(extno,alarmtime,result1,result2) "
                        "values('8005','2026-03-10 12:00:00','启闹成功','')"));
    log.SetFrom(At("2026-03-09"));
    log.SetTo(At("2026-03-11"));
    // Deleting uses the period last searched (the 10th), not the moved pickers. It also removes
    // the 8005 entry written after that search, so 5 - 3 = 2 rows remain.
    EXPECT_FALSE(log.DeleteSearchedLog());  // No
    EXPECT_EQ(test::CountRows(db, "t_clocklog"), 5);
    prompts.answers.push_back(true);
    EXPECT_TRUE(log.DeleteSearchedLog());
    EXPECT_EQ(prompts.Last(ScriptedPrompts::Kind::Question), "是否删除当前显示的闹钟日志?");
    EXPECT_EQ(test::CountRows(db, "t_clocklog"), 2);  // the 9th and the 11th stay
    EXPECT_TRUE(log.Rows().empty());
    EXPECT_FALSE(log.DeleteEnabled());

    // Searching the 9th to the 11th now finds the two remaining entries, 8001 and 8004.
    ASSERT_TRUE(log.SearchLog());  // now the three days the pickers show
    EXPECT_EQ(log.Rows().size(), 2u);
}

}  // namespace
}  // namespace halvern
