// The user window's model: sheets by right, users, groups, passwords.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "core/Password.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"
#include "users/FormUserModel.h"
#include "users/UserAccounts.h"

namespace halvern {
namespace {

using Kind = ScriptedPrompts::Kind;
// Every model built by Make gets this initial password. New users and password resets are expected
// to get exactly this value, and the prompt texts below quote it.
constexpr const char* kInitial = "24681357";

// Each test starts from a fresh full copy of the database, logged in as Admin. It drives
// FormUserModel through its setters while ScriptedPrompts records each message shown and replays
// scripted yes/no answers.
class FormUserModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs first because every later call reads through db, which wraps conn.
        test::OpenFullCopy(conn);
        int group = 0;
        // Fills admin.userId and the group id from the stored Admin row. A failure stops the test,
        // because nothing below works without that user.
        ASSERT_TRUE(CheckUserPassword(db, "Admin", test::kTestPassword, admin.userId, group));
        admin.userName = "Admin";
        // Loads the group's rights into admin, so the model sees a user holding USER_MGR and opens
        // the users and groups sheets.
        EXPECT_TRUE(LoadGroupRights(db, group, admin));
    }
    // Builds a model with kInitial and the shared prompts, then runs FormCreate, which fills the
    // lists.
    FormUserModel Make(const TUserInfo& who) {
        FormUserModel m(db, who, kInitial, prompts);
        EXPECT_TRUE(m.FormCreate());
        return m;
    }
    // Searches by name and returns -1 when the name is absent. Tests compare with -1 directly to
    // show that a deleted row has left a list.
    static int RowOf(const std::vector<UserRow>& rows, const std::string& name) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) return static_cast<int>(i);
        return -1;
    }
    static int RowOf(const std::vector<GroupRow>& rows, const std::string& name) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) return static_cast<int>(i);
        return -1;
    }
    // The index found here also addresses UserBoxes and GroupBoxes, since all three line up with
    // m.Rights().
    static int BoxOf(const FormUserModel& m, const std::string& code) {
        for (size_t i = 0; i < m.Rights().size(); ++i)
            if (m.Rights()[i].code == code) return static_cast<int>(i);
        return -1;
    }
    // Reads the group's rights straight from t_purviewdetail, sorted by code, so expected vectors
    // must be written in sorted order.
    std::vector<std::string> GroupCodes(int groupId) {
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot("select purview_code from t_purviewdetail where group_id=? order by purview_code", &ds,
                        {groupId}));
        std::vector<std::string> v;
        FillStrings(ds, "purview_code", v);
        return v;
    }
    // Returns -1 when no user has that name, so a missing row fails the comparison.
    int GroupOfUser(const std::string& name) {
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot("select purview_group from t_user where user_name=?", &ds, {name}));
        return ds.Eof() ? -1 : ds.FieldByName("purview_group").AsInteger();
    }
    // conn is declared before db because members are initialised in declaration order, and
    // db{conn} binds to it.
    DbConnection conn;
    TMyAccess db{conn};
    TUserInfo admin;
    ScriptedPrompts prompts;
};

TEST_F(FormUserModelTest, SheetsFollowUserMgrAndButtonsStartDisabled) {
    FormUserModel m = Make(admin);
    EXPECT_TRUE(m.SheetEnabled(FormUserModel::kSheetUsers));
    EXPECT_TRUE(m.SheetEnabled(FormUserModel::kSheetGroups));
    EXPECT_FALSE(m.UserSaveEnabled());
    EXPECT_FALSE(m.UserDeleteEnabled());
    EXPECT_FALSE(m.GroupSaveEnabled());
    EXPECT_FALSE(m.GroupDeleteEnabled());
    EXPECT_EQ(m.Rights().size(), 11u);
    // The rights boxes are ordered by their display names.
    EXPECT_TRUE(std::is_sorted(m.Rights().begin(), m.Rights().end(),
                               [](const RightBox& a, const RightBox& b) { return a.name < b.name; }));

    TUserInfo plain;
    // A user with id 2 and no rights loaded gets only the own-password sheet.
    plain.userId = 2;
    FormUserModel p = Make(plain);
    EXPECT_TRUE(p.SheetEnabled(FormUserModel::kSheetPassword));
    EXPECT_FALSE(p.SheetEnabled(FormUserModel::kSheetUsers));
    EXPECT_FALSE(p.SheetEnabled(FormUserModel::kSheetGroups));
}

TEST_F(FormUserModelTest, DeliveredUsersKeepNameAndGroupButCanBeReset) {
    FormUserModel m = Make(admin);
    // Admin is a delivered user: its name, group and deletion are locked, but its password can
    // still be reset.
    m.SelectUserRow(RowOf(m.Users(), "Admin"));
    EXPECT_FALSE(m.UserDeleteEnabled());
    EXPECT_FALSE(m.UserNameEnabled());
    EXPECT_FALSE(m.UserGroupEnabled());
    EXPECT_FALSE(m.MenuEditUserEnabled());
    EXPECT_FALSE(m.MenuDeleteUserEnabled());
    m.SetEditUserName("Boss");
    EXPECT_FALSE(m.SaveUser());
    // Deletion fails even with the question answered yes, and the row stays.
    prompts.answers = {true};
    EXPECT_FALSE(m.DeleteUser());
    EXPECT_EQ(test::CountRows(db, "t_user", "user_name='Admin'"), 1);

    prompts.answers = {true};
    // The single yes answers the confirmation question, which is the first prompt recorded.
    // Afterwards Admin logs in with kInitial instead of the test password.
    ASSERT_TRUE(m.ResetPassword());
    EXPECT_EQ(prompts.shown[0].text, std::string("是否将当前用户密码恢复为\"") + kInitial + "\"?");
    EXPECT_EQ(prompts.Last(Kind::Information), std::string("密码已恢复为\"") + kInitial + "\"");
    int id = 0, g = 0;
    EXPECT_TRUE(CheckUserPassword(db, "Admin", kInitial, id, g));
    EXPECT_EQ(m.ResetMenuCaption(), std::string("密码恢复为\"") + kInitial + "\"");
}

TEST_F(FormUserModelTest, NewUserGoesToDefaultGroupWithInitialPassword) {
    FormUserModel m = Make(admin);
    m.NewUser();
    EXPECT_EQ(m.GroupChoices()[static_cast<size_t>(m.GroupChoice())].name, kDefaultGroupName);
    m.SetEditUserName("张三");
    EXPECT_TRUE(m.UserSaveEnabled());
    // The drop-down is moved to another group, yet the saved user still lands in the default
    // group.
    m.ChooseGroup(RowOf(m.GroupChoices(), "系统管理员"));  // another group is shown
    ASSERT_TRUE(m.SaveUser());
    EXPECT_EQ(prompts.Last(Kind::Information), std::string("用户已创建，密码为\"") + kInitial + "\"");
    EXPECT_EQ(GroupOfUser("张三"), kDefaultGroupId);
    int row = RowOf(m.Users(), "张三");
    ASSERT_GE(row, 0);
    EXPECT_EQ(m.Users()[static_cast<size_t>(row)].groupName, kDefaultGroupName);
    int id = 0, g = 0;
    EXPECT_TRUE(CheckUserPassword(db, "张三", kInitial, id, g));
    // Back in the new-user state.
    EXPECT_EQ(m.EditUserId(), 0);
    // After a save the editor clears itself, so the save button stays off until a name is typed
    // again.
    EXPECT_EQ(m.EditUserName(), "");
    EXPECT_FALSE(m.UserSaveEnabled());

    // A name is used once only.
    m.SetEditUserName("Operator");
    // Operator already exists, so a second one is refused and the table still holds one row.
    EXPECT_FALSE(m.SaveUser());
    EXPECT_EQ(test::CountRows(db, "t_user", "user_name='Operator'"), 1);
}

TEST_F(FormUserModelTest, KnownUserIsRenamedAndMovedThenDeleted) {
    // Inserted before Make so that FormCreate lists it. As a user added here rather than a
    // delivered one, it can be edited and deleted.
    ASSERT_TRUE(db.ExecParams("insert into t_user (user_name, passw, purview_group) values ('li', 'x', 2)"));
    FormUserModel m = Make(admin);
    m.SelectUserRow(RowOf(m.Users(), "li"));
    EXPECT_TRUE(m.UserDeleteEnabled());
    EXPECT_TRUE(m.MenuEditUserEnabled());
    EXPECT_FALSE(m.UserSaveEnabled());
    m.ChooseGroup(RowOf(m.GroupChoices(), "系统管理员"));
    // Selecting a row alone leaves save off; changing the group turns it on.
    EXPECT_TRUE(m.UserSaveEnabled());
    // The user boxes follow the chosen group, which holds USER_MGR.
    EXPECT_TRUE(m.UserBoxes()[static_cast<size_t>(BoxOf(m, "USER_MGR"))]);
    m.SetEditUserName("li2");
    ASSERT_TRUE(m.SaveUser());
    // Group 1 is the group chosen above, so the rename and the move land in one save.
    EXPECT_EQ(GroupOfUser("li2"), 1);
    int row = RowOf(m.Users(), "li2");
    ASSERT_GE(row, 0);
    EXPECT_EQ(m.Users()[static_cast<size_t>(row)].groupName, "系统管理员");

    m.SelectUserRow(row);
    prompts.answers = {false};
    EXPECT_FALSE(m.DeleteUser());  // No is the default
    // The question is asked even when the answer cancels the deletion.
    EXPECT_EQ(prompts.Last(Kind::Question), "是否删除当前显示用户?");
    prompts.answers = {true};
    // With yes, the row leaves both the table and Users(), and the editor falls back to the
    // new-user state.
    ASSERT_TRUE(m.DeleteUser());
    EXPECT_EQ(test::CountRows(db, "t_user", "user_name='li2'"), 0);
    EXPECT_EQ(RowOf(m.Users(), "li2"), -1);
    EXPECT_EQ(m.EditUserId(), 0);
}

TEST_F(FormUserModelTest, NewGroupWithThreeRightsThenEditedToNone) {
    FormUserModel m = Make(admin);
    m.NewGroup();
    m.SetEditGroupName("前台");
    EXPECT_TRUE(m.GroupSaveEnabled());
    // Three boxes are ticked out of code order; GroupCodes returns them sorted.
    for (const char* code : {"BILL_INQ", "ALARM_MGR", "DEPOSIT_MGR"}) m.SetGroupBox(BoxOf(m, code), true);
    ASSERT_TRUE(m.SaveGroup());
    int row = RowOf(m.Groups(), "前台");
    ASSERT_GE(row, 0);
    const GroupRow g = m.Groups()[static_cast<size_t>(row)];
    // Groups made in the window are stored with class SELFDEF.
    EXPECT_EQ(g.groupClass, "SELFDEF");
    EXPECT_EQ(GroupCodes(g.id), (std::vector<std::string>{"ALARM_MGR", "BILL_INQ", "DEPOSIT_MGR"}));
    EXPECT_GE(RowOf(m.GroupChoices(), "前台"), 0);  // the drop-down of the users sheet knows it
    EXPECT_EQ(m.EditGroupId(), 0);                   // back to the new-group state

    m.SelectGroupRow(row);
    EXPECT_TRUE(m.GroupDeleteEnabled());
    EXPECT_TRUE(m.MenuDeleteGroupEnabled());
    EXPECT_TRUE(m.GroupBoxes()[static_cast<size_t>(BoxOf(m, "BILL_INQ"))]);
    // Clearing every box and saving removes all detail rows of the group, while its id stays the
    // same.
    for (size_t i = 0; i < m.Rights().size(); ++i) m.SetGroupBox(static_cast<int>(i), false);
    m.SetEditGroupName("前台2");
    ASSERT_TRUE(m.SaveGroup());
    EXPECT_TRUE(GroupCodes(g.id).empty());
    EXPECT_GE(RowOf(m.Groups(), "前台2"), 0);
    // An empty name turns saving off.
    m.SetEditGroupName("");
    EXPECT_FALSE(m.GroupSaveEnabled());
}

TEST_F(FormUserModelTest, DeliveredGroupsCannotBeDeletedButTheirRightsChange) {
    FormUserModel m = Make(admin);
    // Both delivered groups refuse deletion even with a yes answer, while their edit menu stays
    // on.
    for (const char* name : {"系统管理员", kDefaultGroupName}) {
        m.SelectGroupRow(RowOf(m.Groups(), name));
        EXPECT_FALSE(m.GroupDeleteEnabled()) << name;
        EXPECT_TRUE(m.MenuEditGroupEnabled());
        prompts.answers = {true};
        EXPECT_FALSE(m.DeleteGroup());
    }
    // The full copy holds two groups, so this count shows neither was removed.
    EXPECT_EQ(test::CountRows(db, "t_purviewgroup"), 2);
    // The loop left the default group selected, so this save adds SYS_PARAM to that group next to
    // its stored codes.
    m.SetGroupBox(BoxOf(m, "SYS_PARAM"), true);
    ASSERT_TRUE(m.SaveGroup());
    EXPECT_EQ(GroupCodes(kDefaultGroupId),
              (std::vector<std::string>{"ALARM_LOG", "ALARM_MGR", "BILL_INQ", "BILL_PRINT", "SYS_PARAM"}));
}

TEST_F(FormUserModelTest, DeletingGroupMovesItsUsersToDefaultGroup) {
    // A self-made group 5 holding only SYS_PARAM, with one user whose hashed password lets it log
    // in later.
    ASSERT_TRUE(db.Exec("insert into t_purviewgroup (id, groupname, groupclass) values (5, '夜班', 'SELFDEF')"));
    ASSERT_TRUE(db.Exec("insert into t_purviewdetail (group_id, purview_code) values (5, 'SYS_PARAM')"));
    ASSERT_TRUE(db.ExecParams("insert into t_user (user_name, passw, purview_group) values ('wang', ?, 5)",
                              {HashPassword("pw")}));
    FormUserModel m = Make(admin);
    m.SelectGroupRow(RowOf(m.Groups(), "夜班"));
    prompts.answers = {true};
    // The user is moved to the default group before the group and its detail rows are removed, and
    // both lists drop it.
    ASSERT_TRUE(m.DeleteGroup());
    EXPECT_EQ(prompts.Last(Kind::Question), "是否删除当前显示的权限组?");
    EXPECT_EQ(GroupOfUser("wang"), kDefaultGroupId);
    EXPECT_EQ(test::CountRows(db, "t_purviewgroup", "id=5"), 0);
    EXPECT_EQ(test::CountRows(db, "t_purviewdetail", "group_id=5"), 0);
    EXPECT_EQ(RowOf(m.Groups(), "夜班"), -1);
    EXPECT_EQ(RowOf(m.GroupChoices(), "夜班"), -1);
    EXPECT_EQ(m.Users()[static_cast<size_t>(RowOf(m.Users(), "wang"))].groupName, kDefaultGroupName);

    // Logging in as that user now gives the rights of group 2.
    TUserInfo u;
    int id = 0, g = 0;
    ASSERT_TRUE(CheckUserPassword(db, "wang", "pw", id, g));
    // BecomeUser loads rights from the user's current group, so SYS_PARAM is gone and BILL_INQ
    // from the default group is present.
    EXPECT_TRUE(BecomeUser(db, id, "wang", g, u));
    EXPECT_FALSE(u.Has(SYS_PARAM));
    EXPECT_TRUE(u.Has(BILL_INQ));
}

TEST_F(FormUserModelTest, ChangeOwnPasswordNeedsSameNewPasswordsAndTheCurrentOne) {
    FormUserModel m = Make(admin);
    m.SetNewPassword("abc");
    m.SetNewPasswordAgain("abc");
    EXPECT_FALSE(m.ChangePasswordEnabled());  // the current password is asked for too
    m.SetOldPassword(test::kTestPassword);
    m.SetNewPasswordAgain("abd");
    // The button is on once all fields are filled. The mismatch is caught only by ChangePassword,
    // which warns and changes nothing.
    ASSERT_TRUE(m.ChangePasswordEnabled());
    EXPECT_FALSE(m.ChangePassword());
    EXPECT_EQ(prompts.Last(Kind::Warning), "请输入相同的新密码");

    m.SetNewPasswordAgain("abc");
    m.SetOldPassword("not it");
    // A wrong current password is refused with a warning, even though the new ones match.
    EXPECT_FALSE(m.ChangePassword());
    EXPECT_EQ(prompts.Last(Kind::Warning), "原密码错误!");

    m.SetOldPassword(test::kTestPassword);
    ASSERT_TRUE(m.ChangePassword());
    EXPECT_EQ(prompts.Last(Kind::Information), "密码已更改");
    int id = 0, g = 0;
    EXPECT_TRUE(CheckUserPassword(db, "Admin", "abc", id, g));
    // The old password no longer works.
    EXPECT_FALSE(CheckUserPassword(db, "Admin", test::kTestPassword, id, g));
    EXPECT_TRUE(CheckUserPassword(db, "Operator", test::kTestPassword, id, g));  // nobody else
}

}  // namespace
}  // namespace halvern

namespace halvern {
namespace {

// With an empty initial password the window makes no user and resets no password: nobody
// could log in with it.
TEST_F(FormUserModelTest, EmptyInitialPasswordMakesNoUserAndResetsNone) {
    // Built directly instead of through Make, so the initial password can be empty.
    FormUserModel m(db, admin, "", prompts);
    EXPECT_TRUE(m.FormCreate());
    // Two yes answers are queued, so any question would be accepted. The zero question count below
    // shows that both refusals come before any prompt.
    prompts.answers = {true, true};
    m.SetEditUserName("Wang");
    EXPECT_FALSE(m.SaveUser());
    EXPECT_NE(prompts.Last(Kind::Warning).find("INITIALPASSWORD"), std::string::npos);
    EXPECT_EQ(test::CountRows(db, "t_user", "user_name='Wang'"), 0);
    // The stored hash is read first, to show that the refused reset leaves it untouched.
    const std::string before = test::OneValue(db, "select passw from t_user where user_name='Operator'");
    m.SelectUserRow(RowOf(m.Users(), "Operator"));
    EXPECT_FALSE(m.ResetPassword());
    EXPECT_EQ(prompts.Count(Kind::Question), 0u);
    EXPECT_EQ(test::OneValue(db, "select passw from t_user where user_name='Operator'"), before);
}

}  // namespace
}  // namespace halvern
