#pragma once
// Telling the service manager (systemd) how the program is doing, by its documented
// notification protocol: one datagram of "NAME=value" lines to the local socket that
// $NOTIFY_SOCKET names (a path, or an abstract socket written with a leading '@').
// "READY=1" when start-up is over, "STATUS=..." with a line for `systemctl status`,
// "STOPPING=1" at shutdown and "WATCHDOG=1" pings when $WATCHDOG_USEC asks for them.
// Without $NOTIFY_SOCKET nothing is sent and every call does nothing.
//
// The pings come from a timer of the program's event loop, at half the watchdog's
// interval: a loop that stops turning stops pinging, and the service manager restarts the
// program.
#include <cstdint>
#include <memory>
#include <string>

namespace halvern {

class EventLoop;
class Timer;

class ServiceNotifier {
public:
    // From the environment ($NOTIFY_SOCKET, $WATCHDOG_USEC, $WATCHDOG_PID).
    ServiceNotifier();
    // For a given socket name (empty: none) and watchdog interval in microseconds (0: none).
    ServiceNotifier(const std::string& socketName, std::uint64_t watchdogUsec);
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    bool Active() const { return fd_ >= 0; }
    // Sends the state lines as one datagram; false when there is no socket or it fails.
    bool Notify(const std::string& state);
    // "READY=1" with the status line, once; later calls send only the status.
    void Ready(const std::string& status);
    // "STATUS=" with one line (line breaks become spaces); unchanged texts are not sent again.
    void Status(const std::string& status);
    void Stopping();

    // Half the watchdog interval in milliseconds, at least 1; 0 when no watchdog is asked for.
    std::uint32_t WatchdogIntervalMs() const;
    // Pings from a timer of `loop` (nothing when no watchdog is asked for). The loop must
    // outlive this notifier or the notifier stop first (StopWatchdog or destruction).
    void StartWatchdog(EventLoop& loop);
    void StopWatchdog();

private:
    void Open(const std::string& socketName);
    int fd_ = -1;
    std::string socketName_;
    std::uint64_t watchdogUsec_ = 0;
    bool ready_ = false;
    std::string lastStatus_;
    std::unique_ptr<Timer> watchdog_;
};

}  // namespace halvern
