#pragma once
// The one event loop of the console. All engine work runs on the thread that pumps it;
// other threads may only post() tasks. Three implementations: RealEventLoop (headless
// console and simulator), SimulatedEventLoop (virtual time for tests) and the Qt loop of
// the windows.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DateTime.h"

namespace halvern {

class EventLoop;

// A periodic timer in the manner of a window-system timer: when enabled it fires every
// interval milliseconds, the first time one interval after it was enabled. Changing the
// interval or enabling it again restarts the period.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void SetInterval(std::uint32_t ms) = 0;
    virtual std::uint32_t Interval() const = 0;
    virtual void SetEnabled(bool on) = 0;
    virtual bool Enabled() const = 0;
    int tag = 0;
};

class EventLoop {
public:
    static constexpr std::uint32_t kForever = std::numeric_limits<std::uint32_t>::max();
    virtual ~EventLoop() = default;
    // Milliseconds since an arbitrary start; 32 bits, wraps.
    virtual std::uint32_t TickCount() = 0;
    // Wall-clock local date and time.
    virtual DateTime Now() = 0;
    virtual std::unique_ptr<Timer> CreateTimer(std::uint32_t intervalMs, bool enabled,
                                               std::function<void()> callback) = 0;
    // Thread-safe: runs the task on the loop's thread at its next turn.
    virtual void Post(std::function<void()> task) = 0;
    // Runs what is due (posted tasks, then at most one due timer). When nothing is due it
    // waits up to maxWaitMs for something to become due (a real loop blocks; a simulated
    // loop advances its virtual clock). Returns true when it ran anything.
    virtual bool PumpOnce(std::uint32_t maxWaitMs = kForever) = 0;
    // A plain pause of the calling thread that runs nothing.
    virtual void Pause(std::uint32_t ms) = 0;

    // Pumps until pred() is true or limitMs have passed since the call. Returns pred().
    bool WaitFor(const std::function<bool()>& pred, std::uint32_t limitMs);
};

// Shared timer bookkeeping of the two non-Qt loops.
class TimerQueueLoop : public EventLoop {
public:
    std::unique_ptr<Timer> CreateTimer(std::uint32_t intervalMs, bool enabled,
                                       std::function<void()> callback) override;
    void Post(std::function<void()> task) override;

protected:
    struct TimerState;
    class TimerImpl;
    // Milliseconds on the loop's own monotonic clock (64-bit, never wraps).
    virtual std::int64_t Clock() = 0;
    // Runs the posted tasks waiting now; true when there was at least one.
    bool RunPosted();
    // The earliest due time of an enabled timer, or nothing.
    bool NextDue(std::int64_t& due);
    // Fires the earliest timer that is due at `now`; true when one fired.
    bool FireDue(std::int64_t now);

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
    std::vector<std::shared_ptr<TimerState>> timers_;
    std::uint64_t sequence_ = 0;
};

// Virtual time: nothing ever blocks; waiting moves the clock forward to the next due
// timer (or by the allowed wait when no timer is due sooner).
class SimulatedEventLoop : public TimerQueueLoop {
public:
    explicit SimulatedEventLoop(DateTime start = DateTime::FromParts(2026, 1, 15, 9, 0, 0),
                                std::uint32_t startTick = 1000);
    std::uint32_t TickCount() override;
    DateTime Now() override;
    bool PumpOnce(std::uint32_t maxWaitMs = kForever) override;
    void Pause(std::uint32_t ms) override;

    // Runs everything due during the next `ms` milliseconds of virtual time.
    void Advance(std::int64_t ms);
    // Runs posted tasks and timers that are due now, without moving the clock.
    void RunPending();
    void SetNow(DateTime t);
    std::int64_t ElapsedMs() const { return virtualMs_; }

protected:
    std::int64_t Clock() override { return virtualMs_; }

private:
    std::int64_t virtualMs_ = 0;
    DateTime start_;
    std::uint32_t startTick_;
};

class RealEventLoop : public TimerQueueLoop {
public:
    RealEventLoop();
    std::uint32_t TickCount() override;
    DateTime Now() override;
    bool PumpOnce(std::uint32_t maxWaitMs = kForever) override;
    void Pause(std::uint32_t ms) override;
    // Pumps until Quit() is called (from any thread).
    void Run();
    void Quit();

protected:
    std::int64_t Clock() override;

private:
    bool quit_ = false;
    std::int64_t origin_;
};

}  // namespace halvern
