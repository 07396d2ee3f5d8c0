#pragma once
// The communication library: owns the serial ports and sockets of the exchange and host
// links, cuts received byte streams into frames at configured delimiters, and calls back
// for each frame (head and tail included) with its source channel. Callbacks run on the
// library's own I/O thread. Nothing here throws: failures are results.
#include <cstdint>
#include <functional>
#include <string>

namespace halvern {

// Channels of every frame sent or received.
inline constexpr std::uint8_t kChannelPbxNet = 1;      // the exchange over the network (UDP or TCP)
inline constexpr std::uint8_t kChannelPbxCom = 2;      // the exchange over RS232
inline constexpr std::uint8_t kChannelHostTcp = 3;     // the host over TCP
inline constexpr std::uint8_t kChannelHostCom = 4;     // the host over RS232
inline constexpr std::uint8_t kChannelHostFolder = 5;  // the host's folder of files (send only)

class ICommLibrary {
public:
    // from: source channel; to: the library's second number (0 here); data: the frame.
    // canWait: the link can hold the frame back (TCP, serial: the library stops reading and
    // offers it again later); false on UDP, where a frame not taken is lost. The callback
    // gives false when it cannot take the frame now and canWait was set.
    using FrameCallback =
        std::function<bool(std::uint8_t from, std::uint8_t to, const std::uint8_t* data, int count, bool canWait)>;
    using ConnectCallback = std::function<void(bool connected)>;
    using LinkLostCallback = std::function<void(int flag)>;
    // Diagnostic events worth a line in the headless output (e.g. a refused host
    // connection). Runs on the I/O thread.
    using EventCallback = std::function<void(const std::string& text)>;

    virtual ~ICommLibrary() = default;

    virtual void CA_RegDataEventProc(FrameCallback cb) = 0;
    virtual void SetEventCallback(EventCallback cb) = 0;
    // Sends on a channel (1..5). Returns whether the bytes were handed to the transport.
    virtual bool CA_SendData(int channel, const std::uint8_t* data, int count) = 0;
    // Sends one whole line to the host (channels 3..5) and tells whether the channel accepted
    // it: on TCP and the serial line when the operating system has taken every byte (none
    // waits in this program), in the folder when the line was appended and flushed to disk.
    // A line that is not accepted was not sent: nothing half-written counts as sent.
    virtual bool CA_SendAccepted(int channel, const std::uint8_t* data, int count) {
        return CA_SendData(channel, data, count);
    }

    // Exchange over the network.
    virtual void SRV_SetCmdFormat_PBXNetRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                            int tailLen) = 0;
    virtual void SRV_SetPBXIPAddr(const std::string& address) = 0;
    // kind 1 = UDP (bound to localPort), 2 = TCP (localPort 0). > 0 means open.
    virtual int SRV_OpenSocket_PBX(int kind, std::uint16_t localPort) = 0;
    // Connects in the background; reports the result, and a later loss with flag 1.
    virtual void SRV_TCPConnect_PBX(ConnectCallback onResult, LinkLostCallback onLost) = 0;
    virtual void SRV_TCPDisconnect_PBX() = 0;
    virtual void SRV_CloseSocket_PBX() = 0;

    // Exchange over RS232.
    virtual void SRV_SetCmdFormat_PBXComRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                            int tailLen) = 0;
    virtual void SRV_SetComParam_PBX(int comPort, int baud, int reserved1, int reserved2) = 0;
    virtual int SRV_OpenCOM_PBX() = 0;  // non-zero: open
    virtual void SRV_CloseCOM_PBX() = 0;

    // Host over TCP (the console listens).
    virtual void SRV_SetCmdFormat_ExNetRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                           int tailLen) = 0;
    virtual int SRV_OpenSocket_Ex(std::uint16_t port) = 0;  // > 0: listening
    virtual void SRV_CloseSocket_Ex() = 0;

    // Host over RS232.
    virtual void SRV_SetCmdFormat_ExComRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                           int tailLen) = 0;
    virtual void SRV_SetComParam_Ex(int comPort, int baud, int reserved1, int reserved2) = 0;
    virtual int SRV_OpenCOM_Ex() = 0;  // non-zero: open
    virtual void SRV_CloseCOM_Ex() = 0;

    // Host folder: frames sent on channel 5 are appended to a file named by the date.
    virtual void SRV_SetFileFolder(const std::string& folder) = 0;
};

}  // namespace halvern
