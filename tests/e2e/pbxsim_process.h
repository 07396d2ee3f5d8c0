#pragma once
// A program under test as a child process: its stdout and stderr come through pipes, read
// with bounded waits on the descriptors (poll), never with sleeps.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace halvern::e2e {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::string& program, const std::vector<std::string>& args) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }

    // The next line of stdout, waiting at most timeoutMs; nothing at the end or on timeout.
    std::optional<std::string> ReadLine(int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::size_t nl = outBuf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = outBuf_.substr(0, nl);
                outBuf_.erase(0, nl + 1);
                return line;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || !ReadSome(out_, outBuf_, left)) return std::nullopt;
        }
    }

    // Sends the signal and collects the rest of the output until the program ends (at most
    // timeoutMs); gives its exit status, or -1.
    int StopWith(int sig, int timeoutMs) {
        if (pid_ <= 0) return -1;
        kill(pid_, sig);
        return WaitExit(timeoutMs);
    }

    // Waits for the program to end by itself; its exit status, or -1 after timeoutMs.
    int WaitExit(int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The pipes reach their end when the program has exited.
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) return -1;
            bool more = ReadSome(out_, outBuf_, left);
            bool moreErr = ReadSome(err_, errBuf_, 0);
            if (!more && outEnd_) {
                while (ReadSome(err_, errBuf_, 100)) {
                }
                break;
            }
            (void)moreErr;
        }
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    const std::string& Stdout() const { return outBuf_; }
    const std::string& Stderr() const { return errBuf_; }

    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
        out_ = err_ = -1;
    }

private:
    // Reads what is there within timeoutMs; false at end of stream or on timeout.
    bool ReadSome(int fd, std::string& buf, int timeoutMs) {
        if (fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char tmp[4096];
        ssize_t n = read(fd, tmp, sizeof tmp);
        if (n <= 0) {
            if (fd == out_) outEnd_ = true;
            return false;
        }
        buf.append(tmp, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    bool outEnd_ = false;
    std::string outBuf_, errBuf_;
};

// Runs a program to its end and gives its exit status (-1 on timeout).
inline int RunToExit(const std::string& program, const std::vector<std::string>& args, std::string& out,
                     std::string& err, int timeoutMs = 10000) {
    ChildProcess p;
    if (!p.Start(program, args)) return -1;
    int rc = p.WaitExit(timeoutMs);
    out = p.Stdout();
    err = p.Stderr();
    return rc;
}

}  // namespace halvern::e2e
