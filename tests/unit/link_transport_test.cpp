// The transports and the communication library over real loopback sockets and a
// pseudo-terminal pair. Waits are for real I/O to arrive (condition variable, 5 s limit).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "link/AsioCommLibrary.h"
#include "link/Transports.h"
#include "TestSupport.h"

namespace halvern {
namespace {

// Exercises the UDP, TCP and serial transports and the AsioCommLibrary built on them against far
// ends that run on the fixture's shared IoThread. On that fixture, every call on a far-end
// transport goes through peers.Call, so it runs on that thread while the test thread only waits.
// I/O handlers report into Inbox or ByteSink objects created with Make; handlers capture these by
// reference, so they must live until after TearDown. Transports are wrapped in Keep so that
// TearDown closes them on the I/O thread after the library is gone. Library tests fill settings,
// call MakeLibrary, then open channels and exchange frames.
constexpr auto kIoLimit = std::chrono::seconds(5);

// Things reported on an I/O thread, waited for on the test's thread.
template <class T>
class Inbox {
public:
    // Appends under the lock and wakes every waiter; waiters recheck their size predicate, so an
    // item pushed before a wait begins is still seen.
    void Push(T v) {
        std::lock_guard lock(m_);
        items_.push_back(std::move(v));
        cv_.notify_all();
    }
    // Waits until at least n items arrived; false after the limit.
    bool WaitFor(std::size_t n) {
        std::unique_lock lock(m_);
        // Counts are cumulative: after WaitFor(1) has succeeded, WaitFor(2) waits for one more
        // item, not two. The predicate form ignores spurious wakeups and returns the predicate's
        // final value, so it is true if the items arrived just at the limit.
        return cv_.wait_for(lock, kIoLimit, [&] { return items_.size() >= n; });
    }
    // Returns a copy taken under the lock, so the caller can index it while the I/O thread keeps
    // pushing.
    std::vector<T> Items() {
        std::lock_guard lock(m_);
        return items_;
    }
    // Empties the list so that later WaitFor counts start again from zero, as when a test replaces
    // its library.
    void Clear() {
        std::lock_guard lock(m_);
        items_.clear();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<T> items_;
};

// Bytes of a stream, waited for until a given text has arrived.
class ByteSink {
public:
    // The handler captures this, so the sink must outlive whatever transport holds the handler;
    // tests create sinks through Make for that reason. Bytes are appended raw, so zero bytes and
    // bytes above 0x7F are kept.
    DataHandler Handler() {
        return [this](const std::uint8_t* d, std::size_t n) {
            std::lock_guard lock(m_);
            bytes_.append(reinterpret_cast<const char*>(d), n);
            cv_.notify_all();
        };
    }
    bool WaitFor(const std::string& text) {
        std::unique_lock lock(m_);
        // Searches everything received so far and never discards bytes. Text split over several
        // reads therefore matches once its last part arrives.
        return cv_.wait_for(lock, kIoLimit, [&] { return bytes_.find(text) != std::string::npos; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::string bytes_;
};

// One frame handed to the console: the channel it came from and its bytes. The defaulted ==
// compares both fields, so EXPECT_EQ can compare whole vectors of frames.
struct Frame {
    int from;
    std::string data;
    bool operator==(const Frame&) const = default;
};
// Prints the size rather than the bytes, so failure messages stay readable for binary frames.
std::ostream& operator<<(std::ostream& os, const Frame& f) { return os << "{" << f.from << ", " << f.data.size() << " bytes}"; }

// Views the string's bytes as uint8_t without copying; the pointer is valid only while the string
// lives unchanged.
const std::uint8_t* U(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
// One-byte strings holding the frame head and tail, used to build frames by concatenation. kHead
// and kTail are the same two bytes, passed to the SRV_SetCmdFormat_* calls.
const std::string FA = "\xFA", FB = "\xFB";
const std::uint8_t kHead = 0xFA, kTail = 0xFB;

// The far ends of the links (a test exchange, a test host) on their own I/O thread, and a
// communication library under test with its frames and events collected.
class LinkFixture : public ::testing::Test {
protected:
    // Builds the library from the current settings, so a test must set ports, devices and the
    // allow list before calling it.
    void MakeLibrary() {
        // The clock always returns the same moment, which fixes the host folder's day file name at
        // 2026-12-13.txt.
        lib = std::make_unique<AsioCommLibrary>(settings, [] { return DateTime::FromParts(2026, 12, 13, 8, 30); });
        // Each frame the library delivers arrives here on the library's side. Every frame must be
        // addressed to 0.
        lib->CA_RegDataEventProc([this](std::uint8_t from, std::uint8_t to, const std::uint8_t* d, int n, bool) {
            EXPECT_EQ(to, 0);
            // Returning false reports that the frame was not taken. The TCP hold-back test expects
            // the library to offer the frame again rather than drop it.
            if (refuseFrames.load()) {
                refusals.Push(1);
                return false;
            }
            // Copies exactly n bytes, so frames containing zero bytes survive intact.
            frames.Push({from, std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(n))});
            return true;
        });
        // Event texts are kept whole; tests search them for substrings.
        lib->SetEventCallback([this](const std::string& text) { events.Push(text); });
    }
    // Order matters: the library goes first. Then the cleanups run on the peers thread in
    // registration order, closing the transports and accepted connections there.
    void TearDown() override {
        lib.reset();  // stops the library's thread before the far ends go away
        peers.Call([this] {
            for (auto& c : cleanups) c();
        });
    }
    // An object that outlives the links (handlers may refer to it until TearDown).
    template <class T>
    T& Make() {
        // The shared_ptr<void> in held keeps T's deleter, so the object is destroyed as a T. The
        // returned reference stays valid for the whole test, because reallocating held moves only
        // the pointers.
        auto p = std::make_shared<T>();
        held.push_back(p);
        return *p;
    }
    // Registers a Close for TearDown and returns the same pointer, so it can wrap a Create call
    // directly. The lambda's copy of the pointer keeps the transport alive until then.
    template <class T>
    std::shared_ptr<T> Keep(std::shared_ptr<T> t) {
        cleanups.push_back([t] { t->Close(); });
        return t;
    }

    // Declared before peers and lib, so it is destroyed after both. Inboxes and sinks therefore
    // outlive the threads that write to them.
    std::vector<std::shared_ptr<void>> held;  // destroyed after TearDown
    // Thread for the far ends (test exchanges and hosts). The library under test runs its own
    // thread.
    IoThread peers;
    // Filled by the test body and also by accept handlers, which add each accepted connection's
    // Close.
    std::vector<std::function<void()>> cleanups;
    InstallSettings settings;
    std::unique_ptr<AsioCommLibrary> lib;
    Inbox<Frame> frames;
    Inbox<std::string> events;
    // Atomic because the test thread writes it while the library's thread reads it in the data
    // callback.
    std::atomic<bool> refuseFrames{false};  // the console's ring is full
    // One entry per refused offer of a frame.
    Inbox<int> refusals;
};

// ---------------------------------------------------------------- transports alone

using TransportTest = LinkFixture;

// Both endpoints bind port 0, so the system picks free ports; LocalPort reads them back. The
// receiver must report the sender's port, not some other one.
TEST_F(TransportTest, UdpDatagramsCarryTheirSender) {
    auto a = Keep(UdpEndpoint::Create(peers.Context()));
    auto b = Keep(UdpEndpoint::Create(peers.Context()));
    auto& got = Make<Inbox<std::pair<std::uint16_t, std::string>>>();
    std::error_code ec;
    // No handler: a only sends.
    ASSERT_TRUE(peers.Call([&] { return a->Open("127.0.0.1", 0, nullptr, ec); })) << ec.message();
    ASSERT_TRUE(peers.Call([&] {
        return b->Open("127.0.0.1", 0,
                       [&](const asio::ip::udp::endpoint& from, const std::uint8_t* d, std::size_t n) {
                           got.Push({from.port(), std::string(reinterpret_cast<const char*>(d), n)});
                       },
                       ec);
    }));
    const std::string msg = "hello";
    // peers.Call returns the lambda's result, here b's chosen port.
    asio::ip::udp::endpoint to(asio::ip::make_address("127.0.0.1"), peers.Call([&] { return b->LocalPort(); }));
    ASSERT_TRUE(peers.Call([&] { return a->SendTo(to, U(msg), msg.size(), ec); }));
    ASSERT_TRUE(got.WaitFor(1));
    EXPECT_EQ(got.Items()[0].first, peers.Call([&] { return a->LocalPort(); }));
    EXPECT_EQ(got.Items()[0].second, msg);
}

// a takes a free port; b then asks for the same port and must fail with address_in_use and stay
// closed.
TEST_F(TransportTest, BusyUdpPortFailsCleanly) {
    auto a = Keep(UdpEndpoint::Create(peers.Context()));
    auto b = Keep(UdpEndpoint::Create(peers.Context()));
    std::error_code ec;
    ASSERT_TRUE(peers.Call([&] { return a->Open("", 0, nullptr, ec); }));
    const auto port = peers.Call([&] { return a->LocalPort(); });
    EXPECT_FALSE(peers.Call([&] { return b->Open("", port, nullptr, ec); }));
    EXPECT_EQ(ec, asio::error::address_in_use);
    EXPECT_FALSE(peers.Call([&] { return b->IsOpen(); }));
}

TEST_F(TransportTest, TcpLossIsReportedAndReconnectWorks) {
    auto listener = Keep(TcpListener::Create(peers.Context()));
    auto client = Keep(TcpClient::Create(peers.Context()));
    auto& accepted = Make<Inbox<std::shared_ptr<TcpConnection>>>();
    auto& results = Make<Inbox<bool>>();
    auto& losses = Make<Inbox<bool>>();
    auto& atServer = Make<ByteSink>();
    auto& atClient = Make<ByteSink>();
    std::error_code ec;
    ASSERT_TRUE(peers.Call([&] {
        // The allow list "*" lets any peer in. The accept handler registers the connection for
        // closing at TearDown and starts it with the server sink.
        return listener->Open("127.0.0.1", 0, {"*"},
                              [&](std::shared_ptr<TcpConnection> c, const asio::ip::tcp::endpoint&) {
                                  cleanups.push_back([c] { c->Close(); });
                                  c->Start(atServer.Handler(), nullptr);
                                  accepted.Push(c);
                              },
                              nullptr, ec);
    }));
    const auto port = peers.Call([&] { return listener->LocalPort(); });
    peers.Call([&] {
        // Arguments after the port: a result callback (pushes true on no error), the data handler,
        // and a loss handler.
        client->Connect("127.0.0.1", port, [&](const std::error_code& e) { results.Push(!e); }, atClient.Handler(),
                        [&](const std::error_code&) { losses.Push(true); });
    });
    ASSERT_TRUE(results.WaitFor(1));
    EXPECT_TRUE(results.Items()[0]);
    ASSERT_TRUE(accepted.WaitFor(1));
    const std::string up = "up", down = "down";
    EXPECT_TRUE(peers.Call([&] { return client->Send(U(up), up.size()); }));
    EXPECT_TRUE(peers.Call([&] { return accepted.Items()[0]->Send(U(down), down.size()); }));
    EXPECT_TRUE(atServer.WaitFor(up));
    EXPECT_TRUE(atClient.WaitFor(down));

    // The server drops the connection: the client reports the loss once, then reconnects.
    peers.Call([&] { accepted.Items()[0]->Close(); });
    ASSERT_TRUE(losses.WaitFor(1));
    EXPECT_FALSE(peers.Call([&] { return client->IsConnected(); }));
    peers.Call([&] { client->Reconnect(); });
    ASSERT_TRUE(results.WaitFor(2));
    EXPECT_TRUE(results.Items()[1]);
    ASSERT_TRUE(accepted.WaitFor(2));
    const std::string again = "again";
    EXPECT_TRUE(peers.Call([&] { return client->Send(U(again), again.size()); }));
    EXPECT_TRUE(atServer.WaitFor(again));
    // The loss was reported only once, even across the reconnect.
    EXPECT_EQ(losses.Items().size(), 1u);

    // Nobody listening: the attempt reports failure.
    peers.Call([&] { listener->Close(); });
    peers.Call([&] { client->Reconnect(); });
    ASSERT_TRUE(results.WaitFor(3));
    EXPECT_FALSE(results.Items()[2]);
}

TEST_F(TransportTest, ListenerRefusesPeersOutsideTheAllowList) {
    auto listener = Keep(TcpListener::Create(peers.Context()));
    auto client = Keep(TcpClient::Create(peers.Context()));
    auto& refused = Make<Inbox<std::string>>();
    auto& losses = Make<Inbox<bool>>();
    // Written by the accept handler on the I/O thread and read only through peers.Call, so both
    // accesses happen on that thread.
    auto& acceptedCount = Make<int>();
    std::error_code ec;
    ASSERT_TRUE(peers.Call([&] {
        // Open still succeeds with an unparsable entry in the allow list.
        return listener->Open("127.0.0.1", 0, {"127.0.0.2", "not an address!"},
                              [&](std::shared_ptr<TcpConnection>, const asio::ip::tcp::endpoint&) { ++acceptedCount; },
                              [&](const asio::ip::tcp::endpoint& peer) { refused.Push(peer.address().to_string()); },
                              ec);
    }));
    const auto port = peers.Call([&] { return listener->LocalPort(); });
    peers.Call([&] {
        client->Connect("127.0.0.1", port, nullptr, nullptr, [&](const std::error_code&) { losses.Push(true); });
    });
    ASSERT_TRUE(refused.WaitFor(1));
    EXPECT_EQ(refused.Items()[0], "127.0.0.1");
    EXPECT_TRUE(losses.WaitFor(1));  // closed at once
    EXPECT_EQ(peers.Call([&] { return acceptedCount; }), 0);
    // The allow check also matches the IPv4-mapped IPv6 form of an allowed address.
    EXPECT_TRUE(peers.Call([&] { return listener->Allowed(asio::ip::make_address("127.0.0.2")); }));
    EXPECT_TRUE(peers.Call([&] { return listener->Allowed(asio::ip::make_address("::ffff:127.0.0.2")); }));
}

// A pseudo-terminal pair stands in for a serial cable. The far end adopts the master side; the
// near end opens the slave path at 1200 baud.
TEST_F(TransportTest, SerialLineOverPseudoTerminal) {
    PseudoTerminal pty;
    std::error_code ec;
    ASSERT_TRUE(pty.Open(ec)) << ec.message();
    auto far = Keep(SerialPort::Create(peers.Context()));
    auto near = Keep(SerialPort::Create(peers.Context()));
    auto& atFar = Make<ByteSink>();
    auto& atNear = Make<ByteSink>();
    ASSERT_TRUE(peers.Call([&] { return far->Adopt(pty.ReleaseMaster(), atFar.Handler(), nullptr, ec); }));
    ASSERT_TRUE(peers.Call([&] { return near->Open(pty.SlavePath(), 1200, atNear.Handler(), nullptr, ec); }))
        << ec.message();
    // Raw mode: bytes pass unchanged both ways (no echo, no CR/LF translation, 8 bits).
    const std::string down = "\xFA\x01\r\n\x7F\x03\xFB", up = "\xFE\x02\n\r\xFF\xFB";
    EXPECT_TRUE(peers.Call([&] { return far->Send(U(down), down.size()); }));
    EXPECT_TRUE(peers.Call([&] { return near->Send(U(up), up.size()); }));
    EXPECT_TRUE(atNear.WaitFor(down));
    EXPECT_TRUE(atFar.WaitFor(up));
}

// One failing open: a name used as the test-name suffix, the device ("pty" means a fresh
// pseudo-terminal), a baud rate, and the expected error.
struct SerialFailure {
    const char* name;
    std::string device;
    int baud;
    std::errc error;
};

class SerialOpenFailure : public ::testing::TestWithParam<SerialFailure> {};

// Not a LinkFixture, so it makes its own IoThread. With "pty" the device exists, so only the baud
// rate 1234 can cause the failure.
TEST_P(SerialOpenFailure, FailsCleanly) {
    IoThread io;
    auto port = SerialPort::Create(io.Context());
    std::string device = GetParam().device;
    PseudoTerminal pty;
    std::error_code ec;
    if (device == "pty") {
        ASSERT_TRUE(pty.Open(ec));
        device = pty.SlavePath();
    }
    EXPECT_FALSE(io.Call([&] { return port->Open(device, GetParam().baud, nullptr, nullptr, ec); }));
    // Compares through the generic error condition, so a system-category code equals the std::errc
    // value.
    EXPECT_TRUE(ec == GetParam().error) << ec.message();
    EXPECT_FALSE(io.Call([&] { return port->IsOpen(); }));
}

// The name generator turns each case into a suffix such as
// Cases/SerialOpenFailure.FailsCleanly/MissingDevice.
INSTANTIATE_TEST_SUITE_P(Cases, SerialOpenFailure,
                         ::testing::Values(SerialFailure{"MissingDevice", "/dev/halvern-no-such-tty", 1200,
                                                         std::errc::no_such_file_or_directory},
                                           SerialFailure{"NoDevice", "", 1200, std::errc::no_such_file_or_directory},
                                           SerialFailure{"UnknownBaud", "pty", 1234, std::errc::invalid_argument}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- the communication library

using CommLibraryTest = LinkFixture;

// The library's exchange UDP link must send from its bound port, accept datagrams only from the
// configured exchange address and port, and cut the accepted bytes into head…tail frames.
TEST_F(CommLibraryTest, ExchangeOverUdpCutsFramesAndDropsForeignSenders) {
    auto exchange = Keep(UdpEndpoint::Create(peers.Context()));
    auto stranger = Keep(UdpEndpoint::Create(peers.Context()));
    // Same address as the exchange, different port, so only the port tells it apart.
    auto otherPort = Keep(UdpEndpoint::Create(peers.Context()));  // the exchange's address, another port
    auto& atExchange = Make<Inbox<std::pair<std::uint16_t, std::string>>>();
    std::error_code ec;
    ASSERT_TRUE(peers.Call([&] {
        return exchange->Open("127.0.0.1", 0,
                              [&](const asio::ip::udp::endpoint& from, const std::uint8_t* d, std::size_t n) {
                                  atExchange.Push({from.port(), std::string(reinterpret_cast<const char*>(d), n)});
                              },
                              ec);
    }));
    ASSERT_TRUE(peers.Call([&] { return stranger->Open("127.0.0.2", 0, nullptr, ec); })) << ec.message();
    ASSERT_TRUE(peers.Call([&] { return otherPort->Open("127.0.0.1", 0, nullptr, ec); })) << ec.message();
    // The UDP port is set as text here, while exchangeTcpPort elsewhere takes a number. It must be
    // set before MakeLibrary.
    settings.exchangeUdpPort = std::to_string(peers.Call([&] { return exchange->LocalPort(); }));
    MakeLibrary();
    lib->SRV_SetCmdFormat_PBXNetRcv(&kHead, 1, &kTail, 1);
    lib->SRV_SetPBXIPAddr("127.0.0.1");
    // As these tests use it, the first argument 1 opens the UDP link and 2 the TCP link. The
    // second is the local port, where 0 lets the system choose. A positive result means success.
    ASSERT_GT(lib->SRV_OpenSocket_PBX(1, 0), 0);
    const auto libPort = lib->ExchangeUdpLocalPort();
    asio::ip::udp::endpoint toLib(asio::ip::make_address("127.0.0.1"), libPort);

    // The console's frames reach the exchange's port, sent from the console's bound port.
    const std::string cmd = "\xFE\x10\x01\xFB";
    // The command is sent unframed as given; the exchange must see it come from libPort.
    EXPECT_TRUE(lib->CA_SendData(kChannelPbxNet, U(cmd), static_cast<int>(cmd.size())));
    ASSERT_TRUE(atExchange.WaitFor(1));
    EXPECT_EQ(atExchange.Items()[0], std::make_pair(libPort, cmd));

    // A stranger's datagram is dropped, and so is one from the exchange's address but
    // another port (a forged stored record); the exchange's datagrams are cut into frames:
    // two in one datagram, one split over two datagrams with garbage before it.
    const std::string forged = FA + "\x62\x05\x03\x00\x07\xaa\x99\xcc\xdd" + std::string(15, '\x12') + FB;
    // Five datagrams in this order. Only the three from the exchange may yield frames: two frames
    // in the first, and a third completed by the last one.
    const std::vector<std::pair<std::shared_ptr<UdpEndpoint>, std::string>> sends = {
        {stranger, FA + "\x99" + FB},
        {otherPort, forged},
        {exchange, FA + "\x01\x05" + FB + FA + "\x02" + FB},
        {exchange, "\x00\x00" + FA + "\x03\x04"},
        {exchange, "\x05" + FB}};
    for (const auto& send : sends)  // (no structured binding: clang 14 cannot capture one)
        ASSERT_TRUE(peers.Call([&] { return send.first->SendTo(toLib, U(send.second), send.second.size(), ec); }));
    // The whole list is compared after three frames, so a frame from a foreign sender would make
    // the comparison fail.
    ASSERT_TRUE(frames.WaitFor(3));
    const std::vector<Frame> want = {{kChannelPbxNet, FA + "\x01\x05" + FB},
                                     {kChannelPbxNet, FA + "\x02" + FB},
                                     {kChannelPbxNet, FA + "\x03\x04\x05" + FB}};
    EXPECT_EQ(frames.Items(), want);
    // The stranger's datagram and the forged one.
    EXPECT_EQ(lib->ForeignDatagrams(), 2u);
    EXPECT_GE(lib->UdpReceiveBuffer(), 200000);  // larger than the usual default for bursts
    // Never silent: each foreign sender is reported with the count (a wrong exchange port
    // shows at once), and so is a frame longer than the limit.
    ASSERT_TRUE(events.WaitFor(2));
    // True if any single event contains both substrings.
    auto has = [&](const std::string& a, const std::string& b) {
        for (const auto& e : events.Items())
            if (e.find(a) != std::string::npos && e.find(b) != std::string::npos) return true;
        return false;
    };
    // The count runs over all foreign datagrams: the stranger's is the first, the wrong-port one
    // the second.
    EXPECT_TRUE(has("UDP datagram from 127.0.0.2:", "(1 so far)"));
    EXPECT_TRUE(has("not the exchange 127.0.0.1:" + settings.exchangeUdpPort, "(2 so far)"));
    // The payload alone is kDefaultMaxFrame bytes; with head and tail added, the frame is two
    // bytes over the 4096 limit named in the event.
    const std::string overlong = FA + std::string(FrameCutter::kDefaultMaxFrame, '\x10') + FB;
    ASSERT_TRUE(peers.Call([&] { return exchange->SendTo(toLib, U(overlong), overlong.size(), ec); }));
    ASSERT_TRUE(events.WaitFor(3));
    EXPECT_TRUE(has("exchange network link: frame longer than 4096 bytes dropped", "(1 so far)"));
    // The overlong frame was dropped, not delivered.
    EXPECT_EQ(frames.Items().size(), 3u);
}

// A console whose ring is full makes the TCP link wait: nothing is lost, the order is kept,
// and reading goes on once frames are taken again.
TEST_F(CommLibraryTest, TcpHoldsFramesBackWhileTheConsoleCannotTakeThem) {
    // The exchange side only sends, so its connection starts with no data or loss handler.
    auto exchange = Keep(TcpListener::Create(peers.Context()));
    auto& accepted = Make<Inbox<std::shared_ptr<TcpConnection>>>();
    std::error_code ec;
    ASSERT_TRUE(peers.Call([&] {
        return exchange->Open("127.0.0.1", 0, {"*"},
                              [&](std::shared_ptr<TcpConnection> c, const asio::ip::tcp::endpoint&) {
                                  cleanups.push_back([c] { c->Close(); });
                                  c->Start(nullptr, nullptr);
                                  accepted.Push(c);
                              },
                              nullptr, ec);
    }));
    // Must be set before MakeLibrary builds the library.
    settings.exchangeTcpPort = peers.Call([&] { return exchange->LocalPort(); });
    MakeLibrary();
    auto& results = Make<Inbox<bool>>();
    lib->SRV_SetPBXIPAddr("127.0.0.1");
    ASSERT_GT(lib->SRV_OpenSocket_PBX(2, 0), 0);
    lib->SRV_TCPConnect_PBX([&](bool ok) { results.Push(ok); }, nullptr);
    ASSERT_TRUE(results.WaitFor(1));
    ASSERT_TRUE(accepted.WaitFor(1));
    // Refusal starts before the burst, so even the first frame offered is refused.
    refuseFrames = true;
    constexpr int kFrames = 3000;
    std::string burst;
    // Each frame is 5 bytes: head, 0x62, the low 7 bits of i, i>>7, tail. For i=300 that is FA 62
    // 2C 02 FB. Since i>>7 is at most 23, no payload byte equals the head or tail, so cutting
    // cannot be fooled.
    for (int i = 0; i < kFrames; ++i) burst += FA + "\x62" + static_cast<char>(i & 0x7F) + static_cast<char>(i >> 7) + FB;
    peers.Call([&] { accepted.Items()[0]->Send(U(burst), burst.size()); });
    // At least five refusals while nothing is delivered: frames are offered again rather than
    // dropped.
    ASSERT_TRUE(refusals.WaitFor(5));  // offered again and again, never dropped
    EXPECT_TRUE(frames.Items().empty());
    refuseFrames = false;
    // Once frames are taken again, all 3000 must arrive, and the loop checks each index so the
    // order is proven.
    ASSERT_TRUE(frames.WaitFor(kFrames));
    const auto got = frames.Items();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(got[static_cast<std::size_t>(i)].data,
                  FA + "\x62" + static_cast<char>(i & 0x7F) + static_cast<char>(i >> 7) + FB)
            << i;
}

// Every open must return 0 here, and sending with no link open must fail and produce events.
TEST_F(CommLibraryTest, UdpOpenFailsOnBusyPortOrMissingAddress) {
    auto holder = Keep(UdpEndpoint::Create(peers.Context()));
    std::error_code ec;
    ASSERT_TRUE(peers.Call([&] { return holder->Open("", 0, nullptr, ec); }));
    MakeLibrary();
    lib->SRV_SetPBXIPAddr("127.0.0.1");
    // The holder already owns this port, so binding the library's UDP socket to it fails.
    EXPECT_EQ(lib->SRV_OpenSocket_PBX(1, peers.Call([&] { return holder->LocalPort(); })), 0);
    lib->SRV_SetPBXIPAddr("");
    // With an empty exchange address, opening fails for both 1 and 3 as the first argument.
    EXPECT_EQ(lib->SRV_OpenSocket_PBX(1, 0), 0);
    EXPECT_EQ(lib->SRV_OpenSocket_PBX(3, 0), 0);
    const std::string cmd = FA + FB;
    EXPECT_FALSE(lib->CA_SendData(kChannelPbxNet, U(cmd), 2));
    EXPECT_TRUE(events.WaitFor(2));
}

TEST_F(CommLibraryTest, ExchangeOverTcpReportsLossAndReconnects) {
    auto exchange = Keep(TcpListener::Create(peers.Context()));
    auto& accepted = Make<Inbox<std::shared_ptr<TcpConnection>>>();
    auto& atExchange = Make<ByteSink>();
    std::error_code ec;
    ASSERT_TRUE(peers.Call([&] {
        return exchange->Open("127.0.0.1", 0, {"*"},
                              [&](std::shared_ptr<TcpConnection> c, const asio::ip::tcp::endpoint&) {
                                  cleanups.push_back([c] { c->Close(); });
                                  c->Start(atExchange.Handler(), nullptr);
                                  accepted.Push(c);
                              },
                              nullptr, ec);
    }));
    settings.exchangeTcpPort = peers.Call([&] { return exchange->LocalPort(); });
    MakeLibrary();
    auto& results = Make<Inbox<bool>>();
    auto& lost = Make<Inbox<int>>();
    auto connect = [&] {
        lib->SRV_TCPConnect_PBX([&](bool ok) { results.Push(ok); }, [&](int flag) { lost.Push(flag); });
    };
    lib->SRV_SetCmdFormat_PBXNetRcv(&kHead, 1, &kTail, 1);
    lib->SRV_SetPBXIPAddr("127.0.0.1");
    ASSERT_GT(lib->SRV_OpenSocket_PBX(2, 0), 0);
    connect();
    ASSERT_TRUE(results.WaitFor(1));
    EXPECT_TRUE(results.Items()[0]);
    ASSERT_TRUE(accepted.WaitFor(1));

    // a ends in the middle of a frame, and b completes it and carries a second one, so frames are
    // cut across separate TCP sends.
    const std::string a = FA + "\x21\x01", b = FB + FA + "\x22" + FB;
    peers.Call([&] {
        accepted.Items()[0]->Send(U(a), a.size());
        accepted.Items()[0]->Send(U(b), b.size());
    });
    ASSERT_TRUE(frames.WaitFor(2));
    EXPECT_EQ(frames.Items(), (std::vector<Frame>{{1, FA + "\x21\x01" + FB}, {1, FA + "\x22" + FB}}));
    const std::string cmd = "\xFE\x30\xFB";
    EXPECT_TRUE(lib->CA_SendData(kChannelPbxNet, U(cmd), 3));
    EXPECT_TRUE(atExchange.WaitFor(cmd));

    // The exchange drops the link: reported with flag 1; connecting again works.
    peers.Call([&] { accepted.Items()[0]->Close(); });
    ASSERT_TRUE(lost.WaitFor(1));
    EXPECT_EQ(lost.Items()[0], 1);
    EXPECT_FALSE(lib->CA_SendData(kChannelPbxNet, U(cmd), 3));
    // The same callbacks are registered again; the new connection is the second accepted one.
    connect();
    ASSERT_TRUE(results.WaitFor(2));
    EXPECT_TRUE(results.Items()[1]);
    ASSERT_TRUE(accepted.WaitFor(2));
    const std::string c = FA + "\x23" + FB;
    peers.Call([&] { accepted.Items()[1]->Send(U(c), c.size()); });
    ASSERT_TRUE(frames.WaitFor(3));
    EXPECT_EQ(frames.Items()[2], (Frame{1, c}));

    // A disconnect asked for by the console is not a loss; nobody listening is a failure.
    lib->SRV_TCPDisconnect_PBX();
    peers.Call([&] { exchange->Close(); });
    connect();
    ASSERT_TRUE(results.WaitFor(3));
    EXPECT_FALSE(results.Items()[2]);
    EXPECT_EQ(lost.Items().size(), 1u);
}

TEST_F(CommLibraryTest, SerialLinesOverPseudoTerminals) {
    PseudoTerminal exchangePty, hostPty;
    std::error_code ec;
    ASSERT_TRUE(exchangePty.Open(ec) && hostPty.Open(ec)) << ec.message();
    // Index n maps COM n+1, as the existing notes show.
    settings.serialDevices[2] = exchangePty.SlavePath();  // COM3
    settings.serialDevices[4] = hostPty.SlavePath();      // COM5
    settings.serialDevices[6] = "/dev/halvern-no-such-tty";  // COM7
    auto exchange = Keep(SerialPort::Create(peers.Context()));
    auto host = Keep(SerialPort::Create(peers.Context()));
    auto& atExchange = Make<ByteSink>();
    auto& atHost = Make<ByteSink>();
    ASSERT_TRUE(peers.Call([&] { return exchange->Adopt(exchangePty.ReleaseMaster(), atExchange.Handler(), nullptr, ec); }));
    ASSERT_TRUE(peers.Call([&] { return host->Adopt(hostPty.ReleaseMaster(), atHost.Handler(), nullptr, ec); }));
    MakeLibrary();

    lib->SRV_SetCmdFormat_PBXComRcv(&kHead, 1, &kTail, 1);
    // COM7 maps to a path that does not exist, COM17 has no mapping, and only COM3 opens.
    lib->SRV_SetComParam_PBX(7, 1200, 0, 0);
    EXPECT_EQ(lib->SRV_OpenCOM_PBX(), 0);  // missing device
    lib->SRV_SetComParam_PBX(17, 1200, 0, 0);
    EXPECT_EQ(lib->SRV_OpenCOM_PBX(), 0);  // no such COM number
    lib->SRV_SetComParam_PBX(3, 1200, 0, 0);
    ASSERT_NE(lib->SRV_OpenCOM_PBX(), 0);
    // Host lines start with '@' and end with CR LF.
    lib->SRV_SetCmdFormat_ExComRcv(U("@"), 1, U("\r\n"), 2);
    lib->SRV_SetComParam_Ex(5, 9600, 0, 0);
    ASSERT_NE(lib->SRV_OpenCOM_Ex(), 0);

    // x1 holds one whole frame and the head of the next, which x2 completes. The host line is sent
    // in between on its own port.
    const std::string x1 = FA + "\x41" + FB + FA, x2 = "\x42" + FB, h = "@DND,8001\r\n";
    peers.Call([&] {
        exchange->Send(U(x1), x1.size());
        host->Send(U(h), h.size());
        exchange->Send(U(x2), x2.size());
    });
    ASSERT_TRUE(frames.WaitFor(3));
    auto got = frames.Items();
    std::vector<Frame> fromExchange, fromHost;
    // The two ports deliver independently, so frames are split by channel and the order is checked
    // only within each channel.
    for (const auto& f : got) (f.from == kChannelPbxCom ? fromExchange : fromHost).push_back(f);
    EXPECT_EQ(fromExchange, (std::vector<Frame>{{2, FA + "\x41" + FB}, {2, FA + "\x42" + FB}}));
    EXPECT_EQ(fromHost, (std::vector<Frame>{{4, h}}));

    const std::string cmd = "\xFE\x01\xFB", reply = "@OK\r\n";
    EXPECT_TRUE(lib->CA_SendData(kChannelPbxCom, U(cmd), 3));
    EXPECT_TRUE(lib->CA_SendData(kChannelHostCom, U(reply), 5));
    EXPECT_TRUE(atExchange.WaitFor(cmd));
    EXPECT_TRUE(atHost.WaitFor(reply));
    // After the exchange port is closed, sending on its channel fails.
    lib->SRV_CloseCOM_PBX();
    EXPECT_FALSE(lib->CA_SendData(kChannelPbxCom, U(cmd), 3));
}

TEST_F(CommLibraryTest, HostOverTcpAcceptsAllowedAddressesOnly) {
    // Set before MakeLibrary; only the loopback address may connect.
    settings.hostAllow = {"127.0.0.1"};
    MakeLibrary();
    lib->SRV_SetCmdFormat_ExNetRcv(U("<"), 1, U("\r\n"), 2);
    // Port 0 lets the system choose; HostTcpLocalPort reads the port actually bound.
    ASSERT_GT(lib->SRV_OpenSocket_Ex(0), 0);
    const auto port = lib->HostTcpLocalPort();
    auto host = Keep(TcpClient::Create(peers.Context()));
    auto& results = Make<Inbox<bool>>();
    auto& atHost = Make<ByteSink>();
    peers.Call([&] {
        host->Connect("127.0.0.1", port, [&](const std::error_code& e) { results.Push(!e); }, atHost.Handler(), nullptr);
    });
    ASSERT_TRUE(results.WaitFor(1));
    ASSERT_TRUE(events.WaitFor(1));  // "host connected from ..."
    // Bytes before '<' are skipped, and the CR and LF of the first line arrive in different sends.
    const std::string a = "junk<CLOCK,8001,0730>\r", b = "\n<DND,8002>\r\n";
    peers.Call([&] {
        host->Send(U(a), a.size());
        host->Send(U(b), b.size());
    });
    ASSERT_TRUE(frames.WaitFor(2));
    EXPECT_EQ(frames.Items(), (std::vector<Frame>{{3, "<CLOCK,8001,0730>\r\n"}, {3, "<DND,8002>\r\n"}}));
    const std::string reply = "<OK>\r\n";
    EXPECT_TRUE(lib->CA_SendData(kChannelHostTcp, U(reply), static_cast<int>(reply.size())));
    EXPECT_TRUE(atHost.WaitFor(reply));

    // A library that allows another address closes the same peer at once and says so.
    lib.reset();
    frames.Clear();
    events.Clear();
    // A documentation address that the loopback peer never matches.
    settings.hostAllow = {"192.0.2.7"};
    MakeLibrary();
    ASSERT_GT(lib->SRV_OpenSocket_Ex(0), 0);
    auto& losses = Make<Inbox<bool>>();
    peers.Call([&] {
        // The same TcpClient connects again; only a loss callback is set, since the connection
        // should be closed at once.
        host->Connect("127.0.0.1", lib->HostTcpLocalPort(), nullptr, nullptr,
                      [&](const std::error_code&) { losses.Push(true); });
    });
    ASSERT_TRUE(losses.WaitFor(1));
    ASSERT_TRUE(events.WaitFor(1));
    bool refused = false;
    for (const auto& e : events.Items()) refused |= e.find("refused from 127.0.0.1") != std::string::npos;
    EXPECT_TRUE(refused);
    // No host is connected, so sending on the host TCP channel fails.
    EXPECT_FALSE(lib->CA_SendData(kChannelHostTcp, U(reply), static_cast<int>(reply.size())));
    EXPECT_TRUE(frames.Items().empty());
}

// The day file's name comes from the fixed clock. The test never creates the folder itself, yet
// the write succeeds.
TEST_F(CommLibraryTest, HostFolderReceivesAppendedLines) {
    const std::string folder = test::TempFolder() + "/host";
    MakeLibrary();
    const std::string line1 = "8001 2026-12-13 08:30:00 12.50", line2 = "8002 0.00\r\n";
    EXPECT_FALSE(lib->CA_SendData(kChannelHostFolder, U(line1), static_cast<int>(line1.size())));  // no folder yet
    lib->SRV_SetFileFolder(folder);
    EXPECT_EQ(lib->HostFilePath(), folder + "/2026-12-13.txt");
    EXPECT_TRUE(lib->CA_SendData(kChannelHostFolder, U(line1), static_cast<int>(line1.size())));
    EXPECT_TRUE(lib->CA_SendData(kChannelHostFolder, U(line2), static_cast<int>(line2.size())));
    std::ifstream in(folder + "/2026-12-13.txt", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // line1 had no line end and got CR LF appended; line2 already ended with CR LF and got no
    // second one.
    EXPECT_EQ(content.str(), line1 + "\r\n" + line2);
    // Channel 9 is refused, and so is a length of 0.
    EXPECT_FALSE(lib->CA_SendData(9, U(line1), 3));
    EXPECT_FALSE(lib->CA_SendData(kChannelHostFolder, U(line1), 0));
}

// The day's file planted as a symlink or a FIFO is refused, and nothing reaches what it names.
TEST_F(CommLibraryTest, HostFolderNeverWritesThroughASymlinkOrIntoAFifo) {
    const std::string base = test::TempFolder();
    const std::string folder = base + "/host";
    std::filesystem::create_directories(folder);
    MakeLibrary();
    lib->SRV_SetFileFolder(folder);
    const std::string day = lib->HostFilePath(), line = "8001 0.35\r\n";
    const int n = static_cast<int>(line.size());

    // A file outside the host folder that the symlink will point to; it must still read "keep"
    // afterwards.
    std::ofstream(base + "/victim") << "keep";
    std::filesystem::create_symlink(base + "/victim", day);
    EXPECT_FALSE(lib->CA_SendAccepted(kChannelHostFolder, U(line), n));
    EXPECT_EQ(test::ReadAll(base + "/victim"), "keep");

    std::filesystem::remove(day);
    // For a FIFO, a plain open for writing would block until some reader opened it; the library
    // must instead refuse at once.
    ASSERT_EQ(::mkfifo(day.c_str(), 0600), 0);
    EXPECT_FALSE(lib->CA_SendAccepted(kChannelHostFolder, U(line), n));  // refused at once, no wait for a reader

    // With the planted entry removed, an ordinary day file is created holding exactly the line.
    std::filesystem::remove(day);
    EXPECT_TRUE(lib->CA_SendAccepted(kChannelHostFolder, U(line), n));
    EXPECT_EQ(test::ReadAll(day), line);
}

// A bill line counts as accepted only when the channel took it whole: no host connected or
// a folder that cannot be written refuses it (nothing is kept to be sent later).
TEST_F(CommLibraryTest, HostLinesAreAcceptedOnlyWhenTheChannelTookThem) {
    MakeLibrary();
    const std::string line = "8001 0.35\r\n";
    const int n = static_cast<int>(line.size());
    // The host listener is open, but no host has connected yet.
    ASSERT_GT(lib->SRV_OpenSocket_Ex(0), 0);
    EXPECT_FALSE(lib->CA_SendAccepted(kChannelHostTcp, U(line), n));  // no host yet
    auto host = Keep(TcpClient::Create(peers.Context()));
    auto& results = Make<Inbox<bool>>();
    auto& atHost = Make<ByteSink>();
    peers.Call([&] {
        host->Connect("127.0.0.1", lib->HostTcpLocalPort(), [&](const std::error_code& e) { results.Push(!e); },
                      atHost.Handler(), nullptr);
    });
    ASSERT_TRUE(results.WaitFor(1));
    ASSERT_TRUE(events.WaitFor(1));  // "host connected from ..."
    EXPECT_TRUE(lib->CA_SendAccepted(kChannelHostTcp, U(line), n));
    EXPECT_TRUE(atHost.WaitFor(line));

    // The folder: a plain file where the folder should be cannot take a line; the real folder can.
    const std::string base = test::TempFolder();
    // A regular file occupies the folder path, so no day file can be created under it.
    std::ofstream(base + "/blocked") << "x";
    lib->SRV_SetFileFolder(base + "/blocked");
    EXPECT_FALSE(lib->CA_SendAccepted(kChannelHostFolder, U(line), n));
    lib->SRV_SetFileFolder(base + "/host");
    EXPECT_TRUE(lib->CA_SendAccepted(kChannelHostFolder, U(line), n));
    // The day file in the writable folder holds exactly one copy of the line; nothing from the
    // refused attempt was kept.
    std::ifstream in(lib->HostFilePath(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), line);
    EXPECT_FALSE(lib->CA_SendAccepted(kChannelHostCom, U(line), n));  // no serial host port open
}

}  // namespace
}  // namespace halvern
