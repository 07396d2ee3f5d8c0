// Writes pictures of the windows for review (folder printed; HALVERN_SCREENSHOTS chooses it).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QComboBox>
#include <QPrintPreviewDialog>
#include <QTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <fmt/format.h>

#include "GuiSupport.h"
#include "ProgrammingExchange.h"
#include "alarms/UnitFormClock.h"
#include "alarms/UnitFormClockLog.h"
#include "alarms/UnitFormMutiClock.h"
#include "billing/UnitFormBill.h"
#include "console/UnitFormMain.h"
#include "core/EventLoop.h"
#include "core/Settings.h"
#include "programming/ParamUpload.h"
#include "programming/ProgramRunner.h"
#include "programming/UnitFormCo.h"
#include "programming/UnitFormExt.h"
#include "programming/UnitFormPBX.h"
#include "users/UnitFormLogin.h"
#include "ui/Skins.h"
#include "users/UnitFormUser.h"

namespace halvern::gui::test {
namespace {

// Lets pending layout and paint events run before grabbing, so a page switch, resize or skin
// change made just before the call shows in the picture. The picture is written as "<name>.png" in
// ScreenshotFolder(). The ASSERT only leaves this helper, not the calling test, and its failure
// message names the path.
void Save(QWidget* w, const std::string& name) {
    QApplication::processEvents();
    std::string path = ScreenshotFolder() + "/" + name + ".png";
    ASSERT_TRUE(w->grab().save(QString::fromStdString(path))) << path;
}

// Pictures the login window, then the main window (three pages and two skins), then the users
// window (three tabs). The login window is built before t.LogIn so it is pictured before anyone is
// logged in.
TEST(Screenshots, Windows) {
    Session t;
    // Set before the login window is built, so the window is pictured with this flag already on.
    t.s.inst.newPassword = true;
    TFormLogin login(t.s, nullptr);
    login.show();
    // Picks the first entry so the user box is not blank in the picture.
    login.RzComboBox_User()->setCurrentIndex(0);
    Save(&login, "login");

    // The main and users windows below are built on this logged-in Admin session.
    t.LogIn("Admin");
    BoardModel board;
    EXPECT_TRUE(board.LoadLineNames(t.s.db));
    StatusPanes panes;
    StubActions actions;
    // board, panes and actions are declared before w, so they are destroyed after it.
    TFormMain w(t.s, board, panes, actions);
    w.show();
    // showNormal and then a fixed 1600x900 size give every main-window picture the same size.
    w.showNormal();
    w.resize(1600, 900);
    // A fixed clock text keeps the pictures the same from run to run.
    panes.Set(Pane::Clock, "2026-01-15 09:30:12", 3);
    panes.Set(Pane::Com, "设备:UDP网络模式工作中...", 3);
    panes.Set(Pane::Interface, "接口:TCP Port=6000启动失败", 4);
    panes.SetText(Pane::Tips, "");
    // Every extension gets state 7 except those with i % 17 == 3 (3, 20, 37, ...), which get 6.
    for (int i = 0; i < kExtPorts; ++i) board.SetExtState(i, i % 17 == 3 ? 6 : 7, "");
    const char* names[] = {"前台", "大堂经理", "客房部", "餐厅", "总机", "保安室", "财务"};
    for (int i = 0; i < 7; ++i) board.SetExtNameText(i, names[i]);
    // For s = 6..14, extensions 0..8 and extensions 120, 129, ..., 192 (120 + (s-6)*9) each get
    // state s, so each of these nine states appears twice. The indices reach 192.
    for (int s = 6; s <= 14; ++s) {
        board.SetExtState(s - 6, s, "");
        board.SetExtState(120 + (s - 6) * 9, s, "");
    }
    for (int i = 0; i < kCoLines; ++i) board.SetCoState(i, i < 12 ? 1 : 0, "");
    board.SetCoState(0, 3, "");
    board.SetCoInfo(0, "013912345678", "去电", "01:25", "江苏南京", "", "8001");
    board.SetCoState(1, 4, "");
    board.SetCoInfo(1, "02583214567", "来电", "00:00", "江苏南京", "", "");
    board.SetCoState(2, 5, "");
    board.SetCoInfo(2, "075526881234", "来电", "12:07", "广东深圳", "", "8003");
    board.SetCoState(3, 2, "");
    // Each of the three pages is saved as main_page0, main_page1 and main_page2.
    for (int page = 0; page < 3; ++page) {
        w.PageControl()->setCurrentIndex(page);
        Save(&w, "main_page" + std::to_string(page));
    }

    // Two of the skins.
    for (const char* skin : {"SKIN01", "SKIN06"}) {
        // Loads the named skin from the program folder into the installation's ini. The test stops
        // here if the skin cannot be applied.
        ASSERT_TRUE(ApplySkin(t.s.ProgramFolder(), t.s.inst.ini, skin));
        // Page 1 is used for each skin picture, so the two skins can be compared on the same page.
        w.PageControl()->setCurrentIndex(1);
        Save(&w, std::string("main_") + skin);
    }
    // The style sheet belongs to the whole application. Clearing it keeps the last skin out of the
    // users window pictures and out of later tests in the same process.
    qApp->setStyleSheet(QString());

    TFormUser users(t.s);
    users.show();
    users.PageControl()->setCurrentIndex(1);
    // Selects the second user, then the first group on the next tab, so each picture shows a
    // chosen row.
    users.cxListView_User()->setCurrentItem(users.cxListView_User()->topLevelItem(1));
    Save(&users, "users_users");
    users.PageControl()->setCurrentIndex(2);
    users.cxListView_Purview()->setCurrentItem(users.cxListView_Purview()->topLevelItem(0));
    Save(&users, "users_groups");
    users.PageControl()->setCurrentIndex(0);
    Save(&users, "users_password");
}

// Seeds alarm data and pictures the alarm list, the multi-extension dialog with two extensions
// ticked, and the alarm log.
TEST(Screenshots, AlarmWindows) {
    Session t;
    t.LogIn("Admin");
    // In SQL, || joins strings, so each of the first 12 extensions gets '客房' followed by its own
    // number.
    ASSERT_TRUE(t.s.db.Exec("update t_ext set username='客房'||extno where eid<=12"));
    ASSERT_TRUE(t.s.db.Exec("insert into t_clock(extno,startday,starttime,cycles,cycle) values "
                            "('8003','','06:30:00','每天',1),('8005','','07:00:00','每天',1),"
                            "('8008','2030-05-06','07:15:00','一次',0)"));
    // The log times are built with date('now','localtime'), so the rows carry the day the test
    // runs.
    ASSERT_TRUE(t.s.db.Exec("insert into t_clocklog(extno,alarmtime,result1,result2) values "
                            "('8003',date('now','localtime')||' 06:30:02','启闹成功','已通知到用户'),"
                            "('8005',date('now','localtime')||' 07:00:05','因通信超时未启闹成功',''),"
                            "('8005',date('now','localtime')||' 07:00:52','启闹成功','')"));
    TFormClock list(t.s);
    list.show();
    Save(&list, "alarm_list");
    TFormMutiClock dialog(t.s, 0);
    dialog.show();
    // Rows 2 and 4 are ticked before the picture is taken.
    dialog.ListView_Ext()->topLevelItem(2)->setCheckState(0, Qt::Checked);
    dialog.ListView_Ext()->topLevelItem(4)->setCheckState(0, Qt::Checked);
    Save(&dialog, "alarm_dialog");
    TFormClockLog log(t.s);
    log.show();
    Save(&log, "alarm_log");
}

// Every sheet of the PBX parameter window, online and offline, with a few parameters and a
// failed command on show.
TEST(Screenshots, PbxWindow) {
    // Seeds trunk, extension and prefix data. Then, for both online and offline modes, it pictures
    // all six sheets of the PBX window with two failed commands listed. In online mode it also
    // pictures the progress message.
    Session t;
    t.LogIn("Admin");
    ASSERT_TRUE(t.s.db.Exec("update t_ext set username='客房'||extno where eid<=12"));
    // sp_id cycles through 1..5 by cid % 5. Only cid < 4 gets the prefix 17909, only cid > 12 gets
    // dutymode 1, and only cid 16 gets coon 0. For example, cid 3 gets sp_id 4 and prefix 17909.
    ASSERT_TRUE(t.s.db.Exec("update t_co set sp_id=1+(cid%5),ipprefix=case when cid<4 then '17909' else '' end,"
                            "dutymode=case when cid>12 then 1 else 0 end,coon=case when cid=16 then 0 else 1 end"));
    ASSERT_TRUE(t.s.db.Exec("insert into t_limitprefix(ptype,prefix) values (1,'00'),(1,'013'),(2,'0'),(7,'168'),"
                            "(10,'8888')"));
    TDbSetting settings;
    // Settings are loaded after the updates, so the window shows the seeded values.
    ASSERT_TRUE(LoadSettings(t.s.db, settings));
    BoardModel board;
    EXPECT_TRUE(board.LoadLineNames(t.s.db));
    SimulatedEventLoop loop;
    halvern::test::ProgrammingExchange exchange;
    // The simulated exchange refuses "*48021#", the same command listed below as failed.
    exchange.refused = {"*48021#"};
    for (bool offline : {false, true}) {
        // A new runner is made on each pass, because each window takes ownership of it through
        // std::move.
        auto runner = std::make_unique<ProgramRunner>(loop, t.s.db, settings, board, exchange.Sender());
        TFormPBX w(t.s, settings, board, std::move(runner));
        // As the console gives them (nothing is printed or uploaded here).
        w.printExtParams = w.printCoParams = w.printPrefixParams = [] {};
        // The upload factory returns an empty pointer.
        w.makeParamUpload = [] { return std::unique_ptr<ParamUpload>(); };
        w.HooksChanged();
        w.SetOfflineMode(offline);
        w.show();
        // In offline mode the colour timer's slot is called directly, so the offline colour is in
        // the pictures without waiting for the timer.
        if (offline) w.Timer_ColourTimer();
        w.Runner().AddFailedCommand("设置外线群组", "*48021#");
        w.Runner().AddFailedCommand("设置外线监录状态", "*46021#");
        // Sheets 0 to 5 are saved as pbx_online_sheetN or pbx_offline_sheetN.
        for (int sheet = 0; sheet < 6; ++sheet) {
            w.PageControl()->setCurrentIndex(sheet);
            Save(&w, std::string("pbx_") + (offline ? "offline" : "online") + "_sheet" + std::to_string(sheet));
        }
        // The trunk sheet is disabled while the progress message is shown, then closed and enabled
        // again, so the window is left as it was.
        if (!offline) {
            w.PageControl()->setCurrentIndex(kSheetCo);
            w.PageControl()->widget(kSheetCo)->setEnabled(false);
            w.ProgressShown("正在设置外线3参数,请稍候...");
            Save(&w, "pbx_online_progress");
            w.ProgressClosed();
            w.PageControl()->widget(kSheetCo)->setEnabled(true);
        }
    }
}

// Seeds one extension row and one trunk row, then pictures the extension and trunk dialogs with
// the PBX unlocked and then locked. Last, it pictures the extension dialog in list mode as opened
// from the offline PBX window.
TEST(Screenshots, PbxDialogs) {
    Session t;
    t.LogIn("Admin");
    ASSERT_TRUE(t.s.db.Exec("update t_ext set username='客房'||extno, grade1='4-限制第三组字头', "
                            "grade2='6-限制第五组字头', timelimit='限时 15 Min', recon=1 where eid=5"));
    ASSERT_TRUE(t.s.db.Exec("update t_co set telno='87654321', sp_id=2, cnt_code='9', fliter_en=1, ipprefix='17951', "
                            "zx_ext1='8001', r_ext1='8002', r_ext2='8003', dutymode=0 where cid=3"));
    SimulatedEventLoop loop;
    TDbSetting settings;
    ASSERT_TRUE(LoadSettings(t.s.db, settings));
    BoardModel board;
    EXPECT_TRUE(board.LoadLineNames(t.s.db));
    // This sender reports success for every command, so no dialog shows a failure.
    ProgramRunner runner(loop, t.s.db, settings, board,
                         [](const std::string&, bool, std::uint32_t, std::uint32_t) { return true; });
    for (bool unlocked : {true, false}) {
        ExtDialogOptions o;
        o.runner = &runner;
        o.board = &board;
        o.pbxUnlocked = unlocked;
        TFormExt ext(t.s, 4, o);
        ext.show();
        Save(&ext, unlocked ? "ext_dialog_unlocked" : "ext_dialog_locked");
        // The options are given in the order runner, board, unlocked.
        TFormCo co(t.s, 2, {&runner, &board, unlocked});
        co.show();
        Save(&co, unlocked ? "co_dialog_unlocked" : "co_dialog_locked");
    }
    // List mode from the offline PBX window: the offline colour comes 100 ms after showing.
    ExtDialogOptions o;
    o.runner = &runner;
    o.board = &board;
    o.pbxUnlocked = true;
    o.listMode = o.offline = true;
    // With neither end reached, the dialog is pictured in the middle of the list.
    o.atFirstRow = [] { return false; };
    o.atLastRow = [] { return false; };
    TFormExt ext(t.s, 4, o);
    ext.show();
    // Waits up to 2000 ms for autoFillBackground to turn true, which marks that the offline colour
    // has been applied. Without this wait the picture would be taken before the colour appears.
    ASSERT_TRUE(QTest::qWaitFor([&ext] { return ext.autoFillBackground(); }, 2000));
    Save(&ext, "ext_dialog_list_offline");
}

// Fixes "now" at 2026-12-13 18:00, seeds 40 bills on that day, pictures the bill window, and then
// pictures its print preview while the preview is open.
TEST(Screenshots, BillWindowAndPrintPreview) {
    Session t;
    t.LogIn("Admin");
    t.s.now = [] { return DateTime::FromParts(2026, 12, 13, 18, 0, 0); };
    struct Kind {
        const char* telno;
        const char* city;
        int numtype;
    };
    const Kind kinds[] = {{"075526881234", "广东省深圳市", 4}, {"88001234", "福建省福州市", 3},
                          {"13912345678", "江苏省南京市", 4},  {"01065529988", "北京市", 4},
                          {"17909021123456", "上海市", 5},     {"0085223456789", "香港", 6},
                          {"800810888", "", 1},                {"114", "", 2}};
    for (int i = 0; i < 40; ++i) {
        const Kind& k = kinds[i % 8];
        // i % 5 of 1 or 3 is incoming, 3 is also missed, and i % 9 == 4 is an account call. For
        // example, i = 3 is a missed incoming call to the Beijing number from extension 8022 (8001
        // + 21) lasting 131 s, with ext 0 and noanswerextno "8022".
        const bool incoming = i % 5 == 1 || i % 5 == 3, missed = i % 5 == 3, account = i % 9 == 4;
        // For i = 4: extension 8029, 168 s, account "账号14", cost 2000 + 168*40 = 8720, and plus
        // 5000 because numtype 5 is at least 4. The call hour is 7 + i/4, so the times run from 07
        // to 16.
        const int ext = 8001 + (i * 7) % 30, seconds = 20 + (i * 37) % 600;
        ASSERT_TRUE(t.s.db.ExecParams(
            "insert into t_callbill (account,co,ext,extno,username,telno,city,numtype,calltype,calltime,calllen,"
            "cost,plus,noanswerextno) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            {account, 1 + i % 6, missed ? 0 : ext - 8000, account ? std::string("账号1") + std::to_string(i % 10)
                                                                    : std::to_string(ext),
             account ? "" : std::to_string(ext) + "房", k.telno, k.city, k.numtype, incoming,
             fmt::format("2026-12-13 {:02}:{:02}:{:02}", 7 + i / 4, (i * 13) % 60, (i * 29) % 60),
             fmt::format("{:02}:{:02}", seconds / 60, seconds % 60), incoming ? 0 : 2000 + seconds * 40,
             !incoming && k.numtype >= 4 ? 5000 : 0, missed ? std::to_string(ext) : std::string()}));
    }
    TFormBill w(t.s);
    w.show();
    w.resize(1400, 800);
    // Row 2 is selected so the picture shows a selection.
    w.cxGrid1()->selectRow(2);
    Save(&w, "bill_window");

    // The print preview, pictured while it is open (the window's progress message lets
    // events run before the preview exists, so the timer looks until it finds it).
    bool pictured = false;
    // Polls every 10 ms for a visible print preview dialog. It is started before the trigger
    // because the trigger does not return until the preview is closed.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* preview = qobject_cast<QPrintPreviewDialog*>(top); preview && preview->isVisible()) {
                // Stopped first, so the preview is grabbed only once.
                look.stop();
                preview->resize(1100, 850);
                QApplication::processEvents();
                const std::string path = ScreenshotFolder() + "/bill_print_preview.png";
                // If the preview is never found, pictured stays false and the check after the
                // trigger fails.
                pictured = preview->grab().save(QString::fromStdString(path));
                // Rejecting the preview closes it, which lets the trigger call return.
                preview->reject();
            }
    });
    look.start();
    w.ToolBtn_Print()->trigger();
    EXPECT_TRUE(pictured);
}

}  // namespace
}  // namespace halvern::gui::test
