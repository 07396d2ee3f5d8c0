#pragma once
// The engine's event loop on Qt's: timers are QTimers, posted tasks are queued to the GUI
// thread, and a wait inside the engine processes Qt events so the windows stay live.
#include <QObject>

#include "core/EventLoop.h"

namespace halvern::gui {

class QtEventLoop : public QObject, public EventLoop {
    Q_OBJECT
public:
    explicit QtEventLoop(QObject* parent = nullptr);
    std::uint32_t TickCount() override;
    DateTime Now() override;
    std::unique_ptr<Timer> CreateTimer(std::uint32_t intervalMs, bool enabled, std::function<void()> callback) override;
    void Post(std::function<void()> task) override;
    bool PumpOnce(std::uint32_t maxWaitMs = kForever) override;
    void Pause(std::uint32_t ms) override;
};

}  // namespace halvern::gui
