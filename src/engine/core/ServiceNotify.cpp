/*
 * Speaks the service manager's notify protocol over an AF_UNIX datagram socket. The constructors
 * take the socket name and watchdog interval, Open checks the name and makes the socket, and
 * Notify builds the address for each datagram. Ready, Status and Stopping are wrappers around
 * Notify, and StartWatchdog arms a timer of the event loop whose callback pings through Notify.
 * The destructor stops that timer before closing the socket.
 */
#include "ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "EventLoop.h"
#include "TextUtil.h"

namespace halvern {

ServiceNotifier::ServiceNotifier() {
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    Open(socketName ? socketName : "");
    const char* usec = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    std::int64_t value = 0, owner = 0;
    // The interval is meant for this process only (a child inherits the environment).
    if (usec && ParseInt64(usec, value) && value > 0 &&
        (!pid || !*pid || (ParseInt64(pid, owner) && owner == static_cast<std::int64_t>(::getpid()))))
        watchdogUsec_ = static_cast<std::uint64_t>(value);
}

ServiceNotifier::ServiceNotifier(const std::string& socketName, std::uint64_t watchdogUsec)
    : watchdogUsec_(watchdogUsec) {
    Open(socketName);
}

ServiceNotifier::~ServiceNotifier() {
    StopWatchdog();
    if (fd_ >= 0) ::close(fd_);
}

void ServiceNotifier::Open(const std::string& socketName) {
    // A path ("/run/systemd/notify") or an abstract name ("@/org/freedesktop/...").
    if (socketName.empty() || (socketName[0] != '/' && socketName[0] != '@')) return;
    // The bound leaves room for a path's terminating NUL.
    if (socketName.size() >= sizeof(sockaddr_un::sun_path)) return;
    socketName_ = socketName;
    // If socket() fails, fd_ stays -1 as if no name were given.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

bool ServiceNotifier::Notify(const std::string& state) {
    if (fd_ < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading '@' is copied too and then overwritten by the NUL below, so the length covers
    // the name exactly.
    std::memcpy(address.sun_path, socketName_.data(), socketName_.size());
    std::size_t length = offsetof(sockaddr_un, sun_path) + socketName_.size();
    if (socketName_[0] == '@')
        address.sun_path[0] = '\0';  // abstract: the name's bytes after a NUL, no terminator
    else
        length += 1;  // a path with its terminating NUL
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; only a send of the whole text counts
    // as success.
    const ssize_t n = ::sendto(fd_, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                               static_cast<socklen_t>(length));
    return n == static_cast<ssize_t>(state.size());
}

void ServiceNotifier::Ready(const std::string& status) {
    if (ready_) {
        Status(status);
        return;
    }
    ready_ = true;
    Status(status);
    Notify("READY=1");
}

void ServiceNotifier::Status(const std::string& status) {
    std::string line = status;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    // The comparison follows the replacement, so "a\nb" after "a b" is not sent; lastStatus_
    // changes even when Notify fails.
    if (line == lastStatus_) return;
    lastStatus_ = line;
    Notify("STATUS=" + line);
}

void ServiceNotifier::Stopping() { Notify("STOPPING=1"); }

std::uint32_t ServiceNotifier::WatchdogIntervalMs() const {
    if (watchdogUsec_ == 0) return 0;
    // Dividing microseconds by 2000 gives half the interval in milliseconds: $WATCHDOG_USEC of
    // 30000000 gives 15000. The clamp keeps the result between 1 ms and one day.
    const std::uint64_t ms = watchdogUsec_ / 2000;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(ms, 1, 24ULL * 3600 * 1000));
}

void ServiceNotifier::StartWatchdog(EventLoop& loop) {
    // Stopping first leaves at most one timer pinging.
    StopWatchdog();
    const std::uint32_t interval = WatchdogIntervalMs();
    if (interval == 0 || fd_ < 0) return;
    // One ping goes out at once, before the timer's first tick.
    Notify("WATCHDOG=1");
    // The callback captures this, which is why the destructor resets the timer before anything
    // else.
    watchdog_ = loop.CreateTimer(interval, true, [this] { Notify("WATCHDOG=1"); });
}

void ServiceNotifier::StopWatchdog() { watchdog_.reset(); }

}  // namespace halvern
