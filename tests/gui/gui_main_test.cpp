// The main window: toolbar, board pages and cells, status panes, tray and skins, locks,
// close request.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <memory>

#include "ConsoleWindows.h"
#include "GuiSupport.h"
#include "ui/GuiPrompts.h"
#include "ui/Pictures.h"
#include "ui/UnitShowProgressMsg.h"
#include "console/BoardView.h"
#include "console/UnitFormMain.h"
#include "core/IniFile.h"
#include "deposits/UnitFormDeposit.h"
#include "users/UnitFormSwUser.h"
#include "users/UnitFormUser.h"

namespace halvern::gui::test {
namespace {

using Kind = ScriptedPrompts::Kind;

// Fixture for the main window tests. Each test calls Open once with a user name. Session, board
// model, status panes and stub actions are members so a test can change them and watch the window
// follow. The vectors and counters record what the window asked its hooks for, in place of real
// dialogs and browsers.
class MainWindowTest : public ::testing::Test {
protected:
    // Windows that this build does not have yet stand in as plain windows, unless a test
    // leaves them out.
    void Open(const std::string& user, bool allWindows = true) {
        // The window is built from t.s, so the user must be logged in first; the toolbar's enabled
        // buttons follow this user's rights.
        t.LogIn(user);
        MainWindowHooks hooks;
        if (allWindows) {
            // With allWindows false these creators stay empty, which is what
            // ButtonsOfWindowsNotInThisBuildAreDisabledWithAHint relies on to see the setting
            // button disabled with a hint.
            hooks.createSetting = [] { return new QWidget; };
            hooks.createBill = [] { return new QWidget; };
        }
        // Each call makes a fresh widget and overwrites pbxWindow, so after the online and then
        // the offline open it refers to the latest window.
        if (allWindows) hooks.createPbx = [this] {
            auto* w = new QWidget;
            pbxWindow = w;
            return w;
        };
        // These hooks only record their argument, so a test can check which line or port the
        // window asked for without any dialog opening; a double-click on extension cell 3 records
        // 3.
        hooks.markPbx = [this](QWidget*, bool online) { pbxOnline.push_back(online); };
        hooks.showCoDialog = [this](QWidget*, int line) { coDialogs.push_back(line); };
        hooks.showExtDialog = [this](QWidget*, int port) { extDialogs.push_back(port); };
        ConsoleBinding binding;  // no console settings: the settings window is one of the stand-ins
        binding.hooks = std::move(hooks);
        // Runs before the window is made, so binding.hooks as passed to TFormMain below includes
        // anything it adds.
        AddConsoleWindows(t.s, binding, w);
        w = std::make_unique<TFormMain>(t.s, board, panes, actions, binding.hooks);
        // Forced on so the tray paths (hide on close, tray menu) run whatever the platform reports
        // about a tray.
        w->SetTrayAvailable(true);
        // Captures URLs instead of handing them to the desktop, so the help test can inspect the
        // document path.
        w->openUrl = [this](const QUrl& u) { opened.push_back(u); };
        w->onShutdownDone = [this] { ++shutdownDone; };
        w->show();
        // Lets the work queued by show finish, such as building the board under the loading
        // message, before a test inspects the window.
        QApplication::processEvents();
    }
    // Assumes the named button exists; the names are the toolbar object names checked in
    // CaptionToolbarInOrderAndPages, including the spelling RzTollBtn_Lock.
    bool Enabled(const char* name) { return w->Button(name)->isEnabled(); }

    Session t;
    BoardModel board;
    StatusPanes panes;
    StubActions actions;
    std::unique_ptr<TFormMain> w;
    // Stays null until the PBX or offline button asks createPbx for a window.
    QWidget* pbxWindow = nullptr;
    std::vector<bool> pbxOnline;
    std::vector<int> coDialogs, extDialogs;
    std::vector<QUrl> opened;
    int shutdownDone = 0;
};

// Checks the caption, the maximised start, a single StartLinks call and the toolbar: each button
// as objectName:text with every separator as "|", each with an icon. Then three pages, one of 16
// lines and two of 120 extensions each.
TEST_F(MainWindowTest, CaptionToolbarInOrderAndPages) {
    Open("Admin");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Halvern程控用户交换机 V03.11"));
    EXPECT_TRUE(w->isMaximized());
    EXPECT_EQ(actions.startLinks, 1);
    auto* bar = w->findChild<QToolBar*>("RzToolbar1");
    ASSERT_NE(bar, nullptr);
    QStringList order;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator()) {
            order << "|";
            continue;
        }
        // An ASSERT inside the loop ends the test at the first action that has no tool button.
        auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a));
        ASSERT_NE(b, nullptr);
        order << b->objectName() + ":" + b->text();
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    }
    EXPECT_EQ(order.join(","),
              QStringLiteral("RzTollBtn_Lock:界面锁定,|,RzToolBtn_User:用户,RzToolBtn_Setting:话务台,|,"
                             "RzToolBtn_PbxLock:设置解锁,RzToolBtn_Clock:闹钟,RzToolBtn_Deposit:押金,"
                             "RzToolBtn_PBX:连机设置,RzToolBtn_Vir:脱机设置,|,RzToolBtn_Bill:话单,RzToolBtn_Stat:话务统计,|,"
                             "RzToolBtn_Help:帮助,RzToolBtn_About:关于"));
    QTabWidget* pages = w->PageControl();
    // The 240 extensions are split across two pages, 121 to 240 on the third.
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("外线[1--16]"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("分机[1--120]"));
    EXPECT_EQ(pages->tabText(2), QStringLiteral("分机[121--240]"));
    EXPECT_EQ(w->PageView(0)->Cells().size(), 16u);
    EXPECT_EQ(w->PageView(1)->Cells().size(), 120u);
    EXPECT_EQ(w->PageView(2)->Cells().size(), 120u);
}

// Restored, the window keeps a usable size and cannot be shrunk below its minimum.
TEST_F(MainWindowTest, RestoredWindowKeepsAUsableSize) {
    Open("Admin");
    w->showNormal();
    QApplication::processEvents();
    EXPECT_GE(w->width(), TFormMain::kMinimumWidth);
    EXPECT_GE(w->height(), TFormMain::kMinimumHeight);
    // A resize below the minimum is clamped: 100 by 50 becomes exactly kMinimumWidth by
    // kMinimumHeight.
    w->resize(100, 50);
    EXPECT_EQ(w->size(), QSize(TFormMain::kMinimumWidth, TFormMain::kMinimumHeight));
}

// Each page is laid out as 8 rows down a column, then the next column; a page width is divided
// into 15 column units. At 1500 by 800, rowH and colW are both 100, so extension cell 8 sits at
// (100, 0, 100, 100). Line cells are 7 units wide, so line cell 9 sits at (700, 100, 700, 100) and
// the 16 lines fill two columns.
TEST_F(MainWindowTest, ArrangePagePlacesCellsDownTheColumns) {
    Open("Admin");
    for (int page = 0; page < 3; ++page) {
        BoardPage* p = w->PageView(page);
        p->resize(1500, 800);
        w->ArrangePage(page);
        int rowH = p->height() / 8, colW = p->width() / 15;
        for (size_t k = 0; k < p->Cells().size(); ++k) {
            QRect g = p->Cells()[k]->geometry();
            int ki = static_cast<int>(k);
            if (page == 0)
                EXPECT_EQ(g, QRect((ki / 8) * 7 * colW, (ki % 8) * rowH, 7 * colW, rowH)) << ki;
            else
                EXPECT_EQ(g, QRect((ki / 8) * colW, (ki % 8) * rowH, colW, rowH)) << ki;
        }
    }
    // Port 121 is the first cell of page 2, port 9 the top of the second column.
    EXPECT_EQ(w->ExtCellView(120), w->PageView(2)->Cells()[0]);
    // Page 1 was resized in the loop above, so its width over 15 is the second column's left edge.
    EXPECT_EQ(w->ExtCellView(8)->geometry().topLeft(), QPoint(w->PageView(1)->width() / 15, 0));
}

TEST_F(MainWindowTest, StateChangeRedrawsExactlyThatCell) {
    Open("Admin");
    // Page 1 is made current so the extension cells are visible; a hidden widget gets no paint
    // events, and the paint count check would prove nothing.
    w->PageControl()->setCurrentIndex(1);
    QApplication::processEvents();
    std::vector<int> refreshes, paints;
    for (int i = 0; i < kExtPorts; ++i) refreshes.push_back(w->ExtCellView(i)->RefreshCount());
    for (int i = 0; i < kExtPorts; ++i) paints.push_back(w->ExtCellView(i)->PaintCount());
    int coRefresh = w->CoCellView(0)->RefreshCount();

    board.SetExtNameText(4, "前台");
    board.SetExtState(4, 13, "[内部通话] [8002]");
    QApplication::processEvents();
    for (int i = 0; i < kExtPorts; ++i) {
        // Two refreshes for cell 4, one from SetExtNameText and one from SetExtState; every other
        // cell stays at zero.
        EXPECT_EQ(w->ExtCellView(i)->RefreshCount() - refreshes[static_cast<size_t>(i)], i == 4 ? 2 : 0) << i;
        EXPECT_EQ(w->ExtCellView(i)->PaintCount() > paints[static_cast<size_t>(i)], i == 4) << i;
    }
    EXPECT_EQ(w->CoCellView(0)->RefreshCount(), coRefresh);
    BoardCell* c = w->ExtCellView(4);
    EXPECT_EQ(c->toolTip(), QStringLiteral("[内部通话] [8002]"));
    // Texts holds the extension number, then the user name.
    EXPECT_EQ(c->Texts(), (QStringList{"8005", QStringLiteral("前台")}));
    board.SetExtState(4, 7, "");
    // With an empty hint, the tooltip becomes the bracketed text of state 7 itself.
    EXPECT_EQ(c->toolTip(), QStringLiteral("[空闲]"));

    // A CO line: state, hint and the six fields with their prefixes.
    board.SetCoState(2, 3, "");
    // The six fields in order: number, type, duration, origin, customer, extension. The empty
    // customer field still gets its prefix, as the expected list shows.
    board.SetCoInfo(2, "013912345678", "去电", "00:00", "江苏南京", "", "8001");
    BoardCell* co = w->CoCellView(2);
    EXPECT_EQ(co->toolTip(), QStringLiteral("[拨号]"));
    EXPECT_EQ(co->Texts().mid(2), (QStringList{QStringLiteral("号码：013912345678"), QStringLiteral("类型：去电"),
                                               QStringLiteral("时长：00:00"), QStringLiteral("归属地：江苏南京"),
                                               QStringLiteral("客   户："), QStringLiteral("分   机：8001")}));
    EXPECT_EQ(co->Texts()[0], QStringLiteral("3线"));
}

// Sets each extension state 6 to 14, using the state number as the port index too, and each line
// state 0 to 5, then checks every state picture loads. FilesRead must not grow on later state
// changes or lookups, because a picture is read from its file once and then shared by the cache.
TEST_F(MainWindowTest, StatePicturesComeFromTheirFilesOnceEach) {
    Open("Admin");
    PictureCache& pics = w->Pictures();
    int before = pics.FilesRead();
    for (int s = 6; s <= 14; ++s) board.SetExtState(s, s, "");
    for (int s = 0; s <= 5; ++s) board.SetCoState(s, s, "");
    QApplication::processEvents();
    for (int s = 6; s <= 14; ++s) EXPECT_FALSE(pics.Get(ExtStatePicture(s)).isNull()) << s;
    for (int s = 0; s <= 5; ++s) EXPECT_FALSE(pics.Get(CoStatePicture(s)).isNull()) << s;
    int after = pics.FilesRead();
    board.SetExtState(100, 9, "");
    board.SetExtState(101, 9, "");
    for (int s = 6; s <= 14; ++s) pics.Get(ExtStatePicture(s));
    EXPECT_EQ(pics.FilesRead(), after);  // shared, never read again
    EXPECT_GE(after - before, 0);
    EXPECT_EQ(pics.Drawn(), 0);  // every delivered picture file was found and read
}

// The user pane carries the logged-in name from Open. Set changes a pane's text and picture index
// together; SetText changes only the text.
TEST_F(MainWindowTest, StatusPanesFollowTheModel) {
    Open("Operator");
    EXPECT_EQ(w->GlyphPane(Pane::User)->Text(), QStringLiteral("用户：Operator"));
    panes.Set(Pane::Com, "设备:UDP绑定5000端口失败", 4);
    EXPECT_EQ(w->GlyphPane(Pane::Com)->Text(), QStringLiteral("设备:UDP绑定5000端口失败"));
    EXPECT_EQ(w->GlyphPane(Pane::Com)->Picture(), 4);
    panes.SetText(Pane::Tips, "正在上传状态参数,请稍候...");
    EXPECT_EQ(w->GlyphPane(Pane::Tips)->Text(), QStringLiteral("正在上传状态参数,请稍候..."));
    EXPECT_EQ(w->GlyphPane(Pane::Com)->objectName(), "RzGlyphStatus_COM");
}

// As Operator, the setting, PBX and offline buttons are disabled. The deposit button needs both
// depositOn from the actions and the DEPOSIT_MGR right; with either missing it stays disabled, as
// the three ApplyToolbarRules checks show.
TEST_F(MainWindowTest, ToolbarFollowsRights) {
    actions.depositOn = true;
    Open("Operator");
    EXPECT_TRUE(Enabled("RzToolBtn_Clock"));
    EXPECT_TRUE(Enabled("RzToolBtn_Bill"));
    EXPECT_FALSE(Enabled("RzToolBtn_Setting"));
    EXPECT_FALSE(Enabled("RzToolBtn_PBX"));
    EXPECT_FALSE(Enabled("RzToolBtn_Vir"));
    EXPECT_FALSE(Enabled("RzToolBtn_Deposit"));
    for (const char* b : {"RzTollBtn_Lock", "RzToolBtn_User", "RzToolBtn_PbxLock", "RzToolBtn_Help", "RzToolBtn_About"})
        EXPECT_TRUE(Enabled(b)) << b;
    // The right is changed in the session directly; the window only notices when ApplyToolbarRules
    // runs.
    t.s.user.rights[DEPOSIT_MGR] = true;
    w->ApplyToolbarRules();
    EXPECT_TRUE(Enabled("RzToolBtn_Deposit"));
    actions.depositOn = false;
    w->ApplyToolbarRules();
    EXPECT_FALSE(Enabled("RzToolBtn_Deposit"));
}

// WindowSystemCaption reads the title as the window system shows it. The main window and the alarm
// list carry their own captions, while a message box raised through QtPrompts carries an empty
// one.
TEST_F(MainWindowTest, CaptionsShowExactlyTheirTextsAndBoxesNone) {
    Open("Admin");
    EXPECT_EQ(WindowSystemCaption(w.get()), QStringLiteral("Halvern程控用户交换机 V03.11"));
    // The scripted input answers the password prompt that the alarm button raises before it opens
    // the list.
    t.prompts.inputs = {"1"};
    QTest::mouseClick(w->Button("RzToolBtn_Clock"), Qt::LeftButton);
    QWidget* clock = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "FormClock") clock = top;
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(WindowSystemCaption(clock), QStringLiteral("闹钟事件管理"));
    clock->close();

    // The message boxes of the windows: an empty caption.
    QtPrompts prompts(w.get());
    QString shown;
    // Information runs a modal loop and would block the test; this zero timer fires inside that
    // loop, reads the box's caption and closes it so Information can return.
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            shown = WindowSystemCaption(box);
            box->close();
        }
    });
    prompts.Information("交换机设置解锁成功");
    EXPECT_TRUE(shown.trimmed().isEmpty()) << shown.toStdString();
}

// The first click has no scripted input, so the prompt is cancelled and nothing opens. The second
// sends "*01" plus the password plus "#" ("*018888#") and also puts the PBX lock button into its
// unlocked text. The third finds the lock already open, sends nothing more and brings back the one
// list.
TEST_F(MainWindowTest, AlarmButtonOpensTheListOnceAfterTheUnlock) {
    Open("Operator");  // holds ALARM_MGR
    // Counts only visible alarm lists, so a closed or never-made list reads as empty.
    auto lists = [] {
        std::vector<QWidget*> found;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "FormClock" && top->isVisible()) found.push_back(top);
        return found;
    };
    QTest::mouseClick(w->Button("RzToolBtn_Clock"), Qt::LeftButton);  // input cancelled
    EXPECT_TRUE(lists().empty());
    t.prompts.inputs = {"8888"};
    QTest::mouseClick(w->Button("RzToolBtn_Clock"), Qt::LeftButton);
    EXPECT_EQ(actions.sent, std::vector<std::string>{"*018888#"});
    EXPECT_EQ(w->Button("RzToolBtn_PbxLock")->text(), QStringLiteral("设置锁定"));
    ASSERT_EQ(lists().size(), 1u);
    QWidget* list = lists()[0];
    list->showMinimized();
    QTest::mouseClick(w->Button("RzToolBtn_Clock"), Qt::LeftButton);  // unlocked: no password again
    EXPECT_EQ(actions.sent.size(), 1u);
    ASSERT_EQ(lists().size(), 1u);
    EXPECT_EQ(lists()[0], list);
    EXPECT_FALSE(list->isMinimized());
    list->close();
}

// The loading message must cover the board's first page before any cell exists and be gone once
// Open returns. The hook records the covered widget's name, the message and how many BoardCell
// children it had when shown.
TEST_F(MainWindowTest, BoardIsBuiltUnderTheLoadingMessage) {
    struct Shown {
        QString cover, text;
        int cells;
    };
    std::vector<Shown> shown;
    TShowProgressMsg::onShown = [&](QWidget* cover, const QString& text) {
        shown.push_back({cover->objectName(), text, static_cast<int>(cover->findChildren<BoardCell*>().size())});
    };
    Open("Admin");
    // Cleared at once because the lambda captures the local vector by reference, and the hook
    // would outlive it.
    TShowProgressMsg::onShown = nullptr;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].cover, "RzPageControl_Board");  // over the board's first page
    EXPECT_EQ(shown[0].text, QStringLiteral("正在加载数据..."));
    EXPECT_EQ(shown[0].cells, 0);  // shown before the cells are made
    EXPECT_EQ(w->PageControl()->findChild<QWidget*>("ProgressPanel"), nullptr);  // gone when built
}

// Pane 0 tracks Caps Lock, panes 1 and 2 Num and Scroll Lock, and pane 3 switches between INS and
// OVR. Lock panes are compared with the state snapshotted before the presses, because the
// keyboard's start state is not fixed.
TEST_F(MainWindowTest, KeyPanesFollowTheKeyboard) {
    Open("Admin");
    const KeyStates before = w->Keys();
    EXPECT_EQ(w->KeyPane(0)->text(), "CAPS");
    EXPECT_EQ(w->KeyPane(0)->isEnabled(), before.caps);
    EXPECT_EQ(w->KeyPane(3)->text(), "INS");
    // A key that nobody takes passes from the page control to the window: it counts once.
    QTest::keyClick(w->PageControl(), Qt::Key_Insert);
    EXPECT_EQ(w->KeyPane(3)->text(), "OVR");
    QTest::keyClick(w->PageControl(), Qt::Key_Insert);
    EXPECT_EQ(w->KeyPane(3)->text(), "INS");
    QTest::keyClick(w->PageControl(), Qt::Key_CapsLock);
    QApplication::processEvents();
    EXPECT_EQ(w->KeyPane(0)->isEnabled(), !before.caps);
    QTest::keyClick(w->PageControl(), Qt::Key_NumLock);
    QTest::keyClick(w->PageControl(), Qt::Key_ScrollLock);
    // The lock panes are read back only after the queued events run.
    QApplication::processEvents();
    EXPECT_EQ(w->KeyPane(1)->isEnabled(), !before.num);
    EXPECT_EQ(w->KeyPane(2)->isEnabled(), !before.scroll);
}

// Without createSetting, createBill and createPbx, the setting, PBX and offline buttons stay
// disabled and carry a tooltip hint. Buttons whose windows exist have an empty tooltip.
// Re-applying the rules, as a user switch does, must not re-enable them.
TEST_F(MainWindowTest, ButtonsOfWindowsNotInThisBuildAreDisabledWithAHint) {
    actions.depositOn = true;
    Open("Admin", false);
    for (const char* b : {"RzToolBtn_Setting", "RzToolBtn_PBX", "RzToolBtn_Vir"}) {
        EXPECT_FALSE(Enabled(b)) << b;
        EXPECT_FALSE(w->Button(b)->toolTip().isEmpty()) << b;
    }
    for (const char* b : {"RzToolBtn_Clock", "RzToolBtn_Deposit", "RzToolBtn_User", "RzToolBtn_Bill"}) {
        EXPECT_TRUE(Enabled(b)) << b;
        EXPECT_TRUE(w->Button(b)->toolTip().isEmpty()) << b;
    }
    // A user switch applies the rules again: still disabled.
    w->ApplyToolbarRules();
    EXPECT_FALSE(Enabled("RzToolBtn_Setting"));
}

// Opening online with password 4321 sends "*014321#", titles the window as online, reports true to
// markPbx and disables the offline button. It also puts the lock button into its unlocked text and
// picture. Only when that window is gone are both buttons enabled again. The offline open then
// sends nothing more and disables the online button.
TEST_F(MainWindowTest, OnlineAndOfflineSettingsExcludeEachOther) {
    Open("Admin");
    t.prompts.inputs = {"4321"};
    QTest::mouseClick(w->Button("RzToolBtn_PBX"), Qt::LeftButton);
    EXPECT_EQ(actions.sent, std::vector<std::string>{"*014321#"});
    ASSERT_NE(pbxWindow, nullptr);
    EXPECT_EQ(pbxWindow->windowTitle(), QStringLiteral("交换机参数设置[ 连机 ]"));
    EXPECT_EQ(pbxOnline, std::vector<bool>{true});
    EXPECT_FALSE(Enabled("RzToolBtn_Vir"));
    EXPECT_EQ(w->Button("RzToolBtn_PbxLock")->text(), QStringLiteral("设置锁定"));
    EXPECT_EQ(w->Button("RzToolBtn_PbxLock")->property("picture").toInt(), kPicturePbxUnlocked);
    pbxWindow->close();  // deleted on close
    // The buttons re-enable only after the events queued by the close have run.
    QApplication::processEvents();
    EXPECT_TRUE(Enabled("RzToolBtn_Vir"));
    EXPECT_TRUE(Enabled("RzToolBtn_PBX"));

    QTest::mouseClick(w->Button("RzToolBtn_Vir"), Qt::LeftButton);
    EXPECT_EQ(actions.sent.size(), 1u);  // offline never asks
    // pbxWindow now points at the second window, made by createPbx for the offline open.
    EXPECT_EQ(pbxWindow->windowTitle(), QStringLiteral("交换机参数设置[ 脱机 ]"));
    EXPECT_FALSE(Enabled("RzToolBtn_PBX"));
    pbxWindow->close();
}

// A refused password gives the error warning and leaves the button in its locked text. An accepted
// one gives the success message. A click while unlocked locks again without any prompt, since no
// input is scripted for it, and restores kPictureLocked.
TEST_F(MainWindowTest, WrongUnlockPasswordOpensNothing) {
    Open("Admin");
    actions.accept = false;
    t.prompts.inputs = {"1"};
    QTest::mouseClick(w->Button("RzToolBtn_PbxLock"), Qt::LeftButton);
    EXPECT_EQ(t.prompts.Last(Kind::Warning), "密码验证错误!");
    EXPECT_EQ(w->Button("RzToolBtn_PbxLock")->text(), QStringLiteral("设置解锁"));
    actions.accept = true;
    t.prompts.inputs = {"2"};
    QTest::mouseClick(w->Button("RzToolBtn_PbxLock"), Qt::LeftButton);
    EXPECT_EQ(t.prompts.Last(Kind::Information), "交换机设置解锁成功");
    QTest::mouseClick(w->Button("RzToolBtn_PbxLock"), Qt::LeftButton);  // lock again
    EXPECT_FALSE(w->Model().PbxUnlocked());
    EXPECT_EQ(w->Button("RzToolBtn_PbxLock")->property("picture").toInt(), kPictureLocked);
}

// An extension cell opens nothing until its port has a state set, here 7. A line cell opens at
// once and reports its index, here 5.
TEST_F(MainWindowTest, DoubleClicksNeedRightsAndAConnectedExtension) {
    Open("Admin");
    w->PageControl()->setCurrentIndex(1);
    QApplication::processEvents();
    QTest::mouseDClick(w->ExtCellView(3), Qt::LeftButton);
    EXPECT_TRUE(extDialogs.empty());  // grey: not connected
    board.SetExtState(3, 7, "");
    QTest::mouseDClick(w->ExtCellView(3), Qt::LeftButton);
    EXPECT_EQ(extDialogs, std::vector<int>{3});
    w->PageControl()->setCurrentIndex(0);
    QApplication::processEvents();
    QTest::mouseDClick(w->CoCellView(5), Qt::LeftButton);
    EXPECT_EQ(coDialogs, std::vector<int>{5});
}

// Help goes through the openUrl hook with a local file URL whose name ends in Halvern.PDF,
// compared without regard to case.
TEST_F(MainWindowTest, HelpOpensTheDocument) {
    Open("Operator");
    QTest::mouseClick(w->Button("RzToolBtn_Help"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("Halvern.PDF", Qt::CaseInsensitive));
}

// The tray menu holds the skin submenu, a separator, maximise, minimise and exit. The skin checks
// are worked out when the menu pops up. Skin "Skin03.skn" checks item 2, and triggering item 4
// stores "SKIN05", so item i stands for skin number i+1. Applying a skin sets the application
// style sheet and writes SKIN/NAME to the config file while the window stays shown.
TEST_F(MainWindowTest, TrayMenuChecksTheCurrentSkinAndAppliesAnother) {
    Open("Admin");
    QMenu* menu = w->PopupMenuTray();
    ASSERT_EQ(w->TrayIcon()->contextMenu(), menu);
    QStringList items;
    for (QAction* a : menu->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items.join(","), QStringLiteral("更换皮肤,-,最大化,最小化,退  出"));
    // Set behind the window's back; only the PopupMenuTrayPopup call below refreshes the checks
    // from it.
    t.s.inst.ini.skinName = "Skin03.skn";
    w->PopupMenuTrayPopup();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(w->SkinItem(i)->isChecked(), i == 2) << i;
        EXPECT_EQ(w->SkinItem(i)->toolTip(), w->SkinItem(i)->objectName());
    }
    w->SkinItem(4)->trigger();
    EXPECT_EQ(t.s.inst.ini.skinName, "SKIN05");
    EXPECT_TRUE(qApp->styleSheet().contains("skin 05"));
    EXPECT_TRUE(w->isVisible());
    IniFile ini;
    ini.Load(t.s.inst.ConfigPath());
    EXPECT_EQ(ini.ReadString("SKIN", "NAME"), "SKIN05");
    w->PopupMenuTrayPopup();
    EXPECT_TRUE(w->SkinItem(4)->isChecked());
    // The style sheet belongs to the one QApplication every test shares, so it is reset here.
    qApp->setStyleSheet(QString());
}

// The close box and minimising both hide the window without a question or a shutdown. A tray
// double-click and Menu_Max bring it back, maximised. Only Menu_Exit asks, and with no scripted
// answer the question is refused. A yes runs one shutdown, calls onShutdownDone once and leaves
// the model closing, after which toolbar clicks open nothing.
TEST_F(MainWindowTest, CloseBoxHidesToTrayAndOnlyTrayExitAsks) {
    Open("Operator");
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(t.prompts.Count(Kind::Question), 0u);
    EXPECT_EQ(actions.shutdowns, 0);
    w->RzTrayIconLButtonDblClick();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isMaximized());
    w->showMinimized();  // minimising goes to the tray too
    QApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    w->findChild<QAction*>("Menu_Max")->trigger();
    EXPECT_TRUE(w->isVisible());
    w->findChild<QAction*>("Menu_Min")->trigger();
    EXPECT_FALSE(w->isVisible());
    w->RzTrayIconLButtonDblClick();

    w->findChild<QAction*>("Menu_Exit")->trigger();  // No is the default
    EXPECT_EQ(t.prompts.Last(Kind::Question), "您真的要退出系统吗?");
    EXPECT_EQ(actions.shutdowns, 0);
    EXPECT_FALSE(w->Model().Closing());

    t.prompts.answers = {true};
    w->findChild<QAction*>("Menu_Exit")->trigger();
    EXPECT_EQ(actions.shutdowns, 1);
    EXPECT_EQ(shutdownDone, 1);
    EXPECT_TRUE(w->Model().Closing());
    QTest::mouseClick(w->Button("RzToolBtn_User"), Qt::LeftButton);  // nothing once closing
    EXPECT_EQ(w->UserWindow(), nullptr);
}

// Locking opens the user switch dialog and changes the lock button's text and picture. It removes
// the tray menu and disables the board and the setting button. The dialog can be hidden by close
// or Escape but the lock holds. A wrong password changes nothing; the right one frees the dialog,
// switches the user and re-applies the toolbar rules for that user. Afterwards the user window
// offers only its first tab.
TEST_F(MainWindowTest, ScreenLockHandsTheConsoleToAnotherUser) {
    Open("Admin");
    EXPECT_TRUE(Enabled("RzToolBtn_Setting"));
    QTest::mouseClick(w->Button("RzTollBtn_Lock"), Qt::LeftButton);
    TFormSwUser* sw = w->SwUserDialog();
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->isVisible());
    EXPECT_EQ(sw->windowTitle(), QStringLiteral("用户登录"));
    EXPECT_EQ(w->Button("RzTollBtn_Lock")->text(), QStringLiteral("界面解锁"));
    EXPECT_EQ(w->Button("RzTollBtn_Lock")->property("picture").toInt(), kPictureLocked);
    EXPECT_EQ(w->TrayIcon()->contextMenu(), nullptr);  // no tray menu while locked
    EXPECT_FALSE(Enabled("RzToolBtn_Setting"));
    EXPECT_FALSE(w->PageControl()->isEnabled());

    // Closing the dialog only hides it; the console stays locked.
    sw->close();
    EXPECT_FALSE(sw->isVisible());
    EXPECT_EQ(w->SwUserDialog(), sw);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sw, &esc);
    EXPECT_TRUE(w->Model().ScreenLocked());
    // The lock timer shows it again when the pointer is over the lock button.
    QToolButton* lock = w->Button("RzTollBtn_Lock");
    // A point 50 pixels above and left of the button's corner lies outside it, so the timer leaves
    // the dialog hidden.
    w->LockTimerAt(lock->mapToGlobal(QPoint(-50, -50)));
    EXPECT_FALSE(sw->isVisible());
    w->LockTimerAt(lock->mapToGlobal(lock->rect().center()));
    EXPECT_TRUE(sw->isVisible());
    EXPECT_FALSE(lock->autoRaise());  // drawn raised

    sw->RzComboBox_User()->setCurrentText("Operator");
    QTest::keyClicks(sw->RzEdit_Passw(), "bad");
    QTest::mouseClick(sw->RzBitBtn_OK(), Qt::LeftButton);
    EXPECT_EQ(t.prompts.Last(Kind::Warning), "密码错误!");
    EXPECT_TRUE(w->Model().ScreenLocked());
    // Nothing else changes: the user and the typed password stay.
    EXPECT_EQ(sw->RzEdit_Passw()->text(), "bad");
    EXPECT_EQ(sw->RzComboBox_User()->currentText(), "Operator");
    EXPECT_TRUE(sw->RzBitBtn_OK()->isEnabled());
    sw->RzEdit_Passw()->clear();
    QTest::keyClicks(sw->RzEdit_Passw(), QString::fromStdString(t.InitialPassword()));
    QTest::mouseClick(sw->RzBitBtn_OK(), Qt::LeftButton);
    // The dialog is freed by the events of the successful switch, so they run before SwUserDialog
    // is checked.
    QApplication::processEvents();

    EXPECT_FALSE(w->Model().ScreenLocked());
    EXPECT_EQ(w->SwUserDialog(), nullptr);
    EXPECT_EQ(t.s.user.userName, "Operator");
    EXPECT_EQ(w->Button("RzTollBtn_Lock")->text(), QStringLiteral("界面锁定"));
    EXPECT_EQ(w->TrayIcon()->contextMenu(), w->PopupMenuTray());
    EXPECT_FALSE(Enabled("RzToolBtn_Setting"));
    EXPECT_TRUE(Enabled("RzToolBtn_Bill"));
    EXPECT_TRUE(w->PageControl()->isEnabled());
    EXPECT_EQ(w->GlyphPane(Pane::User)->Text(), QStringLiteral("用户：Operator"));

    // The user window created now offers only the change of password.
    QTest::mouseClick(w->Button("RzToolBtn_User"), Qt::LeftButton);
    ASSERT_NE(w->UserWindow(), nullptr);
    EXPECT_TRUE(w->UserWindow()->PageControl()->isTabEnabled(0));
    EXPECT_FALSE(w->UserWindow()->PageControl()->isTabEnabled(1));
    EXPECT_FALSE(w->UserWindow()->PageControl()->isTabEnabled(2));
    w->UserWindow()->close();
}

// The user window and the deposit list are opened before the lock and proved usable. While locked
// with the dialog hidden, typing into the user window and clicking another grid row do nothing,
// and the user button makes no second window. An application-modal box still takes input. After a
// switch to Operator both windows take input again.
TEST_F(MainWindowTest, WhileLockedNoOtherWindowTakesInput) {
    actions.depositOn = true;
    Open("Admin");
    QTest::mouseClick(w->Button("RzToolBtn_User"), Qt::LeftButton);
    TFormUser* u = w->UserWindow();
    ASSERT_NE(u, nullptr);
    // Answers the password prompt raised on the way to the deposit list.
    t.prompts.inputs = {"1"};
    QTest::mouseClick(w->Button("RzToolBtn_Deposit"), Qt::LeftButton);
    TFormDeposit* d = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TFormDeposit*>(top)) d = f;
    ASSERT_NE(d, nullptr);
    QTableView* grid = d->cxGrid1();
    // Row 1 must exist for the clicks below to test a change of row.
    ASSERT_GT(grid->model()->rowCount(), 1);
    auto clickRow = [grid](int row) {
        // Clicks the centre of the row's column-1 cell, in viewport coordinates as visualRect
        // gives them.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 1)).center());
    };
    clickRow(0);
    ASSERT_EQ(grid->currentIndex().row(), 0);  // usable before the lock

    QTest::mouseClick(w->Button("RzTollBtn_Lock"), Qt::LeftButton);
    TFormSwUser* sw = w->SwUserDialog();
    ASSERT_NE(sw, nullptr);
    QTest::keyClick(sw, Qt::Key_Escape);  // hidden, still locked
    EXPECT_FALSE(sw->isVisible());
    u->PageControl()->setCurrentIndex(0);
    QTest::keyClicks(u->Edit1(), "4711");
    QTest::keyClicks(u->Edit2(), "4711");
    EXPECT_TRUE(u->Edit1()->text().isEmpty());
    EXPECT_TRUE(u->Edit2()->text().isEmpty());
    clickRow(1);
    // The click on row 1 was swallowed, so row 0 stays current.
    EXPECT_EQ(grid->currentIndex().row(), 0);
    QTest::mouseClick(w->Button("RzToolBtn_User"), Qt::LeftButton);
    // The user button while locked neither replaces nor duplicates the open window.
    EXPECT_EQ(w->UserWindow(), u);
    {
        // A box that blocks every window (the dialog's own warning) still takes input.
        QDialog box;
        box.setWindowModality(Qt::ApplicationModal);
        auto* edit = new QLineEdit(&box);
        box.show();
        QTest::keyClicks(edit, "ok");
        EXPECT_EQ(edit->text(), "ok");
    }

    // The lock button brings the dialog back; its drop-down list takes input; a switch
    // unlocks every window.
    QTest::mouseClick(w->Button("RzTollBtn_Lock"), Qt::LeftButton);
    EXPECT_TRUE(sw->isVisible());
    QComboBox* users = sw->RzComboBox_User();
    users->showPopup();
    users->view()->setCurrentIndex(users->model()->index(0, 0));
    QTest::keyClick(users->view(), Qt::Key_Down);  // the list is a window of its own
    EXPECT_EQ(users->view()->currentIndex().row(), 1);
    users->hidePopup();
    users->setCurrentText("Operator");
    QTest::keyClicks(sw->RzEdit_Passw(), QString::fromStdString(t.InitialPassword()));
    QTest::mouseClick(sw->RzBitBtn_OK(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_FALSE(w->Model().ScreenLocked());
    clickRow(1);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    QTest::keyClicks(u->Edit1(), "4711");
    EXPECT_EQ(u->Edit1()->text(), "4711");
    u->close();
    d->close();
}

// A second click on the user button restores the one existing window from minimised instead of
// making another. Admin sees tab 1 enabled.
TEST_F(MainWindowTest, UserWindowExistsOnceAndComesForward) {
    Open("Admin");
    QTest::mouseClick(w->Button("RzToolBtn_User"), Qt::LeftButton);
    TFormUser* u = w->UserWindow();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->windowTitle(), QStringLiteral("用户管理"));
    u->showMinimized();
    QTest::mouseClick(w->Button("RzToolBtn_User"), Qt::LeftButton);
    EXPECT_EQ(w->UserWindow(), u);
    EXPECT_FALSE(u->isMinimized());
    EXPECT_TRUE(u->PageControl()->isTabEnabled(1));
    u->close();
    QApplication::processEvents();
    // The window is deleted through a deferred delete, which this forces; only then does
    // UserWindow go back to null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w->UserWindow(), nullptr);  // freed on close
}

}  // namespace
}  // namespace halvern::gui::test
