/*
 * Tests the board model, which holds one cell per extension port and per CO line, and its
 * per-second clock. Each state change sets a cell's hint, picture and grey flag, and tells every
 * registered observer which one cell changed. Line names and service flags load from t_co and
 * t_ext, whose one-based ids map to zero-based cells. The clock test feeds the board's second
 * callback into a CallTracker, then reads the tracker's call state and the board's texts back
 * after simulated time.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "board/BoardModel.h"
#include "console/CallTracker.h"
#include "core/EventLoop.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"

using namespace halvern;

namespace {
// Records every cell change in order, so a test can count redraws and see which cell each one
// named.
struct Recorder : BoardObserver {
    std::vector<std::pair<CellKind, int>> changes;
    void CellChanged(CellKind k, int i) override { changes.emplace_back(k, i); }
};
}  // namespace

TEST(Board, StatesHintsAndColours) {
    BoardModel b;
    EXPECT_EQ(b.Ext(0).numberText, "8001");
    EXPECT_EQ(b.Ext(239).numberText, "8240");
    EXPECT_TRUE(b.ExtShownGrey(0));
    EXPECT_EQ(b.Co(15).title, "16线");
    EXPECT_EQ(b.Co(0).info[4], "客   户：");
    Recorder rec;
    b.AddObserver(&rec);

    b.SetExtState(4, 13, "[内部通话] [8002]");
    EXPECT_EQ(b.Ext(4).hint, "[内部通话] [8002]");
    EXPECT_EQ(b.Ext(4).picture, "BMP/ExtIntra.GIF");
    EXPECT_FALSE(b.ExtShownGrey(4));
    b.SetExtState(4, 7, "");
    EXPECT_EQ(b.Ext(4).hint, "[空闲]");
    b.SetExtState(4, 6, "");
    EXPECT_TRUE(b.ExtShownGrey(4));
    // State 99 is not in the table, so the stored state stays 6 from the call before, while the
    // hint is still replaced and the grey flag cleared.
    b.SetExtState(4, 99, "odd");  // outside the table: hint and colour only
    EXPECT_EQ(b.Ext(4).state, 6);
    EXPECT_EQ(b.Ext(4).hint, "odd");
    EXPECT_FALSE(b.ExtShownGrey(4));
    // Each change redraws exactly one cell.
    EXPECT_EQ(rec.changes.size(), 4u);
    for (auto& c : rec.changes) EXPECT_EQ(c, std::make_pair(CellKind::Extension, 4));

    b.SetCoInfo(2, "87654321", "去电", "00:00", "福州", "", "8001");
    b.SetCoState(2, 3, "");
    EXPECT_EQ(b.Co(2).info[0], "号码：87654321");
    // State 1 idles the line: every info field is emptied and the default idle hint returns.
    b.SetCoState(2, 1, "");
    for (const auto& f : b.Co(2).info) EXPECT_EQ(f, "");
    EXPECT_EQ(b.Co(2).hint, "[空闲]");
    b.SetCoState(2, 0, "");
    EXPECT_TRUE(b.CoShownGrey(2));
}

TEST(Board, DurationsAndPortLookup) {
    EXPECT_EQ(DurationText(59), "00:59");
    EXPECT_EQ(DurationText(60), "01:00");
    // Minutes are not capped at two digits: 6000 s is 100 minutes, shown as "100:00".
    EXPECT_EQ(DurationText(6000), "100:00");
    BoardModel b;
    // Port 4 already shows 8005, since port i starts as 8001+i.
    b.SetExtNumberText(9, "8005");  // two ports now show 8005: the lower one is found
    EXPECT_EQ(b.FindPort("8005"), 4);
    EXPECT_EQ(b.FindPort("9999"), std::nullopt);
}

TEST(Board, LoadLineNamesFromTheDatabase) {
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    // cid 1 is CO cell 0 and eid 3 is extension cell 2.
    EXPECT_TRUE(db.Exec("update t_co set telno='', sp_id=5 where cid=1"));
    EXPECT_TRUE(db.Exec("update t_co set telno='83001234', coon=0 where cid=2"));
    EXPECT_TRUE(db.Exec("update t_ext set extno='601', username='前台' where eid=3"));
    BoardModel b;
    EXPECT_TRUE(b.LoadLineNames(db));
    EXPECT_EQ(b.Co(0).nameText, "移动");
    EXPECT_EQ(b.Co(0).picture, "BMP/COFree.GIF");
    EXPECT_FALSE(b.CoShownGrey(0));
    EXPECT_EQ(b.Co(1).nameText, "83001234");
    // coon=0 takes the line out of service; its picture stays the one it had before loading.
    EXPECT_EQ(b.Co(1).picture, "BMP/CODisable.GIF");  // out of service: left as it was
    EXPECT_TRUE(b.CoShownGrey(1));
    EXPECT_EQ(b.ExtNumberText(2), "601");
    EXPECT_EQ(b.ExtNameText(2), "前台");
    EXPECT_EQ(b.Config(0).spId, 5);
    EXPECT_TRUE(b.Config(0).inService);
    EXPECT_FALSE(b.Config(1).inService);
}

TEST(Board, ClockRunsTheLinkCheckEveryTwentyTicksAndDepositChecksEveryTen) {
    SimulatedEventLoop loop;
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    TDbSetting settings;
    BoardModel b;
    CallTracker tracker(loop, db, settings, b);
    b.AttachClock(loop);
    b.onSecond = [&](int counter) { tracker.Second(counter); };
    int linkChecks = 0;
    std::vector<int> depositChecks;
    b.onCheckLink = [&] { ++linkChecks; };
    // Line 1 talks from now; line 2 on an incoming call (incoming calls are never checked);
    // line 3 after the exchange said that no more deposit checks are needed.
    tracker.Apply({MsgCode::Seizure, SeizureMsg{1, 1}});
    tracker.Apply({MsgCode::OutgoingAnswered, LineMsg{1}});
    tracker.Apply({MsgCode::IncomingCall, IncomingCallMsg{2, "88001234"}});
    tracker.Apply({MsgCode::IncomingAnswered, IncomingAnsweredMsg{2, 2}});
    tracker.Apply({MsgCode::Seizure, SeizureMsg{3, 3}});
    tracker.Apply({MsgCode::OutgoingAnswered, LineMsg{3}});
    tracker.Apply({MsgCode::NoMoreDepositChecks, LineMsg{3}});
    tracker.checkDeposit = [&](int l) {
        depositChecks.push_back(l);
        return false;
    };
    b.StartClock();
    // The first tick falls 10 ms after the start and then one each second, so 39010 ms covers 40
    // ticks: every twentieth makes two link checks, and every tenth makes four deposit checks.
    loop.Advance(10 + 39 * 1000);  // 40 ticks
    EXPECT_EQ(linkChecks, 2);
    EXPECT_EQ(depositChecks, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(tracker.Call(0).seconds, 39);
    EXPECT_EQ(b.Co(0).info[2], "时长：00:39");
}
