#pragma once
// Wake-up alarms: the alarm sender (first and second alarm commands to the exchange, with
// the alarm log for first commands) and the tick of the main window's alarm timer, which
// rings the alarms of t_clock when they are due.
#include <string>

namespace halvern {

class BoardModel;
class EventLoop;
class PbxDialogue;
class TMyAccess;
class Timer;
struct DateTime;
struct DialogueFlags;

inline constexpr const char* kAlarmStarted = "启闹成功";
inline constexpr const char* kAlarmTimedOut = "因通信超时未启闹成功";
inline constexpr const char* kAlarmReachedUser = "已通知到用户";

class AlarmScheduler {
public:
    // Seconds after an alarm's time at which its second command goes out (and a once alarm
    // is removed), and the end of the window in which the second command is sent.
    static constexpr long long kSecondAfter = 180;
    static constexpr long long kSecondUntil = 300;
    static constexpr unsigned kTickMs = 50000;

    AlarmScheduler(EventLoop& loop, TMyAccess& db, BoardModel& board, PbxDialogue& dialogue, DialogueFlags& flags,
                   Timer& alarmTimer)
        : loop_(loop), db_(db), board_(board), dialogue_(dialogue), flags_(flags), timer_(alarmTimer) {}

    // Rings the alarm of the extension shown with `extno`: the first alarm command (0x2D,
    // with an alarm log entry) or the second (0x2E, no log entry). True when the exchange
    // acknowledged it. Nothing is sent or logged when no port shows the number, when
    // another request keeps the line busy for 2 s, or when the link is closing.
    bool SendAlarm(const std::string& extno, bool first);

    // The tick of Timer_Alarm: every alarm is looked at once.
    void Timer_AlarmTimer();

    // At start-up no alarm has been announced yet in this run.
    void ResetNotified();
    // The exchange reports that the alarm of `port` reached its user: the newest log entry of
    // the port without a second result gets it.
    void AlarmReachedUser(int port);

private:
    void VisitAlarms(DateTime now);

    EventLoop& loop_;
    TMyAccess& db_;
    BoardModel& board_;
    PbxDialogue& dialogue_;
    DialogueFlags& flags_;
    Timer& timer_;
};

}  // namespace halvern
