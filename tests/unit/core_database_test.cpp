/*
 * Checks the system database and the installation around it. A full copy is compared against fixed
 * row counts, reference data and password hashes. OpenInstallation is then run in new temporary
 * folders: a first start must create owner-only files and an initial password, a later start must
 * keep what it finds, and an unreadable, unpermitted or passwordless setup must be refused with
 * its files untouched. OpenEarlierDatabase lets a test change a copy through one connection, close
 * it, and reopen the copy with OpenSystemDatabase to see what opening repairs.
 * OpenInstallationToRead is checked to open an existing database and create nothing at all.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "TestSupport.h"
#include "core/IniFile.h"
#include "core/Installation.h"
#include "core/Password.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"
#include "users/FormLoginModel.h"

using namespace halvern;

TEST(SystemDatabase, NewDatabaseHoldsFixedRowsAndReferenceData) {
    DbConnection conn;
    test::OpenFullCopy(conn);
    // TMyAccess runs the queries over the connection the full copy was opened on.
    TMyAccess db(conn);
    // Expected row count per table; t_callbill at 0 shows a new database carries no bills.
    struct Expect {
        const char* table;
        long long rows;
    } fixed[] = {{"t_setting", 22}, {"t_ext", 240}, {"t_co", 16}, {"t_number", 10}, {"t_bindkey", 9},
                 {"t_purviewdef", 11}, {"t_user", 2}, {"t_callbill", 0}};
    for (const auto& e : fixed) EXPECT_EQ(test::CountRows(db, e.table), e.rows) << e.table;
    // Each extension number is its eid plus 8000 as text, and all 240 rows must follow that rule:
    // eid 1 gives "8001".
    EXPECT_EQ(test::CountRows(db, "t_ext", "extno = cast(eid + 8000 as text)"), 240);
    // Group 1 has one detail row per purview definition, 11 against the 11 rows of t_purviewdef.
    EXPECT_EQ(test::CountRows(db, "t_purviewdetail", "group_id=1"), 11);
    EXPECT_EQ(test::CountRows(db, "t_purviewgroup", "id=2 and groupname='默认权限' and groupclass='DEFAULT'"), 1);
    // The first character of a rate's typename must equal its numtype, so a typename starting with
    // "2" goes with numtype 2 and no row may differ.
    EXPECT_EQ(test::CountRows(db, "t_rate", "numtype <> cast(substr(typename,1,1) as integer)"), 0);
    // These prefixes are compared with equality, so the trailing % is part of each stored value,
    // as it is in the area code queries below.
    EXPECT_EQ(test::CountRows(db, "t_ipprefix", "prefix in ('17909%','17911%','17951%','12593%')"), 4);

    // Only bounds are fixed for the area codes, strictly between 300 and 400.
    long long areas = test::CountRows(db, "t_areacode");
    EXPECT_GT(areas, 300);
    EXPECT_LT(areas, 400);
    EXPECT_GT(test::CountRows(db, "t_mobilearea"), 100000);
    // Every mobile prefix finds its area code.
    EXPECT_EQ(test::CountRows(db, "t_mobilearea", "areacodem=''"), 0);

    DataSet ds;
    // OpenSnapshot fills ds with the query's result and returns whether it succeeded; FieldByName
    // then reads from the row ds stands on.
    EXPECT_TRUE(db.OpenSnapshot("select area, city from t_areacode where areacode='0591%'", &ds));
    EXPECT_EQ(ds.FieldByName("area").AsString(), "福建省");
    EXPECT_EQ(ds.FieldByName("city").AsString(), "福州市");
    // areacodem of a mobile prefix holds the same value as t_areacode.areacode, so the two tables
    // join on it directly.
    EXPECT_TRUE(db.OpenSnapshot("select a.area, a.city from t_mobilearea m join t_areacode a on a.areacode=m.areacodem "
                    "where m.prefix='1380004%'",
                    &ds));
    EXPECT_EQ(ds.FieldByName("area").AsString(), "辽宁省");
    // A mobile prefix of a city that shares its code with others joins to that code.
    EXPECT_TRUE(db.OpenSnapshot("select areacodem from t_mobilearea where prefix like '1%' and areacodem='029%' limit 1", &ds));
    EXPECT_FALSE(ds.Eof());

    // The delivered users carry an Argon2id hash of the initial password.
    EXPECT_TRUE(db.OpenSnapshot("select passw from t_user where user_name='Admin' and purview_group=1", &ds));
    std::string hash = ds.FieldByName("passw").AsString();
    EXPECT_TRUE(VerifyPassword(hash, test::kTestPassword));
    EXPECT_FALSE(VerifyPassword(hash, "wrong"));
    EXPECT_EQ(hash.find(test::kTestPassword), std::string::npos);
}

TEST(SystemDatabase, PlaceNames) {
    struct Case {
        const char* name;
        const char* area;
        const char* city;
    } cases[] = {{"福建省福州市", "福建省", "福州市"},
                 {"北京市", "北京市", ""},
                 {"广西壮族自治区南宁市", "广西壮族自治区", "南宁市"},
                 {"内蒙古乌海市", "内蒙古", "乌海市"},
                 {"陕西省西安市、咸阳市", "陕西省", "西安市、咸阳市"}};
    for (const auto& c : cases) {
        // SplitPlaceName cuts the province-level part into area and the rest into city; a name
        // with nothing after the area leaves city empty, and several cities listed together stay
        // one city string.
        PlaceName p = SplitPlaceName(c.name);
        EXPECT_EQ(p.area, c.area) << c.name;
        EXPECT_EQ(p.city, c.city) << c.name;
    }
}

TEST(Installation, FirstStartCreatesEverythingOwnerOnly) {
    // Each run uses an "inst" folder inside a new temporary folder, so the first start finds
    // nothing there.
    std::string dir = test::TempFolder() + "/inst";
    Installation inst;
    DbConnection conn;
    bool created = false;
    // created tells whether this call made the database; newPassword tells whether a new initial
    // password came with it.
    ASSERT_TRUE(test::Succeeded(OpenInstallation(dir, inst, conn, &created)));
    EXPECT_TRUE(created);
    EXPECT_TRUE(inst.newPassword);
    EXPECT_EQ(inst.install.initialPassword.size(), 8u);
    struct stat st;
    ASSERT_EQ(::stat(inst.DataFolder().c_str(), &st), 0);
    // The data folder must be exactly 0700, while the files only need every group and other bit
    // cleared.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(inst.DatabasePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    ASSERT_EQ(::stat(inst.InstallPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);  // holds the initial password
    IniFile cfg;
    ASSERT_TRUE(cfg.Load(inst.ConfigPath()));
    // A new Config.ini gets skin SKIN01 and a LOGIN/LASTUSER key; only the key's presence is
    // checked, not its value.
    EXPECT_EQ(cfg.ReadString("SKIN", "NAME"), "SKIN01");
    EXPECT_TRUE(cfg.ValueExists("LOGIN", "LASTUSER"));
    EXPECT_EQ(inst.install.exchangeTcpPort, 5100);
    EXPECT_EQ(inst.install.SerialDevice(2), "/dev/ttyS1");
    EXPECT_EQ(inst.install.ExchangeUdpPort(6000), 6000);

    TMyAccess db(conn);
    DataSet ds;
    EXPECT_TRUE(db.OpenSnapshot("select passw from t_user where user_name='Operator'", &ds));
    // The Operator user's stored hash must verify the password kept in Install.ini, so the two
    // files agree after a first start.
    EXPECT_TRUE(VerifyPassword(ds.FieldByName("passw").AsString(), inst.install.initialPassword));
    // The first connection is closed before the second start opens the same database.
    conn.Close();

    // A second start opens the same database and keeps the password.
    Installation again;
    DbConnection conn2;
    ASSERT_TRUE(test::Succeeded(OpenInstallation(dir, again, conn2, &created)));
    EXPECT_FALSE(created);
    EXPECT_FALSE(again.newPassword);
    // A second start reads the password back from Install.ini; it makes no new one.
    EXPECT_EQ(again.install.initialPassword, inst.install.initialPassword);
}

// Install.ini lost beside an existing database: a new one is made, but its password is
// nobody's yet (the delivered users keep theirs), so nothing announces it.
TEST(Installation, MissingInstallIniBesideAnExistingDatabaseAnnouncesNoPassword) {
    std::string dir = test::TempFolder() + "/inst";
    Installation first;
    DbConnection conn;
    ASSERT_TRUE(test::Succeeded(OpenInstallation(dir, first, conn)));
    conn.Close();
    // Only Install.ini goes; the database from the first start stays in place.
    ASSERT_EQ(::unlink(first.InstallPath().c_str()), 0);
    Installation again;
    DbConnection conn2;
    // created starts out true, so reading false afterwards shows OpenInstallation wrote it and did
    // not just leave it as it was.
    bool created = true;
    ASSERT_TRUE(test::Succeeded(OpenInstallation(dir, again, conn2, &created)));
    EXPECT_FALSE(created);
    EXPECT_FALSE(again.newPassword);
    // FirstStartText gives nothing to show, since the new password belongs to no existing user.
    EXPECT_EQ(FormLoginModel::FirstStartText(again), "");
    EXPECT_FALSE(again.install.initialPassword.empty());  // for users made from now on
    TMyAccess db(conn2);
    DataSet ds;
    EXPECT_TRUE(db.OpenSnapshot("select passw from t_user where user_name='Admin'", &ds));
    // The delivered Admin still verifies against the first start's password, not against the new
    // one.
    EXPECT_TRUE(VerifyPassword(ds.FieldByName("passw").AsString(), first.install.initialPassword));
}

// An empty initial password would make users nobody can log in as: no database is made
// with it, and the refusal says where to set it.
TEST(Installation, EmptyInitialPasswordIsRefused) {
    std::string dir = test::TempFolder() + "/inst";
    Installation inst;
    // PrepareInstallation leaves an Install.ini at InstallPath without creating the database, as
    // the final stat confirms.
    ASSERT_TRUE(test::Succeeded(PrepareInstallation(dir, inst)));
    InstallSettings s = inst.install;
    s.initialPassword.clear();
    ASSERT_TRUE(SaveInstallSettings(inst.InstallPath(), s));
    Installation again;
    DbConnection conn;
    // The error text is read from the same Status that is checked for failure.
    const Status opened = OpenInstallation(dir, again, conn);
    const std::string& error = opened.error();
    EXPECT_FALSE(opened);
    EXPECT_NE(error.find("INITIALPASSWORD is empty"), std::string::npos) << error;
    struct stat st;
    // A nonzero stat means no database file exists, so the refusal came before anything was
    // created.
    EXPECT_NE(::stat(inst.DatabasePath().c_str(), &st), 0);
}

// A full database as an earlier version left it (`earlier` changes a copy), then opened as
// the console opens it; `check` looks at the result.
namespace {
void OpenEarlierDatabase(const std::function<void(TMyAccess&)>& earlier,
                         const std::function<void(TMyAccess&)>& check) {
    // The copy lives in a new temporary folder, so each call starts from an unchanged full
    // database.
    std::string folder = test::TempFolder();
    std::string path = test::MakeFullCopyFile(folder);
    {
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, path));
        TMyAccess db(conn);
        earlier(db);
    }
    DbConnection conn;
    // The test password is the one the full copy's users hold.
    ASSERT_TRUE(test::Succeeded(OpenSystemDatabase(path, test::kTestPassword, conn)));
    TMyAccess db(conn);
    check(db);
}
}  // namespace

TEST(Installation, DatabaseOfAnEarlierConversionGetsTheMobileCitiesOnOpen) {
    OpenEarlierDatabase(
        [](TMyAccess& db) {
            // Dropping the city column and blanking areacodem for one prefix leaves data the open
            // must repair: afterwards no blank remains and prefix 1335568% carries 0558% and its
            // city again.
            ASSERT_TRUE(db.Exec("alter table t_mobilearea drop column city"));
            ASSERT_TRUE(db.Exec("update t_mobilearea set areacodem='' where prefix like '1335568%'"));
        },
        [](TMyAccess& db) {
            EXPECT_EQ(test::CountRows(db, "t_mobilearea", "areacodem=''"), 0);
            EXPECT_EQ(test::CountRows(db, "t_mobilearea", "prefix='1335568%' and areacodem='0558%' and city='亳州市'"),
                      1);
        });
}

// The outbox of an earlier version had an index by state: it goes when the database is
// opened (every call's line would write it), and the waiting lines stay.
TEST(Installation, DatabaseOfAnEarlierVersionLosesTheOutboxIndexOnOpen) {
    OpenEarlierDatabase(
        [](TMyAccess& db) {
            // Two rows with different states go in beside the index, so the check can tell that
            // dropping the index kept both rows.
            ASSERT_TRUE(db.Exec("create index ix_hostpost_state on t_hostpost(state, pid)"));
            ASSERT_TRUE(db.Exec("insert into t_hostpost (state, text) values (0, 'held'), (1, 'due')"));
        },
        [](TMyAccess& db) {
            EXPECT_EQ(test::CountRows(db, "sqlite_master", "name = 'ix_hostpost_state'"), 0);
            EXPECT_EQ(test::OneValue(db, "select text from t_hostpost where state = 1"), "due");
            EXPECT_EQ(test::CountRows(db, "t_hostpost"), 2);
        });
}

TEST(Installation, UnreadableDatabaseIsNeverReplaced) {
    // Two unreadable cases: text that is no SQLite file, and a real SQLite file that holds only an
    // unrelated table.
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {{"not a database", std::string("this is not a database file, just some text") + std::string(5000, 'x')},
                 {"empty sqlite", ""}};
    for (const auto& c : cases) {
        std::string dir = test::TempFolder();
        ::mkdir((dir + "/Data").c_str(), 0700);
        std::string path = dir + "/Data/SYSTEM.db";
        if (std::string(c.name) == "empty sqlite") {
            DbConnection other;
            ASSERT_TRUE(test::OpenOrCreateDatabase(other, path));
            ASSERT_TRUE(TMyAccess(other).Exec("create table something_else (x)"));
        } else {
            std::ofstream(path, std::ios::binary) << c.content;
        }
        // Size and inode are taken before the open, so afterwards they prove the file was neither
        // rewritten nor swapped for a new one.
        struct stat before;
        ::stat(path.c_str(), &before);
        Installation inst;
        DbConnection conn;
        const Status opened = OpenInstallation(dir, inst, conn);
        const std::string& error = opened.error();
        EXPECT_FALSE(opened) << c.name;
        EXPECT_NE(error.find("SYSTEM.db"), std::string::npos) << error;
        // A refused open leaves the connection closed.
        EXPECT_FALSE(conn.Connected());
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(before.st_size, after.st_size) << c.name;
        // A replacement by a new file would show a different inode even with the same size.
        EXPECT_EQ(before.st_ino, after.st_ino) << c.name;
    }
}

// The opening of an installation to read it (bills, stats) creates and prepares nothing: a
// folder without a database, or with a file that is no database, is refused with the file
// named; a folder given with or without its slash opens the same database.
TEST(Installation, OpeningToReadFindsTheDatabaseAndMakesNothing) {
    const std::string dir = test::TempFolder();
    struct Case {
        const char* name;
        std::string folder;
        const char* content;  // of Data/SYSTEM.db; null: none
        std::string failure;  // the start of the failure; empty: it opens
    } cases[] = {
        {"no database", dir, nullptr, "no database in " + dir + "/Data/SYSTEM.db"},
        {"not a database", dir, "this is not a database file", "cannot open " + dir + "/Data/SYSTEM.db: "},
        {"a database", dir, "", ""},
        {"a database, the folder with its slash", dir + "/", "", ""},
    };
    // Each case starts with no Data folder, so a file from one case never reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/Data/SYSTEM.db";
        std::filesystem::remove_all(dir + "/Data");
        if (c.content) {
            ::mkdir((dir + "/Data").c_str(), 0700);
            // Nonempty content writes text followed by 5000 x's; empty content makes a real SQLite
            // file holding only an empty t_callbill.
            if (*c.content) {
                std::ofstream(path, std::ios::binary) << c.content << std::string(5000, 'x');
            } else {
                DbConnection made;
                ASSERT_TRUE(test::OpenOrCreateDatabase(made, path));
                ASSERT_TRUE(TMyAccess(made).Exec("create table t_callbill (bid integer primary key)"));
            }
        }
        DbConnection conn;
        // The last case differs only by a trailing slash on the folder and must still reach the
        // same Data/SYSTEM.db.
        const Status opened = OpenInstallationToRead(c.folder, conn);
        if (c.failure.empty()) {
            ASSERT_TRUE(opened) << opened.error();
            TMyAccess db(conn);
            EXPECT_EQ(test::CountRows(db, "t_callbill"), 0);
        } else {
            ASSERT_FALSE(opened);
            // Only the start of the message is compared; whatever follows "cannot open ...: " may
            // vary.
            EXPECT_TRUE(opened.error().starts_with(c.failure)) << opened.error();
            EXPECT_FALSE(conn.Connected());
        }
        // Nothing of an installation was made beside it.
        EXPECT_FALSE(std::filesystem::exists(dir + "/Install.ini"));
        EXPECT_FALSE(std::filesystem::exists(dir + "/Config.ini"));
        // SYSTEM.db must exist afterwards exactly when the case made one: the no-database case
        // must not create it.
        EXPECT_EQ(std::filesystem::exists(path), c.content != nullptr);
    }
}

TEST(Installation, NoPermissionIsReportedNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::string dir = test::TempFolder();
    ::mkdir((dir + "/Data").c_str(), 0700);
    std::string path = test::MakeFullCopyFile(dir + "/Data");
    ::chmod(path.c_str(), 0);
    Installation inst;
    DbConnection conn;
    const Status opened = OpenInstallation(dir, inst, conn);
    const std::string& error = opened.error();
    EXPECT_FALSE(opened);
    EXPECT_NE(error.find("permission"), std::string::npos) << error;
}
