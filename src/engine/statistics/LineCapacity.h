#pragma once
// How many CO lines the traffic needs. The offered traffic of each clock hour is the time
// the CO lines were held within that hour, in Erlangs (hours of holding per hour); a call
// that crosses an hour boundary is split between the hours. The busy hour is the clock hour
// with the highest mean over the days of the period (a time-consistent busy hour). The
// Erlang B formula gives the probability that a call finds every line busy at that traffic
// for the lines in service, and the fewest lines that keep it at or below 1 % and 0.1 %.
//
// What the records allow: a record keeps the start of the call (seizure or ringing) and its
// talk time from the answer to the release. The time before the answer (dialling, ringing)
// also holds a line but is not recorded, and a missed incoming call held a line while it rang
// but has no talk time; calls that were never recorded (unanswered outgoing calls) are not
// seen at all. Talk time therefore under-counts the traffic. The records do give the number
// of calls in the busy hour, so the report adds an assumed setup time per call (20 s by
// default: some digits dialled and a few rings) and states the traffic and lines with that
// allowance too: setup time × calls per busy hour / 3600 more Erlangs. The talk of a call
// is placed from its recorded start, so it sits up to the setup time early.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvern {

inline constexpr double kDefaultSetupSeconds = 20.0;

// Erlang B blocking probability of `erlangs` offered to `lines` lines, by the recursion
// B(0) = 1, B(n) = A·B(n-1) / (n + A·B(n-1)), which stays within 0..1 for any number of lines.
double ErlangB(double erlangs, int lines);
// The fewest lines whose blocking at `erlangs` is at most `target` (0 for no traffic).
int LinesNeeded(double erlangs, double target);
// The most traffic `lines` lines carry with blocking at most `target` (the inverse of
// ErlangB in the traffic, to 1e-6 Erlang).
double MaxErlangs(int lines, double target);

struct LineCapacityReport {
    std::string from, to;  // the period, "yyyy-MM-dd"
    int days = 0;
    std::array<double, 24> hourErlangs{};  // mean talk traffic of each clock hour over the days
    std::array<double, 24> hourCalls{};    // mean calls starting in each clock hour per day
    std::array<double, 24> hourMissed{};   // of which missed incoming calls
    int busyHour = -1;                     // -1 without traffic
    double busyErlangs = 0;
    double busyCalls = 0;
    double busyMissed = 0;
    int linesInService = 0;
    double blocking = 0;  // at busyErlangs with linesInService
    int linesFor1 = 0;    // blocking <= 1 %
    int linesFor01 = 0;   // blocking <= 0.1 %
    double setupSeconds = kDefaultSetupSeconds;
    double adjustedErlangs = 0;  // busyErlangs + the setup allowance
    double adjustedBlocking = 0;
    int adjustedFor1 = 0;
    int adjustedFor01 = 0;
    std::int64_t records = 0;  // records on a CO line that were counted
    std::int64_t offLine = 0;  // records without a CO line (not counted)
};

// Collects the holding time of records within the clock hours of a period.
class HourTraffic {
public:
    // The period's days; false when they are not dates or `to` lies before `from`.
    bool Begin(const std::string& from, const std::string& to);
    // One record: its start "yyyy-MM-dd HH:mm:ss", talk seconds, CO line, whether missed.
    void Add(std::string_view calltime, std::int64_t seconds, int co, bool missed);
    // The report, with the lines in service and the setup time assumed per call.
    LineCapacityReport Finish(int linesInService, double setupSeconds) const;

private:
    std::string from_, to_;
    std::int64_t firstDay_ = 0;  // days since 1970 of `from`
    int days_ = 0;
    std::vector<std::int64_t> seconds_;  // per day and hour
    std::array<std::int64_t, 24> calls_{};
    std::array<std::int64_t, 24> missed_{};
    std::int64_t records_ = 0, offLine_ = 0;
    std::string lastDay_;
    std::int64_t lastDayIndex_ = 0;
};

// The report in words, one line per text line (as the command prints it and the window and
// the printed report show it), the note on what the talk time leaves out included.
std::vector<std::string> LineCapacityText(const LineCapacityReport& r);

}  // namespace halvern
