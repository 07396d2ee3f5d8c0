// One process per installation folder: the lock is exclusive, names its holder, and is
// free again once its holder lets go.
#include <gtest/gtest.h>
#include <unistd.h>

#include "TestSupport.h"
#include "core/InstallationLock.h"

namespace halvern {
namespace {

TEST(InstallationLockTest, ASecondHolderIsRefusedWithTheFirstOnesName) {
    const std::string folder = test::TempFolder() + "/home";  // made by the lock
    InstallationLock first, second;
    std::string error;
    ASSERT_TRUE(first.Acquire(folder, "halvern-console --headless", error)) << error;
    EXPECT_TRUE(first.Held());

    EXPECT_FALSE(second.Acquire(folder, "halvern-console pbx upload", error));
    EXPECT_FALSE(second.Held());
    const std::string holder = "process " + std::to_string(::getpid()) + " (halvern-console --headless)";
    EXPECT_NE(error.find(holder), std::string::npos) << error;
    EXPECT_NE(error.find(folder), std::string::npos) << error;
    // A refused attempt leaves the holder's note alone.
    EXPECT_EQ(InstallationLock::HolderText(folder), holder);

    first.Release();
    ASSERT_TRUE(second.Acquire(folder + "/", "halvern-console pbx upload", error)) << error;
    EXPECT_EQ(InstallationLock::HolderText(folder), "process " + std::to_string(::getpid()) + " (halvern-console pbx upload)");
    EXPECT_FALSE(first.Acquire(folder, "x", error));
}

}  // namespace
}  // namespace halvern
