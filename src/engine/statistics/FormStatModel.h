#pragma once
// The traffic statistics window (TFormStat "话务统计") without its widgets: the period and
// the filters of the bill window, the group-by choice, the search (the chosen table, the
// day and number-type series of the charts and the line capacity report, in one pass over
// the records), the caption, the rights of printing and export, and the printed report's
// data.
#include <string>
#include <vector>

#include "TrafficStats.h"
#include "billing/BillFilterControls.h"
#include "billing/BillQuery.h"
#include "core/Report.h"
#include "core/Rights.h"

namespace halvern {

class TMyAccess;
class UserPrompts;

inline constexpr const char* kStatReportTemplate = "callstat.html";
// The pictures the printed report shows (the names of its <img> sources).
inline constexpr const char* kStatChartDay = "chart-day.png";
inline constexpr const char* kStatChartHour = "chart-hour.png";
inline constexpr const char* kStatChartType = "chart-type.png";
inline constexpr const char* kStatChartBusy = "chart-busy.png";

// What the window and its printed report run: the chosen table, then the tables per day and
// per number type (the charts), and the line capacity report.
StatRequest StatWindowRequest(StatGroup by, double setupSeconds);
// "2026-06-01至2026-06-30话务统计(按日)".
std::string StatTitle(const BillFilter& f, StatGroup by);
// The printed report of a StatWindowRequest's result: fields memo1 (the title), printtime,
// count, the captions h0..h10, the chosen table's rows (columns c0..c10), the total row's
// cells t0..t10 and the lines of the line capacity report cap0..cap7 (empty beyond its
// last line).
ReportData StatReportFields(const std::string& title, const std::string& printTime, const StatResult& r);

// The filter controls (BillFilterControls) are the bill window's.
class FormStatModel : public BillFilterControls {
public:
    FormStatModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user);

    StatGroup groupBy = StatGroup::Day;
    double setupSeconds = kDefaultSetupSeconds;

    // Creation: the first day of this month to today, and a search at once.
    void FormCreate(const std::string& today);
    // "统计". False when the filter is refused (the warning names why) or cannot be read.
    bool Search();
    bool HasSearched() const { return searched_; }

    // The last search: the chosen table, the per-day and per-number-type tables and the
    // line capacity report.
    const StatTable& Table() const { return result_.tables.at(0); }
    const StatTable& Days() const { return result_.tables.at(1); }
    const StatTable& Types() const { return result_.tables.at(2); }
    const LineCapacityReport& Capacity() const { return result_.capacity; }
    const BillFilter& LastFilter() const { return last_; }
    StatGroup LastGroup() const { return lastGroup_; }

    // "话务统计: 2026-06-01至2026-06-30 按日 (话单 N 条)".
    std::string Caption() const;
    // Printing and export need BILL_PRINT and a search.
    bool PrintEnabled() const { return searched_ && user_.Has(BILL_PRINT); }
    bool ExportEnabled() const { return PrintEnabled(); }
    std::string Title() const { return StatTitle(last_, lastGroup_); }
    ReportData ReportFields(const std::string& printTime) const {
        return StatReportFields(Title(), printTime, result_);
    }
    const StatResult& Result() const { return result_; }

private:
    TMyAccess& db_;
    UserPrompts& prompts_;
    const TUserInfo& user_;
    StatResult result_;
    BillFilter last_;
    StatGroup lastGroup_ = StatGroup::Day;
    bool searched_ = false;
};

}  // namespace halvern
