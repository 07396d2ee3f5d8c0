#pragma once
// The delivery of the bill lines that wait for the hotel's host in the outbox (the posting
// queue, posting/PostingQueue.h, which owns t_hostpost). The due lines go oldest first on
// the channel of the current host mode (TCP when a host is connected, the serial host port
// when open, the host folder when its file can be written); each leaves the outbox only
// after its channel accepted it (TCommAPI::SendHostLine): the queue is told and removes it.
// Lines that the channel does not take are tried again every second, so a host that
// connects gets the waiting lines before any newer one. Host mode 0 sends nothing; the
// lines keep waiting.
//
// The outbox is bounded (maxLines, maxAgeDays): what must be dropped, oldest first, is
// written to a log file and reported, never silently.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "posting/PostingQueue.h"

namespace halvern {

class EventLoop;
class TCommAPI;
class Timer;
struct TDbSetting;

class HostOutbox {
public:
    HostOutbox(EventLoop& loop, PostingQueue& queue, const TDbSetting& settings, TCommAPI& comm,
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
    // when there is none (PostingQueue::AcceptedLine).
    std::int64_t AcceptedLine() const { return queue_.AcceptedLine(); }
    // How long an accepted line waits for a call record to take its removal along.
    static constexpr std::uint32_t kRemovalDelayMs = PostingQueue::kRemovalDelayMs;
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
    // Told of dropped lines.
    std::function<void(const std::string&)> onEvent;
    // The file that keeps every dropped line; empty when there is none.
    std::function<std::string()> droppedLogPath;

private:
    std::size_t DeliverDue();
    std::int64_t CountWaiting();
    void SetWaiting(std::int64_t n);
    void LogDropped(const std::string& stamp, const std::string& why, const std::vector<PostingLine>& lines);

    EventLoop& loop_;
    PostingQueue& queue_;
    const TDbSetting& settings_;
    TCommAPI& comm_;
    std::string encoding_;
    std::unique_ptr<Timer> retry_;
    bool started_ = false;
    bool delivering_ = false;
    // Lines may have become due since the waiting lines were counted.
    bool recount_ = true;
    std::int64_t waiting_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint32_t lastBoundCheck_ = 0;
};

}  // namespace halvern
