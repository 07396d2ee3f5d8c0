/*
 * Writes files so that a failed write leaves the target as it was. WriteFileWhole and
 * FileReplacement put the bytes in a temporary file, created exclusively beside the target, then
 * flush it and rename it over the target. AppendToFile writes in place and cuts the file back to
 * its old size when a write or flush fails. RefusedTarget is checked before any file is opened,
 * and FileReplacement checks it again just before the rename. A FileReplacement needs Begin, then
 * writes to TempPath, then Commit; its destructor removes a temporary file that was never
 * committed.
 */
#include "FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace halvern {

namespace {

// errno is read when this is called, so it must be built before any later system call;
// AppendToFile builds its Failure before calling ftruncate for this reason.
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// When both paths exist, device and inode are compared, so a hard link to a protected file
// matches. Otherwise the weakly canonical paths are compared, so a missing target spelled with "."
// or ".." still matches a protected path. An error from either canonicalisation gives false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec1, ec2;
    const auto ca = std::filesystem::weakly_canonical(a, ec1);
    const auto cb = std::filesystem::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && ca == cb;
}

// Closes the descriptor on every return path; code that closes it itself sets fd to -1 first, so
// it is never closed twice.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::vector<std::string> InstallationOwnFiles(const std::string& databasePath) {
    // Neither an empty path nor ":memory:" names a file on disk, so there is nothing to protect.
    if (databasePath.empty() || databasePath == ":memory:") return {};
    std::vector<std::string> files = {databasePath, databasePath + "-wal", databasePath + "-shm",
                                      databasePath + "-journal"};
    const std::filesystem::path db(databasePath);
    // The installation files are added only when the database sits in a folder named Data. For
    // example, "/opt/h/Data/SYSTEM.db" adds "/opt/h/Install.ini", "/opt/h/Config.ini" and
    // "/opt/h/halvern.lock".
    if (db.has_parent_path() && db.parent_path().filename() == "Data") {
        const std::string folder = db.parent_path().parent_path().string() + "/";
        for (const char* name : {"Install.ini", "Config.ini", "halvern.lock"}) files.push_back(folder + name);
    }
    return files;
}

std::string RefusedTarget(const std::string& target, const FileWriteOptions& options) {
    if (target.empty()) return "no file name given";
    struct stat st {};
    // lstat reports a symlink itself, not the file it points to. A target that does not exist
    // passes this check, because it is about to be created.
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const char* kind = S_ISLNK(st.st_mode)   ? "a symbolic link"
                           : S_ISDIR(st.st_mode) ? "a directory"
                           : S_ISFIFO(st.st_mode) ? "a FIFO"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                         : "not a regular file";
        return target + " is " + kind + ", not a regular file: refused";
    }
    for (const std::string& p : options.protectedPaths)
        if (!p.empty() && SameFile(target, p)) return target + " is one of the installation's own files: refused";
    return {};
}

Status WriteFileWhole(const std::string& target, std::string_view data, const FileWriteOptions& options) {
    FileReplacement file;
    if (Status begun = file.Begin(target, options); !begun) return begun;
    Fd out;
    // The temporary file was closed by Begin; O_NOFOLLOW keeps the reopen from following a symlink
    // put in its place.
    out.fd = ::open(file.TempPath().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (out.fd < 0) return Fail(SystemError("cannot write", target));
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(out.fd, p, left);
        // An interrupted write is retried with the same pointer and count.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero would make the loop spin forever, so it is reported as an
            // I/O error.
            if (n == 0) errno = EIO;
            return Fail(SystemError("cannot write", target));  // the temporary file goes with `file`
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The descriptor is taken out of Fd before it is closed, so a failing close is reported here
    // rather than ignored in the destructor. A close can report a write error that was held back.
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return Fail(SystemError("cannot write", target));
    return file.Commit();  // flushed to the disk, checked, renamed
}

Status AppendToFile(const std::string& target, std::string_view data, const FileWriteOptions& options) {
    if (std::string why = RefusedTarget(target, options); !why.empty()) return Fail(why);
    Fd out;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no reader, and O_NOFOLLOW makes a
    // symlink fail with ELOOP.
    out.fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, options.mode);
    if (out.fd < 0)
        return Fail(errno == ELOOP ? target + " is a symbolic link, not a regular file: refused"
                                   : SystemError("cannot open", target));
    // What was opened is checked too: the name may have changed since it was looked at.
    struct stat st {};
    if (::fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(target + " is not a regular file: refused");
    // The size at open is where a failed append is cut back to. For example, with a 1000-byte log
    // and a 40-byte line that stops after 12 bytes on a full disk, ftruncate restores 1000 bytes.
    const off_t before = st.st_size;
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(out.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            Failure failure = Fail(SystemError("cannot write", target));
            if (::ftruncate(out.fd, before) != 0) {
                // The file keeps the part written; nothing more can be done about it here.
            }
            return failure;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // A failed flush is cut back as well, so a line that may not be on the disk is not left in the
    // file.
    if (::fsync(out.fd) != 0) {
        Failure failure = Fail(SystemError("cannot flush", target));
        if (::ftruncate(out.fd, before) != 0) {
            // As above: the part written stays.
        }
        return failure;
    }
    return {};
}

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

Status FileReplacement::Begin(const std::string& target, const FileWriteOptions& options) {
    // A second Begin would otherwise leave the earlier temporary file behind.
    Discard();
    auto fail = [](const std::string& why) { return Status(Fail(why)); };
    if (std::string why = RefusedTarget(target, options); !why.empty()) return fail(why);
    const std::filesystem::path path(target);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return fail(target + " is not a file name");
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The name is hidden and sits in the target's own folder, so the later rename stays within
        // one file system. A name that is already taken is retried with a new random number, up to
        // 16 times.
        const std::string tmp = folder + "/." + name + "." + std::to_string(rd()) + ".tmp";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return fail(SystemError("cannot create a temporary file for", target));
        // The mode given to open is reduced by the umask; fchmod sets exactly options.mode. For
        // example, with umask 077 a requested 0644 would come out as 0600 without it.
        const bool modeSet = ::fchmod(fd, options.mode) == 0;
        ::close(fd);
        temp_ = tmp;
        if (!modeSet) {
            Discard();
            return fail(SystemError("cannot set the permissions of", target));
        }
        target_ = target;
        options_ = options;
        return {};
    }
    // Reached after 16 names in a row already existed, so errno is EEXIST.
    return fail(SystemError("cannot create a temporary file for", target));
}

Status FileReplacement::Commit() {
    auto fail = [&](const std::string& why) {
        Discard();
        return Status(Fail(why));
    };
    if (temp_.empty()) return fail("nothing to write for " + target_);
    // The writer closed the file; it is flushed to the disk through a descriptor of its own.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(SystemError("cannot reopen the new", target_));
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) return fail(SystemError("cannot flush", target_));
    // Checked again because the target may have become a symlink, directory or other non-regular
    // file since Begin.
    if (std::string why = RefusedTarget(target_, options_); !why.empty()) return fail(why);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail(SystemError("cannot replace", target_));
    // Cleared so that Discard and the destructor leave the renamed file alone.
    temp_.clear();
    const std::filesystem::path path(target_);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    // Flushing the folder puts the rename itself on the disk. A failure is ignored, since the new
    // file is already in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace halvern
