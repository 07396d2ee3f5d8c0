#pragma once
// The user window (TFormUser) without its widgets: the change of one's own password, the
// users sheet and the rights-groups sheet with every rule of their buttons and menus.
#include <string>
#include <vector>

#include "core/Rights.h"
#include "core/UnitMyAccess.h"

namespace halvern {

class TMyAccess;
class UserPrompts;

struct RightBox {  // one check box of a rights panel
    std::string code;
    std::string name;
};

struct UserRow {  // one row of cxListView_User
    int userId = 0;
    int groupId = 0;
    std::string name;
    std::string groupName;
};

struct GroupRow {  // one row of cxListView_Purview and one item of ComboBox1
    int id = 0;
    std::string groupClass;
    std::string name;
};

class FormUserModel {
public:
    static constexpr int kSheetPassword = 0, kSheetUsers = 1, kSheetGroups = 2;

    // `current` is the logged-in user when the window is created; `initialPassword` the
    // password of new and reset users.
    FormUserModel(TMyAccess& db, const TUserInfo& current, std::string initialPassword, UserPrompts& prompts);

    // FormCreate: the rights boxes, the user list, the group list and the drop-down; a read
    // that fails is shown and stops it with its reason.
    Status FormCreate();
    // The sheets "用户管理" and "权限定义" need USER_MGR; "更改密码" is always there.
    bool SheetEnabled(int sheet) const;
    const std::vector<RightBox>& Rights() const { return rights_; }
    const std::string& InitialPassword() const { return initialPassword_; }

    // ---- "更改密码"
    void SetOldPassword(const std::string& s) { oldPassword_ = s; }
    void SetNewPassword(const std::string& s) { edit1_ = s; }
    void SetNewPasswordAgain(const std::string& s) { edit2_ = s; }
    const std::string& NewPassword() const { return edit1_; }
    const std::string& NewPasswordAgain() const { return edit2_; }
    const std::string& OldPassword() const { return oldPassword_; }
    bool ChangePasswordEnabled() const { return !oldPassword_.empty() && !edit1_.empty() && !edit2_.empty(); }
    // "更改": the two new passwords must agree and the current password must be right.
    bool ChangePassword();

    // ---- "用户管理"
    const std::vector<UserRow>& Users() const { return users_; }
    const std::vector<GroupRow>& GroupChoices() const { return choices_; }  // ComboBox1
    int SelectedUserRow() const { return userRow_; }
    int EditUserId() const { return editUserId_; }  // 0: a new user
    const std::string& EditUserName() const { return editUserName_; }
    int GroupChoice() const { return choice_; }  // index into GroupChoices, -1 none
    const std::vector<bool>& UserBoxes() const { return userBoxes_; }
    // The buttons and menu items that change users or groups follow USER_MGR of the user
    // logged in now; each action checks it again.
    bool UserSaveEnabled() const { return userSave_ && Manager(); }
    bool UserDeleteEnabled() const { return userDelete_ && Manager(); }
    bool UserNameEnabled() const { return userNameEnabled_; }
    bool UserGroupEnabled() const { return userGroupEnabled_; }
    bool MenuEditUserEnabled() const;
    bool MenuDeleteUserEnabled() const { return MenuEditUserEnabled(); }
    bool MenuResetEnabled() const { return Manager(); }
    // The caption of the password-reset item, naming the initial password.
    std::string ResetMenuCaption() const;

    void SelectUserRow(int row);  // also "编辑用户"
    void SetEditUserName(const std::string& name);
    void ChooseGroup(int index);
    void NewUser();  // "新建" and "新建用户"
    bool SaveUser();
    bool DeleteUser();
    bool ResetPassword();

    // ---- "权限定义"
    const std::vector<GroupRow>& Groups() const { return groups_; }
    int SelectedGroupRow() const { return groupRow_; }
    int EditGroupId() const { return editGroupId_; }  // 0: a new group
    const std::string& EditGroupName() const { return editGroupName_; }
    const std::vector<bool>& GroupBoxes() const { return groupBoxes_; }
    bool GroupSaveEnabled() const { return groupSave_ && Manager(); }
    bool GroupDeleteEnabled() const { return groupDelete_ && Manager(); }
    bool MenuEditGroupEnabled() const { return groupRow_ >= 0 && Manager(); }
    bool MenuDeleteGroupEnabled() const { return groupDelete_ && Manager(); }

    void SelectGroupRow(int row);
    void SetEditGroupName(const std::string& name);
    void SetGroupBox(int box, bool checked);
    void NewGroup();  // "新建" and "新建权限组"
    bool SaveGroup();
    bool DeleteGroup();

private:
    bool Manager() const { return current_.Has(USER_MGR); }
    // New and reset users get the initial password; an empty one is refused with a warning.
    bool InitialPasswordUsable();
    // The lists of the window, read again; a read that fails is shown (ReadList) and the list
    // keeps what it showed: false.
    bool LoadRightsDefs();
    bool LoadUsers();
    bool LoadGroups();
    bool ShowGroupRights(int groupId, std::vector<bool>& boxes);
    // The rows of a query, or the failure, which is shown to the user and kept in readFailure_.
    Result<DataSet> ReadList(const std::string& sql, const DbParams& params = {});
    std::string readFailure_;
    int ChoiceOfGroup(int groupId) const;
    int UserRowOf(int userId) const;
    int GroupRowOf(int groupId) const;
    const GroupRow* GroupOfRow(int row) const;

    TMyAccess& db_;
    const TUserInfo& current_;
    std::string initialPassword_;
    UserPrompts& prompts_;
    std::vector<RightBox> rights_;

    std::string oldPassword_, edit1_, edit2_;

    std::vector<UserRow> users_;
    std::vector<GroupRow> choices_;
    int userRow_ = -1;
    int editUserId_ = 0;
    std::string editUserName_;
    std::string shownUserName_;  // the name as stored, of the user being edited
    int choice_ = -1;
    std::vector<bool> userBoxes_;
    bool userSave_ = false, userDelete_ = false, userNameEnabled_ = true, userGroupEnabled_ = true;

    std::vector<GroupRow> groups_;
    int groupRow_ = -1;
    int editGroupId_ = 0;
    std::string editGroupName_;
    std::vector<bool> groupBoxes_;
    bool groupSave_ = false, groupDelete_ = false;
};

}  // namespace halvern
