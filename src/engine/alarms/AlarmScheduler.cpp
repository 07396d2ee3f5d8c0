#include "AlarmScheduler.h"

#include <utility>

#include "board/BoardModel.h"
#include "core/DateTime.h"
#include "core/EventLoop.h"
#include "core/UnitMyAccess.h"
#include "link/PbxDialogue.h"
#include "tables/ExtTable.h"

namespace halvern {

ReRingQueue::ReRingQueue(EventLoop& loop, Sender send)
    : send_(std::move(send)), timer_(loop.CreateTimer(1000, false, [this] { Tick(); })) {}

ReRingQueue::~ReRingQueue() { timer_.reset(); }

void ReRingQueue::Arm(int port, const std::string& extno, int seconds) {
    if (port < 1 || port > kExtPorts || seconds < 0) return;
    countdown_[static_cast<size_t>(port - 1)] = seconds;
    extension_[static_cast<size_t>(port - 1)] = extno;
    if (seconds > 0 && !timer_->Enabled()) timer_->SetEnabled(true);
}

int ReRingQueue::SecondsLeft(int port) const {
    return port >= 1 && port <= kExtPorts ? countdown_[static_cast<size_t>(port - 1)] : 0;
}

void ReRingQueue::Tick() {
    for (int i = 0; i < kExtPorts; ++i) {
        int& c = countdown_[static_cast<size_t>(i)];
        if (c == 0) continue;
        --c;
        if (c == 0) {
            // Sending waits for the exchange; the ticks of other ports go on meanwhile.
            bool ok = send_ && send_(extension_[static_cast<size_t>(i)], i + 1);
            if (!ok) c = 1;  // tried again next second, until acknowledged
        }
    }
    // A send waits for the exchange and the tick may run again inside it: the timer
    // follows what is still pending after the outermost tick too.
    bool pending = false;
    for (int c : countdown_) pending = pending || c != 0;
    if (pending != timer_->Enabled()) timer_->SetEnabled(pending);
}

AlarmScheduler::AlarmScheduler(EventLoop& loop, TMyAccess& db, BoardModel& board, PbxDialogue& dialogue,
                               Timer& alarmTimer)
    : loop_(loop),
      db_(db),
      board_(board),
      dialogue_(dialogue),
      timer_(alarmTimer),
      // The second command of a host alarm goes through the alarm sender (no log entry).
      reRing_(loop, [this](const std::string& extno, int) { return SendAlarm(extno, false); }) {}

bool AlarmScheduler::SendAlarm(const std::string& extno, bool first) {
    // An empty number would match a port whose number is not known.
    if (extno.empty()) return false;
    auto index = board_.FindPort(extno);
    if (!index) return false;
    // The line must be free before the alarm port is set: a ring still waiting for its
    // acknowledgement keeps its own port.
    if (!dialogue_.WaitLineFree(2000)) return false;
    bool acknowledged = dialogue_.RingAlarm(*index + 1, !first);
    if (first && !db_.ExecParams("insert into t_clocklog(extno,alarmtime,result1,result2) values(?,?,?,?)",
                                 DbParams{extno, FormatDateTime(loop_.Now()),
                                          acknowledged ? kAlarmStarted : kAlarmTimedOut, ""}))
        Tell("闹铃记录未能写入(" + extno + "): " + db_.LastFailure().text);
    return acknowledged;
}

void AlarmScheduler::CheckAlarms() {
    // The tick waits for the exchange; it must not run again inside its own waits.
    timer_.SetEnabled(false);
    timer_.SetInterval(kTickMs);
    if (dialogue_.LinkClosing()) return;
    VisitAlarms(loop_.Now());
    if (!dialogue_.LinkClosing()) timer_.SetEnabled(true);
}

void AlarmScheduler::VisitAlarms(DateTime now) {
    LiveDataSet ds;
    if (!db_.OpenLive("select cid,extno,startday,starttime,cycle,notified from t_clock order by cid", &ds)) {
        Tell("闹铃读取失败: " + db_.LastFailure().text);
        return;
    }
    const std::string today = FormatDate(now);
    // An alarm whose state cannot be stored ends the visit, said so: going on would ring
    // it again at every tick as if it had not been rung.
    bool stateLost = false;
    auto markNotified = [&](bool value) {
        ds.Edit();
        ds.SetField("notified", value);
        if (ds.Post()) return;
        ds.Cancel();
        stateLost = true;
        Tell("闹铃状态未能保存: " + db_.LastFailure().text);
    };
    while (!ds.Eof()) {
        const std::string extno = ds.FieldByName("extno").AsString();
        const std::string startday = ds.FieldByName("startday").AsString();
        const std::string starttime = ds.FieldByName("starttime").AsString();
        const int cycle = ds.FieldByName("cycle").AsInteger();
        const bool notified = ds.FieldByName("notified").AsBoolean();

        // An alarm without a day is due on the current day. A row whose day or time cannot
        // be read is left alone.
        auto due = ParseDateTime((startday.empty() ? today : startday) + " " + starttime);
        if (!due) {
            ds.Next();
            continue;
        }
        // After midnight the occurrence of the evening before is still being finished: its
        // second command and the reset of a daily alarm belong to it, not to tonight's.
        if (startday.empty() && *due > now) {
            DateTime previous = due->AddDays(-1);
            if ((now.ms - previous.ms) / 1000 < kSecondUntil) due = previous;
        }

        bool removed = false;
        if (*due >= now) {
            // Due later in this very minute: rung now, whether or not it was rung already
            // (a tick earlier in the same minute); the next tick would find it overdue.
            if (FormatDate(*due) == today && due->Hour() == now.Hour() && due->Minute() == now.Minute() &&
                SendAlarm(extno, true))
                markNotified(true);
        } else {
            long long overdue = (now.ms - due->ms) / 1000;
            if (overdue < kSecondAfter) {
                if (!notified && SendAlarm(extno, true)) markNotified(true);
            } else {
                if (overdue < kSecondUntil) SendAlarm(extno, false);
                if (cycle != 0) {
                    if (notified) markNotified(false);
                } else {
                    // The cursor stands on the next row after a deletion.
                    removed = ds.Delete();
                }
            }
        }
        if (stateLost) return;
        if (!removed) ds.Next();
    }
}

void AlarmScheduler::Tell(const std::string& text) {
    if (onEvent) onEvent(text);
}

Status AlarmScheduler::ResetNotified() {
    if (!db_.Exec("update t_clock set notified=0")) return db_.LastFailure();
    return {};
}

void AlarmScheduler::AlarmReachedUser(int port) {
    const Result<std::optional<ExtRow>> ext = ExtTable(db_).Port(port);
    if (!ext) {
        Tell("闹铃记录读取失败(端口" + std::to_string(port) + "): " + ext.error());
        return;
    }
    if (!*ext) return;
    LiveDataSet ds;
    if (!db_.OpenLive("select lid, result2 from t_clocklog where lid=(select lid from t_clocklog "
                      "where extno=? and result2='' order by alarmtime desc, lid desc limit 1)",
                      &ds, {(*ext)->extNo})) {
        Tell("闹铃记录读取失败(端口" + std::to_string(port) + "): " + db_.LastFailure().text);
        return;
    }
    if (ds.Eof()) return;
    ds.Edit();
    ds.SetField("result2", kAlarmReachedUser);
    if (!ds.Post()) Tell("闹铃结果未能写入(端口" + std::to_string(port) + "): " + db_.LastFailure().text);
}

}  // namespace halvern
