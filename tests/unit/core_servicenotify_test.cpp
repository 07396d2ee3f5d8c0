// Notifications to the service manager: datagrams of "NAME=value" lines to a path or an
// abstract socket, and watchdog pings that come only while the event loop turns.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "core/EventLoop.h"
#include "core/ServiceNotify.h"

namespace halvern {
namespace {

// The service manager's end: a datagram socket bound to `name` ("/path" or "@abstract").
class Receiver {
public:
    explicit Receiver(const std::string& name) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name.data(), name.size());
        socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        if (name[0] == '@')
            a.sun_path[0] = '\0';
        else
            len += 1;
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0;
    }
    ~Receiver() { ::close(fd_); }
    bool Bound() const { return bound_; }
    // The next datagram already sent; nothing when there is none (nothing waits).
    std::optional<std::string> Take() {
        char buf[1024];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<size_t>(n));
    }
    int Count(const std::string& what) {
        int n = 0;
        while (auto m = Take()) n += *m == what;
        return n;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(ServiceNotifyTest, SendsTheStateToAPathOrAnAbstractSocket) {
    const std::string path = test::TempFolder() + "/notify";
    const std::string abstract = "@halvern-test-" + std::to_string(::getpid());
    for (const std::string& name : {path, abstract}) {
        SCOPED_TRACE(name);
        Receiver r(name);
        ASSERT_TRUE(r.Bound());
        ServiceNotifier n(name, 0);
        ASSERT_TRUE(n.Active());
        n.Status("设备:UDP网络模式启动中...");
        n.Status("设备:UDP网络模式启动中...");  // unchanged: not sent again
        n.Ready("设备:UDP网络模式工作中...\r\n");
        n.Ready("设备:UDP网络模式工作中...\r\n");  // ready once
        n.Stopping();
        EXPECT_EQ(r.Take(), "STATUS=设备:UDP网络模式启动中...");
        EXPECT_EQ(r.Take(), "STATUS=设备:UDP网络模式工作中...  ");  // one line
        EXPECT_EQ(r.Take(), "READY=1");
        EXPECT_EQ(r.Take(), "STOPPING=1");
        EXPECT_EQ(r.Take(), std::nullopt);
    }
    // No socket, or a name that is neither a path nor abstract: nothing is sent.
    for (const std::string& name : {std::string(), std::string("notify"), path}) {
        ServiceNotifier n(name, 0);
        EXPECT_FALSE(n.Notify("READY=1")) << name;  // the path's receiver is gone
    }
}

TEST(ServiceNotifyTest, WatchdogPingsComeFromTheLoopAtHalfTheInterval) {
    const std::string path = test::TempFolder() + "/notify";
    Receiver r(path);
    ASSERT_TRUE(r.Bound());
    SimulatedEventLoop loop;
    ServiceNotifier n(path, 3000000);  // 3 s: pings every 1.5 s
    EXPECT_EQ(n.WatchdogIntervalMs(), 1500u);
    n.StartWatchdog(loop);
    EXPECT_EQ(r.Count("WATCHDOG=1"), 1);  // at once
    loop.Advance(1499);
    EXPECT_EQ(r.Count("WATCHDOG=1"), 0);
    loop.Advance(1);
    EXPECT_EQ(r.Count("WATCHDOG=1"), 1);
    loop.Advance(4500);
    EXPECT_EQ(r.Count("WATCHDOG=1"), 3);
    // A loop that does not turn sends nothing, however long it stands.
    loop.Pause(60000);
    EXPECT_EQ(r.Count("WATCHDOG=1"), 0);
    n.StopWatchdog();
    loop.Advance(10000);
    EXPECT_EQ(r.Count("WATCHDOG=1"), 0);

    ServiceNotifier none(path, 0);
    EXPECT_EQ(none.WatchdogIntervalMs(), 0u);
    none.StartWatchdog(loop);
    loop.Advance(10000);
    EXPECT_EQ(r.Count("WATCHDOG=1"), 0);
}

TEST(ServiceNotifyTest, TheEnvironmentNamesTheSocketAndTheWatchdogOfThisProcess) {
    const std::string path = test::TempFolder() + "/notify";
    Receiver r(path);
    ASSERT_TRUE(r.Bound());
    struct Case {
        const char* socket;
        const char* usec;
        std::string pid;
        bool active;
        std::uint32_t interval;
    };
    const std::string self = std::to_string(::getpid()), other = std::to_string(::getpid() + 1);
    const Case cases[] = {
        {nullptr, "2000000", self, false, 1000},  // an interval, but nowhere to send the pings
        {path.c_str(), "2000000", self, true, 1000},
        {path.c_str(), "2000000", "", true, 1000},     // no WATCHDOG_PID: meant for this process
        {path.c_str(), "2000000", other, true, 0},     // meant for another process
        {path.c_str(), "nonsense", self, true, 0},
        {path.c_str(), nullptr, self, true, 0},
        {path.c_str(), "1000", self, true, 1},  // at least a millisecond
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.socket ? c.socket : "-") + " " + (c.usec ? c.usec : "-") + " " + c.pid);
        c.socket ? ::setenv("NOTIFY_SOCKET", c.socket, 1) : ::unsetenv("NOTIFY_SOCKET");
        c.usec ? ::setenv("WATCHDOG_USEC", c.usec, 1) : ::unsetenv("WATCHDOG_USEC");
        c.pid.empty() ? ::unsetenv("WATCHDOG_PID") : ::setenv("WATCHDOG_PID", c.pid.c_str(), 1);
        ServiceNotifier n;
        EXPECT_EQ(n.Active(), c.active);
        EXPECT_EQ(n.WatchdogIntervalMs(), c.interval);
        EXPECT_EQ(n.Notify("READY=1"), c.active);
    }
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("WATCHDOG_PID");
}

}  // namespace
}  // namespace halvern
