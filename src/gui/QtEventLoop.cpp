/*
 * Runs the engine's event loop on Qt's own. TickCount and Now read the clock, CreateTimer wraps a
 * QTimer, Post queues a call to context_, and PumpOnce and Pause wait. Every timer and posted task
 * is attached to the hidden context_ object. Deleting the loop therefore deletes its QTimers as
 * well, and any posted tasks not yet run are dropped with it. Each QtTimer sees that deletion
 * through its QPointer, and its methods then do nothing.
 */
#include "QtEventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace halvern::gui {

namespace {

class QtTimer : public Timer {
public:
    // The timeout is connected with the QTimer itself as context, so the callback can no longer
    // fire once the QTimer is gone. QTimer takes an int interval, so values above INT_MAX are
    // clamped: 0xFFFFFFFF becomes 2147483647 ms.
    QtTimer(QObject* context, std::uint32_t interval, std::function<void()> callback) : timer_(new QTimer(context)) {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setInterval(static_cast<int>(std::min<std::uint32_t>(interval, 0x7fffffff)));
        QObject::connect(timer_, &QTimer::timeout, timer_, std::move(callback));
    }
    // If context_ was deleted first, the QPointer is already null and deleting null is a no-op.
    ~QtTimer() override { delete timer_.data(); }
    void SetInterval(std::uint32_t ms) override {
        if (timer_) timer_->setInterval(static_cast<int>(std::min<std::uint32_t>(ms, 0x7fffffff)));  // restarts a running timer
    }
    std::uint32_t Interval() const override { return timer_ ? static_cast<std::uint32_t>(timer_->interval()) : 0; }
    void SetEnabled(bool on) override {
        // The early return matters because calling start() on an active QTimer restarts its
        // countdown.
        if (!timer_ || on == timer_->isActive()) return;
        if (on)
            timer_->start();
        else
            timer_->stop();
    }
    bool Enabled() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

}  // namespace

QtEventLoop::QtEventLoop() : context_(new QObject) { clock_.start(); }

QtEventLoop::~QtEventLoop() { delete context_; }

// The elapsed milliseconds are truncated to 32 bits, so the count wraps after about 49.7 days.
std::uint32_t QtEventLoop::TickCount() { return static_cast<std::uint32_t>(clock_.elapsed()); }

DateTime QtEventLoop::Now() { return SystemNow(); }

std::unique_ptr<Timer> QtEventLoop::CreateTimer(std::uint32_t intervalMs, bool enabled,
                                                std::function<void()> callback) {
    // The timer is parented to context_, not to the caller, which ties its lifetime to this loop.
    auto t = std::make_unique<QtTimer>(context_, intervalMs, std::move(callback));
    t->SetEnabled(enabled);
    return t;
}

void QtEventLoop::Post(std::function<void()> task) {
    // Safe from any thread: the call is queued to the thread of the context object.
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

bool QtEventLoop::PumpOnce(std::uint32_t maxWaitMs) {
    if (maxWaitMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return true;
    }
    // Wait for the next event, at most maxWaitMs.
    QTimer limit;
    limit.setSingleShot(true);
    // The single-shot timer only exists to post an event that ends the wait below. With kForever
    // no timer starts, and the wait lasts until some other event arrives. The result is true on
    // both paths.
    if (maxWaitMs != kForever) limit.start(static_cast<int>(std::min<std::uint32_t>(maxWaitMs, 0x7fffffff)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return true;
}

// This blocks the thread without processing events, unlike PumpOnce.
void QtEventLoop::Pause(std::uint32_t ms) { QThread::msleep(ms); }

}  // namespace halvern::gui
