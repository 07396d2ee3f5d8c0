/*
 * Starts a program with its stdout and stderr on pipes, each drained by its own reader thread that
 * adds bytes and whole lines to buffers shared under mutex_ and wakes cv_. WaitForLine and
 * ReadLine read those lines with separate cursors: scanned_ over both streams merged, outRead_
 * over stdout alone. eofs_ counts the pipes that have ended, and 2 means no more output can come.
 * Wait reaps the child with a helper thread, kills it on timeout and then joins the readers.
 * TempDir and FreePort give a folder and a port for the program.
 */
#include "ProcessHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace halvern::e2e {

ChildProcess::~ChildProcess() {
    // A running child is killed and reaped before the readers are joined, because they end only
    // when their pipes reach end of file.
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        Wait(std::chrono::seconds(5));
    }
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    // O_CLOEXEC keeps the pipe ends out of other programs; dup2 clears the flag on the copies at 1
    // and 2, so the child keeps its stdout and stderr across execv.
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    if (::pipe2(err, O_CLOEXEC) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // execv needs the program as argv[0], then the arguments, then a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has just closed its write ends; while any write end stays open, a reader never
    // sees end of file.
    outFd_ = out[0];
    errFd_ = err[0];
    // Both threads use this object, so it must outlive them; Wait and the destructor join them.
    outReader_ = std::thread([this] { Reader(outFd_, true); });
    errReader_ = std::thread([this] { Reader(errFd_, false); });
    return true;
}

// Each thread keeps its own `partial`, so half lines from the two pipes never mix; '\n' is dropped
// and an unfinished last line is still added at end of file.
void ChildProcess::Reader(int fd, bool isStdout) {
    std::string partial;
    char buf[4096];
    auto addLine = [&](std::string line) {
        lines_.push_back(line);
        if (isStdout) outLines_.push_back(std::move(line));
    };
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        // The lock is taken only after the blocking read, so a silent pipe does not keep the other
        // reader or the waiters out.
        std::lock_guard<std::mutex> lock(mutex_);
        (isStdout ? out_ : err_).append(buf, static_cast<size_t>(n));
        partial.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = partial.find('\n')) != std::string::npos) {
            addLine(partial.substr(0, nl));
            partial.erase(0, nl + 1);
        }
        cv_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!partial.empty()) addLine(partial);
    ++eofs_;
    cv_.notify_all();
}

// scanned_ moves past lines that did not match too: with "a", "ready", "b", waiting for "ready"
// leaves "a" unseen for good, and the next call starts at "b".
std::string ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& pred,
                                      std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; scanned_ < lines_.size(); ++scanned_)
            if (pred(lines_[scanned_])) return lines_[scanned_++];
        // When both pipes have ended and nothing matched, the result is empty at once, without
        // waiting for the timeout.
        if (eofs_ == 2) return {};
        // A wake-up on new output loops back to scan again; on timeout, one last scan still
        // catches lines that came just before it.
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (; scanned_ < lines_.size(); ++scanned_)
                if (pred(lines_[scanned_])) return lines_[scanned_++];
            return {};
        }
    }
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (outRead_ < outLines_.size()) return outLines_[outRead_++];
        // The end is known only when both pipes have ended; stdout at its end with stderr still
        // open waits until the deadline.
        if (eofs_ == 2) return std::nullopt;
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            if (outRead_ < outLines_.size()) return outLines_[outRead_++];
            return std::nullopt;
        }
    }
}

std::vector<std::string> ChildProcess::Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

// Output is rebuilt from the lines, so the last one gets a '\n' even when the program wrote none,
// with stdout and stderr lines mixed in.
std::string ChildProcess::Output() {
    std::string s;
    for (const auto& l : Lines()) s += l + "\n";
    return s;
}

std::string ChildProcess::Stdout() {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

std::string ChildProcess::Stderr() {
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
}

void ChildProcess::Signal(int sig) {
    if (pid_ > 0 && !exited_) ::kill(pid_, sig);
}

// -1 when the program was never started; a later call returns the status saved by the first.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    if (exited_) return status_;
    // The exit is awaited by a thread blocked in waitpid; this one waits on it with a bound.
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto result = std::make_shared<std::pair<bool, int>>(false, 0);
    pid_t pid = pid_;
    std::thread waiter([done, result, pid] {
        int st = 0;
        ::waitpid(pid, &st, 0);
        std::lock_guard<std::mutex> lock(done->first);
        *result = {true, st};
        done->second.notify_all();
    });
    bool timedOut = false;
    {
        std::unique_lock<std::mutex> lock(done->first);
        // On timeout the child gets SIGKILL; the waiter's waitpid then returns, so the join below
        // ends.
        if (!done->second.wait_for(lock, timeout, [&] { return result->first; })) {
            lock.unlock();
            timedOut = true;
            ::kill(pid_, SIGKILL);
        }
    }
    waiter.join();
    exited_ = true;
    int st = result->second;
    // exit(3) gives 3, and an end by signal 15 gives 143; a timeout gives -1 even though the kill
    // ended the program.
    status_ = timedOut ? -1 : WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    // The pipes reach their end once the program (and anything that inherited them) is gone.
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    return status_;
}

int RunToExit(const std::string& program, const std::vector<std::string>& args, std::string& out, std::string& err,
              int timeoutMs) {
    ChildProcess p;
    if (!p.Start(program, args)) return -1;
    // Wait has joined both readers, so out and err hold everything the program wrote.
    int rc = p.WaitExit(timeoutMs);
    out = p.Stdout();
    err = p.Stderr();
    return rc;
}

TempDir::TempDir() {
    // mkdtemp replaces the XXXXXX in place and creates the folder, so it needs this writable,
    // null-terminated copy.
    std::string tmpl = (std::filesystem::temp_directory_path() / "halvern-e2e-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    path = ::mkdtemp(buf.data());
}
TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path, ec);
}

int FreePort(bool udp) {
    // Port 0 lets the kernel pick an unused port; the socket is closed before returning, so the
    // port is only known to have been free when it was picked.
    int s = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

}  // namespace halvern::e2e
