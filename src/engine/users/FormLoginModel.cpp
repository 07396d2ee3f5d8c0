/*
 * The login and switch windows share UserPickModel. FillUsers loads the names, and SelectUser and
 * SetPassword record the choice. Confirm checks the password and loads the rights; only then does
 * it replace the shared TUserInfo and save the last user to the ini settings. Login and SwitchUser
 * each set their own flag only when Confirm passes.
 */
#include "FormLoginModel.h"

#include "UserAccounts.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"

namespace halvern {

UserPickModel::UserPickModel(TMyAccess& db, const std::string& programFolder, TIniSetting& ini, TUserInfo& user,
                             UserPrompts& prompts)
    : db_(db), programFolder_(programFolder), ini_(ini), user_(user), prompts_(prompts) {}

bool UserPickModel::FillUsers() {
    Result<std::vector<std::string>> names = LoadUserNames(db_);
    if (!names) {
        prompts_.Warning("用户读取失败: " + names.error());
        return false;
    }
    names_ = std::move(*names);
    // With no saved last user nothing is selected; otherwise the selection is whatever index
    // IndexOfItem gives for that name.
    selected_ = ini_.lastUser.empty() ? -1 : IndexOfItem(names_, ini_.lastUser);
    return true;
}

std::string UserPickModel::SelectedName() const {
    // Empty when nothing is selected.
    return selected_ >= 0 ? names_[static_cast<size_t>(selected_)] : std::string();
}

void UserPickModel::SelectUser(int index) {
    selected_ = index >= 0 && static_cast<size_t>(index) < names_.size() ? index : -1;
}

bool UserPickModel::Confirm() {
    if (!OkEnabled()) return false;
    std::string name = SelectedName();
    int userId = 0, groupId = 0;
    bool ok = CheckUserPassword(db_, name, password_, userId, groupId);
    // The password buffer is overwritten and then cleared before the result is looked at, so a
    // failed check forgets it too.
    password_.assign(password_.size(), '\0');
    password_.clear();
    if (!ok) {
        prompts_.Warning("密码错误!");
        return false;
    }
    // A user whose rights cannot be read is not logged in (the user logged in before stays).
    TUserInfo chosen;
    // The rights are loaded into a local TUserInfo first, so a failure leaves user_ as it was.
    if (Status rights = BecomeUser(db_, userId, name, groupId, chosen); !rights) {
        prompts_.Warning("用户权限读取失败: " + rights.error());
        return false;
    }
    user_ = std::move(chosen);
    ini_.lastUser = name;
    SaveIniSettings(programFolder_, ini_);
    return true;
}

bool FormLoginModel::Login() {
    if (!Confirm()) return false;
    loggedIn_ = true;
    return true;
}

std::string FormLoginModel::FirstStartText(const Installation& inst) {
    // Nothing is shown unless the installation set a new password and the initial password is not
    // empty.
    if (!inst.newPassword || inst.install.initialPassword.empty()) return {};
    return "首次启动：用户 Admin 和 Operator 的初始密码为\"" + inst.install.initialPassword +
           "\"，请登录后在“用户”窗口中更改。";
}

bool FormSwUserModel::SwitchUser() {
    if (!Confirm()) return false;
    switched_ = true;
    return true;
}

}  // namespace halvern
