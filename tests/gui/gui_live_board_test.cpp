// The main window bound to the console model, with the emulated exchange playing a call:
// exactly the cells of that call change on screen, with the texts and hints of the call.
#include <gtest/gtest.h>

#include <QApplication>

#include "GuiSupport.h"
#include "ModelActions.h"
#include "PbxSimulator.h"
#include "console/BoardView.h"
#include "console/ConsoleModel.h"
#include "console/UnitFormMain.h"
#include "ExchangeOnFakeLink.h"

namespace halvern::gui::test {
namespace {

TEST(LiveBoard, ACallOfTheExchangeChangesExactlyItsCells) {
    Session t;
    t.LogIn("Operator");
    EXPECT_TRUE(t.s.db.Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
    SimulatedEventLoop loop;
    halvern::test::FakeCommLibrary lib(loop);
    halvern::test::ExchangeOnFakeLink exchange(loop, lib);
    pbxsim::PbxSimulator& sim = exchange.sim;

    // The console model runs on the simulated loop and the fake link, so all board timing is
    // virtual.
    ConsoleModel model(loop, t.s.db, lib, t.s.inst.install, t.s.user);
    EXPECT_TRUE(model.Prepare());
    ModelActions actions(model);
    TFormMain w(t.s, model.Board(), model.Panes(), actions);
    w.show();
    // Advances virtual time in 100 ms steps and processes Qt events after each step, so the views
    // update between steps.
    auto run = [&](std::int64_t ms) {
        for (std::int64_t i = 0; i < ms; i += 100) {
            loop.Advance(100);
            QApplication::processEvents();
        }
    };
    // Six seconds bring the model to normal operation, which shows as its alarm timer running.
    run(6000);
    ASSERT_TRUE(model.AlarmTimer().Enabled());  // normal operation
    EXPECT_EQ(w.ExtCellView(11)->toolTip(), QStringLiteral("[空闲]"));

    std::vector<int> ext, co;
    // Refresh counts of every cell before the call, so the cells the call changed can be found
    // later.
    for (int i = 0; i < kExtPorts; ++i) ext.push_back(w.ExtCellView(i)->RefreshCount());
    for (int i = 0; i < kCoLines; ++i) co.push_back(w.CoCellView(i)->RefreshCount());

    pbxsim::OutgoingCall call;
    call.port = 12;
    call.line = 1;
    call.number = "62345678";
    call.ringMs = 1000;
    call.talkMs = 30000;
    ASSERT_TRUE(sim.PlaceOutgoing(call));
    // Virtual time runs until the extension shows the whole number dialled.
    const QString dialled = QStringLiteral("[拨外线] [1线] [62345678]");
    // Waits at most 200 steps of 100 ms, 20 s of virtual time, for the whole dialled number to
    // show.
    for (int i = 0; i < 200 && w.ExtCellView(11)->toolTip() != dialled; ++i) run(100);
    EXPECT_EQ(w.ExtCellView(11)->toolTip(), dialled);
    QStringList texts = w.CoCellView(0)->Texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("号码：62345678"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("类型：去电")));
    EXPECT_TRUE(texts.contains(QStringLiteral("分   机：8012")));
    run(15000);
    EXPECT_EQ(w.ExtCellView(11)->toolTip(), QStringLiteral("[通话中] [1线] [62345678]"));
    // After these further 30 s the 1 s ring and the 30 s talk are over, so both cells are idle
    // again.
    run(30000);
    EXPECT_EQ(w.ExtCellView(11)->toolTip(), QStringLiteral("[空闲]"));
    EXPECT_EQ(w.CoCellView(0)->toolTip(), QStringLiteral("[空闲]"));

    // Only extension cell 11 and line cell 0 were refreshed; every other cell kept its count.
    for (int i = 0; i < kExtPorts; ++i)
        EXPECT_EQ(w.ExtCellView(i)->RefreshCount() > ext[static_cast<size_t>(i)], i == 11) << "port " << i + 1;
    for (int i = 0; i < kCoLines; ++i)
        EXPECT_EQ(w.CoCellView(i)->RefreshCount() > co[static_cast<size_t>(i)], i == 0) << "line " << i + 1;
    model.Shutdown();
}

}  // namespace
}  // namespace halvern::gui::test
