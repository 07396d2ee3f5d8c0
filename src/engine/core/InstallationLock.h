#pragma once
// One process per installation folder. The console (with or without windows) and the
// installer's commands that change the installation hold an exclusive lock on a file in
// the folder while they run; a second process on the same folder is told which process
// holds it. The lock belongs to the open file, so it ends with its process however that
// process ends: a killed console never leaves a stale lock.
#include <string>

#include "Result.h"

namespace halvern {

class InstallationLock {
public:
    InstallationLock() = default;
    ~InstallationLock() { Release(); }
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

    // The lock file of a folder (the folder ends with '/').
    static std::string LockPath(const std::string& folder);

    // Takes the lock of the folder (created when missing) for this process, recording its
    // process id and the program's command line (secrets masked) in the file. Fails when
    // another holder has it or the file cannot be used, with the reason in words (naming the
    // holder). The lock file is never opened through a symlink and never waits: a symlink,
    // a FIFO, a device or a directory in its place is refused.
    Status Acquire(const std::string& folder, const std::string& program);
    void Release();
    bool Held() const { return fd_ >= 0; }

    // What the lock file says about its holder: "process 1234 (halvern-console ...)";
    // empty when it says nothing.
    static std::string HolderText(const std::string& folder);

    // A command line as the lock records it: the value of every option that carries a
    // secret ("--password 73915", "--password=73915") is masked.
    static std::string WithoutSecrets(const std::string& commandLine);

private:
    int fd_ = -1;
};

}  // namespace halvern
