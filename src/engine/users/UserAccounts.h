#pragma once
// Users, their passwords and the rights of their groups, as the login window, the
// user-switch dialog and the user window read and write them.
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/Rights.h"

namespace halvern {

class TMyAccess;

// The default rights group: new users are put into it and the users of a deleted group
// are moved to it.
inline constexpr int kDefaultGroupId = 2;
inline constexpr const char* kDefaultGroupName = "默认权限";

// "Admin" and "Operator" are delivered with the database: they keep their names and
// groups and cannot be deleted.
bool IsDeliveredUser(std::string_view name);
// Groups of class "SYSTEM" and "DEFAULT" are delivered with the database and cannot be
// deleted; groups made in the window have the class "SELFDEF".
bool IsDeliveredGroupClass(std::string_view groupClass);

// The user names of t_user in ascending order, or the failed read.
Result<std::vector<std::string>> LoadUserNames(TMyAccess& db);

// Checks a user's password against its stored Argon2id hash. On success gives the user's
// id and rights group.
bool CheckUserPassword(TMyAccess& db, const std::string& userName, const std::string& password, int& userId,
                       int& groupId);

// Sets the rights flag of every code of t_purviewdetail of the group; unknown codes are
// ignored and no flag is cleared. The failed read, if it fails (no flag is then set).
Status LoadGroupRights(TMyAccess& db, int groupId, TUserInfo& user);

// Makes `user` the logged-in user: id and name, every flag cleared and then set from the
// rights of the group. When the rights cannot be read, `user` holds no right and the failure
// is returned.
Status BecomeUser(TMyAccess& db, int userId, const std::string& userName, int groupId, TUserInfo& user);

}  // namespace halvern
