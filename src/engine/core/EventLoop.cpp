/*
 * Implements the timer queue and task queue shared by the virtual-time and real loops. Each timer
 * is a TimerState held both in timers_ and by its TimerImpl handle; destroying the handle takes it
 * out of the queue. Both PumpOnce variants follow the same order: posted tasks first, then at most
 * one due timer, then a wait (real) or a clock jump (simulated). Post is the only call meant for
 * other threads and is the only one taking mutex_.
 */
#include "EventLoop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace halvern {

bool EventLoop::WaitFor(const std::function<bool()>& pred, std::uint32_t limitMs) {
    // Unsigned subtraction keeps elapsed right across the 32-bit wrap: start 0xFFFFFF00 and now
    // 0x100 give 0x200.
    std::uint32_t start = TickCount();
    while (!pred()) {
        std::uint32_t elapsed = TickCount() - start;
        // pred is asked once more at the limit, so a condition met by the last pump still counts.
        if (elapsed >= limitMs) return pred();
        // Each pump waits at most the time that is left.
        PumpOnce(limitMs - elapsed);
    }
    return true;
}

struct TimerQueueLoop::TimerState {
    std::uint32_t interval = 1000;
    bool enabled = false;
    bool alive = true;
    std::int64_t due = 0;
    std::uint64_t order = 0;  // ties between timers due at once fire in creation order
    std::function<void()> callback;
};

class TimerQueueLoop::TimerImpl : public Timer {
public:
    TimerImpl(TimerQueueLoop& loop, std::shared_ptr<TimerState> s) : loop_(loop), s_(std::move(s)) {}
    // Clearing alive and enabled and erasing from timers_ stops any further firing; a FireDue call
    // in progress still holds its own reference.
    ~TimerImpl() override {
        s_->alive = false;
        s_->enabled = false;
        auto& v = loop_.timers_;
        v.erase(std::remove(v.begin(), v.end(), s_), v.end());
    }
    void SetInterval(std::uint32_t ms) override {
        s_->interval = ms;
        // An interval of 0 is treated as 1 ms so that a timer is never due again at the same
        // instant it fired.
        if (s_->enabled) s_->due = loop_.Clock() + std::max<std::uint32_t>(ms, 1);
    }
    std::uint32_t Interval() const override { return s_->interval; }
    void SetEnabled(bool on) override {
        if (on == s_->enabled) return;
        s_->enabled = on;
        if (on) s_->due = loop_.Clock() + std::max<std::uint32_t>(s_->interval, 1);
    }
    bool Enabled() const override { return s_->enabled; }

private:
    TimerQueueLoop& loop_;
    std::shared_ptr<TimerState> s_;
};

std::unique_ptr<Timer> TimerQueueLoop::CreateTimer(std::uint32_t intervalMs, bool enabled,
                                                   std::function<void()> callback) {
    auto s = std::make_shared<TimerState>();
    s->interval = intervalMs;
    s->callback = std::move(callback);
    // The creation number breaks ties in FireDue when two timers share a due time.
    s->order = sequence_++;
    timers_.push_back(s);
    auto t = std::make_unique<TimerImpl>(*this, s);
    // Enabling through SetEnabled sets the first due time one interval from now; a disabled timer
    // gets its due time only when enabled later.
    t->SetEnabled(enabled);
    return t;
}

void TimerQueueLoop::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(task));
    }
    cv_.notify_one();
}

bool TimerQueueLoop::RunPosted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping takes every waiting task at once under the lock and runs them outside it, so a
        // task may Post again without deadlock; those new tasks wait for the next turn.
        batch.swap(posted_);
    }
    for (auto& f : batch) f();
    return !batch.empty();
}

bool TimerQueueLoop::NextDue(std::int64_t& due) {
    bool any = false;
    for (auto& t : timers_) {
        if (t->enabled && (!any || t->due < due)) {
            due = t->due;
            any = true;
        }
    }
    return any;
}

bool TimerQueueLoop::FireDue(std::int64_t now) {
    std::shared_ptr<TimerState> best;
    for (auto& t : timers_) {
        if (!t->enabled || t->due > now) continue;
        // Picks the earliest due time, and among equal ones the timer created first.
        if (!best || t->due < best->due || (t->due == best->due && t->order < best->order)) best = t;
    }
    if (!best) return false;
    // The next period counts from this tick; a late timer does not fire in a burst.
    best->due = now + std::max<std::uint32_t>(best->interval, 1);
    auto keep = best;  // the callback may destroy its own timer
    keep->callback();
    return true;
}

// ---------------------------------------------------------------- simulated

SimulatedEventLoop::SimulatedEventLoop(DateTime start, std::uint32_t startTick)
    : start_(start), startTick_(startTick) {}

std::uint32_t SimulatedEventLoop::TickCount() {
    // Truncating to 32 bits makes the tick wrap like a real tick count; it starts at startTick.
    return startTick_ + static_cast<std::uint32_t>(static_cast<std::uint64_t>(virtualMs_));
}
DateTime SimulatedEventLoop::Now() { return start_.AddMs(virtualMs_); }
// Only start_ moves, so Now() reads t while virtualMs_, timers and TickCount stay as they were.
void SimulatedEventLoop::SetNow(DateTime t) { start_ = t.AddMs(-virtualMs_); }

bool SimulatedEventLoop::PumpOnce(std::uint32_t maxWaitMs) {
    if (RunPosted()) return true;
    if (FireDue(virtualMs_)) return true;
    std::int64_t due = 0;
    std::int64_t limit = maxWaitMs == kForever ? INT64_MAX : virtualMs_ + maxWaitMs;
    // The clock jumps straight to the next due timer when it falls within the allowed wait, and
    // that timer fires.
    if (NextDue(due) && due <= limit) {
        virtualMs_ = std::max(virtualMs_, due);
        return FireDue(virtualMs_);
    }
    // With no enabled timer and no limit, the clock stays where it is.
    if (maxWaitMs == kForever) return false;  // nothing will ever happen
    virtualMs_ = limit;
    return false;
}

void SimulatedEventLoop::Pause(std::uint32_t ms) { virtualMs_ += ms; }

void SimulatedEventLoop::RunPending() {
    // Repeats until nothing is posted or due at the current instant; a fired timer's next due is
    // at least 1 ms later, so timers alone cannot keep this looping.
    while (RunPosted() || FireDue(virtualMs_)) {
    }
}

void SimulatedEventLoop::Advance(std::int64_t ms) {
    std::int64_t end = virtualMs_ + ms;
    // Steps the clock to each due time in turn so every timer fires at its own moment: a 300 ms
    // timer in Advance(1000) fires at 300, 600 and 900, then the clock stops at 1000.
    for (;;) {
        RunPending();
        std::int64_t due = 0;
        if (!NextDue(due) || due > end) break;
        virtualMs_ = std::max(virtualMs_, due);
    }
    virtualMs_ = std::max(virtualMs_, end);
    RunPending();
}

// ---------------------------------------------------------------- real

RealEventLoop::RealEventLoop() {
    // Recording the start makes Clock() begin near 0 on the steady clock.
    origin_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
}

std::int64_t RealEventLoop::Clock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() -
           origin_;
}
// Ticks start at 1000 rather than 0.
std::uint32_t RealEventLoop::TickCount() { return static_cast<std::uint32_t>(Clock() + 1000); }
DateTime RealEventLoop::Now() { return SystemNow(); }

bool RealEventLoop::PumpOnce(std::uint32_t maxWaitMs) {
    if (RunPosted()) return true;
    if (FireDue(Clock())) return true;
    std::int64_t now = Clock();
    std::int64_t wakeAt = maxWaitMs == kForever ? INT64_MAX : now + maxWaitMs;
    std::int64_t due = 0;
    if (NextDue(due)) wakeAt = std::min(wakeAt, due);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate guards against spurious wakeups; quit_ lets Quit() end the wait so Run
        // sees it.
        auto pred = [this] { return !posted_.empty() || quit_; };
        if (wakeAt == INT64_MAX)
            cv_.wait(lock, pred);
        else if (wakeAt > now)
            cv_.wait_for(lock, std::chrono::milliseconds(wakeAt - now), pred);
    }
    if (RunPosted()) return true;
    // After the wait, a timer that has become due fires.
    return FireDue(Clock());
}

void RealEventLoop::Pause(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void RealEventLoop::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (quit_) {
                // quit_ is reset so a later Run() pumps again until the next Quit().
                quit_ = false;
                return;
            }
        }
        PumpOnce();
    }
}

void RealEventLoop::Quit() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    cv_.notify_one();
}

}  // namespace halvern
