/*
 * Keeps one process per installation folder by holding an exclusive flock on the folder's lock
 * file for as long as the descriptor stays open. Acquire opens the file through OpenLockFile,
 * which refuses anything but a regular file both before and after opening, then takes the lock
 * without waiting and writes the holder's process id and masked command line into it. When the
 * lock is taken already, HolderText reads that note back through a separate read-only open so the
 * refusal can name the holder. Release closes the descriptor, which ends the lock and leaves the
 * file in place.
 */
#include "InstallationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

namespace halvern {

namespace {
// An empty folder stays empty, so LockPath("") is the bare "halvern.lock" relative to the current
// directory.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}
}  // namespace

std::string InstallationLock::LockPath(const std::string& folder) { return WithSlash(folder) + "halvern.lock"; }

namespace {

// The kind of a file that is not a regular one ("a FIFO", ...); empty for a regular file.
std::string NotRegular(mode_t mode) {
    if (S_ISREG(mode)) return {};
    return S_ISLNK(mode)                           ? "a symbolic link"
           : S_ISDIR(mode)                         ? "a directory"
           : S_ISFIFO(mode)                        ? "a FIFO"
           : S_ISCHR(mode) || S_ISBLK(mode)        ? "a device"
           : S_ISSOCK(mode)                        ? "a socket"
                                                   : "not a regular file";
}

// Opens the lock file without following a symlink and without waiting (a FIFO would block
// a plain open): its descriptor, or the reason when it cannot be used.
Result<int> OpenLockFile(const std::string& path, int flags) {
    struct stat st {};
    // A failed lstat, such as for a missing file, is not an error here: the open below decides,
    // creating the file when O_CREAT is asked for.
    if (::lstat(path.c_str(), &st) == 0) {
        // Checked before the open too: opening a device may already do something.
        if (std::string kind = NotRegular(st.st_mode); !kind.empty())
            return Fail("the lock file " + path + " is " + kind + ", not a regular file: refused");
    }
    // O_NOFOLLOW makes the open fail with ELOOP on a symlink even if one appeared after the lstat,
    // and O_NONBLOCK keeps a FIFO from blocking; the mode 0600 applies only when the file is
    // created.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail(errno == ELOOP
                        ? "the lock file " + path + " is a symbolic link, not a regular file: refused"
                        : "cannot open the lock file " + path + ": " + std::strerror(errno));
    // Checked again on the descriptor, because the path may have been replaced between the lstat
    // and the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string kind = NotRegular(st.st_mode);
        ::close(fd);
        return Fail("the lock file " + path + " is " + (kind.empty() ? "unreadable" : kind) +
                    ", not a regular file: refused");
    }
    return fd;
}

// The name is compared in lower case, so "--API-Token" counts as secret; a name ending in
// "-stdin", such as "--password-stdin", is a flag that takes no value and is left alone.
bool IsSecretOption(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "-stdin") == 0) return false;  // a flag
    for (const char* word : {"password", "passwd", "secret", "token"})
        if (name.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

// Splitting on whitespace collapses every run of blanks into one space and keeps no quoting. For
// example "app --password 73915 -v --token=abc" becomes "app --password *** -v --token=***".
std::string InstallationLock::WithoutSecrets(const std::string& commandLine) {
    std::vector<std::string> words;
    std::istringstream in(commandLine);
    for (std::string w; in >> w;) words.push_back(w);
    std::string out;
    bool maskNext = false;
    for (std::string w : words) {
        // The word after a secret option is masked unless it looks like an option itself (a '-'
        // and more), so "--password -v" keeps "-v"; a lone "-" is masked.
        if (maskNext && !(w.size() > 1 && w[0] == '-')) {
            w = "***";
            maskNext = false;
        } else {
            maskNext = false;
            // Only words of three or more characters starting with '-' are checked, so a short
            // option like "-p" never masks anything.
            if (w.size() > 2 && w[0] == '-') {
                const std::size_t eq = w.find('=');
                const std::string name = w.substr(0, eq);
                if (IsSecretOption(name)) {
                    if (eq == std::string::npos)
                        maskNext = true;
                    else
                        w = name + "=***";
                }
            }
        }
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

// Reads at most 511 bytes from the start of the file: the first word is the process id and the
// rest of that line the program. For "1234 halvern-console --x\n" it gives "process 1234
// (halvern-console --x)"; a file that cannot be opened or is empty gives "".
std::string InstallationLock::HolderText(const std::string& folder) {
    const Result<int> opened = OpenLockFile(LockPath(folder), O_RDONLY);
    if (!opened) return {};
    const int fd = *opened;
    char buf[512];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    ::close(fd);
    if (n <= 0) return {};
    std::istringstream in(std::string(buf, static_cast<std::size_t>(n)));
    std::string pid, program;
    if (!(in >> pid)) return {};
    std::getline(in >> std::ws, program);
    return "process " + pid + (program.empty() ? "" : " (" + program + ")");
}

Status InstallationLock::Acquire(const std::string& folder, const std::string& program) {
    // Any descriptor this object already holds is closed first; a second open of the same file
    // would otherwise conflict with this process's own flock.
    Release();
    std::error_code ec;
    // A failure to create the folder is ignored here and shows up as the open's failure.
    std::filesystem::create_directories(folder, ec);
    const std::string path = LockPath(folder);
    // Close-on-exec: a program this process starts never inherits the lock.
    const Result<int> opened = OpenLockFile(path, O_RDWR | O_CREAT);
    if (!opened) return opened.failure();
    const int fd = *opened;
    // LOCK_NB makes flock fail at once with EWOULDBLOCK while another open file holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            std::string holder = HolderText(folder);
            return Fail("the installation folder " + WithSlash(folder) + " is in use by " +
                        (holder.empty() ? std::string("another process") : holder) +
                        "; only one program may use an installation at a time");
        }
        return Fail("cannot lock " + path + ": " + std::strerror(e));
    }
    std::ostringstream who;
    who << ::getpid() << ' ' << WithoutSecrets(program) << '\n';
    const std::string text = who.str();
    // Truncating first keeps a longer note of an earlier holder from leaving text after the new
    // one.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        // The lock is held; only the note of its holder is missing.
    }
    // The descriptor stays open for as long as the lock is held; closing it anywhere else would
    // end the lock.
    fd_ = fd;
    return {};
}

void InstallationLock::Release() {
    // A negative fd_ means nothing is held, so Release may be called any number of times.
    if (fd_ < 0) return;
    ::close(fd_);  // ends the lock; the file stays (removing it would race with a new holder)
    fd_ = -1;
}

}  // namespace halvern
