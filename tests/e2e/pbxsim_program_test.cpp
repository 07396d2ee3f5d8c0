// halvern-pbxsim as a process: its answers over UDP, TCP, a pseudo-terminal it creates and
// a serial device it is given, checked byte for byte against frames written by hand; its
// command line, start line and clean stop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "link/FrameCutter.h"
#include "link/Transports.h"
#include "ProcessHarness.h"

#ifndef HALVERN_PBXSIM_BIN
#error "HALVERN_PBXSIM_BIN must name the simulator program"
#endif

using namespace halvern;
using namespace halvern::e2e;
using V = std::vector<std::string>;

namespace {

// The simulator's path comes from the build; the #error above stops compilation when it is not
// defined.
const std::string kSim = HALVERN_PBXSIM_BIN;
// Common bound for each wait in these tests: the start line, a batch of frames, a stop.
constexpr int kWaitMs = 10000;

// Turns "FE 20 FB" into {0xFE, 0x20, 0xFB}. Spaces are skipped and each two-character pair is
// parsed with std::stoi in base 16. A lone last character is dropped, because the loop needs two
// characters left.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return b;
}

// The reverse of Bytes: uppercase pairs joined by single spaces with none in front, so {0xFA,
// 0x20, 0xFB} gives "FA 20 FB". t holds a space, two digits and the terminator.
std::string Hex(const std::uint8_t* d, std::size_t n) {
    std::string s;
    char t[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, i ? " %02X" : "%02X", d[i]);
        s += t;
    }
    return s;
}

// The console's end of a link: writes frames, cuts what comes back at FA .. FB.
class ConsoleEnd {
public:
    // One class covers every link. With datagram set, Send goes to `to` by sendto; otherwise it
    // writes to the stream. The object owns fd and closes it.
    explicit ConsoleEnd(int fd, bool datagram = false, sockaddr_in to = {}) : fd_(fd), datagram_(datagram), to_(to) {
        const std::uint8_t head = 0xFA, tail = 0xFB;
        cutter_.SetDelimiters({&head, 1}, {&tail, 1});
        // Each frame the cutter delivers is kept as a hex string, so tests compare whole frames as
        // text. The expected values show the delimiters are part of each frame.
        cutter_.SetHandler([this](const std::uint8_t* d, std::size_t n) { frames_.push_back(Hex(d, n)); });
    }
    ~ConsoleEnd() {
        if (fd_ >= 0) close(fd_);
    }
    void Send(const std::string& hex) {
        auto b = Bytes(hex);
        // On UDP each Send is exactly one datagram.
        if (datagram_)
            sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
        else
            EXPECT_EQ(write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // The next n frames, waiting at most kWaitMs in all.
    V Take(std::size_t n, int timeoutMs = kWaitMs) {
        // A single deadline covers every read, so Take(4) waits at most timeoutMs in total, not
        // per frame.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (frames_.size() < n) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            // A poll timeout or error ends the wait. A read of 0 (end of stream) or an error does
            // too.
            if (poll(&p, 1, left) <= 0) break;
            std::uint8_t buf[4096];
            ssize_t got = read(fd_, buf, sizeof buf);
            if (got <= 0) break;
            // One read can hold several frames, or part of one. The cutter keeps the rest until
            // the next Feed.
            cutter_.Feed(buf, static_cast<std::size_t>(got));
        }
        // Fewer than n frames are returned on timeout, and the vector comparison in the test then
        // shows what did come. Frames beyond n stay queued for the next Take.
        std::size_t k = std::min(n, frames_.size());
        V r(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(k));
        frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(k));
        return r;
    }
    // Nothing more arrives within ms.
    bool Quiet(int ms) {
        pollfd p{fd_, POLLIN, 0};
        // True only when no cut frame is waiting and poll sees no readable data for ms.
        return frames_.empty() && poll(&p, 1, ms) == 0;
    }

private:
    int fd_;
    bool datagram_;
    sockaddr_in to_;
    FrameCutter cutter_;
    V frames_;
};

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port and address go in network byte order, which htons and htonl give.
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Starts the simulator and reads its start line; gives what follows "halvern-pbxsim: ".
std::string StartSim(ChildProcess& p, const std::vector<std::string>& args) {
    // The child's stdout is a pipe, so the first line comes through ReadLine, bounded by kWaitMs.
    EXPECT_TRUE(p.Start(kSim, args));
    auto line = p.ReadLine(kWaitMs);
    EXPECT_TRUE(line.has_value()) << p.Stderr();
    // On failure this returns "", so each caller's prefix check fails rather than reading a
    // missing line.
    if (!line) return "";
    EXPECT_EQ(line->rfind("halvern-pbxsim: ", 0), 0u) << *line;
    return line->substr(16);
}

int PortOf(const std::string& startLine) { return std::stoi(startLine.substr(startLine.rfind(':') + 1)); }

void ExpectCleanStop(ChildProcess& p, int sig = SIGTERM) {
    // StopWith collects stdout until the pipes end, so the final "stopped" line is in Stdout()
    // when checked.
    EXPECT_EQ(p.StopWith(sig, kWaitMs), 0);
    EXPECT_NE(p.Stdout().find("halvern-pbxsim: stopped"), std::string::npos) << p.Stdout();
}

}  // namespace

TEST(PbxSimProgram, UdpAnswersTheConsoleByteForByte) {
    ChildProcess p;
    // Port 0 lets the system choose a free port; the start line reports the one it bound.
    std::string start = StartSim(p, {"--udp", "0", "--clock-report", "0"});
    ASSERT_EQ(start.rfind("UDP 127.0.0.1:", 0), 0u) << start;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ConsoleEnd c(fd, true, Loopback(PortOf(start)));
    c.Send("FE 20 FB");
    EXPECT_EQ(c.Take(1), (V{"FA 20 FB"}));
    c.Send("FE 21 FB");
    EXPECT_EQ(c.Take(1), (V{"FA 21 00 00 00 00 00 00 00 08 FB"}));
    c.Send("FE 23 0B 7A A5 85 AA 0C FB");  // *70058500#: port 5 becomes 8500
    EXPECT_EQ(c.Take(1), (V{"FA 23 01 FB"}));
    c.Send("FE 23 0B A3 45 67 0C FB");  // *034567#: upload
    // One request gives four frames, checked in the order they arrive.
    EXPECT_EQ(c.Take(4), (V{"FA 2F FB", "FA 30 05 85 AA FB", "FA 3F 00 05 05 05 05 05 05 05 04 01 FB", "FA 42 FB"}));
    c.Send("FE 64 FB");
    EXPECT_EQ(c.Take(1), (V{"FA 64 FB"}));
    // SIGINT must give the same clean stop as the default SIGTERM.
    ExpectCleanStop(p, SIGINT);
}

TEST(PbxSimProgram, TcpStoredRecordsRefusalsAndReconnection) {
    ChildProcess p;
    std::string start = StartSim(p, {"--tcp", "0", "--clock-report", "0", "--stored", "2", "--refuse", "*45"});
    ASSERT_EQ(start.rfind("TCP 127.0.0.1:", 0), 0u) << start;
    int port = PortOf(start);
    auto connectConsole = [port] {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(port);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    };
    {
        // The scope of this ConsoleEnd closes its socket at the closing brace, so the simulator
        // sees the first connection end.
        ConsoleEnd c(connectConsole());
        c.Send("FE 20 FB");
        EXPECT_EQ(c.Take(1), (V{"FA 20 FB"}));
        c.Send("FE 23 0B 45 8A A1 10 0C FB");  // *4580011#: refused by --refuse
        EXPECT_EQ(c.Take(1), (V{"FA 23 00 FB"}));
        c.Send("FE 66 FB");
        // Size is asserted before the loop, so the loop never indexes past what arrived.
        V records = c.Take(3);
        ASSERT_EQ(records.size(), 3u);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(records[i].substr(0, 6), "FA 62 ") << records[i];
        EXPECT_EQ(records[2], "FA 60 FB");
    }
    // The console connects again (the old connection is gone) and takes the records over.
    ConsoleEnd c(connectConsole());
    c.Send("FE 67 FB");
    EXPECT_EQ(c.Take(1), (V{"FA 67 FB"}));
    c.Send("FE 66 FB");
    // Only the closing frame comes back: the records delivered over the first connection are not
    // offered again after FE 67.
    EXPECT_EQ(c.Take(1), (V{"FA 60 FB"}));  // none left
    ExpectCleanStop(p);
}

TEST(PbxSimProgram, PtyCarriesScriptedCallsAndAlarms) {
    // The process id in the name keeps parallel runs from sharing a scenario file.
    auto dir = std::filesystem::temp_directory_path() / ("pbxsim_e2e_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string scn = (dir / "call.scn").string();
    std::ofstream(scn) << "# one outgoing call, started once the console is there\n"
                          "0 console\n"
                          "0.5 out 5 2 114 ring=1 talk=1\n";
    ChildProcess p;
    std::string start = StartSim(p, {"--pty", "--clock-report", "0", "--scenario", scn, "--gap", "0"});
    // The start line has the form "pty /dev/...", and substr(4) drops "pty " to leave the device
    // path.
    ASSERT_EQ(start.rfind("pty /dev/", 0), 0u) << start;
    int fd = open(start.substr(4).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode stops the terminal line discipline from echoing or changing bytes, so frames pass
    // unchanged.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    ConsoleEnd c(fd);
    c.Send("FE 20 FB");
    EXPECT_EQ(c.Take(1), (V{"FA 20 FB"}));
    // The scripted call, with the default delayed charging (10 s) it ends unanswered.
    EXPECT_EQ(c.Take(7, 20000), (V{"FA 10 05 FB", "FA 15 05 02 FB", "FA 16 02 01 FB", "FA 16 02 01 FB",
                                   "FA 16 02 04 FB", "FA 17 02 FB", "FA 13 05 FB"}));
    // The alarm answer comes as two separate frames, taken one at a time.
    c.Send("FE 2D 09 FB");  // alarm ring for port 9
    EXPECT_EQ(c.Take(1), (V{"FA 78 09 FB"}));
    EXPECT_EQ(c.Take(1), (V{"FA 1A 09 F3 AA A9 FB"}));
    ExpectCleanStop(p);
    std::filesystem::remove_all(dir);
}

TEST(PbxSimProgram, SerialDeviceGivenOnTheCommandLine) {
    // PseudoTerminal gives the simulator the slave side as a device path. The test talks through
    // the master side.
    PseudoTerminal line;
    std::error_code ec;
    ASSERT_TRUE(line.Open(ec)) << ec.message();
    ChildProcess p;
    std::string start = StartSim(p, {"--serial", line.SlavePath(), "--clock-report", "0"});
    // No --baud is given, yet the start line names 1200.
    EXPECT_EQ(start, "serial " + line.SlavePath() + " 1200");
    // A dup of the master is handed over, because ConsoleEnd closes the descriptor it owns while
    // line still owns MasterFd().
    ConsoleEnd c(dup(line.MasterFd()));
    c.Send("FE 21 FB");
    EXPECT_EQ(c.Take(1), (V{"FA 21 00 00 00 00 00 00 00 08 FB"}));
    c.Send("FE 23 0B 0C FB");  // "*#": not a command of the exchange
    EXPECT_EQ(c.Take(1), (V{"FA 23 00 FB"}));
    ExpectCleanStop(p);
}

TEST(PbxSimProgram, HelpExplainsEveryOptionAndBadInputFails) {
    std::string out, err;
    // Each option must appear as two spaces, its name, then a space. That way "--drop" is not
    // found merely as the start of "--drop-in".
    ASSERT_EQ(RunToExit(kSim, {"--help"}, out, err), 0);
    for (const char* o : {"--udp", "--tcp", "--pty", "--serial", "--bind", "--baud", "--calls-per-minute", "--seed",
                          "--scenario", "--stored", "--access-digit", "--alarm-answer", "--duration",
                          "--out-of-service", "--no-card", "--password", "--clock-report", "--presence-timeout",
                          "--refuse", "--slow", "--ignore", "--slow-ms", "--drop", "--drop-in", "--drop-out",
                          "--delay", "--silent-every", "--silent-for", "--close-every", "--gap", "--trace", "--help"})
        EXPECT_NE(out.find(std::string("  ") + o + " "), std::string::npos) << o;

    // By this table, usage errors exit with 2 and a link or device that cannot be opened exits
    // with 1.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{}, 2, "choose a link"},
        {{"--udp", "6000", "--tcp", "6001"}, 2, "choose only one link"},
        {{"--udp"}, 2, "--udp needs a port"},
        {{"--udp", "70000"}, 2, "--udp needs a port (0..65535), not '70000'"},
        {{"--udp", "0", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{"--udp", "0", "--drop", "2"}, 2, "--drop needs a fraction 0..1"},
        {{"--udp", "0", "--refuse", "45"}, 2, "--refuse needs a pattern"},
        {{"--udp", "0", "--no-card", "16"}, 2, "--no-card needs port groups 1..15"},
        {{"--udp", "0", "--close-every", "5"}, 2, "--close-every needs a --tcp link"},
        {{"--udp", "0", "--scenario", "/nonexistent/x.scn"}, 2,
         "cannot read /nonexistent/x.scn: No such file or directory"},
        {{"--serial", "/nonexistent/tty"}, 1, "cannot open /nonexistent/tty"},
    };
    for (auto& k : cases) {
        // out and err are overwritten on each run. Every message must begin with the program's
        // prefix.
        int rc = RunToExit(kSim, k.args, out, err);
        EXPECT_EQ(rc, k.status) << err;
        EXPECT_NE(err.find(k.message), std::string::npos) << err;
        EXPECT_EQ(err.rfind("halvern-pbxsim: ", 0), 0u) << err;
    }
    // A scenario line that cannot be read is named with its line number.
    auto bad = std::filesystem::temp_directory_path() / ("pbxsim_bad_" + std::to_string(getpid()) + ".scn");
    std::ofstream(bad) << "0 out 5 2 114\n1 ring 7\n";
    EXPECT_EQ(RunToExit(kSim, {"--udp", "0", "--scenario", bad.string()}, out, err), 2);
    EXPECT_NE(err.find(bad.string() + ": line 2: unknown event 'ring'"), std::string::npos) << err;
    std::filesystem::remove(bad);
    // A port that is taken: the link cannot be opened.
    ChildProcess first;
    // While this simulator runs, it holds the port, so a second simulator asked for that port must
    // fail with status 1.
    std::string start = StartSim(first, {"--udp", "0"});
    EXPECT_EQ(RunToExit(kSim, {"--udp", std::to_string(PortOf(start))}, out, err), 1);
    EXPECT_NE(err.find("cannot listen on UDP"), std::string::npos) << err;
    ExpectCleanStop(first);
}

TEST(PbxSimProgram, DurationEndsTheRunAndTraceShowsDirections) {
    ChildProcess p;
    // --duration 2 makes the simulator end by itself, so WaitExit, not a signal, ends the run
    // here.
    std::string start = StartSim(p, {"--udp", "0", "--trace", "--duration", "2", "--clock-report", "0"});
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ConsoleEnd c(fd, true, Loopback(PortOf(start)));
    c.Send("FE 20 FB");
    EXPECT_EQ(c.Take(1), (V{"FA 20 FB"}));
    EXPECT_EQ(p.WaitExit(kWaitMs), 0);
    // Trace lines end in a direction word and the frame's hex. They are looked for in the stdout
    // that WaitExit collected.
    EXPECT_NE(p.Stdout().find(" RX FE 20 FB\n"), std::string::npos) << p.Stdout();
    EXPECT_NE(p.Stdout().find(" TX FA 20 FB\n"), std::string::npos) << p.Stdout();
}

TEST(PbxSimProgram, CloseEveryEndsTheTcpConnection) {
    ChildProcess p;
    std::string start = StartSim(p, {"--tcp", "0", "--clock-report", "0", "--close-every", "1"});
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(PortOf(start));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ConsoleEnd c(fd);
    c.Send("FE 20 FB");
    EXPECT_EQ(c.Take(1), (V{"FA 20 FB"}));
    // Within a few seconds the exchange closes the connection: the stream ends.
    pollfd pf{fd, POLLIN, 0};
    // poll reports 1 when the socket is readable or hung up. A read of 0 then means the stream
    // ended, not that data came.
    ASSERT_EQ(poll(&pf, 1, kWaitMs), 1);
    char b;
    EXPECT_EQ(read(fd, &b, 1), 0);
    ExpectCleanStop(p);
}
