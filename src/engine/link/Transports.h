#pragma once
// Byte transports on standalone Asio, shared by the console's communication library and the
// exchange simulator: a UDP endpoint, a TCP client, a TCP listener with an allow-list,
// stream connections (TCP sockets and file descriptors), a serial port and a
// pseudo-terminal pair.
//
// Threading: every transport belongs to the io_context it was created with, which one
// IoThread runs. Create transports anywhere, but call their methods only on the I/O thread
// (IoThread::Call or Post from another thread). Their handlers run on the I/O thread.
// Transports are held by shared_ptr: pending operations keep them alive, and Close()
// silences every handler, so a closed transport reports nothing more.
//
// Errors: nothing here throws. Failures are results (bool plus std::error_code) or are
// reported through the handlers.
#include <asio.hpp>

#include <poll.h>

#include <array>
#include <chrono>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace halvern {

// Received bytes, valid only during the call.
using DataHandler = std::function<void(const std::uint8_t* data, std::size_t count)>;
// A link ended by the peer or by an error (never called after Close()).
using ClosedHandler = std::function<void(const std::error_code& ec)>;

// One thread running one io_context until Stop() or destruction.
class IoThread {
public:
    IoThread();
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    asio::io_context& Context() { return ctx_; }
    bool InThread() const { return std::this_thread::get_id() == threadId_.load(); }
    // Runs the task on the I/O thread later. Any thread.
    void Post(std::function<void()> task);
    // Runs f on the I/O thread and returns its result. Runs it at once when called on the
    // I/O thread or after Stop(). Any thread, but not while another thread calls Stop().
    template <class F>
    auto Call(F&& f) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (InThread() || stopped_.load()) return f();
        std::packaged_task<R()> task(std::forward<F>(f));
        auto result = task.get_future();
        asio::post(ctx_, [&task] { task(); });
        return result.get();
    }
    // Closes nothing itself: owners close their transports (with Call) before stopping.
    void Stop();

private:
    asio::io_context ctx_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

// Parses a numeric address or resolves a host name (blocking; on the calling thread).
bool ResolveAddress(const std::string& host, asio::ip::address& out, std::error_code& ec);

// UDP: binds a local port, sends datagrams, receives datagrams with their sender.
class UdpEndpoint : public std::enable_shared_from_this<UdpEndpoint> {
public:
    using ReceiveHandler =
        std::function<void(const asio::ip::udp::endpoint& from, const std::uint8_t* data, std::size_t count)>;

    static std::shared_ptr<UdpEndpoint> Create(asio::io_context& ctx);
    // Binds localAddress:localPort (empty address: every IPv4 address; port 0: a free port)
    // and starts receiving.
    bool Open(const std::string& localAddress, std::uint16_t localPort, ReceiveHandler onReceive, std::error_code& ec);
    // Sends one datagram at once.
    bool SendTo(const asio::ip::udp::endpoint& to, const std::uint8_t* data, std::size_t count, std::error_code& ec);
    bool IsOpen() const { return socket_.is_open(); }
    // Asks for a kernel receive buffer of this many bytes (beyond the system's limit where
    // the process may); gives the size granted.
    int SetReceiveBuffer(int bytes);
    std::uint16_t LocalPort() const;
    void Close();

    explicit UdpEndpoint(asio::io_context& ctx) : socket_(ctx) {}

private:
    void Receive();

    asio::ip::udp::socket socket_;
    asio::ip::udp::endpoint from_;
    std::array<std::uint8_t, 65536> buffer_{};
    ReceiveHandler onReceive_;
    unsigned generation_ = 0;
};

// A connected byte stream (a TCP socket or a file descriptor such as a serial line):
// a read loop and a queue of writes.
template <class Stream>
class StreamConnection : public std::enable_shared_from_this<StreamConnection<Stream>> {
public:
    explicit StreamConnection(Stream stream) : stream_(std::move(stream)) {}

    // Starts reading; onData for every read, onClosed once when the link ends.
    void Start(DataHandler onData, ClosedHandler onClosed) {
        onData_ = std::move(onData);
        onClosed_ = std::move(onClosed);
        open_ = stream_.is_open();
        if (open_) Read();
    }
    // Queues the bytes for writing; false when the link is not open.
    bool Send(const std::uint8_t* data, std::size_t count) {
        if (!open_) return false;
        if (count == 0) return true;
        writes_.emplace_back(data, data + count);
        if (writes_.size() == 1) Write();
        return true;
    }
    // Writes the bytes now instead of queueing them: true only when the operating system took
    // every byte. Nothing is written while earlier bytes still wait in the queue (false). A
    // peer that has taken part of the bytes gets the rest within `waitMs`, or the link is
    // closed (and reported), so that the part is never followed by other bytes.
    bool SendNow(const std::uint8_t* data, std::size_t count, int waitMs) {
        if (!open_ || !writes_.empty()) return false;
        if (count == 0) return true;
        std::error_code ec;
        stream_.non_blocking(true, ec);
        if (ec) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        std::size_t done = 0;
        while (done < count) {
            done += stream_.write_some(asio::buffer(data + done, count - done), ec);
            if (done == count) break;
            if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted) {
                if (done == 0) return false;  // nothing taken: the line is tried again later
                if (std::chrono::steady_clock::now() >= deadline) break;
                ::pollfd p{stream_.native_handle(), POLLOUT, 0};
                (void)::poll(&p, 1, 10);
                continue;
            }
            if (ec) break;
        }
        if (done == count) return true;
        Fail(ec ? ec : asio::error::timed_out);
        return false;
    }
    bool IsOpen() const { return open_; }
    // Back-pressure: a paused connection reads nothing more after the read in progress
    // (the peer's sends wait in the kernel's buffers) until it is resumed.
    void Pause() { paused_ = true; }
    void Resume() {
        paused_ = false;
        if (open_ && !reading_) Read();
    }
    // Closes without reporting.
    void Close() {
        open_ = false;
        onData_ = nullptr;
        onClosed_ = nullptr;
        writes_.clear();
        std::error_code ec;
        if (stream_.is_open()) {
            stream_.cancel(ec);
            stream_.close(ec);
        }
    }
    Stream& Native() { return stream_; }

private:
    void Read() {
        auto self = this->shared_from_this();
        reading_ = true;
        stream_.async_read_some(asio::buffer(buffer_), [self](const std::error_code& ec, std::size_t n) {
            self->reading_ = false;
            if (!self->open_) return;
            if (ec) return self->Fail(ec);
            if (n > 0 && self->onData_) self->onData_(self->buffer_.data(), n);
            if (self->open_ && !self->paused_) self->Read();
        });
    }
    void Write() {
        auto self = this->shared_from_this();
        asio::async_write(stream_, asio::buffer(writes_.front()), [self](const std::error_code& ec, std::size_t) {
            if (!self->open_) return;
            if (ec) return self->Fail(ec);
            self->writes_.pop_front();
            if (!self->writes_.empty()) self->Write();
        });
    }
    void Fail(const std::error_code& ec) {
        ClosedHandler report = std::move(onClosed_);
        Close();
        if (report) report(ec);
    }

    Stream stream_;
    std::array<std::uint8_t, 4096> buffer_{};
    std::deque<std::vector<std::uint8_t>> writes_;
    DataHandler onData_;
    ClosedHandler onClosed_;
    bool open_ = false;
    bool paused_ = false;
    bool reading_ = false;
};

using TcpConnection = StreamConnection<asio::ip::tcp::socket>;
using FdConnection = StreamConnection<asio::posix::stream_descriptor>;

// A TCP client that connects in the background, reports the result and a later loss, and
// connects again when asked.
class TcpClient : public std::enable_shared_from_this<TcpClient> {
public:
    // ec empty: connected.
    using ConnectHandler = std::function<void(const std::error_code& ec)>;

    static std::shared_ptr<TcpClient> Create(asio::io_context& ctx);
    // Drops any connection (without a report), then resolves the host and connects in the
    // background. onResult once for this attempt; once connected, onData for every read
    // and onLost once when the connection ends.
    void Connect(const std::string& host, std::uint16_t port, ConnectHandler onResult, DataHandler onData,
                 ClosedHandler onLost);
    // Connect again with the last host, port and handlers.
    void Reconnect();
    bool Send(const std::uint8_t* data, std::size_t count);
    bool IsConnected() const { return conn_ && conn_->IsOpen(); }
    // Back-pressure on the connection (see StreamConnection::Pause).
    void Pause() {
        if (conn_) conn_->Pause();
    }
    void Resume() {
        if (conn_) conn_->Resume();
    }
    // Ends the connection or the attempt without a report.
    void Close();

    explicit TcpClient(asio::io_context& ctx) : ctx_(ctx), resolver_(ctx) {}

private:
    void Finish(unsigned generation, const std::error_code& ec, std::shared_ptr<TcpConnection> conn);

    asio::io_context& ctx_;
    asio::ip::tcp::resolver resolver_;
    std::string host_;
    std::uint16_t port_ = 0;
    ConnectHandler onResult_;
    DataHandler onData_;
    ClosedHandler onLost_;
    std::shared_ptr<TcpConnection> pending_;
    std::shared_ptr<TcpConnection> conn_;
    unsigned generation_ = 0;
};

// Accepts TCP connections from allowed addresses. An entry "*" allows every address; an
// empty list allows none. A refused peer is closed at once and reported.
class TcpListener : public std::enable_shared_from_this<TcpListener> {
public:
    // The connection is not started: call Start() on it.
    using AcceptHandler = std::function<void(std::shared_ptr<TcpConnection> conn, const asio::ip::tcp::endpoint& peer)>;
    using RefusedHandler = std::function<void(const asio::ip::tcp::endpoint& peer)>;

    static std::shared_ptr<TcpListener> Create(asio::io_context& ctx);
    // Listens on localAddress:port (empty address: every IPv4 address; port 0: a free port).
    // Allow-list entries that are not addresses are resolved once here; unresolvable ones
    // allow nothing.
    bool Open(const std::string& localAddress, std::uint16_t port, const std::vector<std::string>& allow,
              AcceptHandler onAccept, RefusedHandler onRefused, std::error_code& ec);
    bool IsOpen() const { return acceptor_.is_open(); }
    std::uint16_t LocalPort() const;
    bool Allowed(const asio::ip::address& peer) const;
    void Close();

    explicit TcpListener(asio::io_context& ctx) : acceptor_(ctx) {}

private:
    void Accept();

    asio::ip::tcp::acceptor acceptor_;
    std::vector<asio::ip::address> allow_;
    bool allowAll_ = false;
    AcceptHandler onAccept_;
    RefusedHandler onRefused_;
    unsigned generation_ = 0;
};

// A serial line: raw mode, 8 data bits, no parity, 1 stop bit, no flow control.
class SerialPort : public std::enable_shared_from_this<SerialPort> {
public:
    static std::shared_ptr<SerialPort> Create(asio::io_context& ctx);
    // Opens the device at the baud rate (a standard rate, 50 .. 4000000) and starts reading.
    // A missing device or an unknown rate fails.
    bool Open(const std::string& device, int baud, DataHandler onData, ClosedHandler onClosed, std::error_code& ec);
    // Takes over an open descriptor (e.g. a pseudo-terminal master) and starts reading.
    bool Adopt(int fd, DataHandler onData, ClosedHandler onClosed, std::error_code& ec);
    bool Send(const std::uint8_t* data, std::size_t count);
    // See StreamConnection::SendNow.
    bool SendNow(const std::uint8_t* data, std::size_t count, int waitMs) {
        auto c = conn_;
        return c && c->SendNow(data, count, waitMs);
    }
    bool IsOpen() const { return conn_ && conn_->IsOpen(); }
    const std::string& Device() const { return device_; }
    // Back-pressure on the line (see StreamConnection::Pause).
    void Pause() {
        if (conn_) conn_->Pause();
    }
    void Resume() {
        if (conn_) conn_->Resume();
    }
    void Close();

    explicit SerialPort(asio::io_context& ctx) : ctx_(ctx) {}

private:
    asio::io_context& ctx_;
    std::shared_ptr<FdConnection> conn_;
    std::string device_;
};

// Sets raw mode, 8N1 and the baud rate on a terminal descriptor.
bool ConfigureSerial(int fd, int baud, std::error_code& ec);

// A pseudo-terminal pair: the slave's device path stands in for a serial device, the master
// is the other end of the line. The pair keeps a descriptor of the slave open, so the master
// never sees a hang-up while the far side closes and opens the device again.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal() { Close(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Creates the pair (raw mode, 8N1) and returns whether it worked.
    bool Open(std::error_code& ec);
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }
    // Hands the master descriptor over (e.g. to SerialPort::Adopt); the caller closes it.
    int ReleaseMaster();
    void Close();

private:
    int master_ = -1;
    int slaveHold_ = -1;
    std::string slavePath_;
};

}  // namespace halvern
