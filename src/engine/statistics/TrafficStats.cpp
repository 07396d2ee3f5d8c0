/*
 * Builds the traffic statistics tables in one pass over either the call records or the per-day
 * summary. RunTrafficStatistics first reads the line setup. It then runs the summary query when
 * SummaryAnswers allows it, and the record query otherwise. For each row, it adds the calls to one
 * keyed group per requested table through Find and Count; when the capacity report is asked for,
 * each record also goes to HourTraffic. After the pass, the period's empty days, months, hours or
 * weekdays are added, each row gets its label, the total is summed and the rows are sorted, and
 * StatCells and StatTableCells turn a table into texts.
 */
#include "TrafficStats.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>

#include "board/BoardModel.h"
#include "core/DateTime.h"
#include "core/ExchangeLimits.h"
#include "tables/CoTable.h"

namespace halvern {

namespace {

struct GroupDef {
    StatGroup group;
    const char* name;
    const char* caption;
};
// One entry per StatGroup, listed in the enum's order, because StatGroupName and StatGroupCaption
// index this array by the enum's value.
constexpr GroupDef kGroups[kStatGroups] = {
    {StatGroup::Day, "day", "按日"},
    {StatGroup::Hour, "hour", "按小时"},
    {StatGroup::Weekday, "weekday", "按星期"},
    {StatGroup::Extension, "ext", "按分机"},
    {StatGroup::Account, "account", "按账号"},
    {StatGroup::Line, "line", "按外线"},
    {StatGroup::NumType, "type", "按号码类型"},
    {StatGroup::Carrier, "carrier", "按运营商"},
    {StatGroup::City, "city", "按归属地"},
    {StatGroup::Month, "month", "按月"},
};

const char* const kWeekdays[7] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};

// Only number types 1 to 7 have a word; any other value, 0 included, shows as 其他(n), so the empty
// first word is never returned.
std::string NumTypeWord(int t) {
    static const char* words[] = {"", "免费", "特殊", "本地", "国内", "国内IP", "国际", "国际IP"};
    return t >= 1 && t <= 7 ? words[t] : fmt::format("其他({})", t);
}

// The columns the pass reads, in this order: calltime, calllen, co, calltype, ext, numtype,
// account, cost, plus, extno, city. A column no table of the request needs is read as a
// constant instead (every row costs less to read).
struct Needs {
    bool time = false, line = false, type = false, account = false, extno = false, city = false;
    // The capacity report needs the start time and CO line of every record, so asking for it turns
    // on both reads whatever the groups are.
    explicit Needs(const StatRequest& r) : time(r.capacity), line(r.capacity) {
        for (StatGroup g : r.groups) {
            time = time || g == StatGroup::Day || g == StatGroup::Month || g == StatGroup::Hour ||
                   g == StatGroup::Weekday;
            line = line || g == StatGroup::Line || g == StatGroup::Carrier;
            type = type || g == StatGroup::NumType;
            account = account || g == StatGroup::Account;
            extno = extno || g == StatGroup::Extension || g == StatGroup::Account;
            city = city || g == StatGroup::City;
        }
    }
};

// Unneeded columns are selected as '' or 0 rather than left out, so every column keeps its
// position and the reads by index (0 calltime to 10 city) stay valid for any request.
std::string StatSelect(const Needs& n) {
    return std::string("select ") + (n.time ? "calltime" : "''") + ", calllen, " + (n.line ? "co" : "0") +
           ", calltype, ext, " + (n.type ? "numtype" : "0") + ", " + (n.account ? "account" : "0") +
           ", cost, plus, " + (n.extno ? "extno" : "''") + ", " + (n.city ? "city" : "''") +
           " from t_callbill where ";
}

// The groups of a table by key, found by a key's text without copying it.
struct KeyHash {
    using is_transparent = void;
    // Hashes only the characters, so a std::string key and a view of the same text hash alike,
    // which the lookup by view needs.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Groups = std::unordered_map<std::string, StatRow, KeyHash, std::equal_to<>>;

// Adds `calls` calls of one kind with their sums.
void Count(StatRow& g, bool answered, bool missed, std::int64_t seconds, std::int64_t cost, std::int64_t plus,
           std::int64_t calls = 1) {
    // `calls` lets one summary row stand for many calls; its seconds, cost and plus are already
    // sums, so they are added once and not multiplied.
    g.calls += calls;
    if (answered) g.answered += calls;
    if (missed) g.missed += calls;
    g.seconds += seconds;
    g.cost.units += cost;
    g.plus.units += plus;
}

// Monday 1 .. Sunday 7 of a "yyyy-MM-dd" day (0 when it is none), remembered for the last day
// asked (records come in time order).
class Weekdays {
public:
    int Of(std::string_view day) {
        // Only a change of day parses again, so a run of records on one day parses its date once;
        // the text is copied so later calls do not depend on the caller's buffer.
        if (day != day_) {
            day_.assign(day);
            const auto d = ParseDateTime(day_);
            // A date that does not parse, or a text other than exactly 10 characters, gives 0,
            // which the weekday table labels as an invalid time.
            weekday_ = d && day_.size() == 10 ? (d->DayOfWeek() + 6) % 7 + 1 : 0;
        }
        return weekday_;
    }

private:
    // Starts as "-", which no day text equals, so the first call always parses.
    std::string day_ = "-";
    int weekday_ = 0;
};

// Whether the per-day summary holds what the request asks.
bool SummaryAnswers(const BillFilter& f, const StatRequest& r) {
    // The summary has no hours, lines, extensions, accounts, carriers or cities, and the capacity
    // report needs each record's time and line, so any of these sends the run to the records.
    if (!r.summary || r.capacity || r.groups.empty()) return false;
    for (StatGroup g : r.groups)
        if (g != StatGroup::Day && g != StatGroup::Month && g != StatGroup::Weekday &&
            g != StatGroup::NumType)
            return false;
    // A filter on a line, an extension, an account number or a prefix cannot be applied to the
    // summary; a prefix join without prefixes restricts nothing and still allows it.
    const bool prefixes = f.join != PrefixJoin::None && !f.prefixes.empty();
    return !prefixes && f.line == 0 && (!f.byExtension || f.extension.empty()) &&
           (!f.byAccount || f.account.empty());
}

// The summary rows of the filter: day, kind (0 outgoing, 1 answered, 2 missed), numtype,
// calls, seconds, cost, plus.
std::string SummaryQuery(const BillFilter& f) {
    std::string sql =
        "select day, kind, numtype, calls, seconds, cost, plus from t_callday where day between ? and ? and "
        "calls > 0";
    // Choosing only one of extension and account keeps that kind of summary row (account 0 or 1);
    // choosing both or neither adds no condition.
    if (f.byExtension && !f.byAccount) sql += " and account = 0";
    if (f.byAccount && !f.byExtension) sql += " and account = 1";
    // With all three kinds on, no kind condition is added; with none on, 1 = 0 makes the query
    // return no rows. Example: outgoing and missed only give kind in (0, 2).
    if (!(f.missed && f.answered && f.outgoing)) {
        std::string kinds;
        for (auto [on, kind] :
             {std::pair{f.outgoing, '0'}, std::pair{f.answered, '1'}, std::pair{f.missed, '2'}})
            if (on) kinds += std::string(kinds.empty() ? "" : ", ") + kind;
        sql += kinds.empty() ? " and 1 = 0" : " and kind in (" + kinds + ")";
    }
    bool all = true;
    for (bool b : f.types) all = all && b;
    if (!all) {
        // Box i of the filter stands for numtype kTypeOfBox[i]; numtype 2 has no box.
        constexpr int kTypeOfBox[kBillNumTypes] = {1, 3, 4, 5, 6, 7};
        std::string types;
        for (int i = 0; i < kBillNumTypes; ++i)
            if (f.types[static_cast<std::size_t>(i)])
                types += (types.empty() ? "" : ", ") + std::to_string(kTypeOfBox[i]);
        sql += types.empty() ? " and 1 = 0" : " and numtype in (" + types + ")";
    }
    return sql;
}

// Looks up by view and copies the key into the map only when the group is new, so a key pointing
// into buf or into a row's text can be passed.
StatRow& Find(Groups& groups, std::string_view key) {
    auto it = groups.find(key);
    if (it == groups.end()) it = groups.emplace(std::string(key), StatRow{}).first;
    return it->second;
}

// Every day / month of the period gets a row, also one without calls.
void FillPeriod(Groups& g, StatGroup by, const std::string& from, const std::string& to) {
    auto f = ParseDateTime(from), t = ParseDateTime(to);
    if (!f || !t) return;
    // Day keys come from FormatDate and month keys are yyyy-MM, the forms the record pass cuts
    // from calltime, so filler rows and counted rows share keys.
    if (by == StatGroup::Day) {
        for (DateTime d = *f; d.ms <= t->ms; d = d.AddDays(1)) Find(g, FormatDate(d));
    } else {
        // Steps month by month and includes both ends; from month 11 to month 2 of the next year
        // it gives 11, 12, 1, 2.
        for (int y = f->Year(), m = f->Month(); y < t->Year() || (y == t->Year() && m <= t->Month());) {
            Find(g, fmt::format("{:04}-{:02}", y, m));
            if (++m > 12) m = 1, ++y;
        }
    }
}

// A key of digits as a number; -1 when it is none (a record with a malformed time).
int KeyNumber(const std::string& key) {
    // At most 6 digits keeps n within an int (999999 at most).
    if (key.empty() || key.size() > 6) return -1;
    int n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string Label(StatGroup by, const std::string& key) {
    const int n = KeyNumber(key);
    switch (by) {
        case StatGroup::Hour:
            // Example: key "07" gives 07:00-08:00 and "23" gives 23:00-24:00; the empty key of a
            // short calltime gives -1 and the invalid-time label.
            return n >= 0 && n < 24 ? fmt::format("{:02}:00-{:02}:00", n, n + 1) : "(时间无效)";
        case StatGroup::Weekday:
            return n >= 1 && n <= 7 ? kWeekdays[n - 1] : "(时间无效)";
        case StatGroup::Extension:
            return key.empty() ? "(无分机)" : key;
        case StatGroup::Line:
            return n >= 1 && n <= kCoLines ? "外线" + std::to_string(n) : "(无外线)";
        case StatGroup::NumType:
            return NumTypeWord(n);
        case StatGroup::Carrier: {
            const std::string name = CarrierName(n);
            return name.empty() ? "(未设置)" : name;
        }
        case StatGroup::City:
            return key.empty() ? "(未知)" : key;
        default:
            return key;
    }
}

}  // namespace

const char* StatGroupName(StatGroup g) {
    return kGroups[static_cast<int>(g)].name;
}
const char* StatGroupCaption(StatGroup g) {
    return kGroups[static_cast<int>(g)].caption;
}
// The name must match exactly; an unknown name gives no group.
std::optional<StatGroup> StatGroupFromName(const std::string& name) {
    for (const auto& d : kGroups)
        if (name == d.name) return d.group;
    return std::nullopt;
}

std::optional<double> StatRow::AnswerRatio() const {
    // Outgoing calls are in neither count, so a group of outgoing calls alone has no ratio.
    if (answered + missed == 0) return std::nullopt;
    return static_cast<double>(answered) / static_cast<double>(answered + missed);
}

double StatRow::AverageSeconds() const {
    // Missed calls are left out of the divisor: 3 calls with 1 missed and 300 seconds give 150.
    const std::int64_t talked = calls - missed;
    return talked > 0 ? static_cast<double>(seconds) / static_cast<double>(talked) : 0.0;
}

double StatTable::CallShare(const StatRow& r) const {
    return total.calls ? static_cast<double>(r.calls) / static_cast<double>(total.calls) : 0.0;
}

double StatTable::ChargeShare(const StatRow& r) const {
    // The share is of cost plus surcharge; a zero total charge gives 0 for every row instead of a
    // division by zero.
    const auto all = total.Charge().units;
    return all ? static_cast<double>(r.Charge().units) / static_cast<double>(all) : 0.0;
}

// Example: "125:07" gives 125·60 + 7 = 7507. Minutes take 1 to 10 digits and seconds 1 or 2
// digits; a missing part, a non-digit or more digits gives nothing.
std::optional<std::int64_t> DurationSeconds(std::string_view s) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= s.size()) return std::nullopt;
    std::int64_t m = 0, sec = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (s[i] < '0' || s[i] > '9' || i > 9) return std::nullopt;
        m = m * 10 + (s[i] - '0');
    }
    for (std::size_t i = colon + 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9' || i > colon + 2) return std::nullopt;
        sec = sec * 10 + (s[i] - '0');
    }
    return m * 60 + sec;
}

std::string TalkTimeText(std::int64_t seconds) {
    // Example: 7507 seconds give 2:05:07; the hours do not wrap at 24.
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

bool RunTrafficStatistics(TMyAccess& db, const BillFilter& f, const StatRequest& request, StatResult& out,
                          std::string* error) {
    // Reset first, so nothing from an earlier run remains in out.
    out = StatResult{};
    if (auto problem = f.Problem()) {
        if (error) *error = *problem;
        return false;
    }
    // The carrier of each line, and the lines in service, as the lines are set up now.
    std::map<int, int> carrierOfLine;
    int inService = 0;
    {
        // Carriers and the count of lines in service come from the line setup as it is now; a
        // failed read ends the run before any record is read.
        const Result<std::vector<CoRow>> lines = CoTable(db).All();
        if (!lines) {
            if (error) *error = "读取外线设置失败: " + db.LastError();
            return false;
        }
        for (const CoRow& line : *lines) {
            carrierOfLine[line.line] = line.spId;
            if (line.inService) ++inService;
        }
    }
    std::vector<Groups> groups(request.groups.size());
    HourTraffic traffic;
    // Invalid dates fail the run only when the capacity report is asked for.
    if (request.capacity && !traffic.Begin(f.from, f.to)) {
        if (error) *error = "起止日期无效";
        return false;
    }
    const BillCondition c = BuildBillCondition(f);
    Weekdays weekdays;
    const Needs need(request);
    // One buffer for the numeric keys of both passes: a key made in buf reaches Find before the
    // next group overwrites it, and Find copies it when it makes a new group.
    char buf[16];
    // Each row of the per-day summary: day, kind, numtype, calls, seconds, cost, plus.
    auto fromSummary = [&](const RowView& row) {
        const std::string_view day = row.Text(0);
        const std::int64_t kind = row.Int64(1), calls = row.Int64(3);
        // A summary row stands for `calls` records, so the record count grows by that number.
        out.records += calls;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            std::string_view key;
            switch (request.groups[i]) {
                case StatGroup::Day:
                    key = day;
                    break;
                case StatGroup::Month:
                    key = day.substr(0, 7);
                    break;
                case StatGroup::Weekday:
                    buf[0] = static_cast<char>('0' + weekdays.Of(day));
                    key = std::string_view(buf, 1);
                    break;
                // SummaryAnswers lets only day, month, weekday and number type through, so any
                // other group here is NumType and its key is the numtype column.
                default: {
                    const auto n = fmt::format_to_n(buf, sizeof buf, "{}", row.Int64(2));
                    key = std::string_view(buf, n.size);
                }
            }
            Count(Find(groups[i], key), kind == 1, kind == 2, row.Int64(4), row.Int64(5), row.Int64(6),
                  calls);
        }
        return true;
    };
    // Each record.
    auto fromRecords = [&](const RowView& row) {
        // Only the columns the request uses are read: each read is a call into the database.
        const std::string_view calltime = need.time ? row.Text(0) : std::string_view();
        const std::int64_t seconds = DurationSeconds(row.Text(1)).value_or(0);
        const int co = need.line ? static_cast<int>(row.Int64(2)) : 0;
        // A record is incoming when calltype is nonzero; for those, an extension above 0 marks it
        // answered and 0 marks it missed, while outgoing records are neither.
        const bool incoming = row.Int64(3) != 0;
        const std::int64_t ext = incoming ? row.Int64(4) : 0;
        const bool answered = incoming && ext > 0, missed = incoming && ext == 0;
        const int numtype = need.type ? static_cast<int>(row.Int64(5)) : 0;
        const bool account = need.account && row.Int64(6) != 0;
        const std::int64_t cost = row.Int64(7), plus = row.Int64(8);
        const std::string_view extno = need.extno ? row.Text(9) : std::string_view();
        ++out.records;
        for (std::size_t i = 0; i < groups.size(); ++i) {
            std::string_view key;
            switch (request.groups[i]) {
                case StatGroup::Day:
                    key = calltime.substr(0, 10);
                    break;
                case StatGroup::Month:
                    key = calltime.substr(0, 7);
                    break;
                case StatGroup::Hour:
                    // The hour is characters 11 and 12 of "yyyy-MM-dd HH:mm:ss", e.g. "07"; a
                    // shorter text gives an empty key, which is labelled as an invalid time.
                    key = calltime.size() >= 13 ? calltime.substr(11, 2) : "";
                    break;
                case StatGroup::Weekday:
                    buf[0] = static_cast<char>('0' + weekdays.Of(calltime.substr(0, 10)));
                    key = std::string_view(buf, 1);
                    break;
                case StatGroup::Extension:
                    key = extno;
                    break;
                case StatGroup::Account:
                    // A record that is not an account record skips only this table, so the account
                    // table's total covers account records alone.
                    if (!account) continue;
                    key = extno;
                    break;
                case StatGroup::Line: {
                    const auto n = fmt::format_to_n(buf, sizeof buf, "{:02}", co);
                    key = std::string_view(buf, n.size);
                    break;
                }
                case StatGroup::NumType: {
                    const auto n = fmt::format_to_n(buf, sizeof buf, "{}", numtype);
                    key = std::string_view(buf, n.size);
                    break;
                }
                case StatGroup::Carrier: {
                    // A line missing from the current setup counts under carrier 0.
                    const auto it = carrierOfLine.find(co);
                    const auto n =
                        fmt::format_to_n(buf, sizeof buf, "{}", it == carrierOfLine.end() ? 0 : it->second);
                    key = std::string_view(buf, n.size);
                    break;
                }
                case StatGroup::City:
                    // Read only here, so the city column costs a read only when the city table is
                    // asked for.
                    key = row.Text(10);
                    break;
            }
            Count(Find(groups[i], key), answered, missed, seconds, cost, plus);
        }
        // Only the record pass feeds the capacity report, since SummaryAnswers refuses the summary
        // whenever capacity is asked for.
        if (request.capacity) traffic.Add(calltime, seconds, co, missed);
        return true;
    };
    // Both callbacks return true, so each pass visits every row, and a false result means the
    // database read failed.
    const bool read = SummaryAnswers(f, request)
                          ? db.ForEachRow(SummaryQuery(f), {f.from, f.to}, fromSummary)
                          : db.ForEachRow(StatSelect(need) + c.where, c.params, fromRecords);
    if (!read) {
        if (error) *error = "读取话单失败: " + db.LastError();
        return false;
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const StatGroup by = request.groups[i];
        Groups& g = groups[i];
        // Filler rows are added after the pass so that the period's empty days, months, hours and
        // weekdays show with zero counts; Find leaves rows that already exist untouched.
        if (by == StatGroup::Day || by == StatGroup::Month) FillPeriod(g, by, f.from, f.to);
        if (by == StatGroup::Hour)
            for (int h = 0; h < 24; ++h) Find(g, fmt::format("{:02}", h));
        if (by == StatGroup::Weekday)
            for (int d = 1; d <= 7; ++d) Find(g, std::to_string(d));
        StatTable t;
        t.by = by;
        t.total.label = "合计";
        // The total sums every row of this table, filler rows adding nothing; for the account
        // table it covers account records only.
        for (auto& [key, row] : g) {
            row.key = key;
            row.label = Label(by, key);
            t.total.calls += row.calls;
            t.total.answered += row.answered;
            t.total.missed += row.missed;
            t.total.seconds += row.seconds;
            t.total.cost += row.cost;
            t.total.plus += row.plus;
            t.rows.push_back(std::move(row));
        }
        // Places and carriers with the most calls first; every other table in its key's order.
        std::sort(t.rows.begin(), t.rows.end(),
                  [](const StatRow& a, const StatRow& b) { return a.key < b.key; });
        // stable_sort keeps the key order among groups with the same number of calls.
        if (by == StatGroup::City || by == StatGroup::Carrier)
            std::stable_sort(t.rows.begin(), t.rows.end(),
                             [](const StatRow& a, const StatRow& b) { return a.calls > b.calls; });
        out.tables.push_back(std::move(t));
    }
    // The report's lines in service are those counted from the line setup at the start of the run.
    if (request.capacity) out.capacity = traffic.Finish(inService, request.setupSeconds);
    return true;
}

std::vector<std::string> StatCaptions() {
    return {"分组",     "话次", "已接来电", "未接来电", "接通率",  "通话时长",
            "平均时长", "话费", "附加费",   "话次占比", "话费占比"};
}

std::vector<std::string> StatCells(const StatTable& t, const StatRow& r) {
    const auto ratio = r.AnswerRatio();
    return {r.label,
            std::to_string(r.calls),
            std::to_string(r.answered),
            std::to_string(r.missed),
            ratio ? fmt::format("{:.1f}%", *ratio * 100) : "-",
            TalkTimeText(r.seconds),
            TalkTimeText(static_cast<std::int64_t>(r.AverageSeconds() + 0.5)),
            r.cost.ToString(2),
            r.plus.ToString(2),
            fmt::format("{:.1f}%", t.CallShare(r) * 100),
            fmt::format("{:.1f}%", t.ChargeShare(r) * 100)};
}

std::vector<std::vector<std::string>> StatTableCells(const StatTable& t) {
    std::vector<std::vector<std::string>> out;
    out.reserve(t.rows.size() + 1);
    for (const auto& r : t.rows) out.push_back(StatCells(t, r));
    // The total row comes last, after every group.
    out.push_back(StatCells(t, t.total));
    return out;
}

}  // namespace halvern
