/*
 * Carries frames between the communication library and the main thread. The library's I/O thread
 * offers each received frame to one of two single-producer rings (upload records apart from live
 * frames) and posts a Kick. On the main thread the decode tick drains them, live ring first, into
 * code handlers or onMessage, and passes host frames on through hostRing_ to the host tick. Queued
 * outgoing frames wait in sendRing_ for the send tick, which also serves reconnect requests. A
 * shared alive_ flag, checked through weak pointers, keeps library callbacks and posted tasks from
 * reaching a destroyed object.
 */
#include "UnitCommAPI.h"

#include <cstring>

#include "core/EventLoop.h"
#include "core/Settings.h"

namespace halvern {

// ---------------------------------------------------------------- PbxRing

PbxRing::PbxRing(int slots) : size_(slots > 0 ? slots : 1), slots_(std::make_unique<Slot[]>(static_cast<size_t>(size_))) {}

// Rejected frames are already counted inside Offer, so only Full is counted here.
bool PbxRing::Push(std::uint8_t from, std::uint8_t to, const std::uint8_t* data, int count) {
    Offered r = Offer(from, to, data, count);
    if (r == Offered::Full) CountDropped();
    return r == Offered::Stored;
}

PbxRing::Offered PbxRing::Offer(std::uint8_t from, std::uint8_t to, const std::uint8_t* data, int count) {
    // A count above 197 would not fit the slot after its three header bytes; the upper bound also
    // keeps count + 3 within the one-byte occupancy (at most 200).
    if (count < 0 || count > kPbxRingMaxData) {
        rejected_.fetch_add(1, std::memory_order_relaxed);
        return Offered::Rejected;
    }
    Slot& s = slots_[static_cast<size_t>(write_)];
    // Fullness is judged by the next write slot alone: until the consumer has released it, nothing
    // is written, so a waiting frame is never overwritten and no shared index is needed.
    if (s.occupancy.load(std::memory_order_acquire) != 0) return Offered::Full;
    s.bytes[0] = from;
    s.bytes[1] = to;
    s.bytes[2] = static_cast<std::uint8_t>(count & 0xFF);
    if (count > 0) std::memcpy(s.bytes + 3, data, static_cast<size_t>(count));
    // Occupancy is stored last, with release order, so a zero-length frame still publishes the
    // nonzero value 3 and the consumer never sees half-written bytes.
    s.occupancy.store(static_cast<std::uint8_t>(count + 3), std::memory_order_release);
    write_ = (write_ + 1) % size_;
    return Offered::Stored;
}

// The data is copied into the caller's buffer, so out.data points at that buffer and not into the
// slot.
bool PbxRing::Peek(ReceivedFrame& out, std::array<std::uint8_t, kSlotBytes>& buffer) const {
    const Slot& s = slots_[static_cast<size_t>(read_)];
    std::uint8_t occ = s.occupancy.load(std::memory_order_acquire);
    if (occ == 0) return false;
    int count = s.bytes[2];
    // Keeps the copy within the slot even if the length byte exceeds what Offer allows.
    if (count > kPbxRingMaxData) count = kPbxRingMaxData;
    std::memcpy(buffer.data(), s.bytes + 3, static_cast<size_t>(count));
    out.from = s.bytes[0];
    out.to = s.bytes[1];
    out.count = count;
    out.data = buffer.data();
    return true;
}

void PbxRing::Release() {
    Slot& s = slots_[static_cast<size_t>(read_)];
    // Releasing a free slot does nothing, so a Release without a matching Peek cannot move read_
    // past unread frames.
    if (s.occupancy.load(std::memory_order_relaxed) == 0) return;
    s.occupancy.store(0, std::memory_order_release);
    read_ = (read_ + 1) % size_;
}

bool PbxRing::Empty() const {
    return slots_[static_cast<size_t>(read_)].occupancy.load(std::memory_order_acquire) == 0;
}

// ---------------------------------------------------------------- send and host rings

FrameRing::FrameRing(int slots)
    : size_(slots > 0 ? slots : 1),
      slots_(std::make_unique<std::array<std::uint8_t, kSlotBytes>[]>(static_cast<size_t>(size_))) {}

bool FrameRing::Put(std::uint8_t b1, const std::uint8_t* data, int count) {
    auto& s = slots_[static_cast<size_t>(write_)];
    // A nonzero first byte marks the slot as taken; a full ring and an oversized frame both count
    // as dropped.
    if (count < 0 || count > kSendRingMaxData || s[0] != 0) {
        ++dropped_;
        return false;
    }
    s[1] = b1;
    s[2] = static_cast<std::uint8_t>(count & 0xFF);
    if (count > 0) std::memcpy(s.data() + 3, data, static_cast<size_t>(count));
    // Written last, like PbxRing's occupancy; count + 2 is nonzero even for empty data (0 gives
    // 2), so that byte alone tells used from free.
    s[0] = static_cast<std::uint8_t>(count + 2);
    write_ = (write_ + 1) % size_;
    return true;
}

bool FrameRing::Front(std::uint8_t& b1, const std::uint8_t*& data, int& count) const {
    const auto& s = slots_[static_cast<size_t>(read_)];
    if (s[0] == 0) return false;
    b1 = s[1];
    count = s[2];
    data = s.data() + 3;
    return true;
}

void FrameRing::Pop() {
    auto& s = slots_[static_cast<size_t>(read_)];
    if (s[0] == 0) return;
    s[0] = 0;
    read_ = (read_ + 1) % size_;
}

// ---------------------------------------------------------------- TCommAPI

TCommAPI::TCommAPI(EventLoop& loop, ICommLibrary& lib, const TDbSetting& settings)
    : loop_(loop), lib_(lib), settings_(settings), alive_(std::make_shared<std::atomic<bool>>(true)) {
    // The 1 ms ticks run only while they have work: a received frame, a queued frame or a
    // reconnect request wakes them. Sending stays one frame per tick; decoding takes several
    // within its budget.
    sendTimer_ = loop_.CreateTimer(1, false, [this] { SendTimerTick(); });
    decodeTimer_ = loop_.CreateTimer(1, false, [this] { DecodeTimerTick(); });
    hostTimer_ = loop_.CreateTimer(1, false, [this] { HostTimerTick(); });
    // Callbacks hold only a weak pointer to the flag: after destruction the lock fails or the flag
    // reads false, and the callback returns without touching this.
    std::weak_ptr<std::atomic<bool>> weak = alive_;
    lib_.CA_RegDataEventProc(
        [this, weak](std::uint8_t from, std::uint8_t to, const std::uint8_t* d, int n, bool canWait) -> bool {
            auto a = weak.lock();
            if (!a || !a->load()) return true;
            return OnFrameReceived(from, to, d, n, canWait);
        });
    lib_.SetEventCallback([this, weak](const std::string& text) {
        auto a = weak.lock();
        if (!a || !a->load()) return;
        // onEvent runs on the main thread; the flag is checked again when the task runs, because
        // the object may be destroyed between the post and the run.
        loop_.Post([this, weak, text] {
            auto b = weak.lock();
            if (b && b->load() && onEvent) onEvent(text);
        });
    });
}

TCommAPI::~TCommAPI() {
    // The flag is cleared before the callbacks are unregistered, so a call already in progress on
    // the library thread, or a task already posted, returns early.
    alive_->store(false);
    lib_.CA_RegDataEventProc(nullptr);
    lib_.SetEventCallback(nullptr);
    sendTimer_.reset();
    decodeTimer_.reset();
    hostTimer_.reset();
}

bool TCommAPI::RegisterReceiver() {
    receiverRegistered_ = true;
    // Frames received before registration waited in the rings with decoding off; this wakes the
    // decoder once for them.
    if (!pbxRing_.Empty() || !uploadRing_.Empty()) decodeTimer_->SetEnabled(true);
    return true;
}

void TCommAPI::SetHandler(std::uint8_t code, Handler h) { handlers_[code] = std::move(h); }

bool TCommAPI::OnFrameReceived(std::uint8_t from, std::uint8_t to, const std::uint8_t* data, int count,
                               bool canWait) {
    // Library thread: only the rings are touched here. Stored records and the end of an
    // upload have a ring of their own, so that a long upload never holds back the live
    // frames (call progress, answers) that arrive during it.
    const bool fromExchange = from == kChannelPbxNet || from == kChannelPbxCom;
    // A frame shorter than two bytes, or one without data, gets code 0 and so goes to the live
    // ring.
    const std::uint8_t code = count > 1 && data ? data[1] : 0;
    const bool upload = fromExchange && (code == static_cast<std::uint8_t>(MsgCode::StoredRecord) ||
                                         code == static_cast<std::uint8_t>(MsgCode::StoredRecordsEnd));
    PbxRing& ring = upload ? uploadRing_ : pbxRing_;
    switch (ring.Offer(from, to, data, count)) {
        case PbxRing::Offered::Stored: Kick(); return true;
        // The decoder is still woken, because its tick is where the rejected count is turned into
        // an event.
        case PbxRing::Offered::Rejected: Kick(); return true;  // reported by the decoder
        case PbxRing::Offered::Full: break;
    }
    if (canWait) {
        Kick();
        return false;  // the link holds it and stops reading until there is room
    }
    ring.CountDropped();
    Kick();  // the loss is reported by the decoder
    return true;
}

void TCommAPI::Kick() {
    std::weak_ptr<std::atomic<bool>> weak = alive_;
    loop_.Post([this, weak] {
        auto a = weak.lock();
        if (!a || !a->load()) return;
        // Unreported drops or rejects also wake the decoder so they get reported. It is not
        // enabled while a decode tick runs, because that tick re-enables itself at its end when
        // work remains.
        if ((!pbxRing_.Empty() || !uploadRing_.Empty() || DroppedFrames() != dropsReported_ ||
             RejectedFrames() != rejectsReported_) &&
            receiverRegistered_ && !decodeTimer_->Enabled() && !inDecode_)
            decodeTimer_->SetEnabled(true);
        if (reconnectRequested_.load()) sendTimer_->SetEnabled(true);
    });
}

int TCommAPI::PbxChannel() const { return settings_.SerialLink() ? kChannelPbxCom : kChannelPbxNet; }

bool TCommAPI::SendData(int channel, const std::uint8_t* data, int count) {
    // Either exchange channel is rewritten to the one of the configured link, serial or network.
    if (channel == kChannelPbxNet || channel == kChannelPbxCom) channel = PbxChannel();
    return lib_.CA_SendData(channel, data, count);
}

bool TCommAPI::QueueFrame(int channel, int count, const std::uint8_t* data) {
    if (!sendRing_.Put(static_cast<std::uint8_t>(channel), data, count)) return false;
    sendTimer_->SetEnabled(true);
    return true;
}

void TCommAPI::SendTimerTick() {
    std::uint8_t channel;
    const std::uint8_t* data;
    int count;
    // Only one frame per tick.
    if (sendRing_.Front(channel, data, count)) {
        lib_.CA_SendData(channel, data, count);
        sendRing_.Pop();
    }
    // exchange consumes the request, so each request from the library gives one reconnect attempt.
    if (reconnectRequested_.exchange(false)) SRV_TCPConnect_PBX();
    // The timer stops only when nothing is queued and no reconnect is pending; QueueFrame and Kick
    // start it again.
    if (sendRing_.Empty() && !reconnectRequested_.load()) sendTimer_->SetEnabled(false);
}

void TCommAPI::DecodeOne(PbxRing& ring, std::array<std::uint8_t, kSlotBytes>& buffer) {
    ReceivedFrame f;
    if (!ring.Peek(f, buffer)) return;
    if (f.from == kChannelPbxNet || f.from == kChannelPbxCom) {
        // handlers_ has 256 entries, so every one-byte code indexes a valid entry.
        const Handler& h = handlers_[f.Code()];
        // Counted even when neither a handler nor onMessage takes the frame.
        ++decoded_;
        if (h) {
            h(f);
        } else if (onMessage) {
            if (auto m = ParsePbxMessage(f)) onMessage(*m);
        }
    } else if (f.from == kChannelHostTcp || f.from == kChannelHostCom) {
        // Host commands are interpreted only while the host interface is TCP.
        if (settings_.hostMode == HostMode::Tcp && hostRing_.Put(f.to, f.data, f.count)) {
            // During a host tick its own end re-enables the timer, so it is not enabled here.
            if (!inHost_) hostTimer_->SetEnabled(true);
        }
    }
    // The slot is released after the handler has run; frames from any other channel are released
    // too, unread.
    ring.Release();
}

void TCommAPI::ReportDrops() {
    const std::uint64_t dropped = DroppedFrames();
    if (dropped == dropsReported_) return;
    // For example, 5 reported and 8 now gives an event for 3 new frames out of 8, and the next
    // call stays silent until the count grows again.
    const std::uint64_t fresh = dropped - dropsReported_;
    dropsReported_ = dropped;
    if (onEvent) onEvent("接收队列已满,丢弃" + std::to_string(fresh) + "帧(共" + std::to_string(dropped) + "帧)");
}

void TCommAPI::ReportRejects() {
    const std::uint64_t rejected = RejectedFrames();
    if (rejected == rejectsReported_) return;
    const std::uint64_t fresh = rejected - rejectsReported_;
    rejectsReported_ = rejected;
    if (onEvent)
        onEvent("收到超长帧(超过" + std::to_string(kPbxRingMaxData) + "字节),丢弃" + std::to_string(fresh) + "帧(共" +
                std::to_string(rejected) + "帧)");
}

void TCommAPI::DecodeTimerTick() {
    // Disabled first; it is re-enabled at the end only if a ring still holds frames.
    decodeTimer_->SetEnabled(false);
    // While the receiver is unregistered, frames stay in the rings; RegisterReceiver wakes the
    // decoder for them.
    if (linkClosing_ || !receiverRegistered_) return;
    inDecode_ = true;
    std::array<std::uint8_t, kSlotBytes> buffer;
    // Several frames per tick within a budget of frames and time; live frames first, so a
    // call's progress reaches the board while an upload is still being stored.
    const std::uint32_t start = loop_.TickCount();
    // linkClosing_ is checked on every pass, so a handler that calls SetLinkClosing stops the run
    // after its own frame.
    for (int n = 0; n < kDecodeFramesPerTick && !linkClosing_; ++n) {
        if (!pbxRing_.Empty())
            DecodeOne(pbxRing_, buffer);
        else if (!uploadRing_.Empty())
            DecodeOne(uploadRing_, buffer);
        else
            break;
        // Unsigned subtraction: start 0xFFFFFFF0 and a tick count of 0x4 give 0x14, that is 20, so
        // the budget ends the run across the wrap.
        if (loop_.TickCount() - start >= static_cast<std::uint32_t>(kDecodeBudgetMs)) break;  // wraps safely
    }
    inDecode_ = false;
    ReportDrops();
    ReportRejects();
    if ((!pbxRing_.Empty() || !uploadRing_.Empty()) && !linkClosing_) decodeTimer_->SetEnabled(true);
}

void TCommAPI::HostTimerTick() {
    std::uint8_t to;
    const std::uint8_t* data;
    int count;
    // Only one host frame per tick; the timer is re-enabled below when more are waiting.
    hostTimer_->SetEnabled(false);
    if (!hostRing_.Front(to, data, count)) return;
    inHost_ = true;
    // The interpreter may wait for the exchange; the frame is copied first.
    std::vector<std::uint8_t> copy(data, data + count);
    if (hostInterpreter) hostInterpreter(copy.data(), static_cast<int>(copy.size()));
    // Pop comes after the interpreter returns, so while it runs the slot stays taken and Put
    // cannot reuse it.
    hostRing_.Pop();
    inHost_ = false;
    if (!hostRing_.Empty()) hostTimer_->SetEnabled(true);
}

void TCommAPI::SetLinkClosing() {
    linkClosing_ = true;
    // Frames still in the rings are not decoded once this is set, since the decode tick returns at
    // once.
    decodeTimer_->SetEnabled(false);
}

namespace {
const std::uint8_t kHead[] = {0xFA};
const std::uint8_t kTail[] = {0xFB};
}  // namespace

// One-byte head and tail frame the exchange data on the network link; the serial setter below uses
// the same pair.
void TCommAPI::SetPbxNetFormat() { lib_.SRV_SetCmdFormat_PBXNetRcv(kHead, 1, kTail, 1); }
void TCommAPI::SetPbxComFormat() { lib_.SRV_SetCmdFormat_PBXComRcv(kHead, 1, kTail, 1); }

void TCommAPI::SetHostNetFormat(const std::string& head, const std::string& tail) {
    // The string's bytes are passed as they are; an empty string gives length 0.
    lib_.SRV_SetCmdFormat_ExNetRcv(reinterpret_cast<const std::uint8_t*>(head.data()), static_cast<int>(head.size()),
                                   reinterpret_cast<const std::uint8_t*>(tail.data()), static_cast<int>(tail.size()));
}
void TCommAPI::SetHostComFormat(const std::string& head, const std::string& tail) {
    lib_.SRV_SetCmdFormat_ExComRcv(reinterpret_cast<const std::uint8_t*>(head.data()), static_cast<int>(head.size()),
                                   reinterpret_cast<const std::uint8_t*>(tail.data()), static_cast<int>(tail.size()));
}

void TCommAPI::SRV_TCPConnect_PBX() {
    std::weak_ptr<std::atomic<bool>> weak = alive_;
    lib_.SRV_TCPConnect_PBX(
        [this, weak](bool connected) {
            auto a = weak.lock();
            if (!a || !a->load()) return;
            loop_.Post([this, weak, connected] {
                auto b = weak.lock();
                if (b && b->load() && onTcpConnectResult) onTcpConnectResult(connected);
            });
        },
        [this, weak](int flag) {
            auto a = weak.lock();
            if (!a || !a->load() || flag == 0) return;
            reconnectRequested_.store(true);
            Kick();
        });
}

}  // namespace halvern
