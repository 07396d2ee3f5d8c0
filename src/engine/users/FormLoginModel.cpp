#include "FormLoginModel.h"

#include "UserAccounts.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"

namespace halvern {

UserPickModel::UserPickModel(TMyAccess& db, const std::string& programFolder, TIniSetting& ini, TUserInfo& user,
                             UserPrompts& prompts)
    : db_(db), programFolder_(programFolder), ini_(ini), user_(user), prompts_(prompts) {}

void UserPickModel::FillUsers() {
    LoadUserNames(db_, names_);
    selected_ = ini_.lastUser.empty() ? -1 : IndexOfItem(names_, ini_.lastUser);
}

std::string UserPickModel::SelectedName() const {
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
    password_.assign(password_.size(), '\0');
    password_.clear();
    if (!ok) {
        prompts_.Warning("密码错误!");
        return false;
    }
    BecomeUser(db_, userId, name, groupId, user_);
    ini_.lastUser = name;
    SaveIniSettings(programFolder_, ini_);
    return true;
}

bool FormLoginModel::RzBitBtn_OKClick() {
    if (!Confirm()) return false;
    loggedIn_ = true;
    return true;
}

std::string FormLoginModel::FirstStartText(const Installation& inst) {
    if (!inst.newPassword || inst.install.initialPassword.empty()) return {};
    return "首次启动：用户 Admin 和 Operator 的初始密码为\"" + inst.install.initialPassword +
           "\"，请登录后在“用户”窗口中更改。";
}

bool FormSwUserModel::RzBitBtn_OKClick() {
    if (!Confirm()) return false;
    switched_ = true;
    return true;
}

}  // namespace halvern
