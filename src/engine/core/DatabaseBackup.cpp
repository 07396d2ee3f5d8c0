#include "DatabaseBackup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "EmbeddedData.h"
#include "FileWriter.h"
#include "SystemDatabase.h"

namespace halvern {

namespace {

// One SQLite handle, closed however the routine ends.
struct Db {
    sqlite3* h = nullptr;
    ~Db() { Close(); }
    void Close() {
        if (h) sqlite3_close_v2(h);
        h = nullptr;
    }
    Status Open(const std::string& path, int flags) {
        Close();
        const int rc = sqlite3_open_v2(path.c_str(), &h, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
        if (rc != SQLITE_OK) {
            std::string error = path + ": " + (h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
            Close();
            return Fail(error);
        }
        sqlite3_extended_result_codes(h, 1);
        sqlite3_busy_timeout(h, 5000);
        return {};
    }
    std::string Error() const { return h ? sqlite3_errmsg(h) : "no database"; }
    Status Exec(const std::string& sql) {
        char* msg = nullptr;
        if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return {};
        std::string error = msg ? msg : Error();
        sqlite3_free(msg);
        return Fail(error);
    }
    // The text of every row's first column.
    Result<std::vector<std::string>> Column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return Fail(Error());
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        std::string error = rc != SQLITE_DONE ? Error() : std::string();
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) return Fail(error);
        return out;
    }
};

// The tables of a database, without SQLite's own.
const char* const kTablesQuery = "select name from sqlite_master where type='table' and name not like 'sqlite\\_%' escape '\\'";

// The tables of the creation script: a console database has every one of them.
const std::set<std::string>& SchemaTables() {
    static const std::set<std::string> tables = [] {
        std::set<std::string> t;
        Db mem;
        if (!mem.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) ||
            !mem.Exec(std::string(EmbeddedSchemaSql())))
            return t;
        if (Result<std::vector<std::string>> names = mem.Column(kTablesQuery))
            t.insert(names->begin(), names->end());
        return t;
    }();
    return tables;
}

// The checks of CheckDatabaseFile on an open handle.
Result<DatabaseFileInfo> CheckOpenDatabase(Db& db) {
    Result<std::vector<std::string>> rows = db.Column("PRAGMA integrity_check");
    if (!rows) return Fail("the integrity check failed: " + rows.error());
    if (rows->size() != 1 || (*rows)[0] != "ok") {
        std::string what;
        for (std::size_t i = 0; i < rows->size() && i < 3; ++i) what += (i ? "; " : "") + (*rows)[i];
        return Fail("the integrity check found damage: " + what);
    }
    rows = db.Column(kTablesQuery);
    if (!rows) return rows.failure();
    const std::set<std::string> present(rows->begin(), rows->end());
    const std::set<std::string>& wanted = SchemaTables();
    if (wanted.empty()) return Fail("the creation script cannot be read");
    for (const std::string& t : wanted)
        if (!present.count(t)) return Fail("not a console database (the table " + t + " is missing)");
    rows = db.Column("PRAGMA user_version");
    if (!rows) return rows.failure();
    if (rows->empty()) return Fail("the schema version cannot be read");
    const int version = std::atoi((*rows)[0].c_str());
    if (version > kSchemaVersion)
        return Fail(fmt::format("made by a newer program (schema version {}; this program knows up to {})",
                                version, kSchemaVersion));
    rows = db.Column("select count(*) from t_callbill");
    if (!rows) return rows.failure();
    if (rows->empty()) return Fail("the call records cannot be counted");
    DatabaseFileInfo info;
    info.schemaVersion = version;
    info.callRecords = std::atoll((*rows)[0].c_str());
    return info;
}

// Copies the database of `source` into the empty file `path` in one step (one read
// transaction on the source: one snapshot), makes the copy stand alone and checks it.
Result<DatabaseFileInfo> CopyAndCheck(Db& source, const std::string& path) {
    Db copy;
    if (Status opened = copy.Open(path, SQLITE_OPEN_READWRITE); !opened) return opened.failure();
    sqlite3_backup* b = sqlite3_backup_init(copy.h, "main", source.h, "main");
    if (!b) return Fail("cannot start the copy: " + copy.Error());
    const int step = sqlite3_backup_step(b, -1);
    const int done = sqlite3_backup_finish(b);
    if (step != SQLITE_DONE || done != SQLITE_OK)
        return Fail(std::string("the copy failed: ") + sqlite3_errstr(step != SQLITE_DONE ? step : done));
    // A copy of a database in WAL mode would be one too; a backup is one file.
    Result<std::vector<std::string>> mode = copy.Column("PRAGMA journal_mode=DELETE");
    if (!mode || mode->empty() || (*mode)[0] != "delete")
        return Fail("the copy cannot be made to stand alone: " +
                    (mode.error().empty() ? copy.Error() : mode.error()));
    if (Status synced = copy.Exec("PRAGMA synchronous=FULL"); !synced) return synced.failure();
    Result<DatabaseFileInfo> info = CheckOpenDatabase(copy);
    if (!info) return info;
    copy.Close();
    return info;
}

bool IsBackupName(const std::string& name) {
    // SYSTEM-yyyyMMdd-HHmmss.db
    static const std::string head = "SYSTEM-", tail = ".db";
    if (name.size() != head.size() + 15 + tail.size()) return false;
    if (name.compare(0, head.size(), head) != 0 || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (std::size_t i = 0; i < 15; ++i) {
        const char c = name[head.size() + i];
        if (i == 8 ? c != '-' : (c < '0' || c > '9')) return false;
    }
    return true;
}

std::string Stamp(DateTime t) {
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(),
                       t.Second());
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

Result<DatabaseFileInfo> CheckDatabaseFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Fail(path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail(path + ": not a regular file");
    Db db;
    // For writing when it may be (nothing is written): a read-only connection to a file in
    // WAL mode could not tidy the WAL files away when it closes.
    if (!db.Open(path, SQLITE_OPEN_READWRITE))
        if (Status opened = db.Open(path, SQLITE_OPEN_READONLY); !opened) return opened.failure();
    Result<DatabaseFileInfo> info = CheckOpenDatabase(db);
    if (!info) return Fail(path + ": " + info.error());
    return info;
}

Result<DatabaseFileInfo> BackupDatabase(const std::string& databasePath, const std::string& target) {
    struct stat st {};
    if (::lstat(databasePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return Fail("no database at " + databasePath);
    FileWriteOptions options;
    options.mode = 0600;
    options.protectedPaths = InstallationOwnFiles(databasePath);
    FileReplacement file;
    if (Status begun = file.Begin(target, options); !begun) return begun.failure();
    Db source;
    // Opened for writing when it may be, as the console opens it: the last connection to
    // close then tidies the WAL files away as usual.
    if (!source.Open(databasePath, SQLITE_OPEN_READWRITE))
        if (Status opened = source.Open(databasePath, SQLITE_OPEN_READONLY); !opened) return opened.failure();
    Result<DatabaseFileInfo> info = CopyAndCheck(source, file.TempPath());
    if (!info) return Fail("backup of " + databasePath + " to " + target + ": " + info.error());
    source.Close();
    // The copy's rollback journal, if one was left by a failure, is not part of it.
    ::unlink((file.TempPath() + "-journal").c_str());
    if (Status committed = file.Commit(); !committed) return committed.failure();
    return info;
}

std::string BackupFileName(DateTime when) { return "SYSTEM-" + Stamp(when) + ".db"; }

std::vector<std::string> ListBackups(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only regular files: a symlink of that name is never followed nor removed.
        if (IsBackupName(name) && it->is_regular_file(ec) && !it->is_symlink(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    for (const auto& n : names) paths.push_back(dir + n);
    return paths;
}

std::vector<std::string> PruneBackups(const std::string& folder, int keep) {
    std::vector<std::string> all = ListBackups(folder), removed;
    if (keep < 1) keep = 1;
    if (all.size() <= static_cast<std::size_t>(keep)) return removed;
    for (std::size_t i = 0; i < all.size() - static_cast<std::size_t>(keep); ++i)
        if (::unlink(all[i].c_str()) == 0) removed.push_back(all[i]);
    return removed;
}

Status PrepareBackupFolder(const std::string& folder) {
    std::string dir = folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail("cannot make " + dir + ": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail(dir + " is not a folder (a symbolic link is not followed)");
    return {};
}

namespace {
// "<folder>/SYSTEM-before-restore-yyyyMMdd-HHmmss[-n].db"
std::string KeptName(const std::string& databasePath, DateTime when, int n) {
    const std::filesystem::path db(databasePath);
    const std::string folder = db.has_parent_path() ? db.parent_path().string() + "/" : std::string();
    return folder + db.stem().string() + "-before-restore-" + Stamp(when) + (n > 1 ? "-" + std::to_string(n) : "") +
           db.extension().string();
}
}  // namespace

Status RestoreDatabase(const std::string& source, const std::string& databasePath, DateTime when,
                       RestoreResult& result) {
    result = RestoreResult();
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return Fail(source + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail(source + ": not a regular file");
    const bool haveDatabase = Exists(databasePath);
    if (haveDatabase) {
        struct stat db {};
        if (::stat(databasePath.c_str(), &db) == 0 && db.st_dev == st.st_dev && db.st_ino == st.st_ino)
            return Fail(source + " is the database itself");
    }
    // The copy, beside the database under a fresh name, checked before anything changes.
    FileWriteOptions options;
    options.mode = 0600;
    FileReplacement file;
    if (Status begun = file.Begin(databasePath, options); !begun) return begun;
    {
        Db from;
        if (Status opened = from.Open(source, SQLITE_OPEN_READONLY); !opened) return opened;
        Result<DatabaseFileInfo> info = CopyAndCheck(from, file.TempPath());
        if (!info) return Fail(source + ": " + info.error());
        result.info = *info;
    }
    ::unlink((file.TempPath() + "-journal").c_str());
    Db old;
    if (haveDatabase) {
        // The old database is made to stand alone (its WAL written back and removed), which
        // only works when no other program has it open, and then held locked while the new
        // one takes its place.
        if (Status opened = old.Open(databasePath, SQLITE_OPEN_READWRITE); !opened) return opened;
        sqlite3_busy_timeout(old.h, 1000);
        Result<std::vector<std::string>> mode = old.Column("PRAGMA journal_mode=DELETE");
        if (!mode || mode->empty() || (*mode)[0] != "delete")
            return Fail(databasePath + " is in use by another program (" +
                        (mode.error().empty() ? std::string("it keeps it open") : mode.error()) +
                        "); stop it first");
        if (Status locked = old.Exec("BEGIN EXCLUSIVE"); !locked)
            return Fail(databasePath + " is in use by another program (" + locked.error() +
                        "); stop it first");
        for (const char* journal : {"-wal", "-journal"}) {
            struct stat j {};
            if (::lstat((databasePath + journal).c_str(), &j) == 0 && j.st_size > 0)
                return Fail(databasePath + journal +
                            " is still there; the database is in use by another program");
        }
        // A second name for the old file; the rename below takes the first one away.
        for (int n = 1; n <= 100; ++n) {
            const std::string kept = KeptName(databasePath, when, n);
            if (::link(databasePath.c_str(), kept.c_str()) == 0) {
                result.keptPath = kept;
                break;
            }
            if (errno != EEXIST)
                return Fail("cannot keep the old database as " + kept + ": " + std::strerror(errno));
        }
        if (result.keptPath.empty()) return Fail("cannot keep the old database: every name for it is taken");
    }
    if (Status committed = file.Commit(); !committed) {
        if (!result.keptPath.empty()) ::unlink(result.keptPath.c_str());
        result.keptPath.clear();
        return committed;
    }
    if (old.h && !old.Exec("ROLLBACK")) {
        // The new database is in place: closing the old file below gives its lock up all the same.
    }
    old.Close();
    return {};
}

}  // namespace halvern
