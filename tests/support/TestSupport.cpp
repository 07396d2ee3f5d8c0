/*
 * Builds the databases the tests run on and reads results back out of them. A full template
 * database is created once per process in a temporary folder; each test then gets a private copy
 * of it, either in memory through the SQLite backup API or as a copied file. Every temporary
 * folder is kept in one static list, and a handler registered at exit removes them all.
 * FailedReads installs an SQLite authorizer that denies reads of one table for as long as the
 * guard lives.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "core/EmbeddedData.h"
#include "core/Settings.h"
#include "core/SystemDatabase.h"

namespace halvern::test {
namespace {

// The handler is registered after `v` is constructed, so the language runs it before `v` is
// destroyed. It reads the list at exit, which means folders added after registration are removed
// too.
std::vector<std::string>& Folders() {
    static std::vector<std::string> v;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit([] {
            for (const auto& f : Folders()) std::filesystem::remove_all(f);
        });
    }
    return v;
}

// call_once builds the template only once, even when the first callers race. If creating it fails,
// the failure is recorded against the current test and the path is still returned.
const std::string& TemplatePath() {
    static std::string path;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string dir = TempFolder();
        path = dir + "/template.db";
        if (const Status made = CreateSystemDatabase(path, kTestPassword); !made) {
            ADD_FAILURE() << "template database: " << made.error();
        }
    });
    return path;
}

// A step of -1 copies every page in one call. This replaces the destination's whole main database
// with the source's.
void CopyInto(sqlite3* dest, const std::string& srcPath) {
    sqlite3* src = nullptr;
    sqlite3_open_v2(srcPath.c_str(), &src, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_backup* b = sqlite3_backup_init(dest, "main", src, "main");
    ASSERT_NE(b, nullptr);
    sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    sqlite3_close(src);
}

}  // namespace

// mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer ending in NUL rather than
// the string's own storage.
std::string TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "halvern-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    char* p = mkdtemp(buf.data());
    std::string dir = p ? p : "/tmp";
    Folders().push_back(dir);
    return dir;
}

::testing::AssertionResult OpenDatabase(DbConnection& conn, const std::string& path) {
    const Status opened = conn.Open(path);
    if (opened) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot open " << path << ": " << opened.error();
}

::testing::AssertionResult OpenOrCreateDatabase(DbConnection& conn, const std::string& path) {
    const Status opened = conn.OpenOrCreate(path);
    if (opened) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot open or create " << path << ": " << opened.error();
}

// sqlite3_exec runs each statement of the script in turn. SQLite's error text is attached to the
// assertion when a statement fails.
void OpenSchemaOnly(DbConnection& conn) {
    ASSERT_TRUE(OpenOrCreateDatabase(conn, ":memory:"));
    std::string schema(EmbeddedSchemaSql());
    char* msg = nullptr;
    ASSERT_EQ(sqlite3_exec(conn.Handle(), schema.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
}

// The in-memory database is overwritten by the backup, so tests never share writes. The first call
// also pays for building the template.
void OpenFullCopy(DbConnection& conn) {
    ASSERT_TRUE(OpenOrCreateDatabase(conn, ":memory:"));
    CopyInto(conn.Handle(), TemplatePath());
}

// copy_file with default options reports an error (throws) if `path` already exists, so the folder
// must not already hold a SYSTEM.db.
std::string MakeFullCopyFile(const std::string& folder) {
    std::string path = folder + "/SYSTEM.db";
    std::filesystem::copy_file(TemplatePath(), path);
    return path;
}

// Field(0) is read from the snapshot's current row, which is the first row when the snapshot has
// just been opened.
std::string OneValue(TMyAccess& db, const std::string& sql, const DbParams& params) {
    DataSet ds;
    EXPECT_TRUE(db.OpenSnapshot(sql, &ds, params)) << sql;
    return ds.RecordCount() ? ds.Field(0).AsString() : "<none>";
}

// `table` and `where` are pasted into the SQL unbound. For example, ("t_clock", "cid=1") gives
// "select count(*) as n from t_clock where cid=1".
long long CountRows(TMyAccess& db, const std::string& table, const std::string& where) {
    DataSet ds;
    EXPECT_TRUE(db.OpenSnapshot("select count(*) as n from " + table + (where.empty() ? "" : " where " + where), &ds));
    return ds.FieldByName("n").AsInt64();
}

// "order by 1,2" sorts by the first two columns. Each row becomes its fields, each followed by
// "|", so a row (1,'8001') gives "1|8001|".
std::string DumpTables(TMyAccess& db, const std::vector<std::string>& tables) {
    std::string out;
    for (const auto& t : tables) {
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot("select * from " + t + " order by 1,2", &ds)) << t;
        out += "[" + t + "]\n";
        for (; !ds.Eof(); ds.Next()) {
            for (std::size_t c = 0; c < ds.FieldNames().size(); ++c) out += ds.Field(c).AsString() + "|";
            out += "\n";
        }
    }
    return out;
}

std::string DumpParamTables(TMyAccess& db) {
    return DumpTables(db, {"t_ext", "t_co", "t_number", "t_bindkey", "t_limitprefix", "t_setting"});
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {
// For SQLITE_READ, SQLite passes the table name as the third argument. Returning SQLITE_DENY makes
// any statement reading that table fail to prepare with "not authorized".
int DenyReadsOf(void* table, int action, const char* name, const char*, const char*, const char*) {
    const auto* t = static_cast<const std::string*>(table);
    return action == SQLITE_READ && name && *t == name ? SQLITE_DENY : SQLITE_OK;
}
}  // namespace

// On a failed read the test is marked failed but continues with an empty list.
std::vector<std::string> SettingItem(TMyAccess& db, const std::string& item) {
    Result<std::vector<std::string>> values = ReadSettingItem(db, item);
    if (!values) {
        ADD_FAILURE() << "reading " << item << ": " << values.error();
        return {};
    }
    return std::move(*values);
}

// The authorizer's user data points at `table_`, so the guard must stay where it is while
// installed, which is why copying is deleted.
FailedReads::FailedReads(DbConnection& conn, std::string table) : conn_(conn), table_(std::move(table)) {
    // Statements prepared before are prepared again (the authorizer is asked then).
    sqlite3_set_authorizer(conn_.Handle(), DenyReadsOf, &table_);
}

// Clearing the authorizer lets reads of the table work again.
FailedReads::~FailedReads() { sqlite3_set_authorizer(conn_.Handle(), nullptr, nullptr); }

}  // namespace halvern::test
