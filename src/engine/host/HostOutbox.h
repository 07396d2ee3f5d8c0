#pragma once
// The delivery of the bill lines that wait for the hotel's host in the outbox (t_hostpost,
// written with their call records, see billing/CallRecords.h). The due lines go oldest
// first on the channel of the current host mode (TCP when a host is connected, the serial
// host port when open, the host folder when its file can be written); each leaves the
// outbox only after its channel accepted it (TCommAPI::SendHostLine). Lines that the
// channel does not take are tried again every second, so a host that connects gets the
// waiting lines before any newer one. Host mode 0 sends nothing; the lines keep waiting.
//
// The removal of an accepted line is not a transaction of its own when a call follows: it
// is written with the next call record (CallRecords asks AcceptedLine() and tells Removed()),
// or on its own within kRemovalDelayMs when no record comes, before another line is sent,
// and at Stop(). So at most one accepted line is still in the outbox at any time: a kill
// sends that one line again at the next start (a line may come twice, it is never lost).
// A removal on its own is committed without waiting for the disk (it survives a kill, not a
// power cut, after which a few lines may come again); everything else stays fully
// synchronous.
//
// The outbox is bounded (maxLines, maxAgeDays): what must be dropped, oldest first, is
// written to a log file and reported, never silently.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace halvern {

class EventLoop;
class TCommAPI;
class TMyAccess;
class Timer;
struct TDbSetting;

class HostOutbox {
public:
    HostOutbox(EventLoop& loop, TMyAccess& db, const TDbSetting& settings, TCommAPI& comm,
               std::string hostEncoding);
    ~HostOutbox();
    HostOutbox(const HostOutbox&) = delete;
    HostOutbox& operator=(const HostOutbox&) = delete;

    // Reads what an earlier run left waiting, enforces the bound and sends what the channel
    // takes. Until then nothing is sent.
    void Start();
    // Nothing more is sent; the line accepted last is removed.
    void Stop();

    // Sends the due lines, oldest first, as long as the channel takes them; returns how many
    // went. Called when lines became due (the retry timer delivers on its own).
    std::size_t Deliver();

    // The key (pid) of the line the channel accepted last while it is still in the outbox; 0
    // when there is none. Its removal may go with the next write of a call record.
    std::int64_t AcceptedLine() const { return accepted_; }
    // The removal of line `pid` has been committed with a call record.
    void Removed(std::int64_t pid);
    // How long an accepted line waits for a call record to take its removal along.
    static constexpr std::uint32_t kRemovalDelayMs = 200;
    // Drops the lines beyond the bound (the oldest first); returns how many.
    std::size_t EnforceBound();

    // Due lines not yet accepted by the host channel (as of the last delivery).
    std::int64_t Waiting() const { return waiting_; }
    std::uint64_t Delivered() const { return delivered_; }
    std::uint64_t Dropped() const { return dropped_; }

    // The bound: at most this many waiting lines, none older than this many days.
    std::int64_t maxLines = 100000;
    int maxAgeDays = 30;

    // Told when the number of waiting lines changed.
    std::function<void(std::int64_t waiting)> onWaitingChanged;
    // Told of dropped lines and of a database that refuses the outbox.
    std::function<void(const std::string&)> onEvent;
    // The file that keeps every dropped line; empty when there is none.
    std::function<std::string()> droppedLogPath;

private:
    std::size_t DeliverDue();
    std::int64_t CountWaiting();
    void SetWaiting(std::int64_t n);
    // Removes the accepted line in a commit of its own that does not wait for the disk
    // (synchronous NORMAL, switched on once and noted in `relaxed` until Relax(relaxed,
    // false) switches it back); false when the line is still there.
    bool RemoveAccepted(bool& relaxed);
    bool RemoveAccepted();  // the same, switched back at once
    void Relax(bool& relaxed, bool on);
    void LogDropped(const std::string& why, const std::string& lines, std::int64_t count);

    EventLoop& loop_;
    TMyAccess& db_;
    const TDbSetting& settings_;
    TCommAPI& comm_;
    std::string encoding_;
    std::unique_ptr<Timer> retry_;
    std::unique_ptr<Timer> removal_;
    bool started_ = false;
    bool delivering_ = false;
    // Lines may have become due since the waiting lines were counted.
    bool recount_ = true;
    std::int64_t accepted_ = 0;
    std::int64_t waiting_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint32_t lastBoundCheck_ = 0;
};

}  // namespace halvern
