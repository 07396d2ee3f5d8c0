#pragma once
// The engine's event loop on Qt's: timers are QTimers, posted tasks are queued calls on
// the application object, and a wait "while processing window messages" processes Qt
// events, so the windows stay live during the engine's waits.
#include <QElapsedTimer>

#include "core/EventLoop.h"

class QObject;

namespace halvern::gui {

class QtEventLoop : public EventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;
    std::uint32_t TickCount() override;
    DateTime Now() override;
    std::unique_ptr<Timer> CreateTimer(std::uint32_t intervalMs, bool enabled,
                                       std::function<void()> callback) override;
    void Post(std::function<void()> task) override;
    bool PumpOnce(std::uint32_t maxWaitMs = kForever) override;
    void Pause(std::uint32_t ms) override;

private:
    QElapsedTimer clock_;
    QObject* context_;
};

}  // namespace halvern::gui
