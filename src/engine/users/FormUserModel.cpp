/*
 * Holds the state of the user window's three sheets (own password, users, groups) apart from its
 * widgets. It keeps lists of right definitions, users and groups read from t_purviewdef, t_user
 * and t_purviewgroup, the row being edited on each sheet and the enabled state of its buttons.
 * Every write goes straight to the database and is followed by a reload of the lists it touches;
 * the edited row is then found again by its id. The right definitions must load first, because
 * both check-box vectors are sized to them. The groups must load before any user is shown, because
 * the group choice is an index into choices_.
 */
#include "FormUserModel.h"

#include <algorithm>
#include <set>

#include "UserAccounts.h"
#include "core/Password.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"

namespace halvern {

namespace {
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
}  // namespace

FormUserModel::FormUserModel(TMyAccess& db, const TUserInfo& current, std::string initialPassword,
                               UserPrompts& prompts)
    : db_(db), current_(current), initialPassword_(std::move(initialPassword)), prompts_(prompts) {}

Status FormUserModel::FormCreate() {
    // The reads stop at the first failure, whose text ReadList left in readFailure_. This order is
    // needed because the boxes follow rights_ and NewUser looks up choices_.
    if (!LoadRightsDefs() || !LoadGroups() || !LoadUsers()) return Fail("用户数据读取失败: " + readFailure_);
    NewUser();
    // NewGroup reloads the groups once more as part of clearing the groups sheet.
    NewGroup();
    return {};
}

Result<DataSet> FormUserModel::ReadList(const std::string& sql, const DbParams& params) {
    Result<DataSet> ds = db_.Read(sql, params);
    if (!ds) {
        // The error is kept and shown here, so callers only need to return false.
        readFailure_ = ds.error();
        prompts_.Warning("读取失败: " + ds.error());
    }
    return ds;
}

bool FormUserModel::SheetEnabled(int sheet) const {
    if (sheet == kSheetPassword) return true;
    // The password sheet is always open. The users and groups sheets need USER_MGR, and any other
    // sheet number is closed.
    return (sheet == kSheetUsers || sheet == kSheetGroups) && current_.Has(USER_MGR);
}

bool FormUserModel::LoadRightsDefs() {
    Result<DataSet> read = ReadList("select purview_code, purview_name from t_purviewdef order by purview_name");
    if (!read) return false;
    DataSet& ds = *read;
    rights_.clear();
    for (; !ds.Eof(); ds.Next())
        rights_.push_back({ds.FieldByName("purview_code").AsString(), ds.FieldByName("purview_name").AsString()});
    // Both box vectors are reset to unchecked, with one box per right definition, in rights_
    // order.
    userBoxes_.assign(rights_.size(), false);
    groupBoxes_.assign(rights_.size(), false);
    return true;
}

bool FormUserModel::LoadUsers() {
    Result<DataSet> read =
        ReadList("select u.user_id, u.user_name, u.purview_group, coalesce(g.groupname, '') as groupname "
                 "from t_user u left join t_purviewgroup g on g.id = u.purview_group order by u.user_name");
    if (!read) return false;
    DataSet& ds = *read;
    users_.clear();
    for (; !ds.Eof(); ds.Next())
        users_.push_back({ds.FieldByName("user_id").AsInteger(), ds.FieldByName("purview_group").AsInteger(),
                          ds.FieldByName("user_name").AsString(), ds.FieldByName("groupname").AsString()});
    // The list is sorted by name, so after a rename the edited user's row is found again by id;
    // the row is -1 when no user is being edited or that user is gone.
    userRow_ = editUserId_ ? UserRowOf(editUserId_) : -1;
    return true;
}

bool FormUserModel::LoadGroups() {
    Result<DataSet> read = ReadList("select id, groupname, groupclass from t_purviewgroup order by groupname");
    if (!read) return false;
    DataSet& ds = *read;
    groups_.clear();
    for (; !ds.Eof(); ds.Next())
        groups_.push_back({ds.FieldByName("id").AsInteger(), ds.FieldByName("groupclass").AsString(),
                           ds.FieldByName("groupname").AsString()});
    // The drop-down of the users sheet lists the same groups in the same order.
    int chosenId = choice_ >= 0 && static_cast<size_t>(choice_) < choices_.size() ? choices_[static_cast<size_t>(choice_)].id : 0;
    choices_ = groups_;
    choice_ = chosenId ? ChoiceOfGroup(chosenId) : -1;
    groupRow_ = editGroupId_ ? GroupRowOf(editGroupId_) : -1;
    return true;
}

bool FormUserModel::ShowGroupRights(int groupId, std::vector<bool>& boxes) {
    // The boxes are cleared first, so a failed read leaves every box unchecked; codes not in
    // rights_ check no box.
    boxes.assign(rights_.size(), false);
    Result<DataSet> read = ReadList("select distinct purview_code from t_purviewdetail where group_id=?", {groupId});
    if (!read) return false;
    DataSet& ds = *read;
    for (; !ds.Eof(); ds.Next()) {
        std::string code = ds.FieldByName("purview_code").AsString();
        for (size_t i = 0; i < rights_.size(); ++i)
            if (rights_[i].code == code) boxes[i] = true;
    }
    return true;
}

int FormUserModel::ChoiceOfGroup(int groupId) const {
    // Each of these lookups is a linear search that returns -1 when no entry has the id.
    for (size_t i = 0; i < choices_.size(); ++i)
        if (choices_[i].id == groupId) return static_cast<int>(i);
    return -1;
}

int FormUserModel::UserRowOf(int userId) const {
    for (size_t i = 0; i < users_.size(); ++i)
        if (users_[i].userId == userId) return static_cast<int>(i);
    return -1;
}

int FormUserModel::GroupRowOf(int groupId) const {
    for (size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].id == groupId) return static_cast<int>(i);
    return -1;
}

const GroupRow* FormUserModel::GroupOfRow(int row) const {
    // Returns nullptr for a row outside the list, including -1.
    return row >= 0 && static_cast<size_t>(row) < groups_.size() ? &groups_[static_cast<size_t>(row)] : nullptr;
}

// ---------------------------------------------------------------- change password

bool FormUserModel::ChangePassword() {
    // The old password is checked against the stored hash of the logged-in user; a missing user
    // row counts as a wrong old password.
    if (!ChangePasswordEnabled()) return false;
    if (edit1_ != edit2_) {
        prompts_.Warning("请输入相同的新密码");
        return false;
    }
    Result<DataSet> stored = ReadList("select passw from t_user where user_id=?", {current_.userId});
    if (!stored) return false;
    DataSet& ds = *stored;
    if (ds.Eof() || !VerifyPassword(ds.FieldByName("passw").AsString(), oldPassword_)) {
        prompts_.Warning("原密码错误!");
        return false;
    }
    std::string hash = HashPassword(edit1_);
    // An empty hash is treated as a failed change, just like a failed update.
    if (hash.empty() || !db_.ExecParams("update t_user set passw=? where user_id=?", {hash, current_.userId})) {
        prompts_.Warning("密码更改失败!");
        return false;
    }
    // The typed passwords are cleared only after a successful change; on any failure they stay in
    // the fields.
    oldPassword_.clear();
    edit1_.clear();
    edit2_.clear();
    prompts_.Information("密码已更改");
    return true;
}

// ---------------------------------------------------------------- users sheet

bool FormUserModel::MenuEditUserEnabled() const {
    // The edit menu needs a selected row, a manager, and a user who is not one of the delivered
    // users.
    return userRow_ >= 0 && Manager() && !IsDeliveredUser(users_[static_cast<size_t>(userRow_)].name);
}

std::string FormUserModel::ResetMenuCaption() const { return "密码恢复为" + Quoted(initialPassword_); }

void FormUserModel::SelectUserRow(int row) {
    // A row outside the list is ignored and the current editing state is kept.
    if (row < 0 || static_cast<size_t>(row) >= users_.size()) return;
    const UserRow& u = users_[static_cast<size_t>(row)];
    userRow_ = row;
    editUserId_ = u.userId;
    editUserName_ = u.name;
    // shownUserName_ keeps the stored name, so later checks use it even after the name field has
    // been edited.
    shownUserName_ = u.name;
    choice_ = ChoiceOfGroup(u.groupId);
    ShowGroupRights(u.groupId, userBoxes_);
    userSave_ = false;
    // Delivered users cannot be deleted, renamed or moved to another group.
    bool delivered = IsDeliveredUser(u.name);
    userDelete_ = !delivered;
    userNameEnabled_ = !delivered;
    userGroupEnabled_ = !delivered;
}

void FormUserModel::SetEditUserName(const std::string& name) {
    // Ignored while the name is locked; saving is enabled only for a non-empty name.
    if (!userNameEnabled_) return;
    editUserName_ = name;
    userSave_ = !editUserName_.empty();
}

void FormUserModel::ChooseGroup(int index) {
    if (!userGroupEnabled_ || index < 0 || static_cast<size_t>(index) >= choices_.size()) return;
    choice_ = index;
    ShowGroupRights(choices_[static_cast<size_t>(index)].id, userBoxes_);
    // A new choice of group is a change of the user, to be saved like a new name.
    userSave_ = !editUserName_.empty();
}

void FormUserModel::NewUser() {
    editUserName_.clear();
    shownUserName_.clear();
    editUserId_ = 0;
    userRow_ = -1;
    // A new user starts with kDefaultGroupId chosen and that group's rights shown.
    choice_ = ChoiceOfGroup(kDefaultGroupId);
    ShowGroupRights(kDefaultGroupId, userBoxes_);
    userNameEnabled_ = true;
    userGroupEnabled_ = true;
    userSave_ = false;
    userDelete_ = false;
}

bool FormUserModel::SaveUser() {
    if (!userSave_ || editUserName_.empty()) return false;
    if (!CheckRight(current_, USER_MGR, prompts_)) return false;
    // A name belongs to one user only.
    Result<DataSet> dup =
        ReadList("select count(*) as n from t_user where user_name=? and user_id<>?", {editUserName_, editUserId_});
    if (!dup) return false;
    if (dup->FieldByName("n").AsInteger() > 0) {
        prompts_.Warning("用户名\"" + editUserName_ + "\"已存在!");
        return false;
    }
    if (editUserId_ != 0) {
        // The delivered users keep their names and groups.
        if (IsDeliveredUser(shownUserName_)) return false;
        // With no group chosen, the user goes to kDefaultGroupId.
        int groupId = choice_ >= 0 ? choices_[static_cast<size_t>(choice_)].id : kDefaultGroupId;
        if (!db_.ExecParams("update t_user set purview_group=?, user_name=? where user_id=?",
                            {groupId, editUserName_, editUserId_}))
            return false;
        shownUserName_ = editUserName_;
        userSave_ = false;
        LoadUsers();
        return true;
    }
    // A new user is inserted with the hash of the initial password and always in kDefaultGroupId,
    // whatever group is chosen.
    if (!InitialPasswordUsable()) return false;
    std::string hash = HashPassword(initialPassword_);
    if (hash.empty() || !db_.ExecParams("insert into t_user (user_name, passw, purview_group) values (?, ?, ?)",
                                        {editUserName_, hash, kDefaultGroupId}))
        return false;
    LoadUsers();
    // After a user is created, the sheet is cleared for the next new user.
    NewUser();
    prompts_.Information("用户已创建，密码为" + Quoted(initialPassword_));
    return true;
}

bool FormUserModel::DeleteUser() {
    // Only a stored user who is not delivered can be deleted; the right check and the question
    // come after this.
    if (editUserId_ == 0 || IsDeliveredUser(shownUserName_)) return false;
    if (!CheckRight(current_, USER_MGR, prompts_)) return false;
    if (!prompts_.Question("是否删除当前显示用户?")) return false;
    // The delete button is turned off before the delete runs; if the delete fails, the editing
    // state stays as it was.
    userDelete_ = false;
    if (!db_.ExecParams("delete from t_user where user_id=?", {editUserId_})) return false;
    editUserId_ = 0;
    LoadUsers();
    NewUser();
    return true;
}

bool FormUserModel::InitialPasswordUsable() {
    if (!initialPassword_.empty()) return true;
    prompts_.Warning("初始密码为空(Install.ini [USERS] INITIALPASSWORD),不能创建用户或恢复密码!");
    return false;
}

bool FormUserModel::ResetPassword() {
    // Unlike DeleteUser, this does not exclude the delivered users, so their passwords can be
    // reset too.
    if (editUserId_ == 0) return false;
    if (!CheckRight(current_, USER_MGR, prompts_) || !InitialPasswordUsable()) return false;
    if (!prompts_.Question("是否将当前用户密码恢复为" + Quoted(initialPassword_) + "?")) return false;
    std::string hash = HashPassword(initialPassword_);
    if (hash.empty() || !db_.ExecParams("update t_user set passw=? where user_id=?", {hash, editUserId_}))
        return false;
    prompts_.Information("密码已恢复为" + Quoted(initialPassword_));
    return true;
}

// ---------------------------------------------------------------- groups sheet

void FormUserModel::SelectGroupRow(int row) {
    const GroupRow* g = GroupOfRow(row);
    if (!g) return;
    groupRow_ = row;
    editGroupId_ = g->id;
    editGroupName_ = g->name;
    ShowGroupRights(g->id, groupBoxes_);
    groupSave_ = false;
    // A group can be deleted unless its class is a delivered one or it is the default group.
    groupDelete_ = !IsDeliveredGroupClass(g->groupClass) && g->id != kDefaultGroupId;
}

void FormUserModel::SetEditGroupName(const std::string& name) {
    editGroupName_ = name;
    groupSave_ = !editGroupName_.empty();
}

void FormUserModel::SetGroupBox(int box, bool checked) {
    if (box < 0 || static_cast<size_t>(box) >= groupBoxes_.size()) return;
    groupBoxes_[static_cast<size_t>(box)] = checked;
    // Any box change enables saving once the group has a name.
    groupSave_ = !editGroupName_.empty();
}

void FormUserModel::NewGroup() {
    editGroupName_.clear();
    groupBoxes_.assign(rights_.size(), false);
    editGroupId_ = 0;
    groupRow_ = -1;
    groupSave_ = false;
    groupDelete_ = false;
    // The groups are reloaded, so the list shows rows saved or deleted since the last read.
    LoadGroups();
}

bool FormUserModel::SaveGroup() {
    if (!groupSave_ || editGroupName_.empty()) return false;
    if (!CheckRight(current_, USER_MGR, prompts_)) return false;
    // Saving is disabled before the writes, whatever their outcome.
    groupSave_ = false;
    std::vector<std::pair<std::string, DbParams>> batch;
    bool isNew = editGroupId_ == 0;
    int groupId = editGroupId_;
    if (isNew) {
        // A new group's row is inserted on its own, outside the batch, because the detail inserts
        // need the id that LastInsertId returns.
        if (!db_.ExecParams("insert into t_purviewgroup (groupname, groupclass) values (?, 'SELFDEF')",
                            {editGroupName_}))
            return false;
        groupId = static_cast<int>(db_.LastInsertId());
    } else {
        // For an existing group, deleting the old rights, the rename and inserting the new rights
        // run in one batch, all or nothing.
        batch.push_back({"delete from t_purviewdetail where group_id=?", {groupId}});
        batch.push_back({"update t_purviewgroup set groupname=? where id=?", {editGroupName_, groupId}});
    }
    // The group's rights are replaced as a whole: all or nothing.
    for (size_t i = 0; i < rights_.size(); ++i)
        if (groupBoxes_[i])
            batch.push_back({"insert into t_purviewdetail (purview_code, group_id) values (?, ?)", {rights_[i].code, groupId}});
    // A new group with no boxes checked leaves the batch empty, which counts as success.
    bool ok = batch.empty() || db_.ExecBatchParams(batch);
    // A new group clears the sheet; an existing one stays selected through the reload.
    if (isNew) {
        editGroupId_ = 0;
        NewGroup();
    } else {
        LoadGroups();
    }
    LoadUsers();  // the users list shows group names
    return ok;
}

bool FormUserModel::DeleteGroup() {
    const GroupRow* g = GroupOfRow(groupRow_);
    if (!g || !groupDelete_ || IsDeliveredGroupClass(g->groupClass) || g->id == kDefaultGroupId) return false;
    if (!CheckRight(current_, USER_MGR, prompts_)) return false;
    if (!prompts_.Question("是否删除当前显示的权限组?")) return false;
    groupDelete_ = false;
    // The id is copied because NewGroup reloads groups_, after which g no longer points at a valid
    // row.
    int id = g->id;
    // The group's users move to kDefaultGroupId before the group and its rights are deleted, all
    // in one batch.
    bool ok = db_.ExecBatchParams({{"update t_user set purview_group=? where purview_group=?", {kDefaultGroupId, id}},
                                   {"delete from t_purviewgroup where id=?", {id}},
                                   {"delete from t_purviewdetail where group_id=?", {id}}});
    editGroupId_ = 0;
    NewGroup();
    LoadUsers();  // its users now show the default group
    // The edited user is selected again so the group choice and boxes show the group that user now
    // has.
    if (editUserId_ != 0) {
        int row = UserRowOf(editUserId_);
        if (row >= 0) SelectUserRow(row);
    }
    return ok;
}

}  // namespace halvern
