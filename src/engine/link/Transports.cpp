/*
 * Implements the transports on one io_context: IoThread runs the context on its own thread, and
 * every socket transport keeps a generation counter that Close() bumps, so a completion handler
 * queued before the close sees a stale generation and returns without reporting. Each receive or
 * accept loop re-arms itself only while its generation still matches and the socket is open.
 * SerialPort opens and configures a terminal device, then hands the descriptor to an FdConnection
 * through Adopt; PseudoTerminal builds a pair configured the same way, whose master can be
 * released into Adopt.
 */
#include "link/Transports.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace halvern {

// ---------------------------------------------------------------- IoThread

IoThread::IoThread() : work_(asio::make_work_guard(ctx_)) {
    // The constructor waits on this promise until the new thread has stored its id, so InThread()
    // and Call() behave correctly as soon as construction returns; the reference to the local
    // promise is used only before that wait ends.
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
        threadId_.store(std::this_thread::get_id());
        started.set_value();
        // run() returns normally only once the context is stopped, because the work guard keeps it
        // alive while no handler is queued; a throwing handler unwinds out of run(), and the loop
        // enters it again.
        for (;;) {
            try {
                ctx_.run();
                break;
            } catch (...) {
                // A handler threw: nothing may escape the layer, keep serving the others.
            }
        }
    });
    ready.wait();
}

IoThread::~IoThread() { Stop(); }

void IoThread::Post(std::function<void()> task) {
    // After Stop() tasks are dropped rather than queued on a context that will never run them.
    if (stopped_.load()) return;
    asio::post(ctx_, std::move(task));
}

void IoThread::Stop() {
    // exchange() makes Stop idempotent, so the destructor after an explicit Stop() does nothing
    // more.
    if (stopped_.exchange(true)) return;
    work_.reset();
    ctx_.stop();
    if (!thread_.joinable()) return;
    // A Stop() issued from a handler on the I/O thread cannot join its own thread, so that thread
    // is detached instead.
    if (InThread())
        thread_.detach();
    else
        thread_.join();
    // Clearing the id makes InThread() false from then on.
    threadId_.store(std::thread::id{});
}

bool ResolveAddress(const std::string& host, asio::ip::address& out, std::error_code& ec) {
    ec.clear();
    // A numeric address is taken as is; only when parsing fails is the text looked up as a host
    // name.
    out = asio::ip::make_address(host, ec);
    if (!ec) return true;
    // An empty host is reported as host_not_found instead of being handed to the resolver.
    if (host.empty()) {
        ec = asio::error::host_not_found;
        return false;
    }
    // A private context makes the lookup synchronous, blocking the caller; only IPv4 results are
    // asked for, and the first is used.
    asio::io_context ctx;
    asio::ip::tcp::resolver resolver(ctx);
    auto results = resolver.resolve(asio::ip::tcp::v4(), host, "", ec);
    if (ec) return false;
    if (results.empty()) {
        ec = asio::error::host_not_found;
        return false;
    }
    out = results.begin()->endpoint().address();
    return true;
}

namespace {

// Empty text binds to the IPv4 wildcard; on a failed lookup a default address is returned with ec
// set, and callers stop on ec.
asio::ip::address LocalBindAddress(const std::string& text, std::error_code& ec) {
    ec.clear();
    if (text.empty()) return asio::ip::address_v4::any();
    asio::ip::address a;
    ResolveAddress(text, a, ec);
    return a;
}

asio::ip::address Plain(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a;
}

}  // namespace

// ---------------------------------------------------------------- UdpEndpoint

std::shared_ptr<UdpEndpoint> UdpEndpoint::Create(asio::io_context& ctx) { return std::make_shared<UdpEndpoint>(ctx); }

bool UdpEndpoint::Open(const std::string& localAddress, std::uint16_t localPort, ReceiveHandler onReceive,
                       std::error_code& ec) {
    // Closing first bumps the generation, so handlers still pending from a previous socket are
    // discarded after a reopen.
    Close();
    auto addr = LocalBindAddress(localAddress, ec);
    if (ec) return false;
    asio::ip::udp::endpoint ep(addr, localPort);
    socket_.open(ep.protocol(), ec);
    if (!ec) socket_.bind(ep, ec);
    // A failed open or bind leaves the socket closed, with no handler stored and no receive
    // started.
    if (ec) {
        std::error_code ignored;
        socket_.close(ignored);
        return false;
    }
    onReceive_ = std::move(onReceive);
    Receive();
    return true;
}

void UdpEndpoint::Receive() {
    auto self = shared_from_this();
    const unsigned gen = generation_;
    socket_.async_receive_from(asio::buffer(buffer_), from_, [self, gen](const std::error_code& ec, std::size_t n) {
        // A handler may call Close() or Open() from inside onReceive_; either bumps the
        // generation, which this check and the re-arm below both honour.
        if (gen != self->generation_ || !self->socket_.is_open()) return;
        if (ec == asio::error::operation_aborted) return;
        // Other errors (e.g. an ICMP port-unreachable reported on a later receive) do not
        // end a datagram socket: keep receiving.
        if (!ec && self->onReceive_) self->onReceive_(self->from_, self->buffer_.data(), n);
        if (gen == self->generation_ && self->socket_.is_open()) self->Receive();
    });
}

bool UdpEndpoint::SendTo(const asio::ip::udp::endpoint& to, const std::uint8_t* data, std::size_t count,
                         std::error_code& ec) {
    ec.clear();
    if (!socket_.is_open()) {
        ec = asio::error::not_connected;
        return false;
    }
    // The send is synchronous; a datagram sent only in part counts as a failure.
    std::size_t sent = socket_.send_to(asio::buffer(data, count), to, 0, ec);
    return !ec && sent == count;
}

int UdpEndpoint::SetReceiveBuffer(int bytes) {
    if (!socket_.is_open()) return 0;
    const int fd = socket_.native_handle();
#ifdef SO_RCVBUFFORCE
    // SO_RCVBUFFORCE can exceed the system limit but needs privilege; when it fails or is not
    // defined, plain SO_RCVBUF is tried.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
#endif
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int granted = 0;
    socklen_t len = sizeof granted;
    // The size read back is what the kernel granted, which may differ from the request; 0 means
    // the socket is closed or the query failed.
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0) return 0;
    return granted;
}

std::uint16_t UdpEndpoint::LocalPort() const {
    std::error_code ec;
    auto ep = socket_.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void UdpEndpoint::Close() {
    // The bump plus the cleared handler make any in-flight receive a no-op.
    ++generation_;
    onReceive_ = nullptr;
    std::error_code ec;
    if (socket_.is_open()) socket_.close(ec);
}

// ---------------------------------------------------------------- TcpClient

std::shared_ptr<TcpClient> TcpClient::Create(asio::io_context& ctx) { return std::make_shared<TcpClient>(ctx); }

void TcpClient::Connect(const std::string& host, std::uint16_t port, ConnectHandler onResult, DataHandler onData,
                        ClosedHandler onLost) {
    // Host, port and handlers are kept so Reconnect() can repeat the attempt.
    host_ = host;
    port_ = port;
    onResult_ = std::move(onResult);
    onData_ = std::move(onData);
    onLost_ = std::move(onLost);
    Reconnect();
}

void TcpClient::Reconnect() {
    // Close() bumps the generation, so the value captured here identifies this attempt, and
    // results of earlier attempts are dropped.
    Close();
    const unsigned gen = generation_;
    auto self = shared_from_this();
    resolver_.async_resolve(host_, std::to_string(port_), asio::ip::resolver_base::numeric_service,
                            [self, gen](const std::error_code& ec, asio::ip::tcp::resolver::results_type results) {
                                if (gen != self->generation_) return;
                                if (ec) return self->Finish(gen, ec, nullptr);
                                auto conn = std::make_shared<TcpConnection>(asio::ip::tcp::socket(self->ctx_));
                                // pending_ holds the socket while connecting so Close() can abort
                                // the attempt.
                                self->pending_ = conn;
                                // async_connect tries the resolved endpoints in turn until one
                                // accepts.
                                asio::async_connect(conn->Native(), results,
                                                    [self, gen, conn](const std::error_code& ec2, const auto&) {
                                                        if (gen != self->generation_) return;
                                                        self->Finish(gen, ec2, conn);
                                                    });
                            });
}

// onResult_ is called for success and failure alike; on success the data and loss handlers check
// the generation so a replaced connection stays silent, and conn_ is reset before onLost_ so
// IsConnected() is already false inside it.
void TcpClient::Finish(unsigned generation, const std::error_code& ec, std::shared_ptr<TcpConnection> conn) {
    pending_.reset();
    if (!ec && conn) {
        conn_ = conn;
        auto self = shared_from_this();
        conn_->Start(
            [self, generation](const std::uint8_t* d, std::size_t n) {
                if (generation == self->generation_ && self->onData_) self->onData_(d, n);
            },
            [self, generation](const std::error_code& lost) {
                if (generation != self->generation_) return;
                self->conn_.reset();
                if (self->onLost_) self->onLost_(lost);
            });
    }
    if (onResult_) onResult_(ec);
}

// Sending fails while no connection is established.
bool TcpClient::Send(const std::uint8_t* data, std::size_t count) { return conn_ && conn_->Send(data, count); }

// The generation bump comes first, so callbacks from the cancelled resolve, connect or connection
// that are still queued find a stale generation.
void TcpClient::Close() {
    ++generation_;
    resolver_.cancel();
    if (pending_) pending_->Close();
    pending_.reset();
    if (conn_) conn_->Close();
    conn_.reset();
}

// ---------------------------------------------------------------- TcpListener

std::shared_ptr<TcpListener> TcpListener::Create(asio::io_context& ctx) { return std::make_shared<TcpListener>(ctx); }

// Each "*" entry sets allowAll_; other entries are resolved once and normalised with Plain, and
// any that fail to resolve are silently dropped.
bool TcpListener::Open(const std::string& localAddress, std::uint16_t port, const std::vector<std::string>& allow,
                       AcceptHandler onAccept, RefusedHandler onRefused, std::error_code& ec) {
    Close();
    auto addr = LocalBindAddress(localAddress, ec);
    if (ec) return false;
    allow_.clear();
    allowAll_ = false;
    for (const auto& a : allow) {
        if (a == "*") {
            allowAll_ = true;
            continue;
        }
        asio::ip::address parsed;
        std::error_code aec;
        if (ResolveAddress(a, parsed, aec)) allow_.push_back(Plain(parsed));
    }
    asio::ip::tcp::endpoint ep(addr, port);
    acceptor_.open(ep.protocol(), ec);
    // reuse_address lets the port be bound again while old connections linger after a restart.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    // A failure at any step leaves the acceptor closed and no handler stored.
    if (ec) {
        std::error_code ignored;
        acceptor_.close(ignored);
        return false;
    }
    onAccept_ = std::move(onAccept);
    onRefused_ = std::move(onRefused);
    Accept();
    return true;
}

bool TcpListener::Allowed(const asio::ip::address& peer) const {
    if (allowAll_) return true;
    const auto p = Plain(peer);
    for (const auto& a : allow_)
        if (a == p) return true;
    return false;
}

void TcpListener::Accept() {
    auto self = shared_from_this();
    const unsigned gen = generation_;
    acceptor_.async_accept([self, gen](const std::error_code& ec, asio::ip::tcp::socket socket) {
        // As with UDP, a generation that changed or an acceptor that was closed while this accept
        // was pending ends the loop silently.
        if (gen != self->generation_ || !self->acceptor_.is_open()) return;
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            std::error_code pec;
            auto peer = socket.remote_endpoint(pec);
            // A peer whose address can no longer be read is closed without any report.
            if (pec) {
                socket.close(pec);
            } else if (!self->Allowed(peer.address())) {
                socket.close(pec);
                if (self->onRefused_) self->onRefused_(peer);
            } else if (self->onAccept_) {
                // The connection is handed over unstarted; the receiver must call Start() on it.
                self->onAccept_(std::make_shared<TcpConnection>(std::move(socket)), peer);
            }
        }
        // Accept errors (e.g. too many open files) do not end listening.
        if (gen == self->generation_ && self->acceptor_.is_open()) self->Accept();
    });
}

std::uint16_t TcpListener::LocalPort() const {
    std::error_code ec;
    auto ep = acceptor_.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void TcpListener::Close() {
    ++generation_;
    onAccept_ = nullptr;
    onRefused_ = nullptr;
    std::error_code ec;
    if (acceptor_.is_open()) acceptor_.close(ec);
}

// ---------------------------------------------------------------- serial lines

namespace {

// Only exact table rates map to a termios constant: 9600 gives B9600, while 14400 matches no entry
// and fails.
bool BaudConstant(int baud, speed_t& out) {
    struct Rate {
        int baud;
        speed_t value;
    };
    static const Rate rates[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& r : rates)
        if (r.baud == baud) {
            out = r.value;
            return true;
        }
    return false;
}

// errno must be read straight after the failing call, before another call can overwrite it.
std::error_code LastError() { return {errno, std::system_category()}; }

}  // namespace

bool ConfigureSerial(int fd, int baud, std::error_code& ec) {
    ec.clear();
    speed_t speed;
    if (!BaudConstant(baud, speed)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ec = LastError();
        return false;
    }
    ::cfmakeraw(&tio);
    // After cfmakeraw, size, parity, two stop bits and hardware flow control are cleared and 8
    // data bits set; CLOCAL ignores modem status lines and CREAD enables the receiver.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN 1 and VTIME 0 a blocking read returns as soon as one byte arrives, with no
    // inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // Both speeds go into the local copy, which tcsetattr then applies at once.
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ec = LastError();
        return false;
    }
    return true;
}

std::shared_ptr<SerialPort> SerialPort::Create(asio::io_context& ctx) { return std::make_shared<SerialPort>(ctx); }

bool SerialPort::Open(const std::string& device, int baud, DataHandler onData, ClosedHandler onClosed,
                      std::error_code& ec) {
    Close();
    ec.clear();
    if (device.empty()) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    // O_NOCTTY keeps the device from becoming the process's controlling terminal; O_NONBLOCK keeps
    // open from waiting for a carrier.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ec = LastError();
        return false;
    }
    if (!ConfigureSerial(fd, baud, ec)) {
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    // Adopt owns fd from here and closes it on failure; device_ is set afterwards because Adopt's
    // Close() clears it.
    if (!Adopt(fd, std::move(onData), std::move(onClosed), ec)) return false;
    device_ = device;
    return true;
}

bool SerialPort::Adopt(int fd, DataHandler onData, ClosedHandler onClosed, std::error_code& ec) {
    Close();
    ec.clear();
    // The descriptor is made non-blocking for use by stream_descriptor, whatever flags the caller
    // opened it with.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ec = LastError();
        ::close(fd);
        return false;
    }
    asio::posix::stream_descriptor sd(ctx_);
    sd.assign(fd, ec);
    if (ec) {
        ::close(fd);
        return false;
    }
    // The FdConnection now owns the descriptor and closes it on Close().
    conn_ = std::make_shared<FdConnection>(std::move(sd));
    conn_->Start(std::move(onData), std::move(onClosed));
    return true;
}

bool SerialPort::Send(const std::uint8_t* data, std::size_t count) { return conn_ && conn_->Send(data, count); }

void SerialPort::Close() {
    if (conn_) conn_->Close();
    conn_.reset();
    device_.clear();
}

// ---------------------------------------------------------------- PseudoTerminal

bool PseudoTerminal::Open(std::error_code& ec) {
    Close();
    ec.clear();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        ec = LastError();
        return false;
    }
    char name[256];
    // grantpt and unlockpt make the slave openable, and ptsname_r yields its path; any failure
    // closes the master again.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        ec = LastError();
        Close();
        return false;
    }
    slavePath_ = name;
    // This descriptor is held open for the pair's lifetime and is never handed out.
    slaveHold_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveHold_ < 0) {
        ec = LastError();
        Close();
        return false;
    }
    // The slave is given the same raw 8N1 settings as a real line, at 1200 baud.
    if (!ConfigureSerial(slaveHold_, 1200, ec)) {
        Close();
        return false;
    }
    return true;
}

// After the release, Close() no longer closes the master; the held slave descriptor stays open.
int PseudoTerminal::ReleaseMaster() {
    int fd = master_;
    master_ = -1;
    return fd;
}

void PseudoTerminal::Close() {
    if (master_ >= 0) ::close(master_);
    if (slaveHold_ >= 0) ::close(slaveHold_);
    // Both descriptors are marked -1, so a second Close() or the destructor closes nothing twice.
    master_ = slaveHold_ = -1;
    slavePath_.clear();
}

}  // namespace halvern
