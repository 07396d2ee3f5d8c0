#pragma once
// Runs a program as a child process and collects its output, for end-to-end tests. Waiting
// for output or for the exit is waiting on real I/O of another process, bounded by a
// timeout; nothing sleeps.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halvern::e2e {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& args);

    // Lines of stdout and stderr together, in arrival order.
    // The first line not looked at before for which pred is true, waiting up to `timeout`;
    // empty when none came.
    std::string WaitForLine(const std::function<bool(const std::string&)>& pred,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::string WaitForText(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return WaitForLine([&](const std::string& l) { return l.find(part) != std::string::npos; }, timeout);
    }
    std::vector<std::string> Lines();
    std::string Output();  // all lines so far, joined

    // The next line of stdout, waiting at most timeoutMs; nothing at the end or on timeout.
    std::optional<std::string> ReadLine(int timeoutMs);
    std::string Stdout();
    std::string Stderr();

    void Signal(int sig);
    // Waits for the exit (up to the timeout, then kills); the exit status, or -1 after a
    // kill, or 128 + the signal.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    int WaitExit(int timeoutMs) { return Wait(std::chrono::milliseconds(timeoutMs)); }
    int StopWith(int sig, int timeoutMs) {
        Signal(sig);
        return WaitExit(timeoutMs);
    }
    pid_t Pid() const { return pid_; }

private:
    void Reader(int fd, bool isStdout);
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    std::thread outReader_, errReader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::vector<std::string> outLines_;
    std::string out_, err_;
    size_t scanned_ = 0;
    size_t outRead_ = 0;
    int eofs_ = 0;
    int status_ = -1;
    bool exited_ = false;
};

// Runs a program to its end and gives its exit status (-1 on timeout).
int RunToExit(const std::string& program, const std::vector<std::string>& args, std::string& out, std::string& err,
              int timeoutMs = 10000);

// A fresh temporary folder (removed by the destructor).
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
};

// A free local port for UDP or TCP (bound and released).
int FreePort(bool udp);

}  // namespace halvern::e2e
