// From the alarm dialog to the exchange and back: an alarm made in the dialog rings at its
// minute on the emulated exchange, and its result shows in the alarm log window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "GuiSupport.h"
#include "PbxSimulator.h"
#include "alarms/UnitFormClock.h"
#include "alarms/UnitFormClockLog.h"
#include "alarms/UnitFormMutiClock.h"
#include "console/ConsoleModel.h"
#include "ExchangeOnFakeLink.h"

namespace halvern::gui::test {
namespace {

TEST(AlarmEndToEnd, AlarmMadeInTheDialogRingsAtItsMinuteAndIsLogged) {
    Session t;
    t.LogIn("Admin");
    ASSERT_TRUE(t.s.db.Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
    SimulatedEventLoop loop;
    loop.SetNow(DateTime::FromParts(2026, 3, 10, 7, 12, 34));
    t.s.now = [&loop] { return loop.Now(); };
    halvern::test::FakeCommLibrary lib(loop);
    halvern::test::ExchangeOnFakeLink exchange(loop, lib);
    pbxsim::PbxSimulator& sim = exchange.sim;
    std::vector<std::pair<int, std::string>> rung;  // alarm requests: port, time
    lib.onSend = [&](const halvern::test::SentFrame& f) {
        if (f.bytes.size() == 4 && f.bytes[0] == 0xFE && (f.bytes[1] == 0x2D || f.bytes[1] == 0x2E))
            rung.push_back({f.bytes[1] == 0x2D ? f.bytes[2] : -f.bytes[2], FormatDateTime(loop.Now())});
        sim.ReceiveFrame(f.bytes);
    };
    ConsoleModel model(loop, t.s.db, lib, t.s.inst.install, t.s.user);
    EXPECT_TRUE(model.Prepare());
    model.StartLinks();
    auto runUntil = [&](DateTime end) {
        while (loop.Now() < end) {
            loop.Advance(100);
            QApplication::processEvents();
        }
    };
    runUntil(DateTime::FromParts(2026, 3, 10, 7, 12, 40));
    ASSERT_TRUE(model.AlarmTimer().Enabled());  // normal operation

    // The operator checks extension 8012 and keeps the time offered: 07:20:00, once.
    TFormClock list(t.s);
    list.show();
    {
        TFormMutiClock d(t.s, 0);
        d.show();
        EXPECT_EQ(d.Model().TimeText(), "07:20:00");
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < d.ListView_Ext()->topLevelItemCount(); ++i)
            if (d.ListView_Ext()->topLevelItem(i)->text(1) == "8012") item = d.ListView_Ext()->topLevelItem(i);
        ASSERT_NE(item, nullptr);
        item->setCheckState(0, Qt::Checked);
        QTest::mouseClick(d.RzBitBtn_OK(), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    list.Refresh();
    ASSERT_EQ(list.cxGrid1()->model()->rowCount(), 1);
    EXPECT_EQ(list.cxGrid1()->model()->index(0, 6).data().toString(), "2026-03-10 07:20:00");

    runUntil(DateTime::FromParts(2026, 3, 10, 7, 19, 59));
    EXPECT_TRUE(rung.empty());
    runUntil(DateTime::FromParts(2026, 3, 10, 7, 21, 0));
    ASSERT_EQ(rung.size(), 1u);
    EXPECT_EQ(rung[0].first, 12);  // the first alarm command, for port 12
    EXPECT_EQ(rung[0].second.substr(0, 16), "2026-03-10 07:20");

    // The guest answers; the log window shows the alarm started and the guest reached.
    runUntil(DateTime::FromParts(2026, 3, 10, 7, 22, 0));
    TFormClockLog log(t.s);
    log.show();
    QTableView* g = log.cxGrid1();
    ASSERT_EQ(g->model()->rowCount(), 1);
    EXPECT_EQ(g->model()->index(0, 1).data().toString(), "8012");
    EXPECT_TRUE(g->model()->index(0, 2).data().toString().startsWith("2026-03-10 07:20"));
    EXPECT_EQ(g->model()->index(0, 3).data().toString(), QStringLiteral("启闹成功"));
    EXPECT_EQ(g->model()->index(0, 4).data().toString(), QStringLiteral("已通知到用户"));

    // Three minutes after its time the second command goes out and the once alarm is gone.
    runUntil(DateTime::FromParts(2026, 3, 10, 7, 25, 0));
    ASSERT_EQ(rung.size(), 2u);
    EXPECT_EQ(rung[1].first, -12);
    list.Refresh();
    EXPECT_EQ(list.cxGrid1()->model()->rowCount(), 0);
    model.Shutdown();
}

}  // namespace
}  // namespace halvern::gui::test
