// The console and the emulated exchange as two processes over UDP, TCP and a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "HostClient.h"
#include "ProcessHarness.h"
#include "TestSupport.h"
#include "core/Installation.h"
#include "core/InstallationLock.h"
#include "core/UnitMyAccess.h"
#include "core/Settings.h"

using namespace halvern;
using namespace halvern::e2e;
using namespace std::chrono_literals;

namespace {

// The console and the emulated exchange binaries, whose paths are given to the test at build time.
const std::string kConsole = HALVERN_CONSOLE_BIN;
const std::string kPbxsim = HALVERN_PBXSIM_BIN;

// Builds "select count(*) as n from t_callbill", adding " where " plus the condition only when one
// is given. For example, "valid=1" counts the valid records, and "" counts every row. Returns -1
// when the database cannot be opened.
long long Count(const std::string& dbPath, const std::string& where) {
    DbConnection conn;
    if (!test::OpenDatabase(conn, dbPath)) return -1;
    TMyAccess db(conn);
    DataSet ds;
    EXPECT_TRUE(db.OpenSnapshot("select count(*) as n from t_callbill" + (where.empty() ? "" : " where " + where), &ds));
    return ds.FieldByName("n").AsInt64();
}


// One installation in a temporary directory with an exchange process and a console process.
// Members are destroyed in reverse order, so both child-process objects go before the directory.
struct Pair {
    TempDir home;
    ChildProcess pbx, console;
    std::string DbPath() const { return home.path + "/Data/SYSTEM.db"; }
    // Every console started here runs without windows on this pair's home, and the link options
    // come after those.
    std::vector<std::string> ConsoleArgs(std::vector<std::string> link) {
        std::vector<std::string> a{"--headless", "--home", home.path};
        a.insert(a.end(), link.begin(), link.end());
        return a;
    }
    // The console comes to normal operation: the link works and the tips are cleared.
    void ExpectNormalOperation(const char* linkText) {
        // A line ending in "TIPS: " with nothing after it means the console has no tip left to
        // show.
        ASSERT_FALSE(console.WaitForText(linkText, 30s).empty()) << console.Output() << pbx.Output();
        ASSERT_FALSE(console.WaitForLine([](const std::string& l) { return EndsWithTips(l); }, 30s).empty())
            << console.Output();
    }
    // Static so that lambdas without a Pair can use it. "... TIPS: " matches, but "TIPS: 3条..."
    // does not. The size check keeps compare from starting before the string's beginning.
    static bool EndsWithTips(const std::string& l) {
        return l.size() >= 6 && l.compare(l.size() - 6, 6, "TIPS: ") == 0;
    }
    // A clean stop must both exit with 0 and print STOPPED.
    void StopConsole() {
        console.Signal(SIGTERM);
        EXPECT_EQ(console.Wait(30s), 0) << console.Output();
        EXPECT_NE(console.Output().find("STOPPED"), std::string::npos);
    }
};

}  // namespace

// Starts the emulated exchange with `stored` records, kills the console (SIGKILL) in the
// middle of their upload, starts it again and lets it finish (the upload asked for again).
// Returns how many records the killed console had stored.
static long long KillDuringTheUploadAndFinish(Pair& p, int stored, const char* seed) {
    // As everywhere in this file, FreePort(true) is used for UDP ports and FreePort(false) for TCP
    // ports.
    const int pbxPort = FreePort(true), localPort = FreePort(true);
    // With no live calls the exchange sends only its stored records. The seed differs between the
    // two tests that use this.
    EXPECT_TRUE(p.pbx.Start(kPbxsim, {"--udp", std::to_string(pbxPort), "--stored", std::to_string(stored),
                                      "--calls-per-minute", "0", "--seed", seed}));
    EXPECT_FALSE(p.pbx.WaitForText("halvern-pbxsim", 10s).empty());
    auto args = p.ConsoleArgs({"--link", "udp", "--address", "127.0.0.1", "--port", std::to_string(localPort),
                               "--exchange-port", std::to_string(pbxPort), "--upload", "1"});
    EXPECT_TRUE(p.console.Start(kConsole, args));
    // The console is killed as soon as its output shows "unconfirmed", while the upload is still
    // under way.
    EXPECT_FALSE(p.console.WaitForText("unconfirmed", 30s).empty()) << p.console.Output();
    p.console.Signal(SIGKILL);
    p.console.Wait(10s);
    // Counted after the kill but before the restart, so this is what the first run had stored.
    const long long partial = Count(p.DbPath(), "");

    ChildProcess again;
    // The second console gets the same arguments and the same home, so it finds what the killed
    // one stored.
    EXPECT_TRUE(again.Start(kConsole, args));
    EXPECT_FALSE(again.WaitForText("LINK: 设备:UDP网络模式工作中...", 30s).empty()) << again.Output();
    // The upload can take longer than the start itself, hence the wider wait.
    EXPECT_FALSE(again.WaitForLine([](const std::string& l) { return Pair::EndsWithTips(l); }, 60s).empty())
        << again.Output();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(30s), 0);
    return partial;
}

TEST(ConsoleE2E, UdpStartUploadAndLiveCalls) {
    Pair p;
    int pbxPort = FreePort(true), localPort = FreePort(true);
    // Once the console is there: an outgoing local call of 15 s (longer than the charging
    // delay, so it counts as answered), then an incoming call.
    std::string scenario = p.home.path + "/calls.scn";
    // The scenario gives one incoming call and one outgoing call. Together with the five stored
    // records, this is why 7 valid records are expected.
    std::ofstream(scenario) << "0 console\n"
                               "2 out 12 1 62345678 ring=1 talk=15\n"
                               "1 in 3 13912345678 ring=1,2 answer=2 after=1 talk=2\n";
    ASSERT_TRUE(p.pbx.Start(kPbxsim, {"--udp", std::to_string(pbxPort), "--stored", "5", "--scenario", scenario,
                                      "--trace"}));
    ASSERT_FALSE(p.pbx.WaitForText("halvern-pbxsim", 10s).empty()) << p.pbx.Output();
    ASSERT_TRUE(p.console.Start(kConsole, p.ConsoleArgs({"--link", "udp", "--address", "127.0.0.1", "--port",
                                                         std::to_string(localPort), "--exchange-port",
                                                         std::to_string(pbxPort), "--upload", "1"})));
    p.ExpectNormalOperation("LINK: 设备:UDP网络模式工作中...");
    // Live calls produce call records.
    EXPECT_FALSE(p.console.WaitForText("IN co=3 ext=2 extno=8002 telno=13912345678", 30s).empty())
        << p.console.Output();
    EXPECT_FALSE(p.console.WaitForText("OUT co=1 ext=12 extno=8012 telno=62345678", 30s).empty())
        << p.console.Output();
    p.StopConsole();
    EXPECT_FALSE(p.pbx.WaitForText("RX FE 64 FB", 5s).empty());  // the offline notice reached the exchange
    // Neither the stored nor the live records are left unconfirmed.
    EXPECT_EQ(Count(p.DbPath(), "valid=0"), 0);
    EXPECT_EQ(Count(p.DbPath(), "valid=1"), 7);
    // A first start without windows names the file of the initial password, never the password.
    InstallSettings install;
    ASSERT_TRUE(LoadInstallSettings(p.home.path + "/Install.ini", install));
    EXPECT_NE(p.console.Output().find(p.home.path + "/InitialPassword.txt"), std::string::npos);
    // Searching for the password text itself must fail, while its file path is found.
    EXPECT_EQ(p.console.Output().find(install.initialPassword), std::string::npos);
}

TEST(ConsoleE2E, TcpStart) {
    Pair p;
    int pbxPort = FreePort(false);
    // The console connects out to the exchange's TCP port, so no local --port is given.
    ASSERT_TRUE(p.pbx.Start(kPbxsim, {"--tcp", std::to_string(pbxPort), "--stored", "2", "--calls-per-minute", "0"}));
    ASSERT_FALSE(p.pbx.WaitForText("halvern-pbxsim", 10s).empty()) << p.pbx.Output();
    ASSERT_TRUE(p.console.Start(kConsole, p.ConsoleArgs({"--link", "tcp", "--address", "127.0.0.1", "--exchange-port",
                                                         std::to_string(pbxPort), "--upload", "1"})));
    p.ExpectNormalOperation("LINK: 设备:TCP网络模式工作中...");
    p.StopConsole();
    // Both stored records arrive.
    EXPECT_EQ(Count(p.DbPath(), "valid=1"), 2);
}

TEST(ConsoleE2E, SerialLineOverAPseudoTerminal) {
    Pair p;
    ASSERT_TRUE(p.pbx.Start(kPbxsim, {"--pty", "--stored", "1", "--calls-per-minute", "0"}));
    std::string line = p.pbx.WaitForText("/dev/", 10s);
    ASSERT_FALSE(line.empty()) << p.pbx.Output();
    // The device path runs from "/dev/" to the line's end. The loop trims trailing spaces and
    // carriage returns, which would otherwise end up in the device name.
    std::string dev = line.substr(line.find("/dev/"));
    while (!dev.empty() && (dev.back() == ' ' || dev.back() == '\r')) dev.pop_back();
    ASSERT_TRUE(p.console.Start(kConsole, p.ConsoleArgs({"--link", "serial", "--com", "3", "--serial-device", dev,
                                                         "--upload", "1"})));
    // The COM number given with --com is the name the console reports, whatever device it opens.
    p.ExpectNormalOperation("LINK: 设备:COM3工作中...");
    p.StopConsole();
    EXPECT_EQ(Count(p.DbPath(), "valid=1"), 1);
}

TEST(ConsoleE2E, KilledDuringTheUploadStoresEveryRecordOnce) {
    Pair p;
    const int kStored = 150;
    // A result below kStored proves the kill happened before the upload was complete. Otherwise
    // the test would show nothing about recovery.
    EXPECT_LT(KillDuringTheUploadAndFinish(p, kStored, "3"), kStored);  // killed in the middle of the upload
    // Exactly kStored valid records and no invalid ones: the records re-sent after the restart
    // were not stored twice.
    EXPECT_EQ(Count(p.DbPath(), "valid=1"), kStored);
    EXPECT_EQ(Count(p.DbPath(), "valid=0"), 0);
}

// Deposits through a kill in the middle of an upload: the records received before the kill
// were never released, so nothing was debited for them; the upload asked for again brings
// them once more, and each is debited once, at its release.
TEST(ConsoleE2E, KilledDuringTheUploadDebitsEachRecordOnce) {
    Pair p;
    const int kStored = 150;
    const long long kOpening = 100000000;  // each extension's opening balance (10,000.00)
    {
        ChildProcess make;
        // A summary run creates the installation, so t_ext exists before the balances are set.
        ASSERT_TRUE(make.Start(kConsole, {"--home", p.home.path, "--summary"}));
        ASSERT_EQ(make.Wait(30s), 0) << make.Output();
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, p.DbPath()));
        TMyAccess db(conn);
        // Every extension is switched to deposits with the same opening balance.
        ASSERT_TRUE(db.Exec("update t_ext set deposited = 1, balance = " + std::to_string(kOpening)));
    }
    ASSERT_LT(KillDuringTheUploadAndFinish(p, kStored, "5"), kStored);  // killed in the middle of the upload
    ASSERT_EQ(Count(p.DbPath(), "valid=1"), kStored);
    // Counting every row, whatever valid is, rules out duplicates kept as invalid records.
    ASSERT_EQ(Count(p.DbPath(), ""), kStored);

    DbConnection conn;
    ASSERT_TRUE(test::OpenDatabase(conn, p.DbPath()));
    TMyAccess db(conn);
    DataSet ds;
    // For each extension this sums cost + plus over its valid records with account = 0. Its
    // balance must be the opening balance minus exactly that sum.
    ASSERT_TRUE(db.OpenSnapshot("select e.eid, e.balance, coalesce((select sum(b.cost + b.plus) from t_callbill b "
                                "where b.valid = 1 and b.account = 0 and b.ext = e.eid), 0) as charged "
                                "from t_ext e",
                                &ds));
    long long total = 0;
    for (; !ds.Eof(); ds.Next()) {
        const long long charged = ds.FieldByName("charged").AsInt64();
        EXPECT_EQ(ds.FieldByName("balance").AsInt64(), kOpening - charged) << "port " << ds.FieldByName("eid").AsInt64();
        total += charged;
    }
    // If nothing was charged, every balance would equal the opening one and the check above would
    // prove nothing.
    EXPECT_GT(total, 0) << "the stored records cost nothing: the test shows nothing";
}

// 2,000 stored records sent back to back, as an exchange on a LAN sends them after a weekend
// without its console: every record is stored exactly once and released in one upload, over
// each kind of link (a pseudo-terminal carries bytes at memory speed, whatever the baud rate).
struct BurstCase {
    // name becomes the test name's suffix, as in
    // Links/BurstUpload.EveryRecordStoredOnceInOneUpload/Udp.
    const char* name;
    const char* link;
};
class BurstUpload : public ::testing::TestWithParam<BurstCase> {};

TEST_P(BurstUpload, EveryRecordStoredOnceInOneUpload) {
    constexpr int kStored = 2000;
    const std::string link = GetParam().link;
    Pair p;
    // With --gap 0 the stored records go out back to back. --trace makes the exchange print every
    // frame it receives, which the request count below depends on.
    std::vector<std::string> sim{"--stored", std::to_string(kStored), "--gap", "0", "--calls-per-minute", "0",
                                 "--clock-report", "0", "--trace"};
    std::vector<std::string> con{"--upload", "1"};
    // Only the TCP case needs a TCP port. The pty case takes a UDP port but never uses it, and
    // localPort is used only by the UDP case.
    const int pbxPort = FreePort(link != "tcp"), localPort = FreePort(true);
    std::string linkText;
    if (link == "udp") {
        sim.insert(sim.begin(), {"--udp", std::to_string(pbxPort)});
        con.insert(con.end(), {"--link", "udp", "--address", "127.0.0.1", "--port", std::to_string(localPort),
                               "--exchange-port", std::to_string(pbxPort)});
        linkText = "LINK: 设备:UDP网络模式工作中...";
    } else if (link == "tcp") {
        sim.insert(sim.begin(), {"--tcp", std::to_string(pbxPort)});
        con.insert(con.end(), {"--link", "tcp", "--address", "127.0.0.1", "--exchange-port", std::to_string(pbxPort)});
        linkText = "LINK: 设备:TCP网络模式工作中...";
    } else {
        // The serial options are added only after the exchange has printed the path of its
        // pseudo-terminal.
        sim.insert(sim.begin(), "--pty");
        linkText = "LINK: 设备:COM3工作中...";
    }
    ASSERT_TRUE(p.pbx.Start(kPbxsim, sim));
    if (link == "pty") {
        std::string line = p.pbx.WaitForText("/dev/", 10s);
        ASSERT_FALSE(line.empty()) << p.pbx.Output();
        std::string dev = line.substr(line.find("/dev/"));
        while (!dev.empty() && (dev.back() == ' ' || dev.back() == '\r')) dev.pop_back();
        con.insert(con.end(), {"--link", "serial", "--com", "3", "--serial-device", dev});
    } else {
        ASSERT_FALSE(p.pbx.WaitForText("halvern-pbxsim", 10s).empty()) << p.pbx.Output();
    }
    ASSERT_TRUE(p.console.Start(kConsole, p.ConsoleArgs(con)));
    ASSERT_FALSE(p.console.WaitForText(linkText, 30s).empty()) << p.console.Output();
    // The release can come only after all 2000 records are in, hence the long wait.
    ASSERT_FALSE(p.pbx.WaitForText("RX FE 67 FB", 120s).empty()) << p.console.Output();  // the release
    ASSERT_FALSE(p.console.WaitForLine([](const std::string& l) { return Pair::EndsWithTips(l); }, 60s).empty())
        << p.console.Output();
    p.StopConsole();
    EXPECT_EQ(Count(p.DbPath(), "valid=1"), kStored);
    EXPECT_EQ(Count(p.DbPath(), ""), kStored);
    // Each "RX FE 66 FB" line the exchange printed is counted as one upload request received.
    int requests = 0;
    for (const auto& l : p.pbx.Lines())
        if (l.find("RX FE 66 FB") != std::string::npos) ++requests;
    EXPECT_EQ(requests, 1) << "the upload was asked for more than once";
    // The console's queue-full message must not appear, even at this rate.
    EXPECT_EQ(p.console.Output().find("接收队列已满"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Links, BurstUpload,
                         ::testing::Values(BurstCase{"Udp", "udp"}, BurstCase{"Tcp", "tcp"}, BurstCase{"Pty", "pty"}),
                         [](const auto& i) { return std::string(i.param.name); });

// Each block has its own Pair and installation. StopConsole's exit code 0 shows the console
// survived the failed link.
TEST(ConsoleE2E, UnusableLinksAreReportedAndTheConsoleKeepsRunning) {
    {
        // A missing serial device.
        Pair p;
        ASSERT_TRUE(p.console.Start(kConsole, p.ConsoleArgs({"--link", "serial", "--com", "2", "--serial-device",
                                                             "/dev/halvern-no-such-device"})));
        EXPECT_FALSE(p.console.WaitForText("LINK: 设备:COM2启动失败 [failed]", 20s).empty()) << p.console.Output();
        p.StopConsole();
    }
    {
        // A UDP port already in use.
        ChildProcess holder;
        int port = FreePort(true);
        // The exchange holds the UDP port, so the console's bind to the same port must fail and
        // the port number is named in the message.
        ASSERT_TRUE(holder.Start(kPbxsim, {"--udp", std::to_string(port), "--calls-per-minute", "0"}));
        ASSERT_FALSE(holder.WaitForText("halvern-pbxsim", 10s).empty());
        Pair p;
        ASSERT_TRUE(p.console.Start(kConsole, p.ConsoleArgs({"--link", "udp", "--port", std::to_string(port)})));
        EXPECT_FALSE(p.console.WaitForText("设备:UDP绑定" + std::to_string(port) + "端口失败", 20s).empty())
            << p.console.Output();
        p.StopConsole();
    }
    {
        // An exchange that does not answer: the console keeps probing.
        Pair p;
        // Nothing is bound to the silent port, so no answer ever comes.
        int silent = FreePort(true), local = FreePort(true);
        ASSERT_TRUE(p.console.Start(kConsole, p.ConsoleArgs({"--link", "udp", "--address", "127.0.0.1", "--port",
                                                             std::to_string(local), "--exchange-port",
                                                             std::to_string(silent)})));
        EXPECT_FALSE(p.console.WaitForText("LINK: 设备:UDP网络模式启动中...", 20s).empty());
        // Waiting 4 s for the working state returns empty: the link stays at starting.
        EXPECT_TRUE(p.console.WaitForText("工作中", 4s).empty());
        p.StopConsole();
    }
}

TEST(ConsoleE2E, HostCommandOverTcpRingsAnAlarmAndIsAnswered) {
    Pair p;
    std::string out, err;
    ASSERT_EQ(RunToExit(kConsole, {"--home", p.home.path, "--summary"}, out, err), 0) << err;
    int hostPort = FreePort(false), pbxPort = FreePort(true), localPort = FreePort(true);
    {
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, p.DbPath()));
        TMyAccess db(conn);
        // The fifth field is the port the console then reports as its host interface port ("TCP
        // Port=").
        ASSERT_TRUE(WriteSettingItem(db, "INTERFACE", {"1", "2", "9600", "", std::to_string(hostPort), ""}));
    }
    ASSERT_TRUE(p.pbx.Start(kPbxsim, {"--udp", std::to_string(pbxPort), "--calls-per-minute", "0"}));
    ASSERT_FALSE(p.pbx.WaitForText("halvern-pbxsim", 10s).empty());
    ASSERT_TRUE(p.console.Start(kConsole, p.ConsoleArgs({"--link", "udp", "--address", "127.0.0.1", "--port",
                                                         std::to_string(localPort), "--exchange-port",
                                                         std::to_string(pbxPort), "--upload", "0"})));
    ASSERT_FALSE(p.console.WaitForText("INTERFACE: 接口:TCP Port=" + std::to_string(hostPort), 20s).empty())
        << p.console.Output();
    p.ExpectNormalOperation("LINK: 设备:UDP网络模式工作中...");

    // The hotel's host connects and asks for a wake-up call of 8001 now.
    test::HostClient host;
    ASSERT_TRUE(host.Connect(hostPort));
    const std::string frame = "<028001>";
    ASSERT_TRUE(host.Send(frame));
    // Reads up to the closing ">" of the reply frame. The expected reply is the request's body
    // followed by "00".
    const std::string reply = host.ReadUntilText(">", 15s);
    host.Close();
    EXPECT_EQ(reply, "<02800100>");
    EXPECT_FALSE(p.console.WaitForText("HOST: <028001> -> command 1 done, reply <02800100>", 10s).empty())
        << p.console.Output();
    p.StopConsole();
    DbConnection conn;
    ASSERT_TRUE(test::OpenDatabase(conn, p.DbPath()));
    TMyAccess db(conn);
    DataSet ds;
    // The command leaves a row in t_clocklog for extension 8001, whose result1 text is checked.
    EXPECT_TRUE(db.OpenSnapshot("select result1 from t_clocklog where extno='8001'", &ds));
    EXPECT_EQ(ds.FieldByName("result1").AsString(), "启闹成功");
}

// Bill lines of calls made while no hotel host is connected wait in the outbox, survive a
// kill, and reach the host that connects to the next run: every line once, in call order.
TEST(ConsoleE2E, BillLinesWaitForTheHostThroughAKill) {
    Pair p;
    std::string out, err;
    ASSERT_EQ(RunToExit(kConsole, {"--home", p.home.path, "--summary"}, out, err), 0) << err;
    int hostPort = FreePort(false), pbxPort = FreePort(true), localPort = FreePort(true);
    {
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, p.DbPath()));
        TMyAccess db(conn);
        ASSERT_TRUE(WriteSettingItem(db, "INTERFACE", {"1", "2", "9600", "", std::to_string(hostPort), ""}));
        // With this format each call becomes "BILL " plus its number and CRLF, e.g. "BILL
        // 62345671\r\n".
        ASSERT_TRUE(WriteSettingItem(db, "BILLFORMAT", {"BILL [TEL][CRLF]"}));
        ASSERT_TRUE(WriteSettingItem(db, "BILLCHECK", {"1", "0", "0"}));
    }
    const std::string scenario = p.home.path + "/calls.scn";
    std::ofstream(scenario) << "0 console\n"
                               "1 out 12 1 62345671 ring=1 talk=12\n"
                               "2 out 13 2 62345672 ring=1 talk=12\n"
                               "2 out 14 3 62345673 ring=1 talk=12\n";
    ASSERT_TRUE(p.pbx.Start(kPbxsim, {"--udp", std::to_string(pbxPort), "--scenario", scenario}));
    ASSERT_FALSE(p.pbx.WaitForText("halvern-pbxsim", 10s).empty());
    auto args = p.ConsoleArgs({"--link", "udp", "--address", "127.0.0.1", "--port", std::to_string(localPort),
                               "--exchange-port", std::to_string(pbxPort), "--upload", "0"});
    ASSERT_TRUE(p.console.Start(kConsole, args));
    // The kill comes once the console shows that all three lines wait for the host.
    ASSERT_FALSE(p.console.WaitForText("TIPS: 3条话单等待转发到酒店系统", 60s).empty()) << p.console.Output();
    p.console.Signal(SIGKILL);
    p.console.Wait(10s);

    ChildProcess again;
    ASSERT_TRUE(again.Start(kConsole, args));
    // The host connects only after the interface is up, so the queued lines have somewhere to go.
    ASSERT_FALSE(again.WaitForText("INTERFACE: 接口:TCP Port=" + std::to_string(hostPort), 20s).empty())
        << again.Output();
    test::HostClient host;
    ASSERT_TRUE(host.Connect(hostPort));
    // Everything the host gets within a few seconds after the three lines.
    std::string got = host.ReadLines(3, 20s);
    // Reading 3 s longer catches any line sent twice. The exact comparison below then fails on it.
    got += host.ReadFor(3s);  // anything doubled would come now
    host.Close();
    EXPECT_EQ(got, "BILL 62345671\r\nBILL 62345672\r\nBILL 62345673\r\n") << again.Output();
    EXPECT_FALSE(again.WaitForText("EVENT: 话单已全部转发到酒店系统", 10s).empty()) << again.Output();
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(30s), 0);
    // A later summary sees an empty outbox, so the delivered lines were removed from it.
    ASSERT_EQ(RunToExit(kConsole, {"--home", p.home.path, "--summary"}, out, err), 0) << err;
    EXPECT_NE(out.find("waiting for the host: 0"), std::string::npos) << out;
}

// Every command of the console answers --help on stdout with exit 0, and refuses bad usage
// with one line on stderr and exit 2 before it touches the installation folder.
TEST(ConsoleCommandLine, HelpAndBadUsageOfEveryCommand) {
    TempDir scratch;
    const std::string home = scratch.path + "/installation";
    std::string out, err;
    // The empty command is the top level of halvern-console itself.
    for (const std::vector<std::string>& command : {std::vector<std::string>{},
                                                    {"bills"},
                                                    {"pbx"},
                                                    {"pbx", "upload"},
                                                    {"pbx", "export"},
                                                    {"pbx", "import"},
                                                    {"pbx", "download"},
                                                    {"pbx", "send"}}) {
        std::string path = "halvern-console";
        for (const auto& word : command) path += " " + word;
        for (const char* help : {"--help", "-h"}) {
            std::vector<std::string> args{"--home", home};
            args.insert(args.end(), command.begin(), command.end());
            args.push_back(help);
            EXPECT_EQ(RunToExit(kConsole, args, out, err), 0) << path << " " << help << ": " << err;
            EXPECT_EQ(out.rfind("Usage: ", 0), 0u) << path << ": " << out;
            // For example, " pbx upload" must appear in the usage text of that command. The top
            // level has an empty suffix, which always matches.
            EXPECT_NE(out.find(path.substr(std::string("halvern-console").size())), std::string::npos) << out;
            EXPECT_NE(out.find("  --help "), std::string::npos) << out;
            EXPECT_EQ(err, "") << path;
        }
        std::vector<std::string> args{"--home", home};
        args.insert(args.end(), command.begin(), command.end());
        args.push_back("--frobnicate");
        EXPECT_EQ(RunToExit(kConsole, args, out, err), 2) << path;
        // For example, with pbx send the whole message is "halvern-console pbx send: unknown
        // option '--frobnicate' (see halvern-console pbx send --help)\n".
        EXPECT_EQ(err, path + ": unknown option '--frobnicate' (see " + path + " --help)\n");
        EXPECT_EQ(out, "") << path;
    }

    // Malformed values and combinations, each named in the message.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--link", "x25"}, "halvern-console: --link must be udp, tcp or serial, not 'x25'"},
        {{"--port", "0"}, "halvern-console: --port needs a port (1..65535), not '0'"},
        {{"--exchange-port", "65536"},
         "halvern-console: --exchange-port needs a port (1..65535), not '65536'"},
        {{"--port", "0x10"}, "halvern-console: --port needs a port (1..65535), not '0x10'"},
        {{"--com", "17"}, "halvern-console: --com needs a COM number (1..16), not '17'"},
        {{"--upload", "2"}, "halvern-console: --upload needs a number (0..1), not '2'"},
        {{"--summary", "--address"}, "halvern-console: --address needs an address"},
        {{"nonsense"}, "halvern-console: unknown command 'nonsense'"},
        {{"pbx"}, "halvern-console pbx: a command is needed"},
        {{"pbx", "flash"}, "halvern-console pbx: unknown command 'flash'"},
        {{"pbx", "export"}, "halvern-console pbx export: FILE is required"},
        {{"pbx", "upload", "now"}, "halvern-console pbx upload: unexpected argument 'now'"},
        {{"pbx", "download", "--password"}, "halvern-console pbx download: --password needs DIGITS"},
        {{"pbx", "download", "--password", "1", "--password-stdin"},
         "halvern-console pbx download: give the password once"},
        {{"bills", "--line", "0"}, "halvern-console bills: --line needs a CO line (1..16), not '0'"},
        {{"bills", "--calls", "missed,lost"}, "halvern-console bills: unknown call kind 'lost'"},
        {{"bills", "--from", "2026-12-02", "--to", "2026-12-01"},
         "halvern-console bills: --to lies before --from"},
    };
    for (const auto& k : cases) {
        std::vector<std::string> args{"--home", home};
        args.insert(args.end(), k.args.begin(), k.args.end());
        EXPECT_EQ(RunToExit(kConsole, args, out, err), 2) << k.message;
        // rfind at position 0 checks that err starts with the message; anything may follow it on
        // that line.
        EXPECT_EQ(err.rfind(k.message, 0), 0u) << err;
        // Exactly one line on stderr.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // home lies inside the scratch directory and is never created by any of these runs.
    EXPECT_FALSE(std::filesystem::exists(home)) << "bad usage must not create the installation";
}

// The initial password of a new installation never goes to the output (a service's output
// ends in the system's journal): it is written to a file only the owner can read, and only
// that file's path is printed, once.
TEST(ConsoleFirstStart, InitialPasswordGoesToAnOwnerOnlyFileNotToTheOutput) {
    TempDir home;
    std::string out, err;
    ASSERT_EQ(RunToExit(kConsole, {"--home", home.path, "--summary"}, out, err), 0) << err;
    InstallSettings s;
    ASSERT_TRUE(LoadInstallSettings(home.path + "/Install.ini", s));
    ASSERT_EQ(s.initialPassword.size(), 8u);
    EXPECT_EQ(out.find(s.initialPassword), std::string::npos) << out;
    EXPECT_EQ(err.find(s.initialPassword), std::string::npos) << err;
    const std::string file = home.path + "/InitialPassword.txt";
    EXPECT_NE(out.find("written to: " + file), std::string::npos) << out;
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read and write it: mode 0600, no bits for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(s.initialPassword), std::string::npos);
    // Announced once only.
    ASSERT_EQ(RunToExit(kConsole, {"--home", home.path, "--summary"}, out, err), 0) << err;
    // The second run over the same installation must not mention the file again.
    EXPECT_EQ(out.find("InitialPassword.txt"), std::string::npos) << out;
}

// An empty initial password is refused before any user is made with it.
TEST(ConsoleFirstStart, EmptyInitialPasswordIsRefusedWithAClearMessage) {
    TempDir home;
    {
        std::ofstream ini(home.path + "/Install.ini");
        // The password key is present but empty.
        ini << "[USERS]\nINITIALPASSWORD=\n";
    }
    std::string out, err;
    EXPECT_EQ(RunToExit(kConsole, {"--home", home.path, "--summary"}, out, err), 1);
    EXPECT_NE(err.find("INITIALPASSWORD is empty"), std::string::npos) << err;
    // The refusal comes before the database is created.
    EXPECT_FALSE(std::filesystem::exists(home.path + "/Data/SYSTEM.db"));
}

// A summary that stores link settings writes to the installation: it needs the lock like
// every other writer; a plain summary of a complete installation only reads.
TEST(ConsoleFirstStart, SummaryWithLinkSettingsTakesTheInstallationLock) {
    TempDir home;
    std::string out, err;
    ASSERT_EQ(RunToExit(kConsole, {"--home", home.path, "--summary"}, out, err), 0) << err;
    InstallationLock held;
    ASSERT_TRUE(test::Succeeded(held.Acquire(home.path + "/", "another console")));
    // With the lock held elsewhere, a summary that would store link settings fails with "in use".
    EXPECT_EQ(RunToExit(kConsole, {"--home", home.path, "--summary", "--link", "udp", "--port", "6123"}, out, err), 1);
    EXPECT_NE(err.find("in use"), std::string::npos) << err;
    // A plain summary still runs while the lock is held, since it only reads.
    EXPECT_EQ(RunToExit(kConsole, {"--home", home.path, "--summary"}, out, err), 0) << err;
    held.Release();
    // Once the lock is released, the same command succeeds.
    ASSERT_EQ(RunToExit(kConsole, {"--home", home.path, "--summary", "--link", "udp", "--port", "6123"}, out, err), 0)
        << err;
    DbConnection conn;
    ASSERT_TRUE(test::OpenDatabase(conn, home.path + "/Data/SYSTEM.db"));
    TMyAccess db(conn);
    TDbSetting settings;
    ASSERT_TRUE(LoadSettings(db, settings));
    // The --port value is stored in the database as netPort.
    EXPECT_EQ(settings.netPort, 6123);
}
