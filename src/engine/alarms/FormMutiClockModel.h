#pragma once
// The alarm dialog (TFormMutiClock "设置闹钟") without its widgets: a new alarm for many
// extensions at once, or one alarm edited (its extension fixed). Every press of "确定"
// writes in one transaction.
#include <functional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/Rights.h"

namespace halvern {

class TMyAccess;
class UserPrompts;

struct ClockExtItem {  // one item of the extension check list
    std::string extNo;
    std::string userName;
    bool checked = false;
};

inline constexpr const char* kCycleOnce = "一次";
inline constexpr const char* kCycleDaily = "每天";

class FormMutiClockModel {
public:
    // cid 0: a new alarm; otherwise the alarm to edit. `user` is the logged-in user.
    FormMutiClockModel(TMyAccess& db, int cid, std::function<DateTime()> now, const TUserInfo& user,
                       UserPrompts& prompts);

    // Fills the list and the editors. False when the alarm to edit no longer exists.
    bool FormShow();

    bool Editing() const { return cid_ != 0; }
    const std::vector<ClockExtItem>& Items() const { return items_; }
    bool ListEnabled() const { return cid_ == 0; }
    // Editing: the item of the alarm's extension (-1 when the list does not hold it), and the
    // first item to show so that it is seen with three above it.
    int FocusedItem() const { return focused_; }
    int TopItem() const { return focused_ > 3 ? focused_ - 3 : 0; }

    // The check list and its menu "全部选中"/"全部取消"; only while the list is enabled.
    void SetChecked(int item, bool on);
    void CheckAll(bool on);
    // The date picker, the time editor (seconds of the day) and the repetition (0 "一次",
    // 1 "每天").
    void SetDate(DateTime day);
    void SetTime(int secondsOfDay);
    void SetCycle(int index);
    DateTime Date() const { return date_; }
    int Time() const { return time_; }
    std::string TimeText() const;
    int Cycle() const { return cycle_; }

    // "确定": enabled exactly when an extension is checked; an alarm opened for editing is
    // enabled until the first change.
    bool OkEnabled() const;
    // Writes the alarm(s); false when nothing may be written (no extension checked, or the
    // user logged in now lacks ALARM_MGR) or the database refused.
    bool SaveAlarm();

    // The time the dialog offers for a new alarm: five to ten minutes ahead, on a whole
    // five minutes (07:12:34 gives 07:20:00), so that the front desk's usual "in a few
    // minutes" needs no typing; with the date it falls on.
    static DateTime QuickTime(DateTime now);

private:
    TMyAccess& db_;
    int cid_;
    std::function<DateTime()> now_;
    const TUserInfo& user_;
    UserPrompts& prompts_;
    std::vector<ClockExtItem> items_;
    int focused_ = -1;
    bool changed_ = false;  // a control was changed since FormShow
    DateTime date_;
    int time_ = 0;
    int cycle_ = 0;
};

}  // namespace halvern
