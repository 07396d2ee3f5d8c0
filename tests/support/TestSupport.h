#pragma once
// Databases for engine tests: a fast schema-only database, or a private copy of a full
// new database (reference data and delivered users), built once per test program; the
// opening of a database at a path; what tests read back from a database or a file.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/Result.h"
#include "core/Rights.h"
#include "core/UnitMyAccess.h"

namespace halvern::test {

// A logged-in user holding exactly these rights.
inline TUserInfo UserWithRights(std::initializer_list<Right> rights, const std::string& name = "Tester") {
    TUserInfo u;
    u.userId = 1;
    u.userName = name;
    for (Right r : rights) u.rights[static_cast<std::size_t>(r)] = true;
    return u;
}
// A logged-in user holding every right.
inline TUserInfo UserWithAllRights() {
    TUserInfo u = UserWithRights({});
    u.rights.fill(true);
    return u;
}

// A Status or a Result to assert on, its reason shown when it failed:
// ASSERT_TRUE(test::Succeeded(WriteFileWhole(path, text))).
inline ::testing::AssertionResult Succeeded(const Status& s) {
    if (s) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << s.error();
}
template <class T>
::testing::AssertionResult Succeeded(const Result<T>& r) {
    if (r) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.error();
}

// The initial user password of test databases.
inline constexpr const char* kTestPassword = "12345678";

// Opens the existing database at `path` (never creates one): success, or a failure that names
// the path and the reason, to assert on: ASSERT_TRUE(test::OpenDatabase(conn, path)).
::testing::AssertionResult OpenDatabase(DbConnection& conn, const std::string& path);
// The same, creating the database when it is missing (":memory:" for one in memory).
::testing::AssertionResult OpenOrCreateDatabase(DbConnection& conn, const std::string& path);
// A new in-memory database made from the creation script only (no reference data, no users).
void OpenSchemaOnly(DbConnection& conn);
// A private in-memory copy of a complete new database.
void OpenFullCopy(DbConnection& conn);
// A private file copy of a complete new database in a fresh temporary folder; returns its path.
std::string MakeFullCopyFile(const std::string& folder);
// A fresh empty temporary folder, removed at exit.
std::string TempFolder();
// The first field of the first row a query gives, as text; "<none>" when it gives no row. A
// query that fails is a test failure.
std::string OneValue(TMyAccess& db, const std::string& sql, const DbParams& params = {});
// Row count of a table.
long long CountRows(TMyAccess& db, const std::string& table, const std::string& where = "");
// Every row of the tables (in the given order, each ordered by all its columns) as text, to
// compare a database before and after.
std::string DumpTables(TMyAccess& db, const std::vector<std::string>& tables);
// The tables that mirror the exchange's parameters, with the settings.
std::string DumpParamTables(TMyAccess& db);
// str1..str6 of a settings item (none for a missing row); a failed read is a test failure.
std::vector<std::string> SettingItem(TMyAccess& db, const std::string& item);
// Makes every read of `table` on the connection fail ("not authorized") until the returned
// guard goes, so that a test sees what an operation does when a read fails. Writes of other
// tables go on as usual.
class FailedReads {
public:
    FailedReads(DbConnection& conn, std::string table);
    ~FailedReads();
    FailedReads(const FailedReads&) = delete;
    FailedReads& operator=(const FailedReads&) = delete;

private:
    DbConnection& conn_;
    std::string table_;
};
// The whole content of a file (empty when it cannot be read).
std::string ReadAll(const std::string& path);

}  // namespace halvern::test
