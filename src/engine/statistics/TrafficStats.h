#pragma once
// Traffic statistics over the stored call records: the valid records of a period and of the
// bill list's filters, grouped by day, month, hour of day, weekday, extension, account, CO
// line, number type, the line's carrier or the destination (the stored province and city),
// with per group the calls, answered and missed incoming calls, the answer ratio, the total
// and average talk time, charge and surcharge (exact money) and the group's share of the
// total. One pass over the records fills every table asked for, and the line capacity
// report (LineCapacity.h) in the same pass.
//
// Definitions:
//  - a missed incoming call is an incoming record without an extension (ext 0), an answered
//    one an incoming record with one; the answer ratio is answered / (answered + missed) and
//    has no value without incoming calls;
//  - the talk time is the record's duration ("mm:ss", minutes may exceed 99); the average is
//    over the calls that were not missed;
//  - a call counts in the hour, day, weekday and month in which it started;
//  - the account table holds account records only (its total is theirs); every other table
//    holds every record of the filter;
//  - the carrier is that of the line as it is set up now (records do not keep the carrier);
//  - the shares are of the table's total calls and of its total charge (charge plus
//    surcharge).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "billing/BillQuery.h"
#include "core/Money.h"
#include "statistics/LineCapacity.h"

namespace halvern {

enum class StatGroup { Day, Hour, Weekday, Extension, Account, Line, NumType, Carrier, City, Month };
inline constexpr int kStatGroups = 10;

// The group-by's name on the command line ("day", "ext", ...) and its caption ("按日", ...).
const char* StatGroupName(StatGroup g);
const char* StatGroupCaption(StatGroup g);
std::optional<StatGroup> StatGroupFromName(const std::string& name);

struct StatRow {
    std::string key;    // sorts the rows: "2026-06-01", "07", "3", "8001", ...
    std::string label;  // what the table shows: "2026-06-01", "07:00-08:00", "星期一", "外线3"
    std::int64_t calls = 0;
    std::int64_t answered = 0;  // answered incoming
    std::int64_t missed = 0;    // missed incoming
    std::int64_t seconds = 0;   // talk time
    Money cost;
    Money plus;

    // answered / (answered + missed); nothing without incoming calls.
    std::optional<double> AnswerRatio() const;
    // Talk seconds per call that was not missed (0 without such calls).
    double AverageSeconds() const;
    Money Charge() const { return cost + plus; }
};

struct StatTable {
    StatGroup by = StatGroup::Day;
    std::vector<StatRow> rows;  // in the table's order
    StatRow total;              // label "合计"

    double CallShare(const StatRow& r) const;    // 0..1
    double ChargeShare(const StatRow& r) const;  // 0..1
};

struct StatRequest {
    std::vector<StatGroup> groups;
    bool capacity = false;  // the line capacity report as well
    double setupSeconds = kDefaultSetupSeconds;
    // Tables by day, month, weekday and number type without a line, extension, account
    // number or prefix in the filter are read from the per-day summary t_callday (the same
    // figures, a few rows a day); false reads every record.
    bool summary = true;
};

struct StatResult {
    std::vector<StatTable> tables;  // one per requested group, in the request's order
    LineCapacityReport capacity;    // when asked for
    std::int64_t records = 0;       // valid records of the filter
};

// Runs the filter `f` (as the bill list runs it: valid records only) once and fills the
// tables asked for into `out`. Fails with the reason when the filter has a problem or the
// database cannot be read.
Status RunTrafficStatistics(TMyAccess& db, const BillFilter& f, const StatRequest& request, StatResult& out);

// Talk time as "h:mm:ss" (hours may exceed 24), and a duration text "mm:ss" as seconds
// (nothing when it is not one).
std::string TalkTimeText(std::int64_t seconds);
std::optional<std::int64_t> DurationSeconds(std::string_view calllen);

// The table as texts: the captions, and one row per group followed by the total.
std::vector<std::string> StatCaptions();
std::vector<std::string> StatCells(const StatTable& t, const StatRow& r);
std::vector<std::vector<std::string>> StatTableCells(const StatTable& t);  // rows then the total

}  // namespace halvern
