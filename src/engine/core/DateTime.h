#pragma once
// Civil (wall-clock) date and time of the console's own time zone, with the fixed text
// formats the program uses everywhere: "yyyy-MM-dd", "HH:mm:ss", "yyyy-MM-dd HH:mm:ss".
// The value is a naive local time: no time-zone arithmetic is ever done on it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace halvern {

struct DateTime {
    std::int64_t ms = 0;  // milliseconds since 1970-01-01 00:00:00 local civil time

    static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int DayOfWeek() const;  // 0 = Sunday
    DateTime AddMs(std::int64_t delta) const { return DateTime{ms + delta}; }
    DateTime AddSeconds(std::int64_t s) const { return DateTime{ms + s * 1000}; }
    DateTime AddDays(std::int64_t d) const { return DateTime{ms + d * 86400000LL}; }
    DateTime DateOnly() const;
    bool operator==(const DateTime&) const = default;
    auto operator<=>(const DateTime&) const = default;
};

// The local wall-clock time of this machine.
DateTime SystemNow();

std::string FormatDate(DateTime t);      // yyyy-MM-dd
std::string FormatTime(DateTime t);      // HH:mm:ss
std::string FormatDateTime(DateTime t);  // yyyy-MM-dd HH:mm:ss
std::string FormatLongDate(DateTime t);  // yyyy年M月d日

// Parses "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd HH:mm"; nothing on bad text
// or an impossible date.
std::optional<DateTime> ParseDateTime(const std::string& text);
// Parses "HH:mm:ss" or "HH:mm" into seconds of the day.
std::optional<int> ParseTimeOfDay(const std::string& text);
bool IsValidDate(int year, int month, int day);

}  // namespace halvern
