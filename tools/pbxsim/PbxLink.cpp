/*
 * Keeps the exchange's link behind Impl: transports, frame cutter and peer state change on the
 * IoThread, reached through io.Call when a result is needed and io.Post otherwise, while the
 * receiver callbacks sit under a mutex and run on the EventLoop's thread. Bytes flow from a
 * transport into Feed and the FrameCutter, whose handler copies each frame and posts it to the
 * loop; up and down events take the same route through PostEvent. Only an accepted TCP connection
 * reports up. Close, also run by the destructor, shuts the transports before the I/O thread stops.
 */
#include "PbxLink.h"

#include <mutex>

#include "link/FrameCutter.h"
#include "link/Transports.h"

namespace halvern::pbxsim {

struct PbxLink::Impl {
    explicit Impl(EventLoop& l) : loop(l) {
        const std::uint8_t head = kConsoleHead, tail = kTail;
        // Frames are cut between the console head and the tail, one byte each.
        cutter.SetDelimiters({&head, 1}, {&tail, 1});
        cutter.SetHandler([this](const std::uint8_t* d, std::size_t n) {
            // Copied so the posted task owns its bytes.
            Bytes f(d, d + n);
            std::lock_guard<std::mutex> lock(mutex);
            // The handler is read again under the lock when the task runs, so a later SetReceiver
            // or Close applies to queued frames, and it is called outside the lock so a callback
            // may call SetReceiver without deadlocking on the mutex.
            if (onFrame) loop.Post([this, f] {
                FrameFn fn;
                {
                    std::lock_guard<std::mutex> l2(mutex);
                    fn = onFrame;
                }
                if (fn) fn(f);
            });
        });
    }

    void PostEvent(bool up) {
        loop.Post([this, up] {
            EventFn fn;
            {
                std::lock_guard<std::mutex> lock(mutex);
                fn = up ? onUp : onDown;
            }
            if (fn) fn();
        });
    }

    // I/O thread only from here on.
    void Feed(const std::uint8_t* d, std::size_t n) { cutter.Feed(d, n); }

    void AcceptConnection(std::shared_ptr<TcpConnection> c) {
        // One console at a time: a new connection closes the old one and reports it down before
        // reporting the new one up.
        if (conn) {
            conn->Close();
            PostEvent(false);
        }
        // Drops any half-received frame of the old connection.
        cutter.Reset();
        conn = c;
        std::weak_ptr<TcpConnection> weak = c;
        c->Start([this](const std::uint8_t* d, std::size_t n) { Feed(d, n); },
                 [this, weak](const std::error_code&) {
                     // Clears conn only if it still holds this connection, so a late close of a
                     // replaced one leaves the new one in place.
                     if (conn == weak.lock()) conn.reset();
                     PostEvent(false);
                 });
        PostEvent(true);
    }

    void SendNow(const Bytes& f) {
        std::error_code ec;
        // UDP with a known peer comes first, then a TCP connection, then serial; with none of
        // these the frame is dropped, and the UDP error code is not looked at.
        if (udp && havePeer)
            udp->SendTo(peer, f.data(), f.size(), ec);
        else if (conn)
            conn->Send(f.data(), f.size());
        else if (serial)
            serial->Send(f.data(), f.size());
    }

    void CloseAll() {
        if (udp) udp->Close();
        if (listener) listener->Close();
        if (conn) conn->Close();
        if (serial) serial->Close();
        udp.reset();
        listener.reset();
        conn.reset();
        serial.reset();
        pty.Close();
    }

    EventLoop& loop;
    IoThread io;
    FrameCutter cutter{64};
    std::mutex mutex;
    FrameFn onFrame;
    EventFn onUp, onDown;

    std::shared_ptr<UdpEndpoint> udp;
    asio::ip::udp::endpoint peer;
    bool havePeer = false;
    std::shared_ptr<TcpListener> listener;
    std::shared_ptr<TcpConnection> conn;
    std::shared_ptr<SerialPort> serial;
    PseudoTerminal pty;
    std::uint16_t localPort = 0;
    bool closed = false;
};

PbxLink::PbxLink(EventLoop& loop) : impl_(std::make_unique<Impl>(loop)) {}

PbxLink::~PbxLink() { Close(); }

// Callable from any thread; the mutex orders it against the posted tasks that read the callbacks.
void PbxLink::SetReceiver(FrameFn onFrame, EventFn onUp, EventFn onDown) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->onFrame = std::move(onFrame);
    impl_->onUp = std::move(onUp);
    impl_->onDown = std::move(onDown);
}

bool PbxLink::Open(const LinkOptions& opt, std::string& description, std::string& error) {
    Impl* d = impl_.get();
    // The whole setup runs on the I/O thread and Open waits for its result, so description and
    // error can be captured by reference.
    return d->io.Call([&]() -> bool {
        std::error_code ec;
        using K = LinkOptions::Kind;
        switch (opt.kind) {
            case K::Udp: {
                d->udp = UdpEndpoint::Create(d->io.Context());
                bool ok = d->udp->Open(
                    opt.bindAddress, opt.port,
                    [d](const asio::ip::udp::endpoint& from, const std::uint8_t* data, std::size_t n) {
                        // Answer whoever spoke last: the console's address.
                        d->peer = from;
                        d->havePeer = true;
                        // Each datagram resets the cutter, so a frame never spans two datagrams.
                        d->cutter.Reset();
                        d->Feed(data, n);
                    },
                    ec);
                if (!ok) {
                    error = "cannot listen on UDP " + opt.bindAddress + ":" + std::to_string(opt.port) + ": " +
                            ec.message();
                    d->udp.reset();
                    return false;
                }
                // With port 0 this reports the port actually chosen.
                d->localPort = d->udp->LocalPort();
                description = "UDP " + opt.bindAddress + ":" + std::to_string(d->localPort);
                return true;
            }
            case K::Tcp: {
                d->listener = TcpListener::Create(d->io.Context());
                bool ok = d->listener->Open(
                    opt.bindAddress, opt.port, {"*"},
                    [d](std::shared_ptr<TcpConnection> c, const asio::ip::tcp::endpoint&) {
                        d->AcceptConnection(std::move(c));
                    },
                    nullptr, ec);
                if (!ok) {
                    error = "cannot listen on TCP " + opt.bindAddress + ":" + std::to_string(opt.port) + ": " +
                            ec.message();
                    d->listener.reset();
                    return false;
                }
                d->localPort = d->listener->LocalPort();
                description = "TCP " + opt.bindAddress + ":" + std::to_string(d->localPort);
                return true;
            }
            case K::Pty: {
                if (!d->pty.Open(ec)) {
                    error = "cannot create a pseudo-terminal: " + ec.message();
                    return false;
                }
                d->serial = SerialPort::Create(d->io.Context());
                // The master end goes to the serial port object, the slave path stays for the
                // description, and the empty error handler means this link never reports down.
                int fd = d->pty.ReleaseMaster();
                if (!d->serial->Adopt(
                        fd, [d](const std::uint8_t* data, std::size_t n) { d->Feed(data, n); },
                        [](const std::error_code&) {}, ec)) {
                    error = "cannot use the pseudo-terminal: " + ec.message();
                    return false;
                }
                description = "pty " + d->pty.SlavePath();
                return true;
            }
            case K::Serial: {
                d->serial = SerialPort::Create(d->io.Context());
                if (!d->serial->Open(
                        opt.device, opt.baud, [d](const std::uint8_t* data, std::size_t n) { d->Feed(data, n); },
                        [d](const std::error_code&) { d->PostEvent(false); }, ec)) {
                    error = "cannot open " + opt.device + ": " + ec.message();
                    d->serial.reset();
                    return false;
                }
                description = "serial " + opt.device + " " + std::to_string(opt.baud);
                return true;
            }
            case K::None: break;
        }
        error = "no link chosen";
        return false;
    });
}

void PbxLink::Send(const Bytes& frame) {
    Impl* d = impl_.get();
    // The frame is copied into the task and sent on the I/O thread.
    d->io.Post([d, frame] { d->SendNow(frame); });
}

void PbxLink::DropConnection() {
    Impl* d = impl_.get();
    d->io.Post([d] {
        if (d->conn) {
            d->conn->Close();
            d->conn.reset();
            d->PostEvent(false);
        }
        // Forgetting the UDP peer drops later sends until the console sends a datagram again.
        d->havePeer = false;
    });
}

void PbxLink::Close() {
    Impl* d = impl_.get();
    // The closed flag makes the destructor's call after an explicit Close do nothing.
    if (d->closed) return;
    d->closed = true;
    // Transports close on the I/O thread before it stops; the callbacks are then cleared under the
    // lock so tasks already posted to the event loop find none.
    d->io.Call([d] { d->CloseAll(); });
    d->io.Stop();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->onFrame = nullptr;
    d->onUp = d->onDown = nullptr;
}

// Set during Open; 0 for pty and serial links or before Open.
std::uint16_t PbxLink::LocalPort() const { return impl_->localPort; }

}  // namespace halvern::pbxsim
