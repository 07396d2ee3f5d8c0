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

void Put(const std::string& path, const std::string& text) { ASSERT_TRUE(WriteFileWhole(path, text)); }

// Every name in the folder: a write leaves no temporary file behind.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FileWriterTest, WritesTheWholeFileOwnerOnlyAndReplacesTheOldOne) {
    const std::string dir = test::TempFolder();
    const std::string f = dir + "/out.ini";
    std::string error;
    ASSERT_TRUE(WriteFileWhole(f, "first", {}, &error)) << error;
    ASSERT_TRUE(WriteFileWhole(f, "second, longer", {}, &error)) << error;
    EXPECT_EQ(test::ReadAll(f), "second, longer");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.ini"});
    FileWriteOptions readable;
    readable.mode = 0644;
    ASSERT_TRUE(WriteFileWhole(f, "", readable, &error)) << error;  // an empty file is a file too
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
    ASSERT_EQ(::link(db.c_str(), (dir + "/hardlink.db").c_str()), 0);
    fs::create_symlink(victim, dir + "/link");
    fs::create_directory(dir + "/folder");
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const bool device = ::mknod((dir + "/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // as root only
    FileWriteOptions opts;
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
        if (c.target == dir + "/null" && !device) continue;
        SCOPED_TRACE(c.target);
        std::string error;
        EXPECT_FALSE(WriteFileWhole(c.target, "attack", opts, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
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
    opts.protectedPaths = InstallationOwnFiles(db);
    for (const std::string& own : {db, db + "-wal", dir + "/Install.ini", dir + "/halvern.lock"}) {
        Put(own, "own");
        for (const std::string& target : {own, dir + "/Data/../" + fs::path(own).lexically_relative(dir).string()}) {
            SCOPED_TRACE(target);
            std::string error;
            EXPECT_FALSE(WriteFileWhole(target, "export", opts, &error));
            EXPECT_NE(error.find("installation's own files"), std::string::npos) << error;
        }
        EXPECT_EQ(test::ReadAll(own), "own");
    }
    std::string error;
    EXPECT_TRUE(WriteFileWhole(dir + "/export.vtx", "export", opts, &error)) << error;
    EXPECT_TRUE(InstallationOwnFiles(":memory:").empty());
}

TEST(FileWriterTest, SymlinksPlantedAtTheOldTemporaryNamesAreNeverFollowed) {
    const std::string dir = test::TempFolder();
    const std::string victim = dir + "/victim";
    Put(victim, "precious");
    for (const char* suffix : {".tmp", ".part"}) fs::create_symlink(victim, dir + "/out.ini" + suffix);
    std::string error;
    ASSERT_TRUE(WriteFileWhole(dir + "/out.ini", "new", {}, &error)) << error;
    EXPECT_EQ(test::ReadAll(dir + "/out.ini"), "new");
    EXPECT_EQ(test::ReadAll(victim), "precious");
}

TEST(FileWriterTest, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
    const std::string dir = test::TempFolder();
    const std::string f = dir + "/bills.csv";
    Put(f, "old content");
    // A file size limit stands in for a full disk: the write fails part way.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool written = WriteFileWhole(f, std::string(100000, 'x'), {}, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(f), std::string::npos) << error;
    EXPECT_EQ(test::ReadAll(f), "old content");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"bills.csv"});
}

}  // namespace
}  // namespace halvern
