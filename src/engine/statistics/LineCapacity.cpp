/*
 * Estimates outside-line capacity from call records. HourTraffic gathers talk seconds per day and
 * hour, and call and missed counts per hour of day. Finish averages these over the days, picks the
 * busy hour and applies Erlang B for blocking and the lines needed, once more with an assumed
 * setup time added to each call. LineCapacityText turns the result into report lines. Begin must
 * run before Add, because it sizes the buckets and resets every counter.
 */
#include "LineCapacity.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/DateTime.h"
#include "core/ExchangeLimits.h"

namespace halvern {

// This is the Erlang B recursion B(n) = A·B(n−1) / (n + A·B(n−1)), starting from B(0) = 1. With A
// = 1, one line gives 0.5 and two lines give 0.5 / 2.5 = 0.2.
double ErlangB(double erlangs, int lines) {
    // With no traffic there is no blocking, unless there are no lines at all.
    if (erlangs <= 0) return lines <= 0 ? 1.0 : 0.0;
    double b = 1.0;
    for (int n = 1; n <= lines; ++n) b = erlangs * b / (n + erlangs * b);
    return b;
}

// The same recursion stops at the first line count whose blocking is at or below the target. With
// A = 1 and a target of 0.01, the values run 0.5, 0.2, 0.0625, 0.0154, then 0.0031, so the answer
// is 5. It gives -1 if the loop bound is reached.
int LinesNeeded(double erlangs, double target) {
    if (erlangs <= 0) return 0;
    double b = 1.0;
    // Blocking falls below any target once the lines well exceed the traffic; the bound
    // only guards against a target of 0.
    for (int n = 1; n <= 100000; ++n) {
        b = erlangs * b / (n + erlangs * b);
        if (b <= target) return n;
    }
    return -1;
}

double MaxErlangs(int lines, double target) {
    if (lines <= 0 || target <= 0) return 0;
    // Blocking grows with the traffic: bisection between 0 and a traffic that surely blocks
    // more than the target.
    double lo = 0, hi = lines + 10.0;
    while (ErlangB(hi, lines) <= target) hi *= 2;
    while (hi - lo > 1e-7) {
        const double mid = (lo + hi) / 2;
        (ErlangB(mid, lines) <= target ? lo : hi) = mid;
    }
    // The interval is under 1e-7 wide, and lo is the largest traffic known to keep blocking within
    // the target.
    return lo;
}

namespace {

std::int64_t DayNumber(const DateTime& d) {
    // Whole days since the epoch, counted from the milliseconds.
    return d.ms / 86400000LL;
}

// Any non-digit gives -1. A string that ends early just reads fewer digits, which Add avoids by
// requiring at least 19 characters.
int Digits(std::string_view s, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n && i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

bool HourTraffic::Begin(const std::string& from, const std::string& to) {
    const auto f = ParseDateTime(from), t = ParseDateTime(to);
    if (!f || !t || t->ms < f->ms) return false;
    from_ = from;
    to_ = to;
    firstDay_ = DayNumber(*f);
    // The day count includes both ends, so 2026-06-01 to 2026-06-30 gives 30 days and 720 hourly
    // buckets.
    days_ = static_cast<int>(DayNumber(*t) - firstDay_ + 1);
    seconds_.assign(static_cast<std::size_t>(days_) * 24, 0);
    calls_.fill(0);
    missed_.fill(0);
    records_ = offLine_ = 0;
    lastDay_.clear();
    return true;
}

void HourTraffic::Add(std::string_view calltime, std::int64_t seconds, int co, bool missed) {
    // A record whose line is outside 1..kCoLines is counted only as off-line and takes no further
    // part.
    if (co < 1 || co > kCoLines) {
        ++offLine_;
        return;
    }
    if (calltime.size() < 19) return;
    const std::string_view day = calltime.substr(0, 10);
    // The date is parsed only when it differs from the previous record's, so date-sorted records
    // parse each day once. The day index may fall below 0 or past the period.
    if (day != lastDay_) {
        const auto d = ParseDateTime(std::string(day));
        if (!d) return;
        lastDay_.assign(day);
        lastDayIndex_ = DayNumber(*d) - firstDay_;
    }
    const int h = Digits(calltime, 11, 2), m = Digits(calltime, 14, 2), s = Digits(calltime, 17, 2);
    // A malformed time is dropped without being counted anywhere.
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return;
    ++records_;
    // records_ counts every valid record, but hourly calls and missed calls count only days inside
    // the period.
    if (lastDayIndex_ >= 0 && lastDayIndex_ < days_) {
        ++calls_[static_cast<std::size_t>(h)];
        if (missed) ++missed_[static_cast<std::size_t>(h)];
    }
    // The talk from the start, split at every hour boundary it crosses; what lies outside
    // the period's days is not counted.
    const std::int64_t total = static_cast<std::int64_t>(days_) * 24 * 3600;
    // t0 is in seconds from the period's start. A call starting at 10:59:30 and lasting 90 s puts
    // 30 s into hour 10 and 60 s into hour 11. A call that starts before the period keeps only its
    // part after the start.
    std::int64_t t0 = lastDayIndex_ * 86400 + h * 3600 + m * 60 + s;
    const std::int64_t t1 = t0 + std::max<std::int64_t>(seconds, 0);
    if (t0 < 0) t0 = 0;
    while (t0 < t1 && t0 < total) {
        const std::int64_t hourEnd = (t0 / 3600 + 1) * 3600;
        const std::int64_t end = std::min(t1, hourEnd);
        seconds_[static_cast<std::size_t>(t0 / 3600)] += end - t0;
        t0 = end;
    }
}

LineCapacityReport HourTraffic::Finish(int linesInService, double setupSeconds) const {
    LineCapacityReport r;
    r.from = from_;
    r.to = to_;
    r.days = days_;
    r.records = records_;
    r.offLine = offLine_;
    r.linesInService = linesInService;
    r.setupSeconds = setupSeconds;
    if (days_ <= 0) return r;
    for (int h = 0; h < 24; ++h) {
        std::int64_t sum = 0;
        for (int d = 0; d < days_; ++d) sum += seconds_[static_cast<std::size_t>(d * 24 + h)];
        const auto hi = static_cast<std::size_t>(h);
        // Hourly traffic averaged over the days: 7200 s in hour 9 over 2 days gives 1 Erl.
        r.hourErlangs[hi] = static_cast<double>(sum) / 3600.0 / days_;
        r.hourCalls[hi] = static_cast<double>(calls_[hi]) / days_;
        r.hourMissed[hi] = static_cast<double>(missed_[hi]) / days_;
        // The busy hour is the earliest hour with the highest average traffic. Hours with no talk
        // are never chosen, so busyHour stays -1 when there is no talk time at all.
        if (r.hourErlangs[hi] > 0 && (r.busyHour < 0 || r.hourErlangs[hi] > r.busyErlangs)) {
            r.busyHour = h;
            r.busyErlangs = r.hourErlangs[hi];
        }
    }
    if (r.busyHour >= 0) {
        r.busyCalls = r.hourCalls[static_cast<std::size_t>(r.busyHour)];
        r.busyMissed = r.hourMissed[static_cast<std::size_t>(r.busyHour)];
    }
    r.blocking = ErlangB(r.busyErlangs, linesInService);
    r.linesFor1 = LinesNeeded(r.busyErlangs, 0.01);
    r.linesFor01 = LinesNeeded(r.busyErlangs, 0.001);
    // The setup estimate adds calls × setup / 3600. For example, 30 busy-hour calls at 10 s each
    // add 0.083 Erl.
    r.adjustedErlangs = r.busyErlangs + r.busyCalls * setupSeconds / 3600.0;
    r.adjustedBlocking = ErlangB(r.adjustedErlangs, linesInService);
    r.adjustedFor1 = LinesNeeded(r.adjustedErlangs, 0.01);
    r.adjustedFor01 = LinesNeeded(r.adjustedErlangs, 0.001);
    return r;
}

std::vector<std::string> LineCapacityText(const LineCapacityReport& r) {
    std::vector<std::string> out;
    out.push_back(fmt::format("线路容量 {}至{} ({}天, 外线通话记录 {} 条)", r.from, r.to, r.days, r.records));
    if (r.offLine > 0) out.push_back(fmt::format("没有外线的记录 {} 条未计入", r.offLine));
    // Without a busy hour, the lines stop after the line count, because no Erlang figure can be
    // given.
    if (r.busyHour < 0) {
        out.push_back("该时段没有通话时长, 无法计算忙时话务量");
        out.push_back(fmt::format("开通外线 {} 条", r.linesInService));
        return out;
    }
    out.push_back(fmt::format(
        "忙时 {:02}:00-{:02}:00: 平均话务量 {:.3f} Erl, 平均呼叫 {:.1f} 次 (其中未接来电 {:.1f} 次)",
        r.busyHour, r.busyHour + 1, r.busyErlangs, r.busyCalls, r.busyMissed));
    out.push_back(
        fmt::format("开通外线 {} 条: 呼损率 (Erlang B) {:.2f}%", r.linesInService, r.blocking * 100));
    out.push_back(
        fmt::format("呼损率不超过 1% 需要外线 {} 条, 不超过 0.1% 需要 {} 条", r.linesFor1, r.linesFor01));
    out.push_back(fmt::format(
        "计入每次呼叫 {:.0f} 秒拨号振铃时间 (估计): 话务量 {:.3f} Erl, 呼损率 {:.2f}%, 1% 需要 {} 条, 0.1% "
        "需要 {} 条",
        r.setupSeconds, r.adjustedErlangs, r.adjustedBlocking * 100, r.adjustedFor1, r.adjustedFor01));
    out.push_back(
        "说明: 话单只记录应答后的通话时长; 拨号、振铃和未接来电的占线时间以及未记录的呼叫不在其中, "
        "所以通话时长低估了外线占用。话单记录了忙时的呼叫次数, 每次呼叫每多占线 10 秒, 忙时话务量增加 "
        "呼叫次数×10/3600 Erl; 上面一行按假定的拨号振铃时间作了这项估计。");
    return out;
}

}  // namespace halvern
