/*
 * Implements the communication library over Asio transports, with the operations running their
 * work on the I/O thread through io_->Call. Received bytes go from each transport into that link's
 * FrameCutter, which cuts frames and hands them to Deliver. Deliver passes each frame to the
 * registered frame callback; when a stream link's frame is refused, it is held, every stream is
 * paused, and OfferHeld retries every 2 ms until the queue empties. Sends are dispatched by
 * channel number to the open transport or to a dated file in the host folder. The destructor
 * clears the callbacks and closes every link on the I/O thread before stopping it.
 */
#include "link/AsioCommLibrary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <span>

#include "core/FileWriter.h"

namespace halvern {

namespace {

// Joins address and port with a colon; an IPv6 address is not bracketed.
std::string EndpointText(const asio::ip::address& a, std::uint16_t port) {
    return a.to_string() + ":" + std::to_string(port);
}

// A delimiter given as a pointer and a count; a null pointer or a count below 1 is none.
std::span<const std::uint8_t> Delimiter(const std::uint8_t* bytes, int count) {
    if (!bytes || count < 1) return {};
    return {bytes, static_cast<std::size_t>(count)};
}

}  // namespace

// An empty clock is replaced by SystemNow, so HostFilePath can always call clock_.
AsioCommLibrary::AsioCommLibrary(const InstallSettings& settings, Clock clock)
    : settings_(settings), clock_(clock ? std::move(clock) : Clock(SystemNow)), io_(std::make_unique<IoThread>()) {
    const std::uint8_t head = 0xFA, tail = 0xFB;
    pbxNetCutter_.SetDelimiters({&head, 1}, {&tail, 1});
    pbxComCutter_.SetDelimiters({&head, 1}, {&tail, 1});
    // A frame over the size limit is dropped and reported, never silently.
    auto reportDrops = [this](FrameCutter& cutter, const char* link) {
        // Only oversized frames are reported, and through WorthReporting only at counts 1, 2, 4, 8
        // and so on: the third oversized frame stays silent, the fourth is reported. The cutter is
        // captured by reference; it is a member and lives as long as the library.
        cutter.SetDropHandler([this, &cutter, link](bool tooLong) {
            if (!tooLong || !WorthReporting(cutter.TooLong())) return;
            Event(std::string(link) + ": frame longer than " + std::to_string(cutter.MaxFrame()) + " bytes dropped (" +
                  std::to_string(cutter.TooLong()) + " so far)");
        });
    };
    reportDrops(pbxNetCutter_, "exchange network link");
    reportDrops(pbxComCutter_, "exchange serial line");
    reportDrops(hostNetCutter_, "host TCP link");
    reportDrops(hostComCutter_, "host serial line");
    // Each cutter's handler tags its frames with its own channel number, which is how Deliver and
    // the frame callback know the link a frame came from.
    pbxNetCutter_.SetHandler([this](const std::uint8_t* d, std::size_t n) { Deliver(kChannelPbxNet, d, n); });
    pbxComCutter_.SetHandler([this](const std::uint8_t* d, std::size_t n) { Deliver(kChannelPbxCom, d, n); });
    hostNetCutter_.SetHandler([this](const std::uint8_t* d, std::size_t n) { Deliver(kChannelHostTcp, d, n); });
    hostComCutter_.SetHandler([this](const std::uint8_t* d, std::size_t n) { Deliver(kChannelHostCom, d, n); });
    hostNetCutter_.SetDelimiters("", "\r\n");
    hostComCutter_.SetDelimiters("", "\r\n");
}

AsioCommLibrary::~AsioCommLibrary() {
    // CloseAll runs on the I/O thread while it still runs, so no transport handler can fire
    // against a half-destroyed object once Stop returns.
    io_->Call([this] { CloseAll(); });
    io_->Stop();
}

void AsioCommLibrary::CloseAll() {
    // The callbacks are cleared before the links close, so frames and events caused by the closing
    // reach nobody: Deliver returns at once and Event finds no callback.
    onFrame_ = nullptr;
    // Cancelling makes the pending wait complete with an error code, so its handler does not call
    // OfferHeld; the held frames are discarded with held_.
    if (heldTimer_) heldTimer_->cancel();
    held_.clear();
    onEvent_ = nullptr;
    SRV_CloseSocket_PBX();
    SRV_CloseCOM_PBX();
    SRV_CloseSocket_Ex();
    SRV_CloseCOM_Ex();
}

// count & (count - 1) clears the lowest set bit, which leaves zero only for a power of two: 8 & 7
// is 0 and reports, 6 & 5 is 4 and does not; 0 is excluded explicitly.
bool AsioCommLibrary::WorthReporting(std::uint64_t count) { return count != 0 && (count & (count - 1)) == 0; }

void AsioCommLibrary::Event(const std::string& text) {
    if (onEvent_) onEvent_(text);
}

bool AsioCommLibrary::CanWait(std::uint8_t channel) const {
    // Only the exchange network link with pbxKind_ other than 2 (UDP or closed) cannot wait; every
    // other channel can.
    return channel != kChannelPbxNet || pbxKind_ == 2;  // everything but UDP is a stream
}

void AsioCommLibrary::Deliver(std::uint8_t channel, const std::uint8_t* data, std::size_t count) {
    if (!onFrame_) return;
    const bool canWait = CanWait(channel);
    // While frames are held, later frames of the streams queue behind them (order kept).
    if (canWait && !held_.empty()) {
        held_.emplace_back(channel, std::vector<std::uint8_t>(data, data + count));
        return;
    }
    // The last argument tells the callback whether the frame may be refused; for UDP the result is
    // ignored and a refused datagram is gone.
    if (onFrame_(channel, 0, data, static_cast<int>(count), canWait) || !canWait) return;
    held_.emplace_back(channel, std::vector<std::uint8_t>(data, data + count));
    PauseStreams();
    // The timer is created once, on the I/O context, and re-armed for each retry.
    if (!heldTimer_) heldTimer_ = std::make_unique<asio::steady_timer>(io_->Context());
    heldTimer_->expires_after(std::chrono::milliseconds(2));
    heldTimer_->async_wait([this](const std::error_code& ec) {
        if (!ec) OfferHeld();
    });
}

// Offers the held frames front first and pops only those taken; at the first refusal it re-arms
// the 2 ms timer and returns, keeping the streams paused. When onFrame_ is empty the frames are
// popped without delivery. Streams resume only once the queue is empty.
void AsioCommLibrary::OfferHeld() {
    while (!held_.empty()) {
        auto& [channel, frame] = held_.front();
        if (onFrame_ && !onFrame_(channel, 0, frame.data(), static_cast<int>(frame.size()), true)) {
            heldTimer_->expires_after(std::chrono::milliseconds(2));
            heldTimer_->async_wait([this](const std::error_code& ec) {
                if (!ec) OfferHeld();
            });
            return;
        }
        held_.pop_front();
    }
    ResumeStreams();
}

// Every open stream is paused, not only the one whose frame was refused, because held_ keeps a
// single order across all links. The UDP socket is never paused.
void AsioCommLibrary::PauseStreams() {
    if (pbxTcp_) pbxTcp_->Pause();
    if (pbxCom_) pbxCom_->Pause();
    if (hostConn_) hostConn_->Pause();
    if (hostCom_) hostCom_->Pause();
}

void AsioCommLibrary::ResumeStreams() {
    if (pbxTcp_) pbxTcp_->Resume();
    if (pbxCom_) pbxCom_->Resume();
    if (hostConn_) hostConn_->Resume();
    if (hostCom_) hostCom_->Resume();
}

void AsioCommLibrary::CA_RegDataEventProc(FrameCallback cb) {
    // The callback is swapped on the I/O thread, so Deliver and OfferHeld never see it change
    // during a call.
    io_->Call([&] { onFrame_ = std::move(cb); });
}

void AsioCommLibrary::SetEventCallback(EventCallback cb) {
    io_->Call([&] { onEvent_ = std::move(cb); });
}

// A null pointer or a count of zero or less is refused before any work reaches the I/O thread. The
// exchange network channel sends a datagram to pbxUdpPeer_ when UDP is open and a TCP write when
// TCP is open; a closed link, an unknown channel or a failed send returns false, and the UDP error
// code is discarded.
bool AsioCommLibrary::CA_SendData(int channel, const std::uint8_t* data, int count) {
    if (!data || count <= 0) return false;
    const auto n = static_cast<std::size_t>(count);
    return io_->Call([&]() -> bool {
        switch (channel) {
        case kChannelPbxNet:
            if (pbxKind_ == 1 && pbxUdp_) {
                std::error_code ec;
                return pbxUdp_->SendTo(pbxUdpPeer_, data, n, ec);
            }
            return pbxKind_ == 2 && pbxTcp_ && pbxTcp_->Send(data, n);
        case kChannelPbxCom: return pbxCom_ && pbxCom_->Send(data, n);
        case kChannelHostTcp: return hostConn_ && hostConn_->Send(data, n);
        case kChannelHostCom: return hostCom_ && hostCom_->Send(data, n);
        case kChannelHostFolder: return AppendToFolder(data, n);
        default: return false;
        }
    });
}

// Unlike CA_SendData, only the host channels are served; the exchange and unknown channels return
// false. SendNow is given 2000 ms for a line the peer has taken only in part.
bool AsioCommLibrary::CA_SendAccepted(int channel, const std::uint8_t* data, int count) {
    if (!data || count <= 0) return false;
    constexpr int kPartLineWaitMs = 2000;
    const auto n = static_cast<std::size_t>(count);
    return io_->Call([&]() -> bool {
        switch (channel) {
        case kChannelHostTcp: {
            auto conn = hostConn_;  // a failing write reports the loss, which resets hostConn_
            return conn && conn->SendNow(data, n, kPartLineWaitMs);
        }
        case kChannelHostCom: {
            // The serial port is held in a local pointer during the write, as the TCP connection
            // is.
            auto port = hostCom_;
            return port && port->SendNow(data, n, kPartLineWaitMs);
        }
        case kChannelHostFolder: return AppendToFolder(data, n);
        default: return false;
        }
    });
}

// ---------------------------------------------------------------- exchange over the network

void AsioCommLibrary::SRV_SetCmdFormat_PBXNetRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                                 int tailLen) {
    // The delimiters change on the I/O thread, so they never change while a Feed is cutting.
    io_->Call([&] { pbxNetCutter_.SetDelimiters(Delimiter(head, headLen), Delimiter(tail, tailLen)); });
}

void AsioCommLibrary::SRV_SetPBXIPAddr(const std::string& address) {
    // Only stored; the next SRV_OpenSocket_PBX resolves it for UDP and SRV_TCPConnect_PBX connects
    // to it.
    io_->Call([&] { pbxAddress_ = address; });
}

// Returns 1 when the link is set up and 0 otherwise. Closing first resets pbxKind_ to 0, so any
// failure leaves the link closed, and the cutter reset drops a partial frame of the old link. Kind
// 2 only creates the client; connecting waits for SRV_TCPConnect_PBX. Any kind other than 1 or 2
// returns 0.
int AsioCommLibrary::SRV_OpenSocket_PBX(int kind, std::uint16_t localPort) {
    return io_->Call([&]() -> int {
        SRV_CloseSocket_PBX();
        pbxNetCutter_.Reset();
        if (kind == 2) {
            pbxTcp_ = TcpClient::Create(io_->Context());
            pbxKind_ = 2;
            return 1;
        }
        if (kind != 1) return 0;
        asio::ip::address exchange;
        std::error_code ec;
        if (!ResolveAddress(pbxAddress_, exchange, ec)) {
            Event("exchange address " + pbxAddress_ + " does not resolve: " + ec.message());
            return 0;
        }
        auto udp = UdpEndpoint::Create(io_->Context());
        auto onReceive = [this, exchange](const asio::ip::udp::endpoint& from, const std::uint8_t* d, std::size_t n) {
            // Only the exchange may send frames, from its address and its port; anything
            // else is dropped unread.
            auto a = from.address();
            // An IPv4 sender seen on a dual-stack socket as an IPv4-mapped IPv6 address is
            // converted to plain IPv4, so it can equal the resolved exchange address.
            if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
            if (a != exchange || from.port() != pbxUdpPeer_.port()) {
                // Counted and reported (a wrong exchange address or port shows at once).
                const std::uint64_t n = foreign_.fetch_add(1) + 1;
                if (WorthReporting(n))
                    Event("UDP datagram from " + EndpointText(a, from.port()) + " dropped: not the exchange " +
                          EndpointText(exchange, pbxUdpPeer_.port()) + " (" + std::to_string(n) + " so far)");
                return;
            }
            pbxNetCutter_.Feed(d, n);
        };
        if (!udp->Open("", localPort, onReceive, ec)) {
            Event("UDP port " + std::to_string(localPort) + " cannot be bound: " + ec.message());
            return 0;
        }
        // With localPort 0 the socket's actual port is used, so the exchange's port is derived
        // from the port really bound.
        const int bound = localPort ? localPort : udp->LocalPort();
        pbxUdpPeer_ = asio::ip::udp::endpoint(exchange, static_cast<std::uint16_t>(settings_.ExchangeUdpPort(bound)));
        // What SetReceiveBuffer returns is stored, for UdpReceiveBuffer to read from any thread.
        udpReceiveBuffer_.store(udp->SetReceiveBuffer(kUdpReceiveBuffer));
        pbxUdp_ = udp;
        pbxKind_ = 1;
        return 1;
    });
}

void AsioCommLibrary::SRV_TCPConnect_PBX(ConnectCallback onResult, LinkLostCallback onLost) {
    io_->Call([&] {
        // Only valid after SRV_OpenSocket_PBX with kind 2; otherwise failure is reported at once
        // through onResult.
        if (pbxKind_ != 2 || !pbxTcp_) {
            if (onResult) onResult(false);
            return;
        }
        // Bytes left from an earlier connection must not be joined to the new stream.
        pbxNetCutter_.Reset();
        const auto port = static_cast<std::uint16_t>(settings_.exchangeTcpPort);
        pbxTcp_->Connect(
            pbxAddress_, port,
            [this, onResult = std::move(onResult)](const std::error_code& ec) {
                if (ec) Event("exchange TCP connection failed: " + ec.message());
                if (onResult) onResult(!ec);
            },
            [this](const std::uint8_t* d, std::size_t n) { pbxNetCutter_.Feed(d, n); },
            [this, onLost = std::move(onLost)](const std::error_code& ec) {
                Event("exchange TCP connection lost: " + ec.message());
                // After a loss the cutter starts empty, so the next connection begins on a frame
                // boundary.
                pbxNetCutter_.Reset();
                if (onLost) onLost(1);
            });
    });
}

// Only the connection closes; the client and pbxKind_ stay, so SRV_TCPConnect_PBX can connect
// again.
void AsioCommLibrary::SRV_TCPDisconnect_PBX() {
    io_->Call([&] {
        if (pbxTcp_) pbxTcp_->Close();
    });
}

void AsioCommLibrary::SRV_CloseSocket_PBX() {
    io_->Call([&] {
        if (pbxUdp_) pbxUdp_->Close();
        if (pbxTcp_) pbxTcp_->Close();
        pbxUdp_.reset();
        pbxTcp_.reset();
        // With kind 0, CanWait treats the network channel as unable to wait and CA_SendData
        // returns false for it.
        pbxKind_ = 0;
    });
}

std::uint16_t AsioCommLibrary::ExchangeUdpLocalPort() {
    return io_->Call([&]() -> std::uint16_t { return pbxUdp_ ? pbxUdp_->LocalPort() : 0; });
}

// ---------------------------------------------------------------- serial lines

void AsioCommLibrary::SRV_SetCmdFormat_PBXComRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                                 int tailLen) {
    io_->Call([&] { pbxComCutter_.SetDelimiters(Delimiter(head, headLen), Delimiter(tail, tailLen)); });
}

// The last two parameters are ignored; the values are only stored and take effect at the next
// open.
void AsioCommLibrary::SRV_SetComParam_PBX(int comPort, int baud, int, int) {
    io_->Call([&] {
        pbxComPort_ = comPort;
        pbxBaud_ = baud;
    });
}

// Called on the I/O thread; kChannelPbxCom picks the exchange line, any other channel the host
// line. The old port is closed and the cutter reset first, so a failed open leaves the line
// closed. A later failure is only reported; the port pointer stays set.
int AsioCommLibrary::OpenCom(int channel) {
    const bool pbx = channel == kChannelPbxCom;
    auto& port = pbx ? pbxCom_ : hostCom_;
    auto& cutter = pbx ? pbxComCutter_ : hostComCutter_;
    const int com = pbx ? pbxComPort_ : hostComPort_;
    const int baud = pbx ? pbxBaud_ : hostBaud_;
    if (port) port->Close();
    port.reset();
    cutter.Reset();
    const std::string device = settings_.SerialDevice(com);
    auto serial = SerialPort::Create(io_->Context());
    std::error_code ec;
    auto onData = [&cutter](const std::uint8_t* d, std::size_t n) { cutter.Feed(d, n); };
    auto onClosed = [this, device](const std::error_code& e) { Event("serial line " + device + " failed: " + e.message()); };
    if (!serial->Open(device, baud, onData, onClosed, ec)) {
        Event("COM" + std::to_string(com) + " (" + device + ") cannot be opened: " + ec.message());
        return 0;
    }
    port = serial;
    return 1;
}

int AsioCommLibrary::SRV_OpenCOM_PBX() {
    return io_->Call([&] { return OpenCom(kChannelPbxCom); });
}

void AsioCommLibrary::SRV_CloseCOM_PBX() {
    io_->Call([&] {
        if (pbxCom_) pbxCom_->Close();
        pbxCom_.reset();
    });
}

void AsioCommLibrary::SRV_SetCmdFormat_ExComRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                                int tailLen) {
    io_->Call([&] { hostComCutter_.SetDelimiters(Delimiter(head, headLen), Delimiter(tail, tailLen)); });
}

void AsioCommLibrary::SRV_SetComParam_Ex(int comPort, int baud, int, int) {
    io_->Call([&] {
        hostComPort_ = comPort;
        hostBaud_ = baud;
    });
}

int AsioCommLibrary::SRV_OpenCOM_Ex() {
    return io_->Call([&] { return OpenCom(kChannelHostCom); });
}

void AsioCommLibrary::SRV_CloseCOM_Ex() {
    io_->Call([&] {
        if (hostCom_) hostCom_->Close();
        hostCom_.reset();
    });
}

// ---------------------------------------------------------------- host over TCP

void AsioCommLibrary::SRV_SetCmdFormat_ExNetRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                                int tailLen) {
    io_->Call([&] { hostNetCutter_.SetDelimiters(Delimiter(head, headLen), Delimiter(tail, tailLen)); });
}

int AsioCommLibrary::SRV_OpenSocket_Ex(std::uint16_t port) {
    return io_->Call([&]() -> int {
        SRV_CloseSocket_Ex();
        auto listener = TcpListener::Create(io_->Context());
        // A newer host connection closes and replaces the current one; the cutter reset drops its
        // partial line.
        auto onAccept = [this](std::shared_ptr<TcpConnection> conn, const asio::ip::tcp::endpoint& peer) {
            if (hostConn_) {
                hostConn_->Close();
                Event("host connection replaced by " + EndpointText(peer.address(), peer.port()));
            } else {
                Event("host connected from " + EndpointText(peer.address(), peer.port()));
            }
            hostConn_ = conn;
            hostNetCutter_.Reset();
            // The loss handler holds only a weak pointer, so it keeps no connection alive, and a
            // late loss of a replaced connection does not reset the newer hostConn_; the event is
            // reported either way.
            std::weak_ptr<TcpConnection> weak = conn;
            conn->Start([this](const std::uint8_t* d, std::size_t n) { hostNetCutter_.Feed(d, n); },
                        [this, weak](const std::error_code&) {
                            if (hostConn_ == weak.lock()) {
                                hostConn_.reset();
                                hostNetCutter_.Reset();
                            }
                            Event("host connection closed");
                        });
        };
        auto onRefused = [this](const asio::ip::tcp::endpoint& peer) {
            Event("host connection refused from " + EndpointText(peer.address(), peer.port()));
        };
        std::error_code ec;
        // Peers outside settings_.hostAllow are handed to onRefused instead of onAccept.
        if (!listener->Open("", port, settings_.hostAllow, onAccept, onRefused, ec)) {
            Event("host TCP port " + std::to_string(port) + " cannot listen: " + ec.message());
            return 0;
        }
        hostListener_ = listener;
        return 1;
    });
}

void AsioCommLibrary::SRV_CloseSocket_Ex() {
    io_->Call([&] {
        if (hostListener_) hostListener_->Close();
        if (hostConn_) hostConn_->Close();
        hostListener_.reset();
        hostConn_.reset();
    });
}

std::uint16_t AsioCommLibrary::HostTcpLocalPort() {
    return io_->Call([&]() -> std::uint16_t { return hostListener_ ? hostListener_->LocalPort() : 0; });
}

// ---------------------------------------------------------------- host folder

void AsioCommLibrary::SRV_SetFileFolder(const std::string& folder) {
    io_->Call([&] { folder_ = folder; });
}

// The date is taken from clock_ on every call, so frames go to a new file once the clock's date
// changes.
std::string AsioCommLibrary::HostFilePath() const {
    return io_->Call([&]() -> std::string {
        if (folder_.empty()) return {};
        return (std::filesystem::path(folder_) / (FormatDate(clock_()) + ".txt")).string();
    });
}

// Runs on the I/O thread; the nested io_->Call in HostFilePath runs at once there. A failure to
// create the folder is not reported itself; the append then fails and reports.
bool AsioCommLibrary::AppendToFolder(const std::uint8_t* data, std::size_t count) {
    const std::string path = HostFilePath();
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    // Appended through the file helper: never through a symlink, never to a FIFO or device, and
    // a write that fails part-way is cut off again, so that the file never keeps half a line.
    // The host's program reads the file, so it stays readable by others (0644).
    std::string line(reinterpret_cast<const char*>(data), count);
    // A frame that already ends in a newline is kept as is; "ABC" becomes "ABC\r\n", while
    // "ABC\r\n" stays unchanged.
    if (line.empty() || line.back() != '\n') line += "\r\n";
    FileWriteOptions options;
    options.mode = 0644;
    const Status appended = AppendToFile(path, line, options);
    // The failure is reported and false returned, so the sender treats the line as not accepted.
    if (!appended) Event("host file " + path + " cannot be written: " + appended.error());
    return appended.ok();
}

}  // namespace halvern
