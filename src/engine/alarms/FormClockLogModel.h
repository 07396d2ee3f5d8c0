#pragma once
// The alarm log (TFormClockLog "闹钟日志") without its widgets: the entries of a period of
// days, and the delete of the period last searched.
#include <functional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/Rights.h"

namespace halvern {

class TMyAccess;
class UserPrompts;

struct ClockLogRow {
    int lid = 0;
    std::string extNo;
    std::string alarmTime;
    std::string result1;
    std::string result2;
};

class FormClockLogModel {
public:
    // Both pickers start on today; the search runs at once.
    // `user` is the logged-in user: "删除" needs its ALARM_LOG.
    FormClockLogModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user, std::function<DateTime()> now);

    void SetFrom(DateTime day) { from_ = day.DateOnly(); }
    void SetTo(DateTime day) { to_ = day.DateOnly(); }
    DateTime From() const { return from_; }
    DateTime To() const { return to_; }

    // "查找": the entries from the first day's 00:00:00 to the second day's 23:59:59.
    bool SearchLog();
    const std::vector<ClockLogRow>& Rows() const { return rows_; }
    // "删除" is enabled after a search that found entries.
    bool DeleteEnabled() const { return deleteEnabled_ && user_.Has(ALARM_LOG); }
    // "删除": asks, then deletes every entry of the last search's period (entries added
    // since that search included) and searches again. False when nothing was deleted.
    bool DeleteSearchedLog();

private:
    bool Open(std::string start, std::string end);
    TMyAccess& db_;
    UserPrompts& prompts_;
    const TUserInfo& user_;
    DateTime from_, to_;
    std::string lastStart_, lastEnd_;
    bool searched_ = false;
    std::vector<ClockLogRow> rows_;
    bool deleteEnabled_ = false;
};

}  // namespace halvern
