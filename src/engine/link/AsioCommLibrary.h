#pragma once
// The communication library on Asio transports, with its own I/O thread.
//
// - Exchange over UDP (channel 1): bound to the local network port on every address; frames
//   go to the exchange address at InstallSettings::ExchangeUdpPort(localPort). Datagrams
//   from any other address or port than the exchange's are dropped unread, counted
//   (ForeignDatagrams) and reported through the event callback with the count. The kernel's receive buffer is enlarged for bursts (an upload of
//   thousands of stored records arrives back to back).
// - Back-pressure: a frame the console cannot take yet (its receive ring is full) is held
//   on TCP and serial links, and reading stops until it is taken; UDP cannot wait, so
//   there the console drops and counts it.
// - Exchange over TCP (channel 1): connects in the background to the exchange address at
//   InstallSettings::exchangeTcpPort; the result and a later loss are reported through the
//   callbacks of SRV_TCPConnect_PBX (on the I/O thread); calling it again reconnects.
// - Serial lines (channels 2 and 4): COM numbers map to devices through
//   InstallSettings::SerialDevice; raw, 8N1, at the given baud rate.
// - Host over TCP (channel 3): listens on every address at the host port and accepts only
//   the addresses of InstallSettings::hostAllow; others are closed at once and reported
//   through the event callback. One host connection at a time: a newer one replaces it.
// - Host folder (channel 5): each frame is appended to "<folder>/yyyy-MM-dd.txt" (the date
//   of the clock), followed by a line break when it does not end with one, flushed and
//   synced to disk before CA_SendData returns. The folder is created when missing.
//
// - Delimiters: the exchange's default to 0xFA and 0xFB, the host's to no head and the tail
//   "\r\n", until the SRV_SetCmdFormat_* operations set them (see FrameCutter for empty
//   ones). A frame longer than FrameCutter::kDefaultMaxFrame bytes is dropped and reported.
//
// Every operation may be called from any thread except the I/O thread's callbacks, where it
// runs at once. Received frames (head and tail included) reach the frame callback on the
// I/O thread with from = channel and to = 0. Nothing throws.
#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>
#include <functional>
#include <memory>
#include <string>

#include "core/DateTime.h"
#include "core/Installation.h"
#include "link/CommLibrary.h"
#include "link/FrameCutter.h"
#include "link/Transports.h"

namespace halvern {

class AsioCommLibrary : public ICommLibrary {
public:
    using Clock = std::function<DateTime()>;

    explicit AsioCommLibrary(const InstallSettings& settings, Clock clock = SystemNow);
    ~AsioCommLibrary() override;
    AsioCommLibrary(const AsioCommLibrary&) = delete;
    AsioCommLibrary& operator=(const AsioCommLibrary&) = delete;

    void CA_RegDataEventProc(FrameCallback cb) override;
    void SetEventCallback(EventCallback cb) override;
    bool CA_SendData(int channel, const std::uint8_t* data, int count) override;
    // Host TCP and serial line: written at once, accepted when the operating system took
    // every byte; a host that takes only part of a line and nothing more for 2 s is
    // disconnected (the line goes again, whole, on its next connection). Folder: appended,
    // flushed and synced; a failed write is cut off again, so nothing half-written stays.
    bool CA_SendAccepted(int channel, const std::uint8_t* data, int count) override;

    void SRV_SetCmdFormat_PBXNetRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                    int tailLen) override;
    void SRV_SetPBXIPAddr(const std::string& address) override;
    int SRV_OpenSocket_PBX(int kind, std::uint16_t localPort) override;
    void SRV_TCPConnect_PBX(ConnectCallback onResult, LinkLostCallback onLost) override;
    void SRV_TCPDisconnect_PBX() override;
    void SRV_CloseSocket_PBX() override;

    void SRV_SetCmdFormat_PBXComRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                    int tailLen) override;
    void SRV_SetComParam_PBX(int comPort, int baud, int reserved1, int reserved2) override;
    int SRV_OpenCOM_PBX() override;
    void SRV_CloseCOM_PBX() override;

    void SRV_SetCmdFormat_ExNetRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                   int tailLen) override;
    int SRV_OpenSocket_Ex(std::uint16_t port) override;
    void SRV_CloseSocket_Ex() override;

    void SRV_SetCmdFormat_ExComRcv(const std::uint8_t* head, int headLen, const std::uint8_t* tail,
                                   int tailLen) override;
    void SRV_SetComParam_Ex(int comPort, int baud, int reserved1, int reserved2) override;
    int SRV_OpenCOM_Ex() override;
    void SRV_CloseCOM_Ex() override;

    void SRV_SetFileFolder(const std::string& folder) override;

    // The file that frames on channel 5 go to now (empty without a folder).
    std::string HostFilePath() const;
    // The local UDP port of the exchange socket (0 when not open).
    std::uint16_t ExchangeUdpLocalPort();
    // The host TCP listening port (0 when not listening).
    std::uint16_t HostTcpLocalPort();
    // Datagrams dropped because they came from elsewhere than the exchange's address and port.
    std::uint64_t ForeignDatagrams() const { return foreign_.load(); }
    // The kernel receive buffer granted to the exchange's UDP socket (bytes).
    int UdpReceiveBuffer() const { return udpReceiveBuffer_.load(); }

    static constexpr int kUdpReceiveBuffer = 8 * 1024 * 1024;

private:
    void Event(const std::string& text);
    // Counted losses are reported at the first and then at every doubling of the count, so
    // that a flood cannot flood the output too.
    static bool WorthReporting(std::uint64_t count);
    void Deliver(std::uint8_t channel, const std::uint8_t* data, std::size_t count);
    bool CanWait(std::uint8_t channel) const;
    void PauseStreams();
    void ResumeStreams();
    void OfferHeld();
    bool AppendToFolder(const std::uint8_t* data, std::size_t count);
    int OpenCom(int channel);
    void CloseAll();

    InstallSettings settings_;
    Clock clock_;
    std::unique_ptr<IoThread> io_;
    // Everything below is touched only on the I/O thread.
    FrameCallback onFrame_;
    EventCallback onEvent_;
    FrameCutter pbxNetCutter_;
    FrameCutter pbxComCutter_;
    FrameCutter hostNetCutter_;
    FrameCutter hostComCutter_;
    std::string pbxAddress_;
    int pbxKind_ = 0;  // 0 closed, 1 UDP, 2 TCP
    asio::ip::udp::endpoint pbxUdpPeer_;
    std::shared_ptr<UdpEndpoint> pbxUdp_;
    std::shared_ptr<TcpClient> pbxTcp_;
    int pbxComPort_ = 0, pbxBaud_ = 1200;
    std::shared_ptr<SerialPort> pbxCom_;
    std::shared_ptr<TcpListener> hostListener_;
    std::shared_ptr<TcpConnection> hostConn_;
    int hostComPort_ = 0, hostBaud_ = 9600;
    std::shared_ptr<SerialPort> hostCom_;
    std::string folder_;
    // Frames held back while the console's ring is full (TCP and serial), in order.
    std::deque<std::pair<std::uint8_t, std::vector<std::uint8_t>>> held_;
    std::unique_ptr<asio::steady_timer> heldTimer_;
    std::atomic<std::uint64_t> foreign_{0};
    std::atomic<int> udpReceiveBuffer_{0};
};

}  // namespace halvern
