// Every action guarded by a right checks that right itself, at the action, against the user
// logged in at that moment: without it the engine model refuses with the one warning and
// changes nothing; with it the same action goes through. A disabled button is not the guard.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TestSupport.h"
#include "alarms/FormClockLogModel.h"
#include "alarms/FormClockModel.h"
#include "alarms/FormMutiClockModel.h"
#include "billing/FormBillModel.h"
#include "console/MainWindowModel.h"
#include "core/Settings.h"
#include "core/UserPrompts.h"
#include "deposits/FormDepositModel.h"
#include "settings/FormSettingModel.h"
#include "users/FormUserModel.h"

namespace halvern {
namespace {

// Does nothing for the settings actions and reports every send as successful. Its clock gives the
// same instant as kNow.
class NoSettingActions : public ISettingActions {
public:
    void RestartLinks() override {}
    bool SendPbxCommand(const std::string&) override { return true; }
    bool SendToHost(int, const std::string&) override { return true; }
    void SetHostCommandFormat(int, const std::string&, const std::string&) override {}
    DateTime Now() const override { return DateTime::FromParts(2026, 3, 10, 7, 0, 0); }
};

// The fixed instant that every World hands to the alarm models.
const DateTime kNow = DateTime::FromParts(2026, 3, 10, 7, 0, 0);

// A fresh database copy plus the inputs that every form model takes. Each case assigns `user`
// before running.
struct World {
    DbConnection conn;
    TMyAccess db{conn};
    ScriptedPrompts prompts;
    TUserInfo user;
    TDbSetting settings;
    NoSettingActions actions;
    std::function<DateTime()> now = [] { return kNow; };

    World() {
        test::OpenFullCopy(conn);
        EXPECT_TRUE(LoadSettings(db, settings));
        // LastInsertId is read right after the group insert, so user Zhang joins the new custom
        // group.
        EXPECT_TRUE(db.Exec("insert into t_purviewgroup(groupname,groupclass) values('夜班','SELFDEF')"));
        EXPECT_TRUE(db.ExecParams("insert into t_user(user_name,passw,purview_group) values('Zhang','x',?)",
                                  {static_cast<int>(db.LastInsertId())}));
        // Both bills fall on 2026-03-10, the date Bills() searches, so the bill cases find rows.
        EXPECT_TRUE(db.Exec("insert into t_callbill (co,ext,extno,username,telno,numtype,calltype,calltime,cost) "
                            "values (1,1,'8001','a','0312555',3,0,'2026-03-10 06:00:00',100),"
                            "(1,2,'8002','b','0312556',3,0,'2026-03-10 06:10:00',100)"));
        EXPECT_TRUE(db.Exec("update t_ext set connected=1 where eid<=3"));
        // Gives the alarm window row 0 to focus, and the alarm log a row to delete.
        EXPECT_TRUE(db.Exec("insert into t_clock(cid,extno,startday,starttime,cycles,cycle,notified) "
                            "values (1,'8001','','06:30:00','每天',1,0)"));
        EXPECT_TRUE(db.Exec("insert into t_clocklog(extno,alarmtime,result1,result2) "
                            "values ('8001','2026-03-10 06:30:00','启闹成功','')"));
        // Yes to every question; an amount and an unlock password for the inputs.
        prompts.answers = {true, true, true, true};
        // Inputs are used in order: the amount first, then the unlock password.
        prompts.inputs = {"7", "1234"};
    }
    // Everything an action can change.
    std::string State() {
        // A refused action must leave every one of these tables exactly as it was.
        return test::DumpTables(db, {"t_user", "t_purviewgroup", "t_purviewdetail", "t_callbill", "t_setting",
                                     "t_rate", "t_ext", "t_clock", "t_clocklog"});
    }
};

// Linear search by name that returns the row index, or -1 when no user has that name.
int UserRow(const FormUserModel& m, const std::string& name) {
    for (std::size_t i = 0; i < m.Users().size(); ++i)
        if (m.Users()[i].name == name) return static_cast<int>(i);
    return -1;
}
int GroupRow(const FormUserModel& m, const std::string& name) {
    for (std::size_t i = 0; i < m.Groups().size(); ++i)
        if (m.Groups()[i].name == name) return static_cast<int>(i);
    return -1;
}
// FormCreate must succeed before any user or group action can be tried.
std::unique_ptr<FormUserModel> Users(World& w) {
    auto m = std::make_unique<FormUserModel>(w.db, w.user, "24681357", w.prompts);
    EXPECT_TRUE(m->FormCreate());
    return m;
}
// Searches the day of the two inserted bills.
std::unique_ptr<FormBillModel> Bills(World& w) {
    auto m = std::make_unique<FormBillModel>(w.db, w.prompts, w.user);
    m->FormCreate("2026-03-10");
    return m;
}
// FormCreate and then FormShow, the same sequence the settings window tests use to open a window.
std::unique_ptr<FormSettingModel> Setting(World& w) {
    auto m = std::make_unique<FormSettingModel>(w.db, w.settings, w.user, w.prompts, w.actions);
    EXPECT_TRUE(m->FormCreate());
    m->FormShow();
    return m;
}
// Refresh runs before the selection is set, so there are rows to select.
std::unique_ptr<FormDepositModel> Deposits(World& w) {
    auto m = std::make_unique<FormDepositModel>(w.db, w.prompts, w.user);
    EXPECT_TRUE(m->Refresh());
    m->SetSelection(0, {0});
    return m;
}
// Focuses row 0, which is the alarm World inserted.
std::unique_ptr<FormClockModel> Alarms(World& w) {
    auto m = std::make_unique<FormClockModel>(w.db, w.prompts, w.user, w.now);
    EXPECT_TRUE(m->Refresh());
    m->SetFocusedRow(0);
    return m;
}
// Both callbacks always answer yes, so only the rights decide whether a window request goes
// through.
std::unique_ptr<MainWindowModel> Main(World& w) {
    return std::make_unique<MainWindowModel>(
        w.user, w.prompts, [](const std::string&) { return true; }, [] { return true; });
}

struct ActionCase {
    const char* name;
    std::vector<Right> needs;  // any one of them allows the action
    std::function<bool(World&)> run;
};

// "Admin" must exist in the full database copy, or UserRow gives -1 for that case.
const ActionCase kCases[] = {
    // The user window: users and groups (USER_MGR); one's own password needs no right.
    {"new user", {USER_MGR}, [](World& w) {
         auto m = Users(w);
         m->SetEditUserName("Wang");
         return m->SaveUser();
     }},
    {"user renamed", {USER_MGR}, [](World& w) {
         auto m = Users(w);
         m->SelectUserRow(UserRow(*m, "Zhang"));
         m->SetEditUserName("Zhao");
         return m->SaveUser();
     }},
    {"user deleted", {USER_MGR}, [](World& w) {
         auto m = Users(w);
         m->SelectUserRow(UserRow(*m, "Zhang"));
         return m->DeleteUser();
     }},
    {"Admin's password reset", {USER_MGR}, [](World& w) {
         auto m = Users(w);
         m->SelectUserRow(UserRow(*m, "Admin"));
         return m->ResetPassword();
     }},
    {"new group", {USER_MGR}, [](World& w) {
         auto m = Users(w);
         m->SetEditGroupName("前台");
         m->SetGroupBox(0, true);
         return m->SaveGroup();
     }},
    {"group's rights changed", {USER_MGR}, [](World& w) {
         auto m = Users(w);
         m->SelectGroupRow(GroupRow(*m, "夜班"));
         m->SetGroupBox(0, true);
         return m->SaveGroup();
     }},
    {"group deleted", {USER_MGR}, [](World& w) {
         auto m = Users(w);
         m->SelectGroupRow(GroupRow(*m, "夜班"));
         return m->DeleteGroup();
     }},
    // The bill window.
    {"all bills of the search deleted", {BILL_DEL}, [](World& w) { return Bills(w)->DeleteAll(); }},
    {"selected bills deleted", {BILL_DEL}, [](World& w) {
         auto m = Bills(w);
         // Takes the first bill on page 0, and the case fails when the search found none.
         const auto rows = m->List().Page(0, 1);
         return !rows.empty() && m->DeleteSelected({rows[0].bid});
     }},
    {"bills printed or exported", {BILL_PRINT}, [](World& w) { return Bills(w)->PrintAllowed(); }},
    // The settings window.
    {"communication settings saved", {SYS_PARAM}, [](World& w) {
         auto m = Setting(w);
         m->comm.pbxAddress = "10.1.2.3";
         return m->SaveCommSettings();
     }},
    {"billing settings saved", {SYS_PARAM}, [](World& w) {
         auto m = Setting(w);
         m->billing.areaCode = "0311";
         return m->SaveBillingSettings();
     }},
    {"host settings saved", {SYS_PARAM}, [](World& w) {
         auto m = Setting(w);
         m->host.billFormat = "[EXT]";
         return m->SaveHostSettings();
     }},
    {"rate row deleted", {SYS_PARAM}, [](World& w) {
         auto m = Setting(w);
         m->FocusRow(0);
         return m->DeleteFocusedRow();
     }},
    // The deposit window.
    {"deposit control on", {DEPOSIT_MGR}, [](World& w) {
         auto m = Deposits(w);
         m->SetSelection(1, {1});
         return m->SetDepositOn();
     }},
    {"deposit cleared", {DEPOSIT_MGR}, [](World& w) { return Deposits(w)->ClearDeposit(); }},
    {"deposit topped up", {DEPOSIT_MGR}, [](World& w) { return Deposits(w)->AddDeposit(); }},
    // The alarm windows.
    {"alarm deleted", {ALARM_MGR}, [](World& w) { return Alarms(w)->DeleteAlarm(); }},
    {"alarm opened for editing", {ALARM_MGR}, [](World& w) { return Alarms(w)->BeginEditAlarm() != 0; }},
    {"new alarm dialog", {ALARM_MGR}, [](World& w) { return Alarms(w)->BeginNewAlarm(); }},
    {"alarm written", {ALARM_MGR}, [](World& w) {
         // Built directly rather than through a helper. FormShow must succeed before row 0 is
         // checked and saved.
         FormMutiClockModel m(w.db, 0, w.now, w.user, w.prompts);
         EXPECT_TRUE(m.FormShow());
         m.SetChecked(0, true);
         return m.SaveAlarm();
     }},
    {"alarm log deleted", {ALARM_LOG}, [](World& w) {
         FormClockLogModel m(w.db, w.prompts, w.user, w.now);
         return m.DeleteSearchedLog();
     }},
    // The main window's commands.
    {"settings window", {SYS_PARAM}, [](World& w) { return Main(w)->RequestSettingsWindow(); }},
    {"bill window", {BILL_INQ, BILL_PRINT, BILL_DEL}, [](World& w) { return Main(w)->RequestBillWindow(); }},
    {"alarm window", {ALARM_MGR, ALARM_LOG}, [](World& w) { return Main(w)->RequestAlarmWindow(); }},
    {"deposit window", {DEPOSIT_MGR}, [](World& w) { return Main(w)->RequestDepositWindow(); }},
    {"online PBX window", {CO_PARAM, EXT_PARAM, PBX_PARAM},
     [](World& w) { return Main(w)->RequestOnlinePbxWindow(); }},
    {"offline PBX window", {CO_PARAM, EXT_PARAM, PBX_PARAM},
     [](World& w) { return Main(w)->RequestOfflinePbxWindow(); }},
    {"one-key download", {PBX_PARAM}, [](World& w) { return Main(w)->UnlockPbxSettings(); }},
};

// Same shape as the sheet rights test: refused without all of the listed rights, allowed with each
// one alone.
TEST(RightsAtTheAction, EachActionIsRefusedWithoutItsRightAndAllowedWithIt) {
    for (const ActionCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every right but the ones that allow the action: refused, nothing changed.
        {
            World w;
            // Starts from every right and clears only the ones that allow the action.
            w.user = test::UserWithAllRights();
            for (Right r : c.needs) w.user.rights[static_cast<std::size_t>(r)] = false;
            const std::string before = w.State();
            EXPECT_FALSE(c.run(w));
            EXPECT_EQ(w.State(), before);
            // The last warning shown must be the rights refusal, and it must name every listed
            // right.
            const std::string warning = w.prompts.Last(ScriptedPrompts::Kind::Warning);
            EXPECT_EQ(warning.rfind("当前用户没有此操作的权限(", 0), 0u) << warning;
            for (Right r : c.needs)
                EXPECT_NE(warning.find(kRightCodes[static_cast<std::size_t>(r)]), std::string::npos) << warning;
            // The rights check has to come before any confirmation, because the scripted answers
            // would say yes to every question.
            EXPECT_EQ(w.prompts.Count(ScriptedPrompts::Kind::Question), 0u) << "refused before any question";
        }
        // Each right that allows it, alone: the action goes through.
        for (Right r : c.needs) {
            SCOPED_TRACE(kRightCodes[static_cast<std::size_t>(r)]);
            // A fresh World per right, so the earlier refused run leaves nothing behind.
            World w;
            w.user = test::UserWithRights({r});
            EXPECT_TRUE(c.run(w));
            // An allowed action must show no warning at all, not even an unrelated one.
            EXPECT_EQ(w.prompts.Count(ScriptedPrompts::Kind::Warning), 0u)
                << w.prompts.Last(ScriptedPrompts::Kind::Warning);
        }
    }
}

}  // namespace
}  // namespace halvern
