// One process per installation folder: the lock is exclusive, names its holder, and is
// free again once its holder lets go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "TestSupport.h"
#include "core/FileWriter.h"
#include "core/InstallationLock.h"

namespace halvern {
namespace {

// Both locks live in this one process, so the holder named in the refusal is this process's pid
// together with the command line the first lock recorded.
TEST(InstallationLockTest, ASecondHolderIsRefusedWithTheFirstOnesName) {
    const std::string folder = test::TempFolder() + "/home";  // made by the lock
    InstallationLock first, second;
    ASSERT_TRUE(test::Succeeded(first.Acquire(folder, "halvern-console --headless")));
    EXPECT_TRUE(first.Held());

    // A second Acquire on a folder that is already held must fail and must leave the second object
    // not held.
    const Status refused = second.Acquire(folder, "halvern-console pbx upload");
    const std::string& error = refused.error();
    EXPECT_FALSE(refused);
    EXPECT_FALSE(second.Held());
    // The holder text has the form "process <pid> (<command>)"; with pid 4242 it would read
    // "process 4242 (halvern-console --headless)".
    const std::string holder = "process " + std::to_string(::getpid()) + " (halvern-console --headless)";
    EXPECT_NE(error.find(holder), std::string::npos) << error;
    // The refusal must also name the folder, so it is clear which installation is busy.
    EXPECT_NE(error.find(folder), std::string::npos) << error;
    // A refused attempt leaves the holder's note alone.
    EXPECT_EQ(InstallationLock::HolderText(folder), holder);

    // Once released, the folder is free again. The trailing "/" shows that a differently written
    // path reaches the same lock file, and the note is rewritten with the new holder's command
    // line.
    first.Release();
    ASSERT_TRUE(test::Succeeded(second.Acquire(folder + "/", "halvern-console pbx upload")));
    EXPECT_EQ(InstallationLock::HolderText(folder), "process " + std::to_string(::getpid()) + " (halvern-console pbx upload)");
    // The released object cannot take the folder back while the other one holds it. A Status
    // converts to false on failure.
    EXPECT_FALSE(first.Acquire(folder, "x"));
}

// Whatever is planted where the lock file belongs is refused at once, named, and left as it
// is: a FIFO would make a plain open wait forever, a symlink would have the holder's note
// written over its target.
TEST(InstallationLockTest, ALockFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
    namespace fs = std::filesystem;
    const std::string home = test::TempFolder();
    // A symlink case points the lock path at this file. It must still read "precious" at the end,
    // which shows that nothing was written through a link.
    const std::string victim = test::TempFolder() + "/victim";
    ASSERT_TRUE(WriteFileWhole(victim, "precious"));
    // LockPath is where Acquire would create its file; each case plants something else there
    // first.
    const std::string lock = InstallationLock::LockPath(home);
    struct Case {
        const char* what;
        std::function<bool()> plant;
        const char* reason;
    } cases[] = {
        {"FIFO", [&] { return ::mkfifo(lock.c_str(), 0600) == 0; }, "a FIFO"},
        {"symlink", [&] { return ::symlink(victim.c_str(), lock.c_str()) == 0; }, "a symbolic link"},
        {"dangling symlink", [&] { return ::symlink((home + "/nowhere").c_str(), lock.c_str()) == 0; },
         "a symbolic link"},
        {"directory", [&] { return ::mkdir(lock.c_str(), 0700) == 0; }, "a directory"},
        {"device", [&] { return ::mknod(lock.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }, "a device"},
    };
    // Each case plants its object, tries Acquire, checks the refusal, and then removes the object
    // so the next case starts from an empty spot.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the device case may fail to plant, since mknod of a character device needs
        // privileges; any other planting failure stops the test.
        if (!c.plant()) {
            ASSERT_EQ(std::string(c.what), "device");  // mknod needs root
            continue;
        }
        InstallationLock l;
        const Status refused = l.Acquire(home, "halvern-console --headless");
        const std::string& error = refused.error();
        EXPECT_FALSE(refused);
        EXPECT_FALSE(l.Held());
        // reason is the kind named in the error. The dangling link is expected to give the same "a
        // symbolic link" as the live one.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(lock), std::string::npos) << error;
        // No holder note can be read from a lock path that is not a regular file, so HolderText
        // gives empty text.
        EXPECT_EQ(InstallationLock::HolderText(home), "");
        std::error_code ec;
        // symlink_status does not follow links, so this checks the planted object itself, still in
        // place and still not a regular file.
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(lock)));
        fs::remove(lock, ec);
    }
    EXPECT_EQ(test::ReadAll(victim), "precious");
}

// WithoutSecrets masks the value after --password, whether it follows as the next word or after
// "=". Other options stay as they are, including --password-stdin, which carries no value.
TEST(InstallationLockTest, TheRecordedCommandLineHoldsNoSecret) {
    struct Case {
        const char* given;
        const char* recorded;
    } cases[] = {
        {"halvern-console pbx download --password 73915", "halvern-console pbx download --password ***"},
        {"halvern-console pbx download --password=73915 --home /x", "halvern-console pbx download --password=*** --home /x"},
        {"halvern-console pbx download --password-stdin", "halvern-console pbx download --password-stdin"},
        {"halvern-console --headless --pbx-port 5000", "halvern-console --headless --pbx-port 5000"},
    };
    for (const Case& c : cases) EXPECT_EQ(InstallationLock::WithoutSecrets(c.given), c.recorded) << c.given;

    const std::string home = test::TempFolder();
    InstallationLock l;
    ASSERT_TRUE(test::Succeeded(l.Acquire(home, "halvern-console pbx download --password 73915")));
    // The note in the lock file is the masked command line, so the password digits never reach the
    // disk.
    const std::string note = test::ReadAll(InstallationLock::LockPath(home));
    EXPECT_EQ(note.find("73915"), std::string::npos) << note;
    EXPECT_NE(note.find("--password ***"), std::string::npos) << note;
}

}  // namespace
}  // namespace halvern
