#pragma once
// Wake-up alarms: the alarm sender (first and second alarm commands to the exchange, with
// the alarm log for first commands), the tick of the main window's alarm timer, which
// rings the alarms of t_clock when they are due, and the countdown of the second alarm
// command of host-requested alarms.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/ExchangeLimits.h"
#include "core/Result.h"

namespace halvern {

class BoardModel;
class EventLoop;
class PbxDialogue;
class TMyAccess;
class Timer;
struct DateTime;

inline constexpr const char* kAlarmStarted = "启闹成功";
inline constexpr const char* kAlarmTimedOut = "因通信超时未启闹成功";
inline constexpr const char* kAlarmReachedUser = "已通知到用户";

// The second alarm commands of host alarms: each port (1..240) armed counts down whole
// seconds on a one-second timer that runs only while a port is armed; at 0 the command is
// sent, and when the exchange does not acknowledge it, tried again a second later, and so
// on until it is acknowledged (ReRingCountdown, ReRingExtension).
class ReRingQueue {
public:
    // Sends the second alarm command of an extension; true when acknowledged.
    using Sender = std::function<bool(const std::string& extno, int port)>;
    ReRingQueue(EventLoop& loop, Sender send);
    ~ReRingQueue();
    ReRingQueue(const ReRingQueue&) = delete;
    ReRingQueue& operator=(const ReRingQueue&) = delete;

    void Arm(int port, const std::string& extno, int seconds = 180);
    // Seconds left for a port; 0: nothing pending.
    int SecondsLeft(int port) const;
    // The one-second tick.
    void Tick();

private:
    Sender send_;
    std::array<int, kExtPorts> countdown_{};
    std::array<std::string, kExtPorts> extension_;
    std::unique_ptr<Timer> timer_;
};

class AlarmScheduler {
public:
    // Seconds after an alarm's time at which its second command goes out (and a once alarm
    // is removed), and the end of the window in which the second command is sent.
    static constexpr long long kSecondAfter = 180;
    static constexpr long long kSecondUntil = 300;
    static constexpr unsigned kTickMs = 50000;

    AlarmScheduler(EventLoop& loop, TMyAccess& db, BoardModel& board, PbxDialogue& dialogue, Timer& alarmTimer);

    // Rings the alarm of the extension shown with `extno`: the first alarm command (0x2D,
    // with an alarm log entry) or the second (0x2E, no log entry). True when the exchange
    // acknowledged it. Nothing is sent or logged when no port shows the number, when
    // another request keeps the line busy for 2 s, or when the link is closing.
    bool SendAlarm(const std::string& extno, bool first);

    // The tick of Timer_Alarm: every alarm is looked at once.
    void CheckAlarms();

    // At start-up no alarm has been announced yet in this run.
    Status ResetNotified();
    // The exchange reports that the alarm of `port` reached its user: the newest log entry of
    // the port without a second result gets it.
    void AlarmReachedUser(int port);

    // A host alarm rung now gets its second command `seconds` later (no alarm log entry),
    // retried every second until acknowledged.
    void ArmReRing(int port, const std::string& extno, int seconds = 180) { reRing_.Arm(port, extno, seconds); }
    int ReRingCountdown(int port) const { return reRing_.SecondsLeft(port); }

    // Told, with the reason, when the alarms cannot be read or an alarm's log entry or state
    // cannot be written (the rest of the visit then waits for the next tick).
    std::function<void(const std::string&)> onEvent;

private:
    void VisitAlarms(DateTime now);
    void Tell(const std::string& text);

    EventLoop& loop_;
    TMyAccess& db_;
    BoardModel& board_;
    PbxDialogue& dialogue_;
    Timer& timer_;
    ReRingQueue reRing_;
};

}  // namespace halvern
