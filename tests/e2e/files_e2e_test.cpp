// The files the console program writes, against what a careless or hostile user of the
// machine plants in their place: a symlink to a victim, a device node, the installation's own
// files, a FIFO or a symlink as the lock, a full disk. Each is refused or fails with its
// reason (exit 1) and leaves every file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProcessHarness.h"
#include "TestSupport.h"
#include "core/FileWriter.h"
#include "core/UnitMyAccess.h"

using namespace halvern;
using namespace halvern::e2e;

namespace {

namespace fs = std::filesystem;
const std::string kConsole = HALVERN_CONSOLE_BIN;

int Console(const std::string& home, std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin(), {"--home", home});
    return RunToExit(kConsole, args, out, err, 60000);
}

// The console run with a file size limit of `kib` KiB (a full disk for every file it writes).
int ConsoleOnAFullDisk(const std::string& home, int kib, std::vector<std::string> args, std::string& out,
                       std::string& err) {
    args.insert(args.begin(), {"-c", "trap '' XFSZ; ulimit -f " + std::to_string(kib * 2) + "; exec \"$0\" \"$@\"",
                               kConsole, "--home", home});
    return RunToExit("/bin/sh", args, out, err, 60000);
}

// A new installation with `records` call records on 2026-12-15.
void MakeInstallation(const std::string& home, int records) {
    std::string out, err;
    ASSERT_EQ(Console(home, {"--summary"}, out, err), 0) << err;
    DbConnection conn;
    ASSERT_TRUE(test::OpenDatabase(conn, home + "/Data/SYSTEM.db"));
    TMyAccess db(conn);
    ASSERT_TRUE(db.ExecParams(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
        "insert into t_callbill (co,ext,extno,username,telno,city,numtype,calltime,cost) "
        "select 1, 1, '8001', '客房' || i, '0755' || (1000000 + i), '广东省深圳市', 4, '2026-12-15 08:00:00', 12300 from n",
        {records}));
}

// What a planted thing is, to see that it is still there and untouched.
std::string Kind(const std::string& path) {
    const auto st = fs::symlink_status(path);
    if (fs::is_symlink(st)) return "symlink";
    if (fs::is_character_file(st)) return "device";
    if (fs::is_fifo(st)) return "fifo";
    if (fs::is_directory(st)) return "directory";
    if (fs::is_regular_file(st)) return "file";
    return "none";
}

}  // namespace

// pbx export and bills --out: a symlink at the target or a device node in its place is refused
// (exit 1, the reason named); a symlink at an old temporary name is never written through; the
// database is never replaced by an export.
TEST(FilesEndToEnd, ExportsRefusePlantedSymlinksDevicesAndTheDatabase) {
    TempDir home;
    MakeInstallation(home.path, 3);
    const std::string victim = home.path + "/victim";
    ASSERT_TRUE(WriteFileWhole(victim, "precious"));
    const bool root = ::geteuid() == 0;
    std::string out, err;

    struct Export {
        const char* name;
        std::vector<std::string> args;  // the target is appended
    } exports[] = {
        {"pbx export", {"pbx", "export"}},
        {"bills --out csv", {"bills", "--from", "2026-12-15", "--out"}},
        {"bills --out xlsx", {"bills", "--from", "2026-12-15", "--out"}},
        {"bills --out pdf", {"bills", "--from", "2026-12-15", "--out"}},
    };
    const char* extensions[] = {".vtx", ".csv", ".xlsx", ".pdf"};
    for (std::size_t i = 0; i < std::size(exports); ++i) {
        SCOPED_TRACE(exports[i].name);
        const std::string target = home.path + "/out" + extensions[i];
        auto run = [&](const std::string& path) {
            auto args = exports[i].args;
            args.push_back(path);
            return Console(home.path, args, out, err);
        };
        // A symlink at an old temporary name beside the target is not followed.
        for (const char* suffix : {".tmp", ".part"}) fs::create_symlink(victim, target + suffix);
        ASSERT_EQ(run(target), 0) << err;
        EXPECT_EQ(Kind(target), "file");
        // A symlink at the target.
        const std::string link = home.path + "/link" + extensions[i];
        fs::create_symlink(victim, link);
        EXPECT_EQ(run(link), 1);
        EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
        EXPECT_EQ(Kind(link), "symlink");
        // A device node in its place.
        if (root) {
            const std::string node = home.path + "/node" + extensions[i];
            ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
            EXPECT_EQ(run(node), 1);
            EXPECT_NE(err.find("a device"), std::string::npos) << err;
            EXPECT_EQ(Kind(node), "device");
        }
    }
    EXPECT_EQ(test::ReadAll(victim), "precious");

    // The live database is not a place for the parameter file.
    const std::string db = home.path + "/Data/SYSTEM.db";
    const std::string before = test::ReadAll(db);
    EXPECT_EQ(Console(home.path, {"pbx", "export", db}, out, err), 1);
    EXPECT_NE(err.find("installation's own files"), std::string::npos) << err;
    EXPECT_EQ(test::ReadAll(db), before);
    EXPECT_EQ(Console(home.path, {"bills", "--from", "2026-12-15"}, out, err), 0) << err;
    EXPECT_NE(out.find("3 records"), std::string::npos) << out;
}

// A full disk part way through a report: exit 1 with the reason, and the old file stays whole
// (the PDF is checked to its end-of-file marker, the workbook's close is checked, and the
// workbook's temporary data is written beside the target).
TEST(FilesEndToEnd, AFullDiskFailsTheReportAndKeepsTheOldFile) {
    TempDir home;
    MakeInstallation(home.path, 1500);
    std::string out, err;
    for (const char* name : {"/december.pdf", "/december.xlsx", "/december.csv"}) {
        SCOPED_TRACE(name);
        const std::string target = home.path + name;
        ASSERT_TRUE(WriteFileWhole(target, "last month's report"));
        // 96 KiB: enough for the database's shared-memory file, not for the report.
        EXPECT_EQ(ConsoleOnAFullDisk(home.path, 96, {"bills", "--from", "2026-12-15", "--out", target}, out, err), 1)
            << out << err;
        EXPECT_NE(err.find(target), std::string::npos) << err;
        EXPECT_EQ(test::ReadAll(target), "last month's report");
    }
    for (const auto& e : fs::directory_iterator(home.path))
        EXPECT_TRUE(e.path().extension() != ".tmp") << e.path();
    // Without the limit the same report is written whole.
    const std::string pdf = home.path + "/december.pdf";
    ASSERT_EQ(Console(home.path, {"bills", "--from", "2026-12-15", "--out", pdf}, out, err), 0) << err;
    const std::string text = test::ReadAll(pdf);
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    EXPECT_NE(text.find("%%EOF", text.size() - 16), std::string::npos);
}

// The lock file: a FIFO in its place made a second program hang, a symlink had the holder's
// note written over its target. Both are refused at once with a clear message.
TEST(FilesEndToEnd, ALockThatIsAFifoOrASymlinkIsRefusedAtOnce) {
    TempDir home;
    MakeInstallation(home.path, 1);
    const std::string lock = home.path + "/halvern.lock";
    const std::string victim = home.path + "/victim";
    ASSERT_TRUE(WriteFileWhole(victim, "precious"));
    std::string out, err;
    struct Case {
        const char* what;
        bool fifo;
    } cases[] = {{"a FIFO", true}, {"a symbolic link", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(lock);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        else
            fs::create_symlink(victim, lock);
        EXPECT_EQ(Console(home.path, {"pbx", "export", home.path + "/a.vtx"}, out, err), 1);
        EXPECT_NE(err.find(std::string("is ") + c.what), std::string::npos) << err;
        EXPECT_NE(err.find(lock), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(home.path + "/a.vtx"));
    }
    EXPECT_EQ(test::ReadAll(victim), "precious");
}

// The lock records the command line of its holder without the programming password.
TEST(FilesEndToEnd, TheLockRecordsNoPassword) {
    TempDir home;
    MakeInstallation(home.path, 1);
    // No exchange answers; the lock is taken and noted before the link is opened.
    ChildProcess download;
    ASSERT_TRUE(download.Start(kConsole, {"--home", home.path, "pbx", "download", "--password", "73915"}));
    ASSERT_FALSE(download.WaitForText("opening the link").empty()) << download.Output();
    const std::string note = test::ReadAll(home.path + "/halvern.lock");
    download.StopWith(SIGTERM, 20000);
    EXPECT_NE(note.find("pbx download --password ***"), std::string::npos) << note;
    EXPECT_EQ(note.find("73915"), std::string::npos) << note;
}

// bills --out with no file name is bad usage; a thousand prefixes are searched like a few.
TEST(FilesEndToEnd, BillsOutNeedsANameAndTakesAThousandPrefixes) {
    TempDir home;
    MakeInstallation(home.path, 3);
    std::string out, err;
    EXPECT_EQ(Console(home.path, {"bills", "--out", ""}, out, err), 2);
    EXPECT_NE(err.find("--out"), std::string::npos) << err;
    ASSERT_EQ(Console(home.path, {"bills", "--help"}, out, err), 0);
    EXPECT_NE(out.find("CSV is for programs"), std::string::npos) << out;
    std::vector<std::string> args = {"bills", "--from", "2026-12-15"};
    for (int i = 0; i < 999; ++i) args.insert(args.end(), {"--prefix", std::to_string(100000 + i)});
    args.insert(args.end(), {"--prefix", "07551000002"});
    ASSERT_EQ(Console(home.path, args, out, err), 0) << err.substr(0, 400);
    EXPECT_NE(out.find("1 records"), std::string::npos) << out;
}
