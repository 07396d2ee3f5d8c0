// Windows opened by one user and the screen lock handing the console to another: every open
// window takes the new user's rights at once, its controls and its actions alike.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "ConsoleWindows.h"
#include "GuiSupport.h"
#include "TestSupport.h"
#include "alarms/UnitFormClock.h"
#include "billing/UnitFormBill.h"
#include "core/EventLoop.h"
#include "core/Settings.h"
#include "programming/UnitFormPBX.h"
#include "ui/RightsView.h"
#include "console/UnitFormMain.h"
#include "core/Password.h"
#include "deposits/UnitFormDeposit.h"
#include "users/UnitFormSwUser.h"
#include "users/UnitFormUser.h"
#include "users/UserAccounts.h"

namespace halvern::gui::test {
namespace {

using Kind = ScriptedPrompts::Kind;

template <class W>
W* OpenWindow() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<W*>(top); f && f->isVisible()) return f;
    return nullptr;
}

class RightsSwitchTest : public ::testing::Test {
protected:
    void Open(const std::string& user) {
        t.LogIn(user);
        ConsoleBinding binding;  // the real alarm, bill and deposit windows
        binding.hooks.createPbx = [this] {
            auto* p = new QWidget;
            pbxWindow = p;
            return p;
        };
        AddConsoleWindows(t.s, binding, w);
        w = std::make_unique<TFormMain>(t.s, board, panes, actions, binding.hooks);
        w->SetTrayAvailable(true);
        w->show();
        QApplication::processEvents();
    }
    // The screen lock, and the user-switch dialog answered as `name` with the initial password.
    void SwitchTo(const std::string& name) {
        QTest::mouseClick(w->Button("RzTollBtn_Lock"), Qt::LeftButton);
        TFormSwUser* sw = w->SwUserDialog();
        ASSERT_NE(sw, nullptr);
        sw->RzComboBox_User()->setCurrentText(QString::fromStdString(name));
        QTest::keyClicks(sw->RzEdit_Passw(), QString::fromStdString(t.InitialPassword()));
        QTest::mouseClick(sw->RzBitBtn_OK(), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_FALSE(w->Model().ScreenLocked());
        ASSERT_EQ(t.s.user.userName, name);
    }
    bool Enabled(const char* name) { return w->Button(name)->isEnabled(); }

    Session t;
    BoardModel board;
    StatusPanes panes;
    StubActions actions;
    std::unique_ptr<TFormMain> w;
    QWidget* pbxWindow = nullptr;
};

// Admin opens the user window and readies a new user and a reset of Admin's own password;
// the console is locked and unlocked by Operator (no USER_MGR): the sheets go, and what
// was readied is refused at the action.
TEST_F(RightsSwitchTest, UserWindowOpenedByAdminIsNotUsableByOperator) {
    Open("Admin");
    ASSERT_TRUE(t.s.db.ExecParams("update t_user set passw=? where user_name='Admin'", {HashPassword("s3cret-1")}));
    QTest::mouseClick(w->Button("RzToolBtn_User"), Qt::LeftButton);
    TFormUser* u = w->UserWindow();
    ASSERT_NE(u, nullptr);
    u->PageControl()->setCurrentIndex(FormUserModel::kSheetUsers);
    ASSERT_TRUE(u->PageControl()->isTabEnabled(FormUserModel::kSheetUsers));
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Wang"));
    QApplication::sendEvent(u->Edit_User(), &typed);
    ASSERT_TRUE(u->UserSaveButton()->isEnabled());

    SwitchTo("Operator");

    EXPECT_FALSE(u->PageControl()->isTabEnabled(FormUserModel::kSheetUsers));
    EXPECT_FALSE(u->PageControl()->isTabEnabled(FormUserModel::kSheetGroups));
    EXPECT_EQ(u->PageControl()->currentIndex(), FormUserModel::kSheetPassword);
    EXPECT_FALSE(u->UserSaveButton()->isEnabled());
    EXPECT_FALSE(u->Edit_User()->isEnabledTo(u));
    // Whatever still reaches the window's handlers is refused by its model.
    t.prompts.answers = {true, true};
    u->RzToolButton_UserSaveClick();
    EXPECT_EQ(t.prompts.Last(Kind::Warning), RightRefusedText(USER_MGR));
    EXPECT_EQ(halvern::test::CountRows(t.s.db, "t_user", "user_name='Wang'"), 0);
    int row = -1;
    for (int i = 0; i < u->cxListView_User()->topLevelItemCount(); ++i)
        if (u->cxListView_User()->topLevelItem(i)->text(2) == "Admin") row = i;
    ASSERT_GE(row, 0);
    u->Model().SelectUserRow(row);
    EXPECT_FALSE(u->Model().ResetPassword());
    EXPECT_EQ(t.prompts.Count(Kind::Question), 0u);
    int id = 0, group = 0;
    EXPECT_TRUE(CheckUserPassword(t.s.db, "Admin", "s3cret-1", id, group)) << "Admin's password unchanged";
    // One's own password stays changeable.
    EXPECT_TRUE(u->PageControl()->isTabEnabled(FormUserModel::kSheetPassword));
    u->close();
}

// Bill and deposit windows opened by Admin lose deletion and the deposit commands when
// Operator unlocks; the alarm list keeps what Operator may do.
TEST_F(RightsSwitchTest, OtherWindowsFollowTheNewUserAtOnce) {
    actions.depositOn = true;
    t.s.now = [] { return DateTime::FromParts(2026, 3, 10, 12, 0, 0); };
    Open("Admin");
    ASSERT_TRUE(t.s.db.Exec("insert into t_callbill (co,ext,extno,username,telno,numtype,calltype,calltime,cost) "
                            "values (1,1,'8001','a','0312555',3,0,'2026-03-10 06:00:00',100)"));
    QTest::mouseClick(w->Button("RzToolBtn_Bill"), Qt::LeftButton);
    TFormBill* bill = OpenWindow<TFormBill>();
    ASSERT_NE(bill, nullptr);
    bill->Button_SearchClick();
    ASSERT_GT(bill->Model().List().Count(), 0);
    ASSERT_TRUE(bill->Model().DeleteEnabled());
    t.prompts.inputs = {"1"};
    QTest::mouseClick(w->Button("RzToolBtn_Deposit"), Qt::LeftButton);
    TFormDeposit* dep = OpenWindow<TFormDeposit>();
    ASSERT_NE(dep, nullptr);
    QTableView* grid = dep->cxGrid1();
    ASSERT_GT(grid->model()->rowCount(), 0);
    grid->selectRow(0);
    dep->PopupMenu1Popup();
    ASSERT_TRUE(dep->PM_Deposit_Clear()->isEnabled());

    SwitchTo("Operator");

    QAction* del = bill->findChild<QAction*>("ToolBtn_Delete");
    ASSERT_NE(del, nullptr);
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(bill->Model().DeleteEnabled());
    t.prompts.answers = {true};
    bill->ToolBtn_DeleteClick();
    EXPECT_EQ(t.prompts.Last(Kind::Warning), RightRefusedText(BILL_DEL));
    EXPECT_EQ(halvern::test::CountRows(t.s.db, "t_callbill"), 1);

    EXPECT_FALSE(dep->PM_Deposit_Clear()->isEnabled());
    EXPECT_FALSE(dep->PM_Deposit_Add()->isEnabled());
    grid->selectRow(0);
    dep->PopupMenu1Popup();
    EXPECT_FALSE(dep->PM_Deposit_On()->isEnabled() || dep->PM_Deposit_Off()->isEnabled());
    const std::string balances = halvern::test::OneValue(t.s.db, "select group_concat(balance) from t_ext");
    dep->PM_Deposit_ClearClick();
    EXPECT_EQ(t.prompts.Last(Kind::Warning), RightRefusedText(DEPOSIT_MGR));
    EXPECT_EQ(halvern::test::OneValue(t.s.db, "select group_concat(balance) from t_ext"), balances);
    EXPECT_FALSE(Enabled("RzToolBtn_Deposit"));
    bill->close();
    dep->close();
}

// The two PBX buttons exclude each other while the window is open, through a user switch
// and a settings save alike.
TEST_F(RightsSwitchTest, PbxButtonsStayExclusiveAcrossASwitchAndASave) {
    Open("Admin");
    QTest::mouseClick(w->Button("RzToolBtn_Vir"), Qt::LeftButton);
    ASSERT_NE(pbxWindow, nullptr);
    EXPECT_FALSE(Enabled("RzToolBtn_PBX"));
    w->ApplyToolbarRules();  // what a saved billing sheet does
    EXPECT_FALSE(Enabled("RzToolBtn_PBX"));
    SwitchTo("Admin");
    EXPECT_FALSE(Enabled("RzToolBtn_PBX"));
    EXPECT_TRUE(Enabled("RzToolBtn_Vir"));
    pbxWindow->close();
    QApplication::processEvents();
    EXPECT_TRUE(Enabled("RzToolBtn_PBX"));
    EXPECT_TRUE(Enabled("RzToolBtn_Vir"));
}

// The alarm list opened by Admin: a user with the alarm log's right only may still read the
// log, but new, edit and delete are disabled and refused.
TEST_F(RightsSwitchTest, AlarmListFollowsTheNewUsersAlarmRights) {
    Open("Admin");
    ASSERT_TRUE(t.s.db.Exec("insert into t_purviewgroup(id,groupname,groupclass) values(9,'日志','SELFDEF')"));
    ASSERT_TRUE(t.s.db.Exec("insert into t_purviewdetail(purview_code,group_id) values('ALARM_LOG',9)"));
    ASSERT_TRUE(t.s.db.ExecParams("insert into t_user(user_name,passw,purview_group) values('Night',?,9)",
                                  {HashPassword(t.InitialPassword())}));
    ASSERT_TRUE(t.s.db.Exec("insert into t_clock(extno,startday,starttime,cycles,cycle,notified) "
                            "values('8001','','06:30:00','每天',1,0)"));
    t.prompts.inputs = {"1"};
    QTest::mouseClick(w->Button("RzToolBtn_Clock"), Qt::LeftButton);
    TFormClock* list = OpenWindow<TFormClock>();
    ASSERT_NE(list, nullptr);
    list->cxGrid1()->selectRow(0);
    ASSERT_TRUE(list->RzToolButton_Delete()->isEnabled());
    ASSERT_TRUE(list->RzToolButton_New()->isEnabled());

    SwitchTo("Night");

    EXPECT_FALSE(list->RzToolButton_New()->isEnabled());
    EXPECT_FALSE(list->RzToolButton_Edit()->isEnabled());
    EXPECT_FALSE(list->RzToolButton_Delete()->isEnabled());
    EXPECT_TRUE(list->RzToolButton_Log()->isEnabled());
    t.prompts.answers = {true};
    list->N1Click();
    EXPECT_EQ(t.prompts.Last(Kind::Warning), RightRefusedText(ALARM_MGR));
    EXPECT_EQ(halvern::test::CountRows(t.s.db, "t_clock"), 1);
    list->close();
}

// The PBX window over Admin's session, every command accepted and counted.
struct PbxWindowRig {
    Session t;
    SimulatedEventLoop loop;
    TDbSetting settings;
    BoardModel board;
    int sent = 0;
    std::unique_ptr<TFormPBX> pbx;

    PbxWindowRig() {
        t.LogIn("Admin");
        EXPECT_TRUE(LoadSettings(t.s.db, settings));
        auto send = [this](const std::string&, bool, std::uint32_t, std::uint32_t) { return ++sent, true; };
        pbx = std::make_unique<TFormPBX>(t.s, settings, board,
                                         std::make_unique<ProgramRunner>(loop, t.s.db, settings, board, send));
    }
};

// The PBX window's sheets follow the new user's programming rights, and the sheet in front
// moves to one the new user may use.
TEST(RightsSwitch, PbxWindowSheetsFollowTheNewUser) {
    PbxWindowRig rig;
    Session& t = rig.t;
    TFormPBX& pbx = *rig.pbx;
    pbx.show();
    QApplication::processEvents();
    pbx.PageControl()->setCurrentIndex(1);  // "分机参数"
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(pbx.PageControl()->isTabEnabled(i));
    t.s.user.rights.fill(false);
    t.s.user.rights[CO_PARAM] = true;  // what a switch leaves
    ApplyRightsToOpenWindows();
    const bool want[] = {false, false, true, false, false, true};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pbx.PageControl()->isTabEnabled(i), want[i]) << "sheet " << i;
    EXPECT_EQ(pbx.PageControl()->currentIndex(), 2);
    EXPECT_FALSE(pbx.PageControl()->widget(1)->isEnabled());
}

// A user who lost a right (a switch while a button's slot was on its way) is told so before
// any confirmation is asked: no question, the refusal, nothing sent.
TEST(RightsSwitch, ARefusedPbxActionAsksNothing) {
    PbxWindowRig rig;
    Session& t = rig.t;
    TFormPBX& pbx = *rig.pbx;
    t.s.user.rights.fill(false);
    const std::pair<const char*, std::function<void()>> actions[] = {
        {"all extensions' recording", [&] { pbx.Ext().RzBitBtn_ExtRecClick(); }},
        {"all lines in service", [&] { pbx.Co().RzBitBtn_AllOnClick(); }},
        {"factory reset", [&] { pbx.Other().RzBitBtn_FactoryClick(); }},
        {"one-key download", [&] { pbx.Other().RzBitBtn_OneKeyClick(); }},
    };
    for (const auto& [name, click] : actions) {
        t.prompts.shown.clear();
        t.prompts.answers = {true};
        click();
        ASSERT_EQ(t.prompts.shown.size(), 1u) << name;
        EXPECT_EQ(t.prompts.shown[0].kind, Kind::Warning) << name;
        EXPECT_NE(t.prompts.shown[0].text.find("当前用户没有此操作的权限"), std::string::npos) << name;
    }
    EXPECT_EQ(rig.sent, 0);
}

}  // namespace
}  // namespace halvern::gui::test
