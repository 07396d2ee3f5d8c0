/*
 * Converts between the millisecond count of DateTime and civil fields with the std::chrono
 * calendar types, treating the count as if it were UTC so that no zone rule is applied; only
 * SystemNow adds the machine's offset, once. Field getters go through Ymd and MsOfDay, which both
 * round toward earlier times, so dates before 1970 split into day and time consistently. Parsing
 * checks every character at its fixed position, then validates the date with IsValidDate before
 * building the value with FromParts.
 */
#include "DateTime.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string_view>
#include <fmt/format.h>

namespace halvern {
namespace {
using namespace std::chrono;

year_month_day Ymd(DateTime t) {
    // floor, not truncation: ms = -1 lands on 1969-12-31 rather than 1970-01-01.
    auto d = floor<days>(sys_time<milliseconds>(milliseconds(t.ms)));
    return year_month_day(d);
}
std::int64_t MsOfDay(DateTime t) {
    // C++ % keeps the sign of t.ms, so -1 gives -1; adding a day makes it 86399999 (23:59:59.999),
    // matching the day Ymd picks.
    std::int64_t r = t.ms % 86400000LL;
    return r < 0 ? r + 86400000LL : r;
}
}  // namespace

// Fields are not range-checked. For a valid year and month, a day past the month's end rolls over
// under the standard sys_days conversion (2026-02-30 gives 2026-03-02), and hour 25 carries into
// the next day.
DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second) {
    auto d = sys_days(std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                      std::chrono::day(static_cast<unsigned>(day)));
    std::int64_t ms = duration_cast<milliseconds>(d.time_since_epoch()).count();
    ms += (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * 1000LL;
    return DateTime{ms};
}

int DateTime::Year() const { return static_cast<int>(Ymd(*this).year()); }
int DateTime::Month() const { return static_cast<int>(static_cast<unsigned>(Ymd(*this).month())); }
int DateTime::Day() const { return static_cast<int>(static_cast<unsigned>(Ymd(*this).day())); }
int DateTime::Hour() const { return static_cast<int>(MsOfDay(*this) / 3600000); }
int DateTime::Minute() const { return static_cast<int>(MsOfDay(*this) / 60000 % 60); }
int DateTime::Second() const { return static_cast<int>(MsOfDay(*this) / 1000 % 60); }
int DateTime::DayOfWeek() const {
    auto d = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
    // c_encoding numbers Sunday as 0; 1970-01-01, a Thursday, gives 4.
    return static_cast<int>(weekday(d).c_encoding());
}
// Subtracting MsOfDay gives midnight of the same day, for negative counts too.
DateTime DateTime::DateOnly() const { return DateTime{ms - MsOfDay(*this)}; }

DateTime SystemNow() {
    auto now = system_clock::now();
    std::time_t tt = system_clock::to_time_t(now);
    std::tm tm{};
    // tm_gmtoff is the offset east of UTC in seconds in force at this moment; at UTC+8 it adds
    // 28800000 ms, so the count reads as local wall-clock time.
    localtime_r(&tt, &tm);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    return DateTime{ms + static_cast<std::int64_t>(tm.tm_gmtoff) * 1000};
}

std::string FormatDate(DateTime t) { return fmt::format("{:04}-{:02}-{:02}", t.Year(), t.Month(), t.Day()); }
std::string FormatTime(DateTime t) { return fmt::format("{:02}:{:02}:{:02}", t.Hour(), t.Minute(), t.Second()); }
std::string FormatDateTime(DateTime t) { return FormatDate(t) + " " + FormatTime(t); }
// No zero padding here: 2026-01-05 gives 2026年1月5日.
std::string FormatLongDate(DateTime t) { return fmt::format("{}年{}月{}日", t.Year(), t.Month(), t.Day()); }

bool IsValidDate(int year, int month, int day) {
    // The range check comes before the chrono types are built: it keeps years to the four digits
    // ParseDateTime reads and the casts in range; ok() then rejects days such as Feb 29 in a
    // non-leap year.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                       std::chrono::day(static_cast<unsigned>(day)))
        .ok();
}

namespace {
// The n decimal digits at pos (no sign, no blank).
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    const char* first = s.data() + pos;
    const char* last = first + n;
    // from_chars alone would accept a leading '-', so each byte is checked first to be a digit.
    if (std::any_of(first, last, [](char c) { return c < '0' || c > '9'; })) return false;
    // At most four digits are read, so the int cannot overflow; the pointer test makes sure all n
    // were consumed.
    return std::from_chars(first, last, out).ptr == last;
}
}  // namespace

std::optional<int> ParseTimeOfDay(const std::string& s) {
    int h, m, sec = 0;
    // Only "HH:mm" (5) and "HH:mm:ss" (8) are accepted; sec stays 0 for the short form.
    if (s.size() != 5 && s.size() != 8) return std::nullopt;
    if (!Digits(s, 0, 2, h) || s[2] != ':' || !Digits(s, 3, 2, m)) return std::nullopt;
    if (s.size() == 8 && (s[5] != ':' || !Digits(s, 6, 2, sec))) return std::nullopt;
    if (h > 23 || m > 59 || sec > 59) return std::nullopt;
    // "08:30" gives 8*3600 + 30*60 = 30600.
    return h * 3600 + m * 60 + sec;
}

std::optional<DateTime> ParseDateTime(const std::string& s) {
    int y, mo, d;
    // The length test runs first, so the separator bytes at 4 and 7 are only read on a string of
    // at least ten characters.
    if (s.size() < 10 || !Digits(s, 0, 4, y) || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
        !Digits(s, 8, 2, d))
        return std::nullopt;
    if (!IsValidDate(y, mo, d)) return std::nullopt;
    int tod = 0;
    if (s.size() > 10) {
        // Anything after the date must be one space and a time; "2026-01-15T09:00" and a trailing
        // space alone both fail.
        if (s[10] != ' ') return std::nullopt;
        auto t = ParseTimeOfDay(s.substr(11));
        if (!t) return std::nullopt;
        tod = *t;
    }
    // "2026-01-15 09:30" is midnight of that day plus 34200 seconds.
    return DateTime::FromParts(y, mo, d).AddSeconds(tod);
}

}  // namespace halvern
