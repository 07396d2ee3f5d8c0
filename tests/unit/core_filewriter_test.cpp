// Writing a file whole: the new content or the old one, never half; nothing planted at the
// target or beside it is followed or replaced, and a refused or failed write leaves every
// file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "core/FileWriter.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;

// ASSERT_TRUE inside a helper returns only from Put; the calling test goes on.
void Put(const std::string& path, const std::string& text) { ASSERT_TRUE(WriteFileWhole(path, text)); }

// Every name in the folder: a write leaves no temporary file behind.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // Sorted so a comparison with an expected list does not depend on directory order.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FileWriterTest, WritesTheWholeFileOwnerOnlyAndReplacesTheOldOne) {
    const std::string dir = test::TempFolder();
    const std::string f = dir + "/out.ini";
    // Empty options give an owner-only file, 0600, as checked below.
    ASSERT_TRUE(test::Succeeded(WriteFileWhole(f, "first", {})));
    ASSERT_TRUE(test::Succeeded(WriteFileWhole(f, "second, longer", {})));
    EXPECT_EQ(test::ReadAll(f), "second, longer");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.ini"});
    // mode sets the permission bits of the written file; here 0644 lets others read it.
    FileWriteOptions readable;
    readable.mode = 0644;
    ASSERT_TRUE(test::Succeeded(WriteFileWhole(f, "", readable)));  // an empty file is a file too
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_size, 0);
}

TEST(FileWriterTest, RefusedTargetsLeaveEveryFileIntact) {
    const std::string dir = test::TempFolder();
    const std::string victim = dir + "/victim";
    const std::string db = dir + "/SYSTEM.db";
    Put(victim, "precious");
    Put(db, "database");
    // hardlink.db shares the database's inode, so a check on names alone would miss it, yet the
    // write must still be refused.
    ASSERT_EQ(::link(db.c_str(), (dir + "/hardlink.db").c_str()), 0);
    fs::create_symlink(victim, dir + "/link");
    fs::create_directory(dir + "/folder");
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // device records whether the node could be made; the loop skips that case when it could not.
    const bool device = ::mknod((dir + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // as root only
    FileWriteOptions opts;
    // protectedPaths lists files a write must refuse; the ./ spelling and the hard link show the
    // check finds the same file under another name.
    opts.protectedPaths = {db};
    struct Case {
        std::string target;
        std::string reason;
    } cases[] = {
        {dir + "/link", "a symbolic link"},
        {dir + "/folder", "a directory"},
        {dir + "/fifo", "a FIFO"},
        {db, "installation's own files"},
        {dir + "/./SYSTEM.db", "installation's own files"},
        {dir + "/hardlink.db", "installation's own files"},
        {dir + "/null", "a device"},
        {"", "no file name"},
    };
    for (const Case& c : cases) {
        // The device case is skipped when the device node could not be made.
        if (c.target == dir + "/null" && !device) continue;
        SCOPED_TRACE(c.target);
        // Each write tries content "attack"; the error must name why the target was refused.
        const Status written = WriteFileWhole(c.target, "attack", opts);
        const std::string& error = written.error();
        EXPECT_FALSE(written);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // After every refusal each planted object is still what it was.
    EXPECT_EQ(test::ReadAll(victim), "precious");
    EXPECT_EQ(test::ReadAll(db), "database");
    EXPECT_TRUE(fs::is_symlink(dir + "/link"));
    EXPECT_TRUE(fs::is_directory(dir + "/folder"));
    EXPECT_TRUE(fs::is_fifo(dir + "/fifo"));
    if (device) {
        EXPECT_TRUE(fs::is_character_file(dir + "/null"));
    }
}

TEST(FileWriterTest, TheInstallationsOwnFilesAreNeverReplacedByAnExport) {
    const std::string dir = test::TempFolder();
    fs::create_directory(dir + "/Data");
    const std::string db = dir + "/Data/SYSTEM.db";
    FileWriteOptions opts;
    // The protected list is built from the database path alone; the loop shows it covers the
    // database, its -wal file, and Install.ini and halvern.lock in the folder above Data.
    opts.protectedPaths = InstallationOwnFiles(db);
    for (const std::string& own : {db, db + "-wal", dir + "/Install.ini", dir + "/halvern.lock"}) {
        Put(own, "own");
        // Each file is also tried through a path into Data and back out with "..": for the
        // database that is dir/Data/../Data/SYSTEM.db, which names the same file.
        for (const std::string& target : {own, dir + "/Data/../" + fs::path(own).lexically_relative(dir).string()}) {
            SCOPED_TRACE(target);
            const Status written = WriteFileWhole(target, "export", opts);
            const std::string& error = written.error();
            EXPECT_FALSE(written);
            EXPECT_NE(error.find("installation's own files"), std::string::npos) << error;
        }
        EXPECT_EQ(test::ReadAll(own), "own");
    }
    // An ordinary new file beside the protected ones is still written.
    EXPECT_TRUE(test::Succeeded(WriteFileWhole(dir + "/export.vtx", "export", opts)));
    // An in-memory database has no files of its own, so nothing is protected.
    EXPECT_TRUE(InstallationOwnFiles(":memory:").empty());
}

TEST(FileWriterTest, SymlinksPlantedAtTheOldTemporaryNamesAreNeverFollowed) {
    const std::string dir = test::TempFolder();
    const std::string victim = dir + "/victim";
    Put(victim, "precious");
    // Symlinks to the victim wait at out.ini.tmp and out.ini.part, and the write must go through
    // neither.
    for (const char* suffix : {".tmp", ".part"}) fs::create_symlink(victim, dir + "/out.ini" + suffix);
    ASSERT_TRUE(test::Succeeded(WriteFileWhole(dir + "/out.ini", "new", {})));
    EXPECT_EQ(test::ReadAll(dir + "/out.ini"), "new");
    EXPECT_EQ(test::ReadAll(victim), "precious");
}

// A streaming writer's file: whatever is planted at the temporary name or at the target
// while the writer works is never followed at the commit, and the old file stays.
TEST(FileWriterTest, AFileSwappedForASymlinkWhileWritingIsNotCommitted) {
    const std::string dir = test::TempFolder();
    const std::string victim = dir + "/victim";
    const std::string target = dir + "/report.pdf";
    Put(victim, "precious");
    Put(target, "old report");
    struct Case {
        const char* what;
        bool atTemporaryName;
    } cases[] = {{"symlink at the temporary name", true}, {"symlink at the target", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileReplacement file;
        ASSERT_TRUE(test::Succeeded(file.Begin(target, {})));
        // planted is either the writer's unfinished temporary file or the target; it is moved away
        // and a symlink to the victim takes its place before Commit.
        const std::string planted = c.atTemporaryName ? file.TempPath() : target;
        const std::string moved = dir + "/moved-away";
        ASSERT_EQ(::rename(planted.c_str(), moved.c_str()), 0);
        fs::create_symlink(victim, planted);
        // Commit must see the swap and fail without writing through the link.
        const Status committed = file.Commit();
        const std::string& error = committed.error();
        EXPECT_FALSE(committed);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(test::ReadAll(victim), "precious");
        // Put things back as they were for the next case.
        fs::remove(planted);
        // In the temporary-name case the moved file is the unfinished one and is discarded through
        // "gone"; in the target case it is the old report, and it goes back to its name.
        ASSERT_EQ(::rename(moved.c_str(), c.atTemporaryName ? (dir + "/gone").c_str() : target.c_str()), 0);
        fs::remove(dir + "/gone");
        EXPECT_EQ(test::ReadAll(target), "old report");
    }
    // Only the report and the victim remain: no temporary file is left behind.
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"report.pdf", "victim"}));
}

TEST(FileWriterTest, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
    const std::string dir = test::TempFolder();
    const std::string f = dir + "/bills.csv";
    Put(f, "old content");
    // A file size limit stands in for a full disk: the write fails part way.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
    // process with a signal.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // A 4096-byte limit against 100000 bytes of content makes the write fail part way.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status status = WriteFileWhole(f, std::string(100000, 'x'), {});
    // The results are kept so the limit and handler can be restored before any check runs.
    const bool written = status.ok();
    const std::string& error = status.error();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    // The error must name the file it could not write.
    EXPECT_NE(error.find(f), std::string::npos) << error;
    EXPECT_EQ(test::ReadAll(f), "old content");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"bills.csv"});
}

// A log appended to: the lines go to the end of a regular file made owner-only; anything else
// at its name is refused and left alone; a full disk leaves no half line.
TEST(FileWriterTest, AppendingGoesOnlyToARegularFileAndNeverLeavesHalfALine) {
    const std::string dir = test::TempFolder();
    const std::string log = dir + "/RejectedRecords.log";
    // error is reused below for each refused append.
    std::string error;
    ASSERT_TRUE(test::Succeeded(AppendToFile(log, "one\n", {})));
    ASSERT_TRUE(test::Succeeded(AppendToFile(log, "two\n", {})));
    EXPECT_EQ(test::ReadAll(log), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string victim = dir + "/victim";
    Put(victim, "precious");
    fs::create_symlink(victim, dir + "/link.log");
    // dangling.log points at a name that does not exist; the append must not create a file there,
    // as the exists check after the loop shows.
    fs::create_symlink(dir + "/nowhere", dir + "/dangling.log");
    fs::create_directory(dir + "/folder.log");
    ASSERT_EQ(::mkfifo((dir + "/fifo.log").c_str(), 0600), 0);
    const bool device = ::mknod((dir + "/null.log").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    FileWriteOptions opts;
    // Here the victim itself is protected, so appending to it is refused as one of the
    // installation's own files.
    opts.protectedPaths = {victim};
    struct Case {
        std::string target;
        std::string reason;
    } cases[] = {
        {dir + "/link.log", "a symbolic link"},  {dir + "/dangling.log", "a symbolic link"},
        {dir + "/folder.log", "a directory"},    {dir + "/fifo.log", "a FIFO"},
        {dir + "/null.log", "a device"},         {victim, "installation's own files"},
    };
    for (const Case& c : cases) {
        if (c.target == dir + "/null.log" && !device) continue;
        SCOPED_TRACE(c.target);
        const Status appended = AppendToFile(c.target, "attack\n", opts);
        error = appended.error();
        EXPECT_FALSE(appended);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_EQ(test::ReadAll(victim), "precious");
    EXPECT_FALSE(fs::exists(dir + "/nowhere"));
    EXPECT_TRUE(fs::is_fifo(dir + "/fifo.log"));

    // A size limit stands in for a full disk: the line that does not fit is taken back.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The 10001-byte line on top of the 8 bytes already there passes the 4096-byte limit, so the
    // append fails, and the log must still read exactly its two earlier lines.
    const bool appended = AppendToFile(log, std::string(10000, 'x') + "\n", {}).ok();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(appended);
    EXPECT_EQ(test::ReadAll(log), "one\ntwo\n");
}

}  // namespace
}  // namespace halvern
