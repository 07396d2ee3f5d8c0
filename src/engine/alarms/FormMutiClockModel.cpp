/*
 * Backs the alarm dialog. For a new alarm (cid 0) it lists every connected extension unchecked,
 * with the time rounded forward to five minutes, and saving inserts one t_clock row per checked
 * extension. For an existing cid it loads that alarm, checks and focuses its extension, and saving
 * updates only that row. FormShow must run first, because it fills the list, date, time and cycle.
 * Every setter marks the dialog changed, and that decides whether OK needs a checked extension.
 */
#include "alarms/FormMutiClockModel.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"
#include "tables/ExtTable.h"

namespace halvern {

FormMutiClockModel::FormMutiClockModel(TMyAccess& db, int cid, std::function<DateTime()> now,
                                       const TUserInfo& user, UserPrompts& prompts)
    : db_(db), cid_(cid), now_(std::move(now)), user_(user), prompts_(prompts) {}

DateTime FormMutiClockModel::QuickTime(DateTime now) {
    const std::int64_t step = 5 * 60 * 1000;
    const std::int64_t ahead = now.ms + step;
    // Up to the next whole five minutes (a time already on one stays).
    std::int64_t t = (ahead + step - 1) / step * step;
    return DateTime{t};
}

bool FormMutiClockModel::FormShow() {
    changed_ = false;
    items_.clear();
    focused_ = -1;
    const DateTime now = now_ ? now_() : SystemNow();
    // Extensions with a telephone, by number (a failed read shows no list of nobody).
    Result<std::vector<ExtRow>> connected = ExtTable(db_).Connected();
    if (!connected) return false;
    std::stable_sort(connected->begin(), connected->end(),
                     [](const ExtRow& a, const ExtRow& b) { return a.extNo < b.extNo; });
    for (const ExtRow& e : *connected) items_.push_back({e.extNo, e.userName, false});
    if (cid_ == 0) {
        const DateTime quick = QuickTime(now);
        date_ = quick.DateOnly();
        // Seconds since midnight of the quick day; 10:10:00 gives 36600.
        time_ = static_cast<int>((quick.ms - date_.ms) / 1000);
        cycle_ = 0;
        return true;
    }
    DataSet alarm;
    if (!db_.OpenSnapshot("select cid,extno,startday,starttime,cycles,cycle from t_clock where cid=?", &alarm,
                          {cid_}) ||
        alarm.Eof())
        return false;
    const std::string extno = alarm.FieldByName("extno").AsString();
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].extNo == extno) {
            items_[i].checked = true;
            focused_ = static_cast<int>(i);
            break;
        }
    auto day = ParseDateTime(alarm.FieldByName("startday").AsString());
    // An empty or unreadable day, as daily alarms store, falls back to today's date.
    date_ = day ? day->DateOnly() : now.DateOnly();
    time_ = ParseTimeOfDay(alarm.FieldByName("starttime").AsString()).value_or(0);
    // The cycle comes from the cycles text, not from the cycle column.
    cycle_ = alarm.FieldByName("cycles").AsString() == kCycleDaily ? 1 : 0;
    return true;
}

void FormMutiClockModel::SetChecked(int item, bool on) {
    // Marked even when the list cannot be changed or the index is out of range, so OK then needs a
    // checked extension.
    changed_ = true;
    if (ListEnabled() && item >= 0 && item < static_cast<int>(items_.size()))
        items_[static_cast<std::size_t>(item)].checked = on;
}

void FormMutiClockModel::CheckAll(bool on) {
    changed_ = true;
    if (!ListEnabled()) return;
    for (auto& i : items_) i.checked = on;
}

void FormMutiClockModel::SetDate(DateTime day) {
    changed_ = true;
    date_ = day.DateOnly();
}

void FormMutiClockModel::SetTime(int secondsOfDay) {
    changed_ = true;
    if (secondsOfDay >= 0 && secondsOfDay < 86400) time_ = secondsOfDay;
}

void FormMutiClockModel::SetCycle(int index) {
    changed_ = true;
    cycle_ = index == 1 ? 1 : 0;
}

std::string FormMutiClockModel::TimeText() const {
    char buf[16];
    // Example: 36600 gives "10:10:00".
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", time_ / 3600, time_ / 60 % 60, time_ % 60);
    return buf;
}

bool FormMutiClockModel::OkEnabled() const {
    // An alarm opened for editing may be written as it is; after any change of the dialog,
    // only while an extension is checked (the alarm's own, when the list still shows it).
    if (Editing() && !changed_) return true;
    for (const auto& i : items_)
        if (i.checked) return true;
    return false;
}

bool FormMutiClockModel::SaveAlarm() {
    if (!OkEnabled() || !CheckRight(user_, ALARM_MGR, prompts_)) return false;
    // A daily alarm has no day: its empty day is the current day, every day.
    const std::string day = cycle_ == 0 ? FormatDate(date_) : std::string();
    const std::string cycles = cycle_ == 0 ? kCycleOnce : kCycleDaily;
    std::vector<std::pair<std::string, DbParams>> batch;
    // Editing writes only the alarm's own row and ignores the checked extensions. Resetting
    // notified lets the new time ring again.
    if (Editing()) {
        batch.push_back({"update t_clock set notified=0,startday=?,starttime=?,cycles=?,cycle=? where cid=?",
                         DbParams{day, TimeText(), cycles, cycle_, cid_}});
    } else {
        for (const auto& i : items_)
            if (i.checked)
                batch.push_back({"insert into t_clock(extno,startday,starttime,cycles,cycle,notified) "
                                 "values(?,?,?,?,?,0)",
                                 DbParams{i.extNo, day, TimeText(), cycles, cycle_}});
    }
    // One batch, whether it holds a single update or one insert per checked extension.
    return db_.ExecBatchParams(batch);
}

}  // namespace halvern
