// The login window's and the user-switch dialog's models: user list, OK rule, Argon2id
// password check, rights loading and the last user in Config.ini.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/Installation.h"
#include "core/IniFile.h"
#include "core/Password.h"
#include "core/TextUtil.h"
#include "core/UserPrompts.h"
#include "users/FormLoginModel.h"
#include "users/UserAccounts.h"

namespace halvern {
namespace {

using Kind = ScriptedPrompts::Kind;

// Each test gets a fresh full database copy and its own temporary folder; the models take
// references to ini, user and prompts, so the tests read the results straight from these members.
class LoginModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::OpenFullCopy(conn);
        // The trailing slash matters because paths are built by plain concatenation, as in folder
        // + "Config.ini" below.
        folder = test::TempFolder() + "/";
    }
    DbConnection conn;
    // Declared after conn, so conn is already constructed when db is bound to it.
    TMyAccess db{conn};
    std::string folder;
    TIniSetting ini;
    TUserInfo user;
    ScriptedPrompts prompts;
};

// Without a last user in the settings nothing is selected (index -1), so OK stays off even though
// the list is filled.
TEST_F(LoginModelTest, ListsUsersInOrderAndSelectsNobodyWithoutLastUser) {
    FormLoginModel m(db, folder, ini, user, prompts);
    m.FormShow();
    EXPECT_EQ(m.UserNames(), (std::vector<std::string>{"Admin", "Operator"}));
    EXPECT_EQ(m.SelectedIndex(), -1);
    EXPECT_FALSE(m.OkEnabled());
}

// OK needs a selected index inside the list and a non-empty password; index 7 in this two-user
// list counts as no selection.
TEST_F(LoginModelTest, OkEnabledExactlyWithUserAndPassword) {
    FormLoginModel m(db, folder, ini, user, prompts);
    m.FormShow();
    m.SetPassword("x");
    EXPECT_FALSE(m.OkEnabled());  // no user
    m.SelectUser(1);
    EXPECT_TRUE(m.OkEnabled());
    m.SetPassword("");  // typed and cleared again
    EXPECT_FALSE(m.OkEnabled());
    m.SetPassword("x");
    m.SelectUser(7);  // outside the list
    EXPECT_FALSE(m.OkEnabled());
}

TEST_F(LoginModelTest, WrongPasswordWarnsAndChangesNothing) {
    FormLoginModel m(db, folder, ini, user, prompts);
    m.FormShow();
    m.SelectUser(0);
    m.SetPassword("wrong");
    EXPECT_FALSE(m.Login());
    EXPECT_EQ(prompts.Last(Kind::Warning), "密码错误!");
    EXPECT_FALSE(m.LoggedIn());
    EXPECT_EQ(user.userId, 0);
    // A failed attempt clears the typed password.
    EXPECT_TRUE(m.Password().empty());
    IniFile f;
    f.Load(folder + "Config.ini");
    // The fallback "none" comes back only when LASTUSER was never written, so a failed login
    // leaves Config.ini untouched.
    EXPECT_EQ(f.ReadString("LOGIN", "LASTUSER", "none"), "none");
}

TEST_F(LoginModelTest, LoginLoadsRightsAndRemembersUser) {
    FormLoginModel m(db, folder, ini, user, prompts);
    m.FormShow();
    m.SelectUser(1);
    m.SetPassword(test::kTestPassword);
    ASSERT_TRUE(m.Login());
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(user.userName, "Operator");
    EXPECT_GT(user.userId, 0);
    // Group 2 of a new database: alarms, alarm log, bill query and print.
    for (int r = 0; r < kRightCount; ++r) {
        // Exactly these four flags are set and every other right must be false; the failure
        // message names the right's code.
        bool expected = r == ALARM_MGR || r == ALARM_LOG || r == BILL_INQ || r == BILL_PRINT;
        EXPECT_EQ(user.rights[static_cast<size_t>(r)], expected) << kRightCodes[static_cast<size_t>(r)];
    }
    // Reading the file into fresh settings shows the last user was saved to disk, not only kept in
    // ini.
    TIniSetting again;
    LoadIniSettings(folder, again);
    EXPECT_EQ(again.lastUser, "Operator");

    // The next start selects the last user.
    TUserInfo other;
    FormLoginModel next(db, folder, again, other, prompts);
    next.FormShow();
    EXPECT_EQ(next.SelectedName(), "Operator");
}

TEST_F(LoginModelTest, LastUserNoLongerThereSelectsNobody) {
    ini.lastUser = "Gone";
    FormLoginModel m(db, folder, ini, user, prompts);
    m.FormShow();
    EXPECT_EQ(m.SelectedIndex(), -1);
    m.SetPassword("x");
    EXPECT_FALSE(m.OkEnabled());
}

TEST_F(LoginModelTest, UserOfGroupWithoutRightsHasNoFlags) {
    // Group 9 gets no t_purviewdetail rows, so its user must come out with every right cleared.
    ASSERT_TRUE(db.ExecParams("insert into t_purviewgroup (id, groupname, groupclass) values (9, 'empty', 'SELFDEF')"));
    ASSERT_TRUE(db.ExecParams("insert into t_user (user_name, passw, purview_group) values (?, ?, 9)",
                              {"nobody", HashPassword("pw")}));
    FormLoginModel m(db, folder, ini, user, prompts);
    m.FormShow();
    // Looked up by name rather than by a fixed index.
    m.SelectUser(IndexOfItem(m.UserNames(), "nobody"));
    m.SetPassword("pw");
    ASSERT_TRUE(m.Login());
    for (bool f : user.rights) EXPECT_FALSE(f);
}

TEST_F(LoginModelTest, UnknownRightsCodesAreIgnoredAndStoredHashIsNeverPlainText) {
    // An unknown code in group 2 must neither make LoadGroupRights fail nor drop the group's known
    // rights.
    ASSERT_TRUE(db.Exec("insert into t_purviewdetail (group_id, purview_code) values (2, 'NO_SUCH_RIGHT')"));
    DataSet ds;
    EXPECT_TRUE(db.OpenSnapshot("select passw from t_user", &ds));
    for (; !ds.Eof(); ds.Next()) {
        // rfind from position 0 is a prefix test: each stored value must begin with the Argon2id
        // marker and must not contain the password itself.
        EXPECT_EQ(ds.FieldByName("passw").AsString().rfind("$argon2id$", 0), 0u);
        EXPECT_EQ(ds.FieldByName("passw").AsString().find(test::kTestPassword), std::string::npos);
    }
    int id = 0, group = 0;
    ASSERT_TRUE(CheckUserPassword(db, "Operator", test::kTestPassword, id, group));
    EXPECT_TRUE(LoadGroupRights(db, group, user));
    EXPECT_TRUE(user.Has(BILL_INQ));
    EXPECT_FALSE(CheckUserPassword(db, "Operator", "", id, group));
    EXPECT_FALSE(CheckUserPassword(db, "Nobody", test::kTestPassword, id, group));
}

TEST_F(LoginModelTest, FirstStartTextNamesTheInitialPasswordOnce) {
    Installation inst;
    inst.install.initialPassword = "31415926";
    // The text is empty unless newPassword is set; then it quotes the initial password.
    EXPECT_EQ(FormLoginModel::FirstStartText(inst), "");
    inst.newPassword = true;
    EXPECT_NE(FormLoginModel::FirstStartText(inst).find("\"31415926\""), std::string::npos);
}

TEST_F(LoginModelTest, SwitchClearsOldRightsAndCannotCloseBeforeSuccess) {
    int id = 0, group = 0;
    ASSERT_TRUE(CheckUserPassword(db, "Admin", test::kTestPassword, id, group));
    // Start as Admin, whose group holds USER_MGR, so the switch must clear rights rather than add
    // to them.
    EXPECT_TRUE(BecomeUser(db, id, "Admin", group, user));
    ASSERT_TRUE(user.Has(USER_MGR));

    FormSwUserModel sw(db, folder, ini, user, prompts);
    sw.FormShow();
    // The dialog can close only after a successful switch; a wrong password keeps it open.
    EXPECT_FALSE(sw.CanClose());
    sw.SelectUser(IndexOfItem(sw.UserNames(), "Operator"));
    sw.SetPassword("bad");
    EXPECT_FALSE(sw.SwitchUser());
    EXPECT_EQ(prompts.Last(Kind::Warning), "密码错误!");
    EXPECT_FALSE(sw.CanClose());
    EXPECT_EQ(user.userName, "Admin");  // nothing changed

    sw.SetPassword(test::kTestPassword);
    ASSERT_TRUE(sw.SwitchUser());
    EXPECT_TRUE(sw.CanClose());
    EXPECT_EQ(user.userName, "Operator");
    EXPECT_FALSE(user.Has(USER_MGR));
    EXPECT_FALSE(user.Has(SYS_PARAM));
    EXPECT_TRUE(user.Has(BILL_INQ));
    // The switch also updates lastUser in the shared in-memory settings.
    EXPECT_EQ(ini.lastUser, "Operator");
}

}  // namespace
}  // namespace halvern
