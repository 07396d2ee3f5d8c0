#pragma once
// The link manager: the console's only user of the communication library. Received frames
// go through lock-free rings to the main thread (stored records in a ring of their own, so
// that a long upload never holds back call progress), where a decode tick hands them to the
// message handlers, several per tick within a time budget; host frames go on to the host
// command interpreter; queued frames are sent one per tick; lost TCP links are reconnected.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommLibrary.h"
#include "PbxMessages.h"

namespace halvern {

class EventLoop;
class Timer;
struct TDbSetting;

// Ring sizes. An exchange back from a weekend without console sends thousands of stored
// records in one burst; the rings hold such a burst in fixed-size slots allocated once.
inline constexpr int kLiveRingSlots = 1024;     // call progress, answers, host frames
inline constexpr int kUploadRingSlots = 32768;  // stored records and the end of an upload
inline constexpr int kSendRingSlots = 256;
inline constexpr int kHostRingSlots = 1024;
inline constexpr int kSlotBytes = 201;
// The decoder takes several frames per tick, live frames first, within a time budget so
// that the windows stay responsive during a burst. The budget is measured on the event
// loop's tick count, so a run in virtual time decodes the same frames in the same ticks
// whatever the machine's speed.
inline constexpr int kDecodeFramesPerTick = 500;
inline constexpr int kDecodeBudgetMs = 20;
inline constexpr int kPbxRingMaxData = kSlotBytes - 4;   // 197
inline constexpr int kSendRingMaxData = kSlotBytes - 3;  // 198

// A received frame as the handlers see it.
struct ReceivedFrame {
    std::uint8_t from = 0;
    std::uint8_t to = 0;
    int count = 0;
    const std::uint8_t* data = nullptr;
    std::uint8_t Byte(int i) const { return i >= 0 && i < count ? data[i] : 0; }
    std::uint8_t Code() const { return Byte(1); }
};

// The receive ring: single producer (the library's I/O thread), single consumer (the main
// thread). A slot is published by storing its occupancy byte last with release order and
// is read only after an acquire load of that byte.
class PbxRing {
public:
    enum class Offered { Stored, Full, Rejected };

    explicit PbxRing(int slots = kLiveRingSlots);
    // Producer side. Full: the ring has no free slot (nothing is counted: the caller
    // either holds the frame back and offers it again, or drops it); Rejected: the frame
    // does not fit a slot (counted). A waiting frame is never overwritten.
    Offered Offer(std::uint8_t from, std::uint8_t to, const std::uint8_t* data, int count);
    // Offer, and a frame that finds the ring full is dropped and counted.
    bool Push(std::uint8_t from, std::uint8_t to, const std::uint8_t* data, int count);
    void CountDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }
    int Slots() const { return size_; }
    // Consumer side: copies the slot at the read index; false when it is free.
    bool Peek(ReceivedFrame& out, std::array<std::uint8_t, kSlotBytes>& buffer) const;
    void Release();  // frees the slot at the read index and advances it
    bool Empty() const;
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::uint64_t Rejected() const { return rejected_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<std::uint8_t> occupancy{0};  // data length + 3
        std::uint8_t bytes[kSlotBytes - 1];      // from, to, length, data
    };
    int size_;
    std::unique_ptr<Slot[]> slots_;
    int write_ = 0;  // producer only
    int read_ = 0;   // consumer only
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> rejected_{0};
};

// The send and host rings (main thread only).
class FrameRing {
public:
    explicit FrameRing(int slots);
    bool Put(std::uint8_t b1, const std::uint8_t* data, int count);
    bool Empty() const { return slots_[static_cast<size_t>(read_)][0] == 0; }
    int Slots() const { return size_; }
    // The slot at the read index: byte 1 and the data; nothing when free.
    bool Front(std::uint8_t& b1, const std::uint8_t*& data, int& count) const;
    void Pop();
    std::uint64_t Dropped() const { return dropped_; }

private:
    int size_;
    std::unique_ptr<std::array<std::uint8_t, kSlotBytes>[]> slots_;
    int write_ = 0;
    int read_ = 0;
    std::uint64_t dropped_ = 0;
};

class TCommAPI {
public:
    using Handler = std::function<void(const ReceivedFrame&)>;

    TCommAPI(EventLoop& loop, ICommLibrary& lib, const TDbSetting& settings);
    ~TCommAPI();
    TCommAPI(const TCommAPI&) = delete;
    TCommAPI& operator=(const TCommAPI&) = delete;

    // The decoder runs from now on (the main window exists); earlier frames wait in the ring.
    bool RegisterReceiver();
    bool ReceiverRegistered() const { return receiverRegistered_; }
    // The handler of one exchange message code, given the raw frame; a code without one
    // is parsed into its message and given to onMessage.
    void SetHandler(std::uint8_t code, Handler h);
    std::function<void(const PbxMessage&)> onMessage;
    // The host command interpreter, given each host frame's data.
    std::function<void(const std::uint8_t* data, int count)> hostInterpreter;
    // Connection events of the TCP link to the exchange, on the main thread.
    std::function<void(bool connected)> onTcpConnectResult;
    // Diagnostic events of the library (refused host connections ...), on the main thread.
    std::function<void(const std::string& text)> onEvent;

    // Sends at once. Channels 1 and 2 mean the exchange on whichever link is configured.
    bool SendData(int channel, const std::uint8_t* data, int count);
    bool SendData(int channel, const std::vector<std::uint8_t>& frame) {
        return SendData(channel, frame.data(), static_cast<int>(frame.size()));
    }
    // Sends one whole bill line to the host; true when the channel accepted it (see
    // ICommLibrary::CA_SendAccepted).
    bool SendHostLine(int channel, const std::string& bytes) {
        return lib_.CA_SendAccepted(channel, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
    }
    // Queues a frame for the send tick; false when it does not fit or the ring is full.
    bool QueueFrame(int channel, int count, const std::uint8_t* data);
    bool QueueFrame(int channel, const std::vector<std::uint8_t>& frame) {
        return QueueFrame(channel, static_cast<int>(frame.size()), frame.data());
    }
    // The exchange channel of the configured link kind.
    int PbxChannel() const;

    // The console is closing the link (LinkClosing): the decoder stops, and every request
    // waiting for the exchange ends at once with failure. Set once at shutdown, never cleared.
    void SetLinkClosing();
    bool LinkClosing() const { return linkClosing_; }

    // Library operations (the link start-up opens and closes the links through these).
    void SetPbxNetFormat();  // 0xFA / 0xFB
    void SetPbxComFormat();
    void SRV_SetPBXIPAddr(const std::string& a) { lib_.SRV_SetPBXIPAddr(a); }
    bool SRV_OpenSocket_PBX(int kind, std::uint16_t port) { return lib_.SRV_OpenSocket_PBX(kind, port) > 0; }
    void SRV_TCPConnect_PBX();
    void SRV_TCPDisconnect_PBX() { lib_.SRV_TCPDisconnect_PBX(); }
    void SRV_CloseSocket_PBX() { lib_.SRV_CloseSocket_PBX(); }
    void SRV_SetComParam_PBX(int com, int baud) { lib_.SRV_SetComParam_PBX(com, baud, 0, 0); }
    bool SRV_OpenCOM_PBX() { return lib_.SRV_OpenCOM_PBX() != 0; }
    void SRV_CloseCOM_PBX() { lib_.SRV_CloseCOM_PBX(); }
    void SetHostNetFormat(const std::string& head, const std::string& tail);
    void SetHostComFormat(const std::string& head, const std::string& tail);
    bool SRV_OpenSocket_Ex(std::uint16_t port) { return lib_.SRV_OpenSocket_Ex(port) > 0; }
    void SRV_CloseSocket_Ex() { lib_.SRV_CloseSocket_Ex(); }
    void SRV_SetComParam_Ex(int com, int baud) { lib_.SRV_SetComParam_Ex(com, baud, 0, 0); }
    bool SRV_OpenCOM_Ex() { return lib_.SRV_OpenCOM_Ex() != 0; }
    void SRV_CloseCOM_Ex() { lib_.SRV_CloseCOM_Ex(); }
    void SRV_SetFileFolder(const std::string& f) { lib_.SRV_SetFileFolder(f); }

    // The timer ticks (public for tests that step them by hand).
    void SendTimerTick();
    void DecodeTimerTick();
    void HostTimerTick();

    PbxRing& Ring() { return pbxRing_; }
    PbxRing& UploadRing() { return uploadRing_; }
    // Frames lost because a ring was full (only where the link cannot wait: UDP).
    std::uint64_t DroppedFrames() const {
        return pbxRing_.Dropped() + uploadRing_.Dropped() + sendRing_.Dropped() + hostRing_.Dropped();
    }
    // Frames of an upload of stored records lost (its records or its end): only these make
    // an upload start again.
    std::uint64_t UploadDroppedFrames() const { return uploadRing_.Dropped(); }
    std::uint64_t RejectedFrames() const { return pbxRing_.Rejected() + uploadRing_.Rejected(); }
    std::uint64_t DecodedFrames() const { return decoded_; }

private:
    bool OnFrameReceived(std::uint8_t from, std::uint8_t to, const std::uint8_t* data, int count, bool canWait);
    void Kick();
    void DecodeOne(PbxRing& ring, std::array<std::uint8_t, kSlotBytes>& buffer);
    void ReportDrops();  // a received frame or a reconnect request: wake the ticks
    // Frames longer than a slot: dropped, counted and reported as an event, never silently.
    void ReportRejects();

    EventLoop& loop_;
    ICommLibrary& lib_;
    const TDbSetting& settings_;
    std::shared_ptr<std::atomic<bool>> alive_;

    PbxRing pbxRing_{kLiveRingSlots};
    PbxRing uploadRing_{kUploadRingSlots};
    FrameRing sendRing_{kSendRingSlots};
    FrameRing hostRing_{kHostRingSlots};
    std::uint64_t dropsReported_ = 0;
    std::uint64_t rejectsReported_ = 0;
    std::array<Handler, 256> handlers_;
    std::atomic<bool> reconnectRequested_{false};
    bool receiverRegistered_ = false;
    bool linkClosing_ = false;
    bool inDecode_ = false;
    bool inHost_ = false;
    std::uint64_t decoded_ = 0;

    std::unique_ptr<Timer> sendTimer_, decodeTimer_, hostTimer_;
};

}  // namespace halvern
