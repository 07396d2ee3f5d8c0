// Backups and restores of the system database: a backup is one snapshot that stands alone,
// checked before it is renamed into place; a restore takes only a sound console database,
// keeps the old one beside it and never runs while another program has the database open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/DatabaseBackup.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;

// Sorts the entries so the tests can compare a folder's contents with a fixed list, whatever order
// the directory iteration gives.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// An installation folder with a complete database of `records` call records.
struct Installation {
    std::string folder = test::TempFolder();
    std::string db;
    // The database is made inside a Data subfolder, so tests can check that nothing was left
    // beside it, and db holds its path.
    explicit Installation(int records = 0) {
        fs::create_directory(folder + "/Data");
        db = test::MakeFullCopyFile(folder + "/Data");
        AddRecords(records);
    }
    // Each call opens its own connection, which closes when the call returns. The i-th record gets
    // the telephone number "6234" followed by i, so three records get 62340, 62341 and 62342.
    void AddRecords(int n) {
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, db));
        TMyAccess a(conn);
        // ASSERT_TRUE in this void member only returns from it, so a failed insert stops
        // AddRecords and fails the test that called it.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(a.ExecParams("insert into t_callbill (co, ext, extno, telno, calltime) values (1, 1, '8001', ?, "
                                     "'2026-12-14 08:00:00')",
                                     {"6234" + std::to_string(i)}));
    }
};

// Gives 0 for a file the check refuses, after EXPECT_TRUE has recorded the failure, so a test can
// go on and report later mismatches too.
long long Records(const std::string& path) {
    const Result<DatabaseFileInfo> info = CheckDatabaseFile(path);
    EXPECT_TRUE(test::Succeeded(info));
    return info ? info->callRecords : 0;
}

// Byte 18 of a database file: 1 for a rollback journal, 2 for WAL.
int JournalByte(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(18);
    // Returns EOF instead of a byte when the file is missing or shorter than 19 bytes, which never
    // equals 1.
    return in.get();
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    // Keeps only the permission bits, so 0600 compares directly; a file that cannot be stat'ed
    // gives 0 and fails that comparison.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(DatabaseBackupTest, ACopyIsOneSnapshotThatStandsAloneWhileAnotherConnectionWrites) {
    Installation inst(3);
    DbConnection writer;
    ASSERT_TRUE(test::OpenDatabase(writer, inst.db));
    TMyAccess a(writer);
    // The writer's transaction stays open across the first backup, with two inserts not yet
    // committed.
    ASSERT_TRUE(a.Exec("begin"));
    ASSERT_TRUE(a.Exec("insert into t_callbill (telno, calltime) values ('1', '2026-12-14 09:00:00')"));
    ASSERT_TRUE(a.Exec("insert into t_callbill (telno, calltime) values ('2', '2026-12-14 09:00:00')"));

    const std::string out = test::TempFolder();
    Result<DatabaseFileInfo> backup = BackupDatabase(inst.db, out + "/one.db");
    ASSERT_TRUE(test::Succeeded(backup));
    DatabaseFileInfo info = *backup;
    EXPECT_EQ(info.callRecords, 3);  // what was committed when it began, no half transaction
    EXPECT_EQ(info.schemaVersion, kSchemaVersion);
    // Once the two inserts are committed, the next backup must hold 3 + 2 = 5 records.
    ASSERT_TRUE(a.Exec("commit"));
    backup = BackupDatabase(inst.db, out + "/two.db");
    ASSERT_TRUE(test::Succeeded(backup));
    info = *backup;
    EXPECT_EQ(info.callRecords, 5);
    ASSERT_TRUE(test::Succeeded(BackupDatabase(inst.db, out + "/one.db")));  // an old backup is replaced
    EXPECT_EQ(Records(out + "/one.db"), 5);

    for (const char* name : {"/one.db", "/two.db"}) {
        EXPECT_EQ(Mode(out + name), 0600u) << name;
        // A journal byte of 1 means the copy does not rely on a WAL file beside it.
        EXPECT_EQ(JournalByte(out + name), 1) << name << " is not a file of its own";
    }
    // No temporary file, journal or WAL is left beside them.
    EXPECT_EQ(Names(out), (std::vector<std::string>{"one.db", "two.db"}));
}

TEST(DatabaseBackupTest, RefusesTargetsItMayNotWriteAndLeavesThemAsTheyWere) {
    Installation inst(1);
    // The victim must still read "precious" after every refused backup, including the one aimed at
    // the symbolic link that points to it.
    const std::string victim = inst.folder + "/victim";
    std::ofstream(victim) << "precious";
    std::ofstream(inst.folder + "/Install.ini") << "[USERS]\n";
    fs::create_symlink(victim, inst.folder + "/link.db");
    fs::create_directory(inst.folder + "/folder.db");
    // Both folders are listed now, so any file that a refused backup creates or removes shows up
    // afterwards.
    const std::vector<std::string> before = Names(inst.folder), dataBefore = Names(inst.folder + "/Data");
    struct Case {
        std::string target, why;
    };
    // Each target is paired with a phrase its error must contain. The missing folder is refused
    // because no temporary file can be created there. The -wal name is refused even though that
    // file need not exist.
    const std::vector<Case> cases = {
        {inst.folder + "/link.db", "symbolic link"},
        {inst.folder + "/folder.db", "directory"},
        {inst.db, "installation's own files"},
        {inst.db + "-wal", "installation's own files"},
        {inst.folder + "/Install.ini", "installation's own files"},
        {inst.folder + "/missing/x.db", "temporary file"},
    };
    for (const Case& c : cases) {
        const Result<DatabaseFileInfo> backup = BackupDatabase(inst.db, c.target);
        const std::string& error = backup.error();
        EXPECT_FALSE(backup) << c.target;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.target << ": " << error;
    }
    // Checks that every refused target left the folders, the victim and the live database as they
    // were.
    EXPECT_EQ(test::ReadAll(victim), "precious");
    EXPECT_EQ(Names(inst.folder), before);
    EXPECT_EQ(Names(inst.folder + "/Data"), dataBefore);
    EXPECT_EQ(Records(inst.db), 1);
    // A source path with no file behind it must fail with its own message.
    const Result<DatabaseFileInfo> backup =
        BackupDatabase(inst.folder + "/Data/none.db", inst.folder + "/b.db");
    const std::string& error = backup.error();
    EXPECT_FALSE(backup);
    EXPECT_NE(error.find("no database"), std::string::npos) << error;
}

// Files that are not a sound console database of this version: the check says why, and a
// restore of them changes nothing.
TEST(DatabaseBackupTest, CheckAndRestoreRefuseWhatIsNoSoundConsoleDatabase) {
    const std::string dir = test::TempFolder();
    // Each console copy starts as a full database made in a temporary folder of its own, then is
    // copied into dir under the given name.
    auto console = [&dir](const std::string& name) {
        const std::string path = dir + "/" + name;
        fs::copy_file(test::MakeFullCopyFile(test::TempFolder()), path);
        return path;
    };
    // Opens or creates the file and runs one statement on it; the connection closes when the
    // lambda returns.
    auto run = [](const std::string& path, const std::string& sql) {
        DbConnection conn;
        ASSERT_TRUE(test::OpenOrCreateDatabase(conn, path));
        TMyAccess a(conn);
        ASSERT_TRUE(a.Exec(sql)) << sql;
    };
    struct Case {
        std::string path, why;
    };
    std::vector<Case> cases;
    {
        const std::string p = dir + "/text.db";
        // 8192 bytes of text have no database header at all.
        std::ofstream(p) << std::string(8192, 'x');
        cases.push_back({p, "not a database"});
    }
    {
        const std::string p = dir + "/other.db";
        // A sound database whose only table is x, so the content check refuses it rather than the
        // format check.
        run(p, "create table x (a)");
        cases.push_back({p, "not a console database"});
    }
    {
        const std::string p = console("newer.db");
        // One version above what this program knows.
        run(p, "pragma user_version=" + std::to_string(kSchemaVersion + 1));
        cases.push_back({p, "made by a newer program"});
    }
    {
        // The root page of the call records overwritten.
        const std::string p = console("damaged.db");
        long long root = 0, pageSize = 0;
        {
            DbConnection conn;
            ASSERT_TRUE(test::OpenDatabase(conn, p));
            TMyAccess a(conn);
            root = std::stoll(test::OneValue(a, "select rootpage from sqlite_master where name='t_callbill'"));
            pageSize = std::stoll(test::OneValue(a, "pragma page_size"));
        }
        std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
        // Page numbers start at 1, so the root page starts at (root - 1) * pageSize; root 5 with
        // 4096-byte pages gives offset 16384.
        f.seekp((root - 1) * pageSize);
        // The whole page is filled with one repeated byte, so the file still opens but its call
        // records table is damaged.
        const std::string junk(static_cast<size_t>(pageSize), '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        cases.push_back({p, "integrity check"});
    }
    // The expected text comes from the system's error for a missing file.
    cases.push_back({dir + "/absent.db", "No such file"});

    // Every refused restore must leave the 2 records in place and nothing but SYSTEM.db in Data,
    // so no old copy is kept either.
    Installation inst(2);
    for (const Case& c : cases) {
        const Result<DatabaseFileInfo> checked = CheckDatabaseFile(c.path);
        std::string error = checked.error();
        EXPECT_FALSE(checked) << c.path;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.path << ": " << error;
        RestoreResult r;
        const Status restored =
            RestoreDatabase(c.path, inst.db, DateTime::FromParts(2026, 12, 14, 8, 0, 0), r);
        error = restored.error();
        EXPECT_FALSE(restored) << c.path;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.path << ": " << error;
        EXPECT_EQ(Names(inst.folder + "/Data"), std::vector<std::string>{"SYSTEM.db"}) << c.path;
        EXPECT_EQ(Records(inst.db), 2);
    }
    // A database of this version, and one made before versions were kept, are sound.
    const std::string older = console("older.db");
    // A user_version of 0 stands for a database made before versions were kept.
    run(older, "pragma user_version=0");
    const Result<DatabaseFileInfo> checked = CheckDatabaseFile(older);
    EXPECT_TRUE(test::Succeeded(checked));
    const DatabaseFileInfo info = checked ? *checked : DatabaseFileInfo{};
    EXPECT_EQ(info.schemaVersion, 0);
    // ... and opening one brings its version up to date, never down.
    DbConnection conn;
    ASSERT_TRUE(test::Succeeded(OpenSystemDatabase(older, "12345678", conn)));
    TMyAccess a(conn);
    EXPECT_EQ(test::OneValue(a, "pragma user_version"), std::to_string(kSchemaVersion));
    conn.Close();
    // Index 2 is newer.db, by the order the cases were pushed: text, other, newer.
    const std::string newer = cases[2].path;
    ASSERT_TRUE(test::Succeeded(OpenSystemDatabase(newer, "12345678", conn)));
    TMyAccess b(conn);
    // The newer version is left as it was, not lowered to kSchemaVersion.
    EXPECT_EQ(test::OneValue(b, "pragma user_version"), std::to_string(kSchemaVersion + 1));
}

TEST(DatabaseBackupTest, RestoreKeepsTheOldDatabaseAndWaitsUntilNoOneHasItOpen) {
    // The backup holds 2 records, and the three added afterwards bring the live database to 5.
    Installation inst(2);
    const std::string backup = test::TempFolder() + "/backup.db";
    ASSERT_TRUE(test::Succeeded(BackupDatabase(inst.db, backup)));
    inst.AddRecords(3);
    const DateTime when = DateTime::FromParts(2026, 12, 14, 8, 5, 9);

    RestoreResult r;
    {
        DbConnection reader;
        // While this reader is open the restore must fail and keep no copy; the reader closes at
        // the end of the block.
        ASSERT_TRUE(test::OpenDatabase(reader, inst.db));
        const Status restored = RestoreDatabase(backup, inst.db, when, r);
        const std::string& error = restored.error();
        EXPECT_FALSE(restored);
        EXPECT_NE(error.find("in use by another program"), std::string::npos) << error;
        EXPECT_TRUE(r.keptPath.empty());
    }
    EXPECT_EQ(Records(inst.db), 5);
    EXPECT_EQ(Names(inst.folder + "/Data"), std::vector<std::string>{"SYSTEM.db"});
    // Restoring a database from its own path must be refused.
    const Status itself = RestoreDatabase(inst.db, inst.db, when, r);
    const std::string& error = itself.error();
    EXPECT_FALSE(itself);
    EXPECT_NE(error.find("the database itself"), std::string::npos) << error;

    ASSERT_TRUE(test::Succeeded(RestoreDatabase(backup, inst.db, when, r)));
    EXPECT_EQ(r.info.callRecords, 2);
    // The kept name takes its date and time from when: 2026-12-14 08:05:09 gives 20261214-080509.
    EXPECT_EQ(r.keptPath, inst.folder + "/Data/SYSTEM-before-restore-20261214-080509.db");
    EXPECT_EQ(Records(inst.db), 2);
    EXPECT_EQ(Records(r.keptPath), 5);
    EXPECT_EQ(Mode(inst.db), 0600u);
    // The console opens the restored database as it opens its own.
    {
        DbConnection conn;
        ASSERT_TRUE(test::Succeeded(OpenSystemDatabase(inst.db, "12345678", conn)));
        TMyAccess a(conn);
        EXPECT_EQ(test::CountRows(a, "t_callbill"), 2);
    }
    // Again within the same second: the old one gets a name of its own.
    ASSERT_TRUE(test::Succeeded(RestoreDatabase(backup, inst.db, when, r)));
    // The first kept name is taken, so this one gets the suffix -2.
    EXPECT_EQ(r.keptPath, inst.folder + "/Data/SYSTEM-before-restore-20261214-080509-2.db");
    // The -2 name sorts first because '-' comes before '.' in byte order.
    EXPECT_EQ(Names(inst.folder + "/Data"),
              (std::vector<std::string>{"SYSTEM-before-restore-20261214-080509-2.db",
                                        "SYSTEM-before-restore-20261214-080509.db", "SYSTEM.db"}));

    // A new server: no database yet, the copy becomes it and nothing is kept.
    const std::string fresh = test::TempFolder() + "/SYSTEM.db";
    // The folder exists but holds no database, so there is nothing to keep.
    ASSERT_TRUE(test::Succeeded(RestoreDatabase(backup, fresh, when, r)));
    EXPECT_TRUE(r.keptPath.empty());
    EXPECT_EQ(Records(fresh), 2);
}

TEST(DatabaseBackupTest, PruningKeepsTheNewestBackupsAndTouchesNothingElse) {
    EXPECT_EQ(BackupFileName(DateTime::FromParts(2026, 12, 14, 8, 5, 9)), "SYSTEM-20261214-080509.db");
    const std::string dir = test::TempFolder();
    // Lies outside the backup folder and is reached there only through the symbolic link below.
    const std::string outside = test::TempFolder() + "/SYSTEM-20200101-000000.db";
    std::ofstream(outside) << "not ours";
    for (const char* day : {"20261210", "20261211", "20261212", "20261213", "20261214"})
        std::ofstream(dir + "/SYSTEM-" + day + "-020000.db") << day;
    // A date one digit short and a name with a trailing .part are not backup names, so they are
    // neither listed nor pruned.
    for (const char* other : {"notes.txt", "SYSTEM-2026121-020000.db", "SYSTEM-20261209-020000.db.part"})
        std::ofstream(dir + "/" + other) << other;
    fs::create_symlink(outside, dir + "/SYSTEM-20200101-000000.db");  // oldest by name, never followed
    // A directory with a backup-shaped name is neither listed nor removed.
    fs::create_directory(dir + "/SYSTEM-20190101-000000.db");

    // Only the five regular files with well-formed names count.
    EXPECT_EQ(ListBackups(dir).size(), 5u);
    // Keeping 2 of 5 removes the 3 oldest, returned oldest first.
    const std::vector<std::string> removed = PruneBackups(dir, 2);
    EXPECT_EQ(removed, (std::vector<std::string>{dir + "/SYSTEM-20261210-020000.db", dir + "/SYSTEM-20261211-020000.db",
                                                 dir + "/SYSTEM-20261212-020000.db"}));
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"SYSTEM-20190101-000000.db", "SYSTEM-20200101-000000.db",
                                                    "SYSTEM-20261209-020000.db.part", "SYSTEM-2026121-020000.db",
                                                    "SYSTEM-20261213-020000.db", "SYSTEM-20261214-020000.db",
                                                    "notes.txt"}));
    EXPECT_EQ(test::ReadAll(outside), "not ours");
    // Two backups are left, which already meets the limit.
    EXPECT_TRUE(PruneBackups(dir, 2).empty());
    EXPECT_EQ(PruneBackups(dir, 0).size(), 1u);  // at least the newest one stays

    // The folder is created with owner-only access.
    EXPECT_TRUE(test::Succeeded(PrepareBackupFolder(dir + "/Backup")));
    EXPECT_EQ(Mode(dir + "/Backup"), 0700u);
    // A symbolic link to a real folder is still refused.
    fs::create_directory_symlink(dir + "/Backup", dir + "/Linked");
    const Status linked = PrepareBackupFolder(dir + "/Linked");
    const std::string& error = linked.error();
    EXPECT_FALSE(linked);
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace halvern
