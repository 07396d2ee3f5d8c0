#pragma once
// The emulated exchange's end of the link to the console: UDP (answering the console's
// address), a TCP listener (one console at a time), a serial device or a pseudo-terminal.
// The transports run on their own I/O thread; received bytes are cut into console frames
// (0xFE ... 0xFB) there and handed to the event loop's thread with Post.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "PbxCodec.h"
#include "core/EventLoop.h"

namespace halvern::pbxsim {

struct LinkOptions {
    enum class Kind { None, Udp, Tcp, Pty, Serial };
    Kind kind = Kind::None;
    std::string bindAddress = "127.0.0.1";  // UDP and TCP
    std::uint16_t port = 0;                 // UDP and TCP; 0: a free port
    std::string device;                     // serial
    int baud = 1200;                        // serial
};

class PbxLink {
public:
    // Run on the event loop's thread.
    using FrameFn = std::function<void(const Bytes& frame)>;
    using EventFn = std::function<void()>;

    explicit PbxLink(EventLoop& loop);
    ~PbxLink();
    PbxLink(const PbxLink&) = delete;
    PbxLink& operator=(const PbxLink&) = delete;

    void SetReceiver(FrameFn onFrame, EventFn onUp, EventFn onDown);
    // Opens the link. description: "UDP 127.0.0.1:6000", "TCP 127.0.0.1:5100",
    // "pty /dev/pts/5", "serial /dev/ttyUSB0 1200"; error: why it failed.
    bool Open(const LinkOptions& opt, std::string& description, std::string& error);
    // Sends one frame (any thread). Frames for a link without a peer are dropped.
    void Send(const Bytes& frame);
    // Ends the current TCP connection (the console may connect again).
    void DropConnection();
    void Close();
    // The local port of a UDP or TCP link (useful with port 0).
    std::uint16_t LocalPort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace halvern::pbxsim
