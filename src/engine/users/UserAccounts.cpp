/*
 * Reads users and group rights for login and user switch, from t_user and t_purviewdetail.
 * CheckUserPassword finds the stored hash by user name and verifies it. BecomeUser clears the
 * TUserInfo and then sets flags through LoadGroupRights, so a user's rights come only from the
 * group's rows.
 */
#include "UserAccounts.h"

#include "core/Password.h"
#include "core/UnitMyAccess.h"

namespace halvern {

bool IsDeliveredUser(std::string_view name) { return name == "Admin" || name == "Operator"; }

bool IsDeliveredGroupClass(std::string_view groupClass) { return groupClass == "SYSTEM" || groupClass == "DEFAULT"; }

Result<std::vector<std::string>> LoadUserNames(TMyAccess& db) {
    Result<DataSet> ds = db.Read("select user_name from t_user order by user_name");
    if (!ds) return ds.failure();
    std::vector<std::string> names;
    FillStrings(*ds, "user_name", names);
    return names;
}

bool CheckUserPassword(TMyAccess& db, const std::string& userName, const std::string& password, int& userId,
                       int& groupId) {
    // An empty name or password fails before any query, so the hash check never sees one.
    if (userName.empty() || password.empty()) return false;
    DataSet ds;
    if (!db.OpenSnapshot("select user_id, purview_group, passw from t_user where user_name=?", &ds, {userName}))
        return false;
    // No row means no user of that name, which gives the same false as a wrong password.
    if (ds.Eof()) return false;
    if (!VerifyPassword(ds.FieldByName("passw").AsString(), password)) return false;
    // The ids are written only on success; on false the caller's values stay as they were.
    userId = ds.FieldByName("user_id").AsInteger();
    groupId = ds.FieldByName("purview_group").AsInteger();
    return true;
}

Status LoadGroupRights(TMyAccess& db, int groupId, TUserInfo& user) {
    Result<DataSet> ds = db.Read("select purview_code from t_purviewdetail where group_id=?", {groupId});
    if (!ds) return ds.failure();
    for (; !ds->Eof(); ds->Next()) {
        int i = RightIndex(ds->FieldByName("purview_code").AsString());
        // Codes RightIndex does not know give a negative index and are skipped. Flags are only
        // set, never cleared.
        if (i >= 0) user.rights[static_cast<size_t>(i)] = true;
    }
    return {};
}

Status BecomeUser(TMyAccess& db, int userId, const std::string& userName, int groupId, TUserInfo& user) {
    // Clearing first means a failed read leaves no right at all, and no right of the previous user
    // carries over.
    user.Clear();
    user.userId = userId;
    user.userName = userName;
    return LoadGroupRights(db, groupId, user);
}

}  // namespace halvern
