#pragma once
// Writing a file whole. Every file the program writes goes through here: the bytes go to a
// temporary file created exclusively in the target's folder (never through a symlink), every
// write is checked, the file is flushed to the disk and then renamed over the target, so a
// reader sees the old file or the new one, never half of one. A target that exists and is
// not a regular file (a symlink, a directory, a device, a FIFO) is refused, and so is any
// path the caller protects (the installation's own files).
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "Result.h"

namespace halvern {

struct FileWriteOptions {
    mode_t mode = 0600;  // the new file's permissions (call data and settings: owner only)
    // Files that must never be replaced this way (database, Install.ini, lock): a target that is
    // one of them, by name or by identity (a hard link), is refused.
    std::vector<std::string> protectedPaths;
};

// Writes `data` as the whole content of `target`. Fails with the reason (naming the file)
// when the target is refused or any step fails; the old file, if any, is then unchanged and
// no temporary file is left behind.
Status WriteFileWhole(const std::string& target, std::string_view data, const FileWriteOptions& options = {});

// Appends `data` to the end of `target` (a log): created with `options.mode` when missing,
// opened for appending without following a symlink and without waiting, and refused when it
// is not a regular file or is a protected path. A write that fails part way (a full disk) is
// cut back, so the file never ends in half a line. Fails with the reason.
Status AppendToFile(const std::string& target, std::string_view data, const FileWriteOptions& options = {});

// A file written whole by a writer that streams it (a CSV of many rows, a workbook written by
// its library): Begin() checks the target and creates the temporary file beside it (empty,
// created exclusively under a fresh name); the writer writes TempPath(); Commit() flushes it to
// the disk and renames it over the target. Destroyed without a commit, the temporary file goes
// and the target stays as it was.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    Status Begin(const std::string& target, const FileWriteOptions& options = {});
    const std::string& TempPath() const { return temp_; }
    Status Commit();
    // Removes the temporary file; the target stays as it was.
    void Discard();

private:
    std::string target_, temp_;
    FileWriteOptions options_;
};

// The files of the installation whose database is `databasePath` ("<folder>/Data/SYSTEM.db")
// that no export may replace: the database with its journal files, Install.ini, Config.ini
// and the installation lock.
std::vector<std::string> InstallationOwnFiles(const std::string& databasePath);

// Why `target` may not be written (empty when it may): it exists and is not a regular file,
// or it is a protected path.
std::string RefusedTarget(const std::string& target, const FileWriteOptions& options = {});

}  // namespace halvern
