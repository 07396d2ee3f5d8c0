/*
 * Drives the statistics window. FormCreate sets the period to the month's first day through today
 * and searches at once. Search checks the filter, runs the three-table request, and replaces the
 * result, the filter used and the grouping only when all of this succeeds, so a refused search
 * keeps the earlier result on show. Caption, Title and the report read those saved values, not the
 * live controls.
 */
#include "FormStatModel.h"

#include <fmt/format.h>

#include "core/UserPrompts.h"

namespace halvern {

FormStatModel::FormStatModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user)
    : db_(db), prompts_(prompts), user_(user) {}

void FormStatModel::FormCreate(const std::string& today) {
    // With today as "2026-06-15", the first eight characters "2026-06-" plus "01" give
    // "2026-06-01".
    controls.from = today.substr(0, 8) + "01";
    controls.to = today;
    controls.line = 0;
    Search();
}

bool FormStatModel::Search() {
    const BillFilter f = Filter();
    // The filter's own problems are reported before the date order, so only one warning is shown.
    if (auto problem = f.Problem()) {
        prompts_.Warning(*problem);
        return false;
    }
    if (f.to < f.from) {
        prompts_.Warning("终止日期早于起始日期");
        return false;
    }
    const StatRequest request = StatWindowRequest(groupBy, setupSeconds);
    StatResult result;
    if (const Status ran = RunTrafficStatistics(db_, f, request, result); !ran) {
        prompts_.Warning(ran.error());
        return false;
    }
    // last_ and lastGroup_ are snapshots, so changing groupBy later changes neither Caption nor
    // Title until the next successful search.
    result_ = std::move(result);
    last_ = f;
    lastGroup_ = groupBy;
    searched_ = true;
    return true;
}

std::string FormStatModel::Caption() const {
    if (!searched_) return "话务统计";
    return fmt::format("话务统计: {}至{} {} (话单 {} 条)", last_.from, last_.to, StatGroupCaption(lastGroup_),
                       result_.records);
}

StatRequest StatWindowRequest(StatGroup by, double setupSeconds) {
    // The order of the groupings fixes the table indexes: the chosen one is 0, days are 1 and
    // number types are 2, as Table, Days and Types read them.
    return StatRequest{{by, StatGroup::Day, StatGroup::NumType}, true, setupSeconds};
}

std::string StatTitle(const BillFilter& f, StatGroup by) {
    return fmt::format("{}至{}话务统计({})", f.from, f.to, StatGroupCaption(by));
}

ReportData StatReportFields(const std::string& title, const std::string& printTime, const StatResult& r) {
    ReportData d;
    d.fields["memo1"] = title;
    d.fields["printtime"] = printTime;
    d.fields["count"] = std::to_string(r.records);
    const auto captions = StatCaptions();
    for (std::size_t i = 0; i < captions.size(); ++i) {
        d.columns.push_back("c" + std::to_string(i));
        d.fields["h" + std::to_string(i)] = captions[i];
    }
    // With no tables the report keeps only the title, time, count and captions.
    if (r.tables.empty()) return d;
    const StatTable& t = r.tables[0];
    for (const auto& row : t.rows) d.rows.push_back(StatCells(t, row));
    const auto total = StatCells(t, t.total);
    for (std::size_t i = 0; i < total.size(); ++i) d.fields["t" + std::to_string(i)] = total[i];
    const auto capacity = LineCapacityText(r.capacity);
    // All eight of cap0..cap7 are always set, empty past the report's last line, and lines beyond
    // the eighth are dropped.
    for (std::size_t i = 0; i < 8; ++i)
        d.fields["cap" + std::to_string(i)] = i < capacity.size() ? capacity[i] : "";
    return d;
}

}  // namespace halvern
