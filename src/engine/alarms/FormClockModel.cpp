/*
 * Builds the alarm grid from t_clock, keeping only alarms whose extension number a port holds, and
 * works out each row's next ring time with NextRing, which follows the alarm timer's due rules.
 * The focused row drives edit and delete. BeginEditAlarm and DeleteAlarm check ALARM_MGR again
 * through CheckRight, and a delete reads the list again, which also clears the focus.
 */
#include "alarms/FormClockModel.h"

#include <map>
#include <string>

#include "alarms/AlarmScheduler.h"
#include "core/UnitMyAccess.h"
#include "core/Rights.h"
#include "core/UserPrompts.h"
#include "tables/ExtTable.h"

namespace halvern {

namespace {
const char* const kListSql = "select cid,extno,startday,starttime,cycles,cycle,notified from t_clock order by extno";
}  // namespace

FormClockModel::FormClockModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user,
                               std::function<DateTime()> now)
    : db_(db), prompts_(prompts), user_(user), now_(std::move(now)) {}

bool FormClockModel::Refresh() {
    rows_.clear();
    focused_ = -1;
    // Only alarms of extension numbers that exist, in extension order, each with the name of
    // the port that holds its number (of each port, should two hold it).
    const Result<std::vector<ExtRow>> ports = ExtTable(db_).All();
    if (!ports) return false;
    // A multimap, because one number may be held by several ports: two ports with number 8001 give
    // two rows with the same cid, one per user name.
    std::multimap<std::string, std::string> namesOfNumber;
    for (const ExtRow& p : *ports) namesOfNumber.emplace(p.extNo, p.userName);
    DataSet ds;
    if (!db_.OpenSnapshot(kListSql, &ds)) return false;
    const DateTime now = now_ ? now_() : SystemNow();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ClockRow r;
        r.cid = ds.FieldByName("cid").AsInteger();
        r.extNo = ds.FieldByName("extno").AsString();
        const auto [first, last] = namesOfNumber.equal_range(r.extNo);
        if (first == last) continue;
        r.startDay = ds.FieldByName("startday").AsString();
        r.startTime = ds.FieldByName("starttime").AsString();
        r.cycles = ds.FieldByName("cycles").AsString();
        r.cycle = ds.FieldByName("cycle").AsInteger();
        r.notified = ds.FieldByName("notified").AsBoolean();
        // nextRing stays empty when NextRing gives none.
        if (auto next = NextRing(r.startDay, r.startTime, r.cycle, r.notified, now)) r.nextRing = FormatDateTime(*next);
        for (auto it = first; it != last; ++it) {
            r.userName = it->second;
            rows_.push_back(r);
        }
    }
    return true;
}

void FormClockModel::SetFocusedRow(int row) {
    focused_ = (row >= 0 && row < static_cast<int>(rows_.size())) ? row : -1;
}

bool FormClockModel::LogEnabled() const { return user_.Has(ALARM_LOG); }

bool FormClockModel::NewEnabled() const { return user_.Has(ALARM_MGR); }

bool FormClockModel::BeginNewAlarm() { return CheckRight(user_, ALARM_MGR, prompts_); }

int FormClockModel::BeginEditAlarm() {
    if (focused_ < 0 || !CheckRight(user_, ALARM_MGR, prompts_)) return 0;
    return rows_[static_cast<std::size_t>(focused_)].cid;
}

bool FormClockModel::DeleteAlarm() {
    if (focused_ < 0 || !CheckRight(user_, ALARM_MGR, prompts_)) return false;
    // The cid is taken before asking, so the row deleted is the one focused when the command was
    // given.
    const int cid = rows_[static_cast<std::size_t>(focused_)].cid;
    if (!prompts_.Question("是否删除当前行所示闹钟?")) return false;
    const bool ok = db_.ExecParams("delete from t_clock where cid=?", DbParams{cid});
    // Runs even when the delete failed, so the grid shows the table as it stands and no row stays
    // focused.
    Refresh();
    return ok;
}

std::optional<DateTime> FormClockModel::NextRing(const std::string& startDay, const std::string& startTime,
                                                 int cycle, bool notified, DateTime now) {
    const std::string today = FormatDate(now);
    // An empty day is the current day: that is what makes a daily alarm ring every day.
    auto due = ParseDateTime((startDay.empty() ? today : startDay) + " " + startTime);
    if (!due) return std::nullopt;
    const long long overdue = (now.ms - due->ms) / 1000;
    // Within three minutes of its time an alarm not yet rung is still rung by the next tick.
    if (overdue <= 0 || (!notified && overdue < AlarmScheduler::kSecondAfter)) return due;
    if (cycle != 0 && startDay.empty()) return due->AddDays(1);
    return std::nullopt;
}

}  // namespace halvern
