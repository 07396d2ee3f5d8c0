#include "QtEventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace halvern::gui {

namespace {
class QtTimer : public Timer {
public:
    QtTimer(std::uint32_t interval, bool enabled, std::function<void()> cb) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(static_cast<int>(interval));
        QObject::connect(&timer_, &QTimer::timeout, [cb = std::move(cb)] { cb(); });
        if (enabled) timer_.start();
    }
    void SetInterval(std::uint32_t ms) override { timer_.setInterval(static_cast<int>(ms)); }
    std::uint32_t Interval() const override { return static_cast<std::uint32_t>(timer_.interval()); }
    void SetEnabled(bool on) override {
        if (on == timer_.isActive()) return;
        if (on)
            timer_.start();
        else
            timer_.stop();
    }
    bool Enabled() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

QElapsedTimer& Clock() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
}  // namespace

QtEventLoop::QtEventLoop(QObject* parent) : QObject(parent) { Clock(); }

std::uint32_t QtEventLoop::TickCount() { return static_cast<std::uint32_t>(Clock().elapsed() + 1000); }
DateTime QtEventLoop::Now() { return SystemNow(); }

std::unique_ptr<Timer> QtEventLoop::CreateTimer(std::uint32_t intervalMs, bool enabled, std::function<void()> cb) {
    return std::make_unique<QtTimer>(intervalMs, enabled, std::move(cb));
}

void QtEventLoop::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

bool QtEventLoop::PumpOnce(std::uint32_t maxWaitMs) {
    if (maxWaitMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return true;
    }
    // Blocks until an event arrives; a single-shot timer bounds the wait.
    int wait = maxWaitMs == kForever ? 1000 : static_cast<int>(std::min<std::uint32_t>(maxWaitMs, 1000));
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(wait);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return true;
}

void QtEventLoop::Pause(std::uint32_t ms) { QThread::msleep(ms); }

}  // namespace halvern::gui
