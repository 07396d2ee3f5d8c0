/*
 * Lists the alarm log entries whose alarmtime falls between two days, and deletes exactly the
 * period last listed. The constructor sets both days to today and searches at once. SearchLog
 * turns the days into whole-day bounds, and Open reads them and keeps the bounds, so
 * DeleteSearchedLog deletes that same range and then reads it again.
 */
#include "alarms/FormClockLogModel.h"

#include <utility>

#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"

namespace halvern {

namespace {
// Both ends are inclusive, and the same clause serves the select and the delete, so they always
// cover one range.
const char* const kPeriod = " where (alarmtime>=?) and (alarmtime<=?)";
}

FormClockLogModel::FormClockLogModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user,
                                     std::function<DateTime()> now)
    : db_(db), prompts_(prompts), user_(user) {
    const DateTime today = (now ? now() : SystemNow()).DateOnly();
    from_ = to_ = today;
    SearchLog();
}

bool FormClockLogModel::SearchLog() {
    return Open(FormatDate(from_) + " 00:00:00", FormatDate(to_) + " 23:59:59");
}

bool FormClockLogModel::Open(std::string start, std::string end) {
    // The list and the delete flag are cleared, and the bounds recorded, before the query runs, so
    // a failed read leaves an empty list with delete disabled.
    rows_.clear();
    deleteEnabled_ = false;
    lastStart_ = std::move(start);
    lastEnd_ = std::move(end);
    searched_ = true;
    DataSet ds;
    if (!db_.OpenSnapshot(std::string("select lid,extno,alarmtime,result1,result2 from t_clocklog") + kPeriod +
                              " order by alarmtime",
                          &ds, {lastStart_, lastEnd_}))
        return false;
    for (ds.First(); !ds.Eof(); ds.Next())
        rows_.push_back({ds.FieldByName("lid").AsInteger(), ds.FieldByName("extno").AsString(),
                         ds.FieldByName("alarmtime").AsString(), ds.FieldByName("result1").AsString(),
                         ds.FieldByName("result2").AsString()});
    deleteEnabled_ = !rows_.empty();
    return true;
}

bool FormClockLogModel::DeleteSearchedLog() {
    if (!deleteEnabled_ || !searched_ || !CheckRight(user_, ALARM_LOG, prompts_)) return false;
    if (!prompts_.Question("是否删除当前显示的闹钟日志?")) return false;
    deleteEnabled_ = false;
    const bool ok = db_.ExecParams(std::string("delete from t_clocklog") + kPeriod, DbParams{lastStart_, lastEnd_});
    // The list is read again for the same period, whatever the pickers show now.
    Open(lastStart_, lastEnd_);
    return ok;
}

}  // namespace halvern
