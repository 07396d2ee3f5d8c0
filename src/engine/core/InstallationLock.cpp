#include "InstallationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace halvern {

namespace {
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}
}  // namespace

std::string InstallationLock::LockPath(const std::string& folder) { return WithSlash(folder) + "halvern.lock"; }

std::string InstallationLock::HolderText(const std::string& folder) {
    std::ifstream in(LockPath(folder));
    std::string pid, program;
    if (!(in >> pid)) return {};
    std::getline(in >> std::ws, program);
    return "process " + pid + (program.empty() ? "" : " (" + program + ")");
}

bool InstallationLock::Acquire(const std::string& folder, const std::string& program, std::string& error) {
    Release();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = LockPath(folder);
    // Close-on-exec: a program this process starts never inherits the lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open the lock file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            std::string holder = HolderText(folder);
            error = "the installation folder " + WithSlash(folder) + " is in use by " +
                    (holder.empty() ? std::string("another process") : holder) +
                    "; only one program may use an installation at a time";
        } else {
            error = "cannot lock " + path + ": " + std::strerror(e);
        }
        return false;
    }
    std::ostringstream who;
    who << ::getpid() << ' ' << program << '\n';
    const std::string text = who.str();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        // The lock is held; only the note of its holder is missing.
    }
    fd_ = fd;
    return true;
}

void InstallationLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);  // ends the lock; the file stays (removing it would race with a new holder)
    fd_ = -1;
}

}  // namespace halvern
