// The main window's commands without the window: toolbar rules, settings lock, screen
// lock, close request and skin names.
#include <gtest/gtest.h>

#include "console/ConsoleModel.h"
#include "console/MainWindowModel.h"
#include "core/UserPrompts.h"

namespace halvern {
namespace {

using Kind = ScriptedPrompts::Kind;

// Sets only the listed rights in a default TUserInfo, indexing the rights array by each enum
// value; every other right keeps its default.
TUserInfo With(std::initializer_list<Right> rights) {
    TUserInfo u;
    for (Right r : rights) u.rights[static_cast<size_t>(r)] = true;
    return u;
}

// One row of the toolbar table: the rights held, whether the deposit feature is on, and the
// expected state of five buttons.
struct RuleCase {
    std::vector<Right> rights;
    bool depositOn;
    bool clock, setting, pbx, bill, deposit;
};

// Each row grants at most one right, so a failing row points at one rule. DEPOSIT_MGR enables
// deposit only when the feature is on, and USER_MGR enables none of the five checked buttons.
TEST(ToolbarRules, EachButtonFollowsItsRights) {
    const RuleCase cases[] = {
        {{}, true, false, false, false, false, false},
        {{ALARM_MGR}, false, true, false, false, false, false},
        {{ALARM_LOG}, false, true, false, false, false, false},
        {{SYS_PARAM}, false, false, true, false, false, false},
        {{CO_PARAM}, false, false, false, true, false, false},
        {{EXT_PARAM}, false, false, false, true, false, false},
        {{PBX_PARAM}, false, false, false, true, false, false},
        {{BILL_INQ}, false, false, false, false, true, false},
        {{BILL_PRINT}, false, false, false, false, true, false},
        {{BILL_DEL}, false, false, false, false, true, false},
        {{DEPOSIT_MGR}, false, false, false, false, false, false},
        {{DEPOSIT_MGR}, true, false, false, false, false, true},
        {{USER_MGR}, true, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        TUserInfo u;
        for (Right r : c.rights) u.rights[static_cast<size_t>(r)] = true;
        ToolbarState t = ApplyToolbarRules(u, c.depositOn);
        // The first right's code labels the failure message; an empty row is labelled "none".
        std::string what = c.rights.empty() ? "none" : kRightCodes[static_cast<size_t>(c.rights[0])];
        EXPECT_EQ(t.clock, c.clock) << what;
        EXPECT_EQ(t.setting, c.setting) << what;
        EXPECT_EQ(t.pbx, c.pbx) << what;
        // vir has no column of its own and is expected to follow pbx for every row.
        EXPECT_EQ(t.vir, c.pbx) << what;
        EXPECT_EQ(t.bill, c.bill) << what;
        // Of the three bill rights, only BILL_INQ alone is expected to enable statistics;
        // BILL_PRINT and BILL_DEL enable bill but not stat.
        EXPECT_EQ(t.stat, c.rights.size() == 1 && c.rights[0] == BILL_INQ) << what;  // the statistics
        EXPECT_EQ(t.deposit, c.deposit) << what;
        // These five buttons are expected on for every row, including the row with no rights.
        EXPECT_TRUE(t.lock && t.user && t.pbxLock && t.help && t.about) << what;
    }
}

// Make binds the model to the fixture's fields through lambdas that capture this. Changing accept,
// depositOn or user after Make therefore changes what the model sees, and every command sent lands
// in sent.
class MainWindowModelTest : public ::testing::Test {
protected:
    MainWindowModel Make() {
        return MainWindowModel(user, prompts,
                               [this](const std::string& c) {
                                   sent.push_back(c);
                                   return accept;
                               },
                               [this] { return depositOn; });
    }
    // CO_PARAM and EXT_PARAM give pbx and vir, ALARM_MGR gives clock, and DEPOSIT_MGR gives
    // deposit while depositOn. There is no SYS_PARAM, so setting starts off.
    TUserInfo user = With({CO_PARAM, EXT_PARAM, ALARM_MGR, DEPOSIT_MGR});
    ScriptedPrompts prompts;
    std::vector<std::string> sent;
    bool accept = true;
    bool depositOn = true;
};

TEST_F(MainWindowModelTest, UnlockSendsTheTypedDigitsOnceThenStaysUnlocked) {
    MainWindowModel m = Make();
    prompts.inputs = {"1234"};
    EXPECT_TRUE(m.RequestAlarmWindow());
    // The typed digits go out wrapped as "*01" + digits + "#": "1234" becomes "*011234#", and "0"
    // becomes "*010#".
    EXPECT_EQ(sent, std::vector<std::string>{"*011234#"});
    EXPECT_TRUE(m.PbxUnlocked());
    EXPECT_EQ(m.PbxLockPicture(), kPicturePbxUnlocked);
    EXPECT_EQ(m.PbxLockCaption(), "设置锁定");
    // Unlocked: deposits and online settings open without asking again.
    EXPECT_TRUE(m.RequestDepositWindow());
    EXPECT_TRUE(m.RequestOnlinePbxWindow());
    // Once unlocked, the next two windows add no prompt and no command.
    EXPECT_EQ(prompts.Count(Kind::Input), 1u);
    EXPECT_EQ(sent.size(), 1u);
    // The online window disables vir while it is open; closing it re-enables both vir and pbx.
    EXPECT_FALSE(m.Toolbar().vir);
    m.PbxWindowClosed();
    EXPECT_TRUE(m.Toolbar().vir && m.Toolbar().pbx);

    // The settings-lock button locks again.
    m.TogglePbxLock();
    EXPECT_FALSE(m.PbxUnlocked());
    EXPECT_EQ(m.PbxLockPicture(), kPictureLocked);
    EXPECT_EQ(m.PbxLockCaption(), "设置解锁");
}

// With accept false, the sender reports a refusal. The password is sent, a warning is shown, and
// the lock and the vir button are unchanged.
TEST_F(MainWindowModelTest, RefusedOrCancelledUnlockOpensNothing) {
    MainWindowModel m = Make();
    accept = false;
    prompts.inputs = {"99"};
    EXPECT_FALSE(m.RequestOnlinePbxWindow());
    EXPECT_EQ(prompts.Last(Kind::Warning), "密码验证错误!");
    EXPECT_TRUE(m.Toolbar().vir);
    EXPECT_FALSE(m.PbxUnlocked());

    // The warnings are counted first, so the test can show that a cancelled prompt adds none.
    size_t warnings = prompts.Count(Kind::Warning);
    EXPECT_FALSE(m.RequestAlarmWindow());  // cancelled input: nothing sent, no warning
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(prompts.Count(Kind::Warning), warnings);
    // Only digit-only input is sent; "12a" is rejected before the sender is called.
    prompts.inputs = {"12a"};  // not digits: never reaches the exchange
    EXPECT_FALSE(m.RequestAlarmWindow());
    EXPECT_EQ(sent.size(), 1u);
}

// The offline window opens without a prompt and disables pbx while it is open. Toggling while
// locked asks for the password, sends it and reports success.
TEST_F(MainWindowModelTest, SettingsLockButtonShowsSuccessAndOfflineNeverAsks) {
    MainWindowModel m = Make();
    EXPECT_TRUE(m.RequestOfflinePbxWindow());
    EXPECT_FALSE(m.Toolbar().pbx);
    EXPECT_TRUE(prompts.shown.empty());
    prompts.inputs = {"0"};
    m.TogglePbxLock();
    EXPECT_EQ(prompts.Last(Kind::Information), "交换机设置解锁成功");
    EXPECT_EQ(sent, std::vector<std::string>{"*010#"});
}

// LockScreen refuses a second lock. ScreenUnlocked re-applies the toolbar rules to the current
// user, so SYS_PARAM and BILL_DEL enable setting and bill, while clock and deposit go off even
// with depositOn.
TEST_F(MainWindowModelTest, ScreenLockSwitchesToOtherUsersRights) {
    MainWindowModel m = Make();
    EXPECT_FALSE(m.Toolbar().setting);
    ASSERT_TRUE(m.LockScreen());
    EXPECT_EQ(m.LockCaption(), "界面解锁");
    EXPECT_EQ(m.LockPicture(), kPictureLocked);
    EXPECT_FALSE(m.TrayMenuAttached());
    EXPECT_FALSE(m.LockScreen());  // already locked
    user = With({SYS_PARAM, BILL_DEL});  // the user-switch dialog changed the user
    m.ScreenUnlocked();
    EXPECT_TRUE(m.TrayMenuAttached());
    EXPECT_EQ(m.LockCaption(), "界面锁定");
    EXPECT_EQ(m.LockPicture(), kPictureLockNormal);
    EXPECT_TRUE(m.Toolbar().setting);
    EXPECT_TRUE(m.Toolbar().bill);
    EXPECT_FALSE(m.Toolbar().clock);
    EXPECT_FALSE(m.Toolbar().deposit);
}

// A static check on three flags. Of the four combinations tested, only (true, false, true) gives a
// raised button with the dialog shown; each other combination keeps it flat with no dialog.
TEST_F(MainWindowModelTest, LockTimerShowsHiddenDialogWhenPointerOverButton) {
    auto h = MainWindowModel::LockTimerTick(false, false, true);
    EXPECT_TRUE(h.flat);
    EXPECT_FALSE(h.showDialog);
    h = MainWindowModel::LockTimerTick(true, true, true);
    EXPECT_TRUE(h.flat);
    EXPECT_FALSE(h.showDialog);
    h = MainWindowModel::LockTimerTick(true, false, false);
    EXPECT_TRUE(h.flat);
    EXPECT_FALSE(h.showDialog);
    h = MainWindowModel::LockTimerTick(true, false, true);
    EXPECT_FALSE(h.flat);
    EXPECT_TRUE(h.showDialog);
}

// The close box alone is refused without a question. MarkExitRequest arms exactly one question,
// and an empty answer queue counts as No. After BeginShutdown, windows, screen lock and trunk
// dialogs are refused.
TEST_F(MainWindowModelTest, OnlyTheTrayExitAsksAndNoIsTheDefault) {
    MainWindowModel m = Make();
    EXPECT_FALSE(m.FormCloseQuery());  // close box: refused, no question
    EXPECT_TRUE(prompts.shown.empty());
    m.MarkExitRequest();
    EXPECT_FALSE(m.FormCloseQuery());  // empty answer queue: No
    EXPECT_EQ(prompts.Last(Kind::Question), "您真的要退出系统吗?");
    EXPECT_FALSE(m.FormCloseQuery());  // the mark was used up
    EXPECT_EQ(prompts.Count(Kind::Question), 1u);
    m.MarkExitRequest();
    prompts.answers = {true};
    EXPECT_TRUE(m.FormCloseQuery());
    m.BeginShutdown();
    EXPECT_FALSE(m.RequestOfflinePbxWindow());
    EXPECT_FALSE(m.LockScreen());
    EXPECT_FALSE(m.CoDialogAllowed());
}

TEST_F(MainWindowModelTest, BoardDoubleClicksNeedRightsAndAConnectedExtension) {
    MainWindowModel m = Make();
    EXPECT_TRUE(m.CoDialogAllowed());
    EXPECT_TRUE(m.ExtDialogAllowed(false));
    // The argument true stands for an extension that is not connected, and it is refused even with
    // rights.
    EXPECT_FALSE(m.ExtDialogAllowed(true));  // grey: not connected
    // The model reads the user when asked, so replacing the rights takes effect without a new
    // model.
    user = With({BILL_INQ});
    EXPECT_FALSE(m.CoDialogAllowed());
    EXPECT_FALSE(m.ExtDialogAllowed(false));
}

// The two digits after "skin", in any case, give index minus one, and everything from the first
// dot is ignored: "SKIN10.a.b" gives 9. 11 and the empty name give -1. SkinBaseName uppercases and
// drops the extension.
TEST(SkinNames, MenuItemOfSkinFile) {
    EXPECT_EQ(MainWindowModel::SkinMenuIndex("Skin01.skn"), 0);
    EXPECT_EQ(MainWindowModel::SkinMenuIndex("SKIN03.SKN"), 2);
    EXPECT_EQ(MainWindowModel::SkinMenuIndex("skin10"), 9);
    EXPECT_EQ(MainWindowModel::SkinMenuIndex("SKIN10.a.b"), 9);
    EXPECT_EQ(MainWindowModel::SkinMenuIndex("SKIN11"), -1);
    EXPECT_EQ(MainWindowModel::SkinMenuIndex(""), -1);
    EXPECT_EQ(MainWindowModel::SkinBaseName("Skin04.qss"), "SKIN04");
}

}  // namespace
}  // namespace halvern

namespace halvern {
namespace {

// The exchange-settings lock has one flag, the main window's; the console behind the
// window keeps no second copy that could disagree with it.
template <typename T>
concept HasPbxUnlockedCopy = requires(T& t) { t.PbxUnlocked; };
// The requirement holds only when t.PbxUnlocked is a valid member expression, so giving
// ConsoleModel such a member stops the build.
static_assert(!HasPbxUnlockedCopy<ConsoleModel>);

TEST(MainWindowModelFlags, OneSettingsLockFlagStartsLocked) {
    TUserInfo user;
    ScriptedPrompts prompts;
    // Null callbacks show that constructing the model calls neither the sender nor the deposit
    // query.
    MainWindowModel m(user, prompts, nullptr, nullptr);
    EXPECT_FALSE(m.PbxUnlocked());
}

}  // namespace
}  // namespace halvern

namespace halvern {
namespace {

// While the PBX window is open in one mode, the button of the other mode stays disabled:
// after a settings save (the toolbar rules again) and after a user switch too, and the
// command itself is refused.
TEST_F(MainWindowModelTest, PbxButtonsStayExclusiveWhileTheWindowIsOpen) {
    struct Case {
        bool online;
    };
    // Each mode gets a new model, but prompts and user are shared fixture state, so user and the
    // input queue are reset at the start of every pass.
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.online ? "online" : "offline");
        user = With({CO_PARAM});
        MainWindowModel m = Make();
        prompts.inputs = {"1"};
        ASSERT_TRUE(c.online ? m.RequestOnlinePbxWindow() : m.RequestOfflinePbxWindow());
        // In the test's naming, the online window's own button is pbx and the other is vir;
        // offline it is the reverse.
        auto otherEnabled = [&] { return c.online ? m.Toolbar().vir : m.Toolbar().pbx; };
        auto ownEnabled = [&] { return c.online ? m.Toolbar().pbx : m.Toolbar().vir; };
        EXPECT_FALSE(otherEnabled());
        // Re-running the rules, as after a settings save, must not re-enable the other button.
        m.ApplyToolbarRules();  // a settings save
        EXPECT_FALSE(otherEnabled());
        EXPECT_TRUE(ownEnabled());
        ASSERT_TRUE(m.LockScreen());
        // PBX_PARAM would grant both buttons, yet the open window still keeps the other one off.
        user = With({PBX_PARAM, SYS_PARAM});
        m.ScreenUnlocked();
        EXPECT_FALSE(otherEnabled());
        EXPECT_TRUE(ownEnabled());
        EXPECT_FALSE(c.online ? m.RequestOfflinePbxWindow() : m.RequestOnlinePbxWindow());
        m.PbxWindowClosed();
        EXPECT_TRUE(m.Toolbar().pbx && m.Toolbar().vir);
        // A user without programming rights: neither, before and after the window closes.
        ASSERT_TRUE(c.online ? m.RequestOnlinePbxWindow() : m.RequestOfflinePbxWindow());
        ASSERT_TRUE(m.LockScreen());
        // SYS_PARAM alone grants neither button, so closing the window re-enables only what the
        // rights allow: here nothing.
        user = With({SYS_PARAM});
        m.ScreenUnlocked();
        EXPECT_FALSE(m.Toolbar().pbx || m.Toolbar().vir);
        m.PbxWindowClosed();
        EXPECT_FALSE(m.Toolbar().pbx || m.Toolbar().vir);
    }
}

}  // namespace
}  // namespace halvern

namespace halvern {
namespace {

// The exchange's unlock password is asked for as a secret, wherever it is asked.
TEST_F(MainWindowModelTest, UnlockPasswordIsAskedAsASecret) {
    MainWindowModel m = Make();
    prompts.inputs = {"1234"};
    ASSERT_TRUE(m.RequestAlarmWindow());
    ASSERT_EQ(prompts.Count(Kind::Input), 1u);
    // The last shown prompt is the password request, and its secret flag must be set.
    EXPECT_TRUE(prompts.shown.back().secret);
}

}  // namespace
}  // namespace halvern
