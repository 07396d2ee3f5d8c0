#pragma once
// The alarm list (TFormClock "闹钟事件管理") without its widgets: the alarms of existing
// extensions in extension order, with the time each one rings next; the focused row that
// enables "编辑" and "删除"; the delete command; the right that enables the log button.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"

namespace halvern {

class TMyAccess;
class UserPrompts;
struct TUserInfo;

struct ClockRow {  // one row of the grid
    int cid = 0;
    std::string extNo;
    std::string userName;
    std::string startDay;
    std::string startTime;
    std::string cycles;
    int cycle = 0;
    bool notified = false;
    std::string nextRing;  // "yyyy-MM-dd HH:mm:ss", or empty when the alarm will not ring again
};

class FormClockModel {
public:
    FormClockModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user, std::function<DateTime()> now);

    // Reads the list again; no row is focused afterwards.
    bool Refresh();
    const std::vector<ClockRow>& Rows() const { return rows_; }

    // The grid's focused row (-1 none).
    void SetFocusedRow(int row);
    int FocusedRow() const { return focused_; }
    // "新建", "编辑" and "删除" (toolbar and context menu) need ALARM_MGR of the user logged
    // in now; "编辑" and "删除" also a focused row. The commands check the right again.
    bool NewEnabled() const;
    bool EditEnabled() const { return focused_ >= 0 && NewEnabled(); }
    bool DeleteEnabled() const { return EditEnabled(); }
    // "新建": true when the alarm dialog may be shown.
    bool BeginNewAlarm();
    // "闹钟日志": the user holds ALARM_LOG.
    bool LogEnabled() const;

    // "编辑" (also a double click): the cid of the focused alarm for the dialog, 0 when none
    // (or refused).
    int BeginEditAlarm();
    // "删除": asks, deletes the focused alarm and reads the list again. False when
    // nothing was deleted.
    bool DeleteAlarm();

    // The next time an alarm rings, as the alarm timer will ring it: a once alarm at its day
    // and time while less than three minutes have passed since; a daily alarm today at its
    // time, or tomorrow once today's ringing is over. None for a once alarm that is over or
    // a day or time that cannot be read.
    static std::optional<DateTime> NextRing(const std::string& startDay, const std::string& startTime, int cycle,
                                            bool notified, DateTime now);

private:
    TMyAccess& db_;
    UserPrompts& prompts_;
    const TUserInfo& user_;
    std::function<DateTime()> now_;
    std::vector<ClockRow> rows_;
    int focused_ = -1;
};

}  // namespace halvern
