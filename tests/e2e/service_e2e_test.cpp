// The console as a service: the service manager's notifications (ready, status, watchdog)
// and online backups while calls are stored, with the restore of one.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

#include "ProcessHarness.h"
#include "TestSupport.h"
#include "billing/BillQuery.h"
#include "core/UnitMyAccess.h"

using namespace halvern;
using namespace halvern::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kConsole = HALVERN_CONSOLE_BIN;
const std::string kPbxsim = HALVERN_PBXSIM_BIN;

// The service manager's end of $NOTIFY_SOCKET: a datagram socket at a path.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~NotifySocket() {
        if (fd_ >= 0) ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool Bound() const { return bound_; }
    // The next datagram, waiting at most `timeout`; nothing when none came.
    std::optional<std::string> Next(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0) return std::nullopt;
        return std::string(buf, static_cast<size_t>(n));
    }
    // Datagrams until one equals `what` (all of them are kept in `seen`); false on timeout.
    bool WaitFor(const std::string& what, std::chrono::milliseconds timeout, std::vector<std::string>& seen) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            auto m = Next(left);
            if (!m) return false;
            seen.push_back(*m);
            if (*m == what) return true;
        }
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

// The environment of the next child process only.
struct ScopedEnv {
    std::vector<std::string> names;
    void Set(const std::string& name, const std::string& value) {
        ::setenv(name.c_str(), value.c_str(), 1);
        names.push_back(name);
    }
    ~ScopedEnv() {
        for (const auto& n : names) ::unsetenv(n.c_str());
    }
};

bool EndsWithTips(const std::string& l) { return l.size() >= 6 && l.compare(l.size() - 6, 6, "TIPS: ") == 0; }

std::vector<std::string> LinkArgs(const std::string& home, int localPort, int pbxPort) {
    return {"--home", home, "--link", "udp", "--address", "127.0.0.1", "--port", std::to_string(localPort),
            "--exchange-port", std::to_string(pbxPort), "--upload", "1"};
}

}  // namespace

// READY=1 comes only once the start-up reached normal operation: not while the exchange
// stays silent to the link check. Then the watchdog is pinged at half its interval, the
// status is the link pane's text, and SIGTERM says STOPPING=1.
TEST(ServiceE2E, NotifiesReadyAfterTheStartUpThenPingsTheWatchdog) {
    TempDir home;
    const int pbxPort = FreePort(true), localPort = FreePort(true);
    std::string out, err;
    // The installation and its link settings first, so that the console's first link check
    // comes at once.
    auto setup = LinkArgs(home.path, localPort, pbxPort);
    setup.push_back("--summary");
    ASSERT_EQ(RunToExit(kConsole, setup, out, err, 60000), 0) << err;

    NotifySocket notify(home.path + "/notify");
    ASSERT_TRUE(notify.Bound());
    const std::string scenario = home.path + "/silent.scn";
    std::ofstream(scenario) << "0 silent 6\n";
    ChildProcess pbx, console;
    ASSERT_TRUE(pbx.Start(kPbxsim, {"--udp", std::to_string(pbxPort), "--scenario", scenario, "--trace",
                                    "--calls-per-minute", "0"}));
    ASSERT_FALSE(pbx.WaitForText("silent for", 10s).empty()) << pbx.Output();
    {
        ScopedEnv env;
        env.Set("NOTIFY_SOCKET", home.path + "/notify");
        env.Set("WATCHDOG_USEC", "2000000");
        ASSERT_TRUE(console.Start(kConsole, {"--headless", "--home", home.path}));
    }
    // The exchange heard the link check and said nothing: the console is not ready.
    ASSERT_FALSE(pbx.WaitForText("RX silent FE 20 FB", 20s).empty()) << pbx.Output() << console.Output();
    std::vector<std::string> seen;
    while (auto m = notify.Next(0ms)) seen.push_back(*m);
    for (const auto& m : seen) EXPECT_NE(m, "READY=1") << console.Output();

    // The next check is answered: start-up, then READY=1 with the working link as status.
    ASSERT_TRUE(notify.WaitFor("READY=1", 60s, seen)) << console.Output() << pbx.Output();
    EXPECT_FALSE(console.WaitForLine(EndsWithTips, 1s).empty()) << "READY=1 before normal operation\n"
                                                                << console.Output();
    std::string status;
    for (const auto& m : seen)
        if (m.rfind("STATUS=", 0) == 0) status = m.substr(7);
    EXPECT_EQ(status, "设备:UDP网络模式工作中...");

    // Pings at the interval (half of 2 s), each well before the watchdog's deadline.
    std::vector<std::chrono::steady_clock::time_point> pings;
    while (pings.size() < 4) {
        auto m = notify.Next(3s);
        ASSERT_TRUE(m.has_value()) << "no watchdog ping within 3 s";
        if (*m == "WATCHDOG=1") pings.push_back(std::chrono::steady_clock::now());
    }
    for (size_t i = 1; i < pings.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(pings[i] - pings[i - 1]);
        EXPECT_GT(gap.count(), 300) << "pings come in a burst, not at the interval";
        EXPECT_LT(gap.count(), 2000) << "a ping came after the watchdog's deadline";
    }

    console.Signal(SIGTERM);
    EXPECT_TRUE(notify.WaitFor("STOPPING=1", 20s, seen));
    EXPECT_EQ(console.Wait(30s), 0) << console.Output();
}

// While the console stores ten call records a second, ten backups in a row each pass the
// integrity check and hold every record confirmed before the backup began. A restore is
// refused while the console holds the installation (the holder named); after it, one of the
// backups gives a console that starts, and the bills command lists its records.
TEST(BackupE2E, BackupsUnderLoadHoldEveryRecordAndOneIsRestored) {
    TempDir home;
    const int pbxPort = FreePort(true), localPort = FreePort(true);
    const std::string db = home.path + "/Data/SYSTEM.db";
    // 600 records a minute, stored by the exchange while the console is there and fetched
    // by it at once, for longer than the test runs.
    const std::string scenario = home.path + "/load.scn";
    {
        std::ofstream s(scenario);
        s << "0 console\n";
        for (int i = 0; i < 3000; ++i)
            s << "0.1 store " << 1 + i % 60 << ' ' << 1 + i % 16 << " 6234" << 1000 + i % 9000 << ' ' << 1 + i % 5
              << '\n';
    }
    ChildProcess pbx, console;
    ASSERT_TRUE(pbx.Start(kPbxsim, {"--udp", std::to_string(pbxPort), "--scenario", scenario}));
    ASSERT_FALSE(pbx.WaitForText("halvern-pbxsim", 10s).empty()) << pbx.Output();
    auto args = LinkArgs(home.path, localPort, pbxPort);
    args.insert(args.begin(), "--headless");
    ASSERT_TRUE(console.Start(kConsole, args));
    ASSERT_FALSE(console.WaitForLine(EndsWithTips, 60s).empty()) << console.Output();
    ASSERT_FALSE(console.WaitForText("BILL bid=", 30s).empty()) << console.Output() << pbx.Output();

    auto confirmed = [](const std::string& path) {
        std::set<long long> bids;
        DbConnection conn;
        EXPECT_TRUE(test::OpenDatabase(conn, path));
        TMyAccess a(conn);
        DataSet ds;
        EXPECT_TRUE(a.OpenSnapshot("select bid from t_callbill where valid=1", &ds));
        for (; !ds.Eof(); ds.Next()) bids.insert(ds.Field(0).AsInt64());
        return bids;
    };
    std::vector<std::string> backups;
    std::vector<size_t> counts;
    for (int i = 0; i < 10; ++i) {
        const std::set<long long> before = confirmed(db);
        const std::string file = home.path + "/backup" + std::to_string(i) + ".db";
        std::string out, err;
        ASSERT_EQ(RunToExit(kConsole, {"--home", home.path, "backup", file}, out, err, 60000), 0) << err;
        EXPECT_NE(out.find(file), std::string::npos) << out;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        {
            DbConnection conn;
            ASSERT_TRUE(test::OpenDatabase(conn, file));
            TMyAccess a(conn);
            DataSet ds;
            ASSERT_TRUE(a.OpenSnapshot("pragma integrity_check", &ds));
            EXPECT_EQ(ds.Field(0).AsString(), "ok") << file;
        }
        const std::set<long long> held = confirmed(file);
        size_t missing = 0;
        for (long long bid : before) missing += held.count(bid) ? 0 : 1;
        EXPECT_EQ(missing, 0u) << "backup " << i << " lacks records confirmed before it began";
        backups.push_back(file);
        counts.push_back(held.size());
        // More records come between two backups.
        ASSERT_FALSE(console.WaitForText("BILL bid=", 30s).empty()) << console.Output();
    }
    EXPECT_GT(counts.back(), counts.front()) << "the console stored nothing during the backups";

    // The console holds the installation: no restore, and the message names it.
    std::string out, err;
    EXPECT_EQ(RunToExit(kConsole, {"--home", home.path, "restore", backups[4]}, out, err, 60000), 1);
    EXPECT_NE(err.find("process " + std::to_string(console.Pid()) + " (halvern-console --headless"),
              std::string::npos)
        << err;
    console.Signal(SIGTERM);
    ASSERT_EQ(console.Wait(30s), 0) << console.Output();
    pbx.Signal(SIGTERM);
    pbx.Wait(10s);
    const size_t storedInAll = confirmed(db).size();

    ASSERT_EQ(RunToExit(kConsole, {"--home", home.path, "restore", backups[4]}, out, err, 60000), 0) << err;
    const std::string keptNote = "the previous database is kept as ";
    const auto at = out.find(keptNote);
    ASSERT_NE(at, std::string::npos) << out;
    std::string kept = out.substr(at + keptNote.size());
    kept = kept.substr(0, kept.find('\n'));
    EXPECT_EQ(confirmed(kept).size(), storedInAll);
    EXPECT_EQ(confirmed(db), confirmed(backups[4]));

    // A console starts on the restored database (an exchange without records this time).
    ChildProcess quiet, again;
    ASSERT_TRUE(quiet.Start(kPbxsim, {"--udp", std::to_string(pbxPort), "--calls-per-minute", "0"}));
    ASSERT_FALSE(quiet.WaitForText("halvern-pbxsim", 10s).empty());
    ASSERT_TRUE(again.Start(kConsole, {"--headless", "--home", home.path}));
    ASSERT_FALSE(again.WaitForLine(EndsWithTips, 60s).empty()) << again.Output();
    again.Signal(SIGTERM);
    ASSERT_EQ(again.Wait(30s), 0) << again.Output();

    // ... and the bills command lists the backup's records.
    BillFilter f;
    f.from = "2000-01-01";
    f.to = "2099-12-31";
    const BillCondition c = BuildBillCondition(f);
    long long expected = -1;
    {
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, backups[4]));
        TMyAccess a(conn);
        DataSet ds;
        // The backup's final records, and those whose release the exchange had been asked
        // for when it was taken: the console that starts on it makes them final.
        std::string where = c.where;
        ASSERT_EQ(where.rfind("valid = 1 and ", 0), 0u) << where;
        where.replace(0, std::string("valid = 1").size(), "valid in (1, 2)");
        ASSERT_TRUE(a.OpenSnapshot("select count(*) from t_callbill where " + where, &ds, c.params));
        expected = ds.Field(0).AsInt64();
    }
    EXPECT_GT(expected, 0);
    ASSERT_EQ(RunToExit(kConsole, {"--home", home.path, "bills", "--from", f.from, "--to", f.to}, out, err, 60000), 0)
        << err;
    EXPECT_NE(out.find("\n" + std::to_string(expected) + " records\n"), std::string::npos) << out.substr(
        out.size() > 300 ? out.size() - 300 : 0);
}
