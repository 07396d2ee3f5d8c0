// Traffic statistics: every grouping against the same groups computed by SQL written here,
// exact money, other periods and invalid records left out, the hour split of the line
// traffic, and Erlang B against published values and a direct evaluation.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "billing/BillQuery.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"
#include "statistics/FormStatModel.h"
#include "statistics/LineCapacity.h"
#include "statistics/TrafficStats.h"

using namespace halvern;

namespace {

struct Expected {
    // Six sums per group, in the order BySql selects them; cost and plus hold the money's integer
    // units, so two Expected values compare exactly with the defaulted ==.
    std::int64_t calls = 0, answered = 0, missed = 0, seconds = 0, cost = 0, plus = 0;
    bool operator==(const Expected&) const = default;
};
// Lets gtest print an Expected by its figures when an EXPECT_EQ on groups fails.
std::ostream& operator<<(std::ostream& o, const Expected& e) {
    return o << fmt::format("calls {} answered {} missed {} seconds {} cost {} plus {}", e.calls, e.answered,
                            e.missed, e.seconds, e.cost, e.plus);
}

// Each test gets its own schema-only database; db is built on conn when the fixture is
// constructed, and SetUp opens conn before any query runs.
class TrafficStatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::OpenSchemaOnly(conn);
        // Lines 1-4 with carriers; line 16 out of service.
        ASSERT_TRUE(db.Exec("update t_co set sp_id = 1 where cid in (1, 2)"));
        ASSERT_TRUE(db.Exec("update t_co set sp_id = 5 where cid = 3"));
        ASSERT_TRUE(db.Exec("update t_co set coon = 0 where cid = 16"));
        // 400 records over 2026-06-01..03 and the days either side, some invalid.
        std::mt19937 rng(7);
        // The empty city makes the City grouping hold a group whose key is empty.
        const char* cities[] = {"福建省福州市", "广东省深圳市", "北京市", ""};
        for (int i = 0; i < 400; ++i) {
            // Day 0 falls before the three-day period and day 4 after it, so about two in five
            // records must be left out by the period filter.
            const int day = static_cast<int>(rng() % 5);  // 2026-05-31 .. 2026-06-04
            const bool incoming = rng() % 3 == 0;
            // Only incoming calls can be missed; a missed call gets line extension 0, an empty
            // extno and zero seconds, which is how BySql recognises it.
            const bool missed = incoming && rng() % 3 == 0;
            // Only outgoing calls can be account records, and their extno is an account name
            // rather than an extension number.
            const bool account = !incoming && rng() % 6 == 0;
            const int port = static_cast<int>(rng() % 5) + 1;
            // At most 6999 s, so the minutes field can reach 116 and take three digits; both BySql
            // and the engine must split at the colon rather than at a fixed width.
            const int seconds = missed ? 0 : static_cast<int>(rng() % 7000);  // up to 116 minutes
            // About one record in 25 is invalid, co 0 stands for no line, incoming calls cost
            // nothing, and plus is zero three times in four.
            Insert(rng() % 25 ? 1 : 0, account, static_cast<int>(rng() % 5), missed ? 0 : port,
                   account  ? fmt::format("账号{:02}", port)
                   : missed ? ""
                            : std::to_string(8000 + port),
                   cities[rng() % 4], static_cast<int>(rng() % 9), incoming,
                   fmt::format("2026-{}-{:02} {:02}:{:02}:{:02}", day == 0 ? "05" : "06", day == 0 ? 31 : day,
                               rng() % 24, rng() % 60, rng() % 60),
                   fmt::format("{:02}:{:02}", seconds / 60, seconds % 60), incoming ? 0 : 1 + rng() % 99999,
                   rng() % 4 ? 0 : static_cast<std::int64_t>(rng() % 5000));
        }
    }
    // Binds the values in the order of the column list; username and telno are the same for every
    // record.
    void Insert(int valid, bool account, int co, int ext, const std::string& extno, const std::string& city,
                int numtype, bool incoming, const std::string& time, const std::string& len,
                std::int64_t cost, std::int64_t plus) {
        ASSERT_TRUE(
            db.ExecParams("insert into t_callbill "
                          "(valid,account,co,ext,extno,username,telno,city,numtype,calltype,calltime,"
                          "calllen,cost,plus) values (?,?,?,?,?,'u','88001234',?,?,?,?,?,?,?)",
                          {valid, account, co, ext, extno, city, numtype, incoming, time, len, cost, plus}));
    }

    // The groups as SQL computes them, for a key expression and an extra condition.
    std::map<std::string, Expected> BySql(const std::string& key, const std::string& where = "1") {
        std::map<std::string, Expected> out;
        DataSet ds;
        EXPECT_TRUE(db.OpenSnapshot(
            "select " + key +
                ", count(*), sum(calltype = 1 and ext > 0), sum(calltype = 1 and ext = 0), "
                "sum(cast(substr(calllen, 1, instr(calllen, ':') - 1) as integer) * 60 + "
                "cast(substr(calllen, instr(calllen, ':') + 1) as integer)), sum(cost), sum(plus) "
                "from t_callbill where valid = 1 and calltime >= '2026-06-01' and calltime < '2026-06-04' "
                "and " +
                where + " group by 1",
            &ds));
        // GROUP BY gives each key once, so assigning into the map never overwrites.
        for (; !ds.Eof(); ds.Next())
            out[ds.Field(0).AsString()] = {ds.Field(1).AsInt64(), ds.Field(2).AsInt64(),
                                           ds.Field(3).AsInt64(), ds.Field(4).AsInt64(),
                                           ds.Field(5).AsInt64(), ds.Field(6).AsInt64()};
        return out;
    }

    // The end date is inclusive: it matches BySql's calltime bound on the next day.
    static BillFilter June1To3() {
        BillFilter f;
        f.from = "2026-06-01";
        f.to = "2026-06-03";
        return f;
    }

    DbConnection conn;
    TMyAccess db{conn};
};

// Compares rows by money units, never by a floating-point amount.
Expected Of(const StatRow& r) {
    return {r.calls, r.answered, r.missed, r.seconds, r.cost.units, r.plus.units};
}

}  // namespace

// Requests all ten groupings at once and compares each table with SQL groups built from an
// independent key expression.
TEST_F(TrafficStatsTest, EveryGroupingMatchesTheGroupsSqlComputes) {
    struct Case {
        StatGroup by;
        const char* key;    // SQL giving the engine's key
        const char* where;  // the records the table holds
    } cases[] = {
        {StatGroup::Day, "substr(calltime, 1, 10)", "1"},
        {StatGroup::Month, "substr(calltime, 1, 7)", "1"},
        {StatGroup::Hour, "substr(calltime, 12, 2)", "1"},
        {StatGroup::Weekday,
         "case strftime('%w', substr(calltime, 1, 10)) when '0' then '7' else strftime('%w', "
         "substr(calltime, 1, 10)) "
         "end",
         "1"},
        {StatGroup::Extension, "extno", "1"},
        {StatGroup::Account, "extno", "account = 1"},
        {StatGroup::Line, "printf('%02d', co)", "1"},
        {StatGroup::NumType, "cast(numtype as text)", "1"},
        {StatGroup::Carrier, "cast(coalesce((select sp_id from t_co where cid = co), 0) as text)", "1"},
        {StatGroup::City, "city", "1"},
    };
    // Weekday keys run 1 to 7 with Sunday as 7, because strftime's %w gives 0 for Sunday.
    StatRequest request;
    for (const auto& c : cases) request.groups.push_back(c.by);
    StatResult result;
    // Tables come back in the requested order, so the loop below pairs table i with case i.
    ASSERT_TRUE(test::Succeeded(RunTrafficStatistics(db, June1To3(), request, result)));
    ASSERT_EQ(result.tables.size(), std::size(cases));
    // A constant key puts every record of the period into the single group "all".
    const auto all = BySql("'all'");
    EXPECT_EQ(result.records, all.at("all").calls);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const StatTable& t = result.tables[i];
        const char* name = StatGroupName(cases[i].by);
        EXPECT_EQ(t.by, cases[i].by);
        std::map<std::string, Expected> got;
        // Period tables list slots that have no records, for which SQL has no group, so empty rows
        // are skipped; emplace failing means the engine gave one key twice.
        for (const auto& r : t.rows)
            if (r.calls > 0) {
                EXPECT_TRUE(got.emplace(r.key, Of(r)).second) << name << " key twice: " << r.key;
            }
        const auto want = BySql(cases[i].key, cases[i].where);
        EXPECT_EQ(got, want) << name;
        // The total is the sum of the groups, also in money to the last 1/10000.
        Expected sum;
        for (const auto& [k, e] : want) {
            sum.calls += e.calls, sum.answered += e.answered, sum.missed += e.missed;
            sum.seconds += e.seconds, sum.cost += e.cost, sum.plus += e.plus;
        }
        EXPECT_EQ(Of(t.total), sum) << name;
        // Shares are summed over every row, empty ones included, and must add up to 1 within float
        // rounding.
        double callShares = 0, chargeShares = 0;
        for (const auto& r : t.rows) callShares += t.CallShare(r), chargeShares += t.ChargeShare(r);
        EXPECT_NEAR(callShares, 1.0, 1e-9) << name;
        EXPECT_NEAR(chargeShares, 1.0, 1e-9) << name;
    }
}

TEST_F(TrafficStatsTest, PeriodRowsLabelsAndOrder) {
    // The second field is the one the per-day summary test turns off to read the records directly.
    StatRequest request{{StatGroup::Day, StatGroup::Hour, StatGroup::Weekday, StatGroup::Line,
                         StatGroup::NumType, StatGroup::Carrier, StatGroup::Month},
                        false};
    BillFilter f = June1To3();
    // The Day table lists every day of the period, so the last day, which holds no records, still
    // appears, with zero calls.
    f.to = "2026-06-05";  // two days without records at the end
    StatResult r;
    ASSERT_TRUE(RunTrafficStatistics(db, f, request, r));
    auto labels = [](const StatTable& t) {
        std::vector<std::string> s;
        for (const auto& row : t.rows) s.push_back(row.label);
        return s;
    };
    EXPECT_EQ(labels(r.tables[0]), (std::vector<std::string>{"2026-06-01", "2026-06-02", "2026-06-03",
                                                             "2026-06-04", "2026-06-05"}));
    EXPECT_EQ(r.tables[0].rows[4].calls, 0);
    // The Hour table always has 24 rows, row h labelled with the hour from h to h+1.
    ASSERT_EQ(r.tables[1].rows.size(), 24u);
    EXPECT_EQ(r.tables[1].rows[7].label, "07:00-08:00");
    // 2026-06-01 is a Monday.
    EXPECT_EQ(labels(r.tables[2]), (std::vector<std::string>{"星期一", "星期二", "星期三", "星期四", "星期五",
                                                             "星期六", "星期日"}));
    EXPECT_EQ(r.tables[3].rows[0].label, "(无外线)");  // records without a line keep their own group
    EXPECT_EQ(r.tables[3].rows[1].label, "外线1");
    // NumType rows are indexed by numtype 0 to 8; row 3 has its own name, while rows 0 and 8 are
    // labelled with their number.
    EXPECT_EQ(r.tables[4].rows[0].label, "其他(0)");
    EXPECT_EQ(r.tables[4].rows[3].label, "本地");
    EXPECT_EQ(r.tables[4].rows[8].label, "其他(8)");
    // Carrier rows are ordered by calls, which depends on the data, so the labels are sorted
    // before being compared.
    std::vector<std::string> carriers = labels(r.tables[5]);
    std::sort(carriers.begin(), carriers.end());
    EXPECT_EQ(carriers, (std::vector<std::string>{"(未设置)", "电信", "移动"}));
    EXPECT_GE(r.tables[5].rows[0].calls, r.tables[5].rows[1].calls);  // most calls first
    // The whole period lies in one month, so the Month table has one row.
    EXPECT_EQ(labels(r.tables[6]), (std::vector<std::string>{"2026-06"}));
}

// Each case changes one filter field and the Day table's total must equal the SQL sums under the
// matching condition.
TEST_F(TrafficStatsTest, FiltersOfTheBillListApply) {
    struct Case {
        const char* what;
        void (*change)(BillFilter&);
        const char* where;
    } cases[] = {
        {"line 3", [](BillFilter& f) { f.line = 3; }, "co = 3"},
        {"outgoing only", [](BillFilter& f) { f.missed = f.answered = false; }, "calltype = 0"},
        {"missed only", [](BillFilter& f) { f.answered = f.outgoing = false; }, "calltype = 1 and ext = 0"},
        {"local and domestic", [](BillFilter& f) { f.types = {false, true, true, false, false, false}; },
         "numtype in (3, 4)"},
        {"extension 8002", [](BillFilter& f) { f.byAccount = false, f.extension = "8002"; },
         "account = 0 and extno = '8002'"},
        {"accounts", [](BillFilter& f) { f.byExtension = false; }, "account = 1"},
    };
    // Each case starts from a fresh copy of the base filter, so changes do not accumulate from one
    // case to the next.
    for (const auto& c : cases) {
        BillFilter f = June1To3();
        c.change(f);
        StatResult r;
        ASSERT_TRUE(RunTrafficStatistics(db, f, {{StatGroup::Day}}, r)) << c.what;
        const auto want = BySql("'all'", c.where);
        // Guards the at() below: an empty result would throw instead of failing.
        ASSERT_EQ(want.size(), 1u) << c.what;
        EXPECT_EQ(Of(r.tables[0].total), want.at("all")) << c.what;
    }
    StatResult r;
    BillFilter bad = June1To3();
    // A date that does not exist must make the run fail with an error naming that date.
    bad.to = "2026-02-30";
    const Status ran = RunTrafficStatistics(db, bad, {{StatGroup::Day}}, r);
    const std::string& error = ran.error();
    EXPECT_FALSE(ran);
    EXPECT_NE(error.find("2026-02-30"), std::string::npos);
}

// Values computed from fixed numbers, with no database.
TEST(TrafficStatsValues, RatiosAveragesAndTexts) {
    StatRow r;
    r.calls = 10, r.answered = 3, r.missed = 1, r.seconds = 900;
    // Three answered out of four incoming calls (answered plus missed) gives 0.75.
    EXPECT_DOUBLE_EQ(*r.AnswerRatio(), 0.75);
    // The divisor is calls minus missed: 900 / (10 - 1) = 100.
    EXPECT_DOUBLE_EQ(r.AverageSeconds(), 100.0);  // nine calls were not missed
    // No incoming calls gives no ratio, not a division by zero.
    EXPECT_FALSE(StatRow{}.AnswerRatio());
    // 90061 s = 25 h 1 min 1 s; hours do not wrap at 24.
    EXPECT_EQ(TalkTimeText(90061), "25:01:01");
    EXPECT_EQ(DurationSeconds("123:45"), 123 * 60 + 45);
    EXPECT_EQ(DurationSeconds("00:00"), 0);
    // A duration needs digits on both sides of the colon and at most two digits of seconds.
    for (const char* bad : {"", "12", ":30", "12:", "1a:00", "12:345"})
        EXPECT_FALSE(DurationSeconds(bad)) << bad;
    // Every group's name must read back as that same group.
    for (int g = 0; g < kStatGroups; ++g)
        EXPECT_EQ(StatGroupFromName(StatGroupName(static_cast<StatGroup>(g))), static_cast<StatGroup>(g));
    EXPECT_FALSE(StatGroupFromName("days"));
}

// Busy hour: 08 carries 3600 s over two days, 0.5 E, more than 07 (0.375 E) or 09 (1500 s, about
// 0.21 E).
TEST(LineCapacity, TalkIsSplitAtHourBoundariesWithinThePeriod) {
    HourTraffic t;
    ASSERT_TRUE(t.Begin("2026-06-01", "2026-06-02"));
    t.Add("2026-06-01 09:50:00", 1200, 1, false);  // 600 s in 09, 600 s in 10
    t.Add("2026-06-01 07:15:00", 7200, 2, false);  // 2700 s in 07, 3600 in 08, 900 in 09
    t.Add("2026-06-01 23:30:00", 3600, 3, false);  // 1800 s in 23 of day 1, 1800 in 00 of day 2
    t.Add("2026-06-02 23:59:30", 120, 4, false);   // 30 s in 23; the rest is after the period
    t.Add("2026-06-02 09:00:00", 0, 5, true);      // a missed call: a call, no traffic
    t.Add("2026-06-02 09:10:00", 300, 0, false);   // no CO line: not counted
    // 16 lines and 36 s of setup per call go into the busy-hour and blocking figures.
    const LineCapacityReport r = t.Finish(16, 20);
    const double e = 1.0 / 3600 / 2;  // one second on one of the two days, in Erlangs
    const std::map<int, double> want = {{0, 1800 * e}, {7, 2700 * e}, {8, 3600 * e},
                                        {9, 1500 * e}, {10, 600 * e}, {23, 1830 * e}};
    for (int h = 0; h < 24; ++h)
        EXPECT_NEAR(r.hourErlangs[static_cast<std::size_t>(h)], want.count(h) ? want.at(h) : 0.0, 1e-12) << h;
    EXPECT_EQ(r.busyHour, 8);
    EXPECT_NEAR(r.busyErlangs, 0.5, 1e-12);
    // The missed call and the 09:50 call both start at 09; the call without a line is not counted.
    EXPECT_NEAR(r.hourCalls[9], 1.0, 1e-12);  // two calls started at 09 over two days
    EXPECT_NEAR(r.hourMissed[9], 0.5, 1e-12);
    // Five records are counted, and the call without a line is tallied apart as offLine.
    EXPECT_EQ(r.records, 5);
    EXPECT_EQ(r.offLine, 1);
    EXPECT_EQ(r.days, 2);
    EXPECT_NEAR(r.blocking, ErlangB(0.5, 16), 1e-15);
    // The setup allowance counts the calls that start in the busy hour: none starts at 08.
    EXPECT_NEAR(r.adjustedErlangs, 0.5, 1e-12);
    // One day: two calls starting at 10 give 2400 s, 0.667 E, and their setup adds 2 × 36 s to
    // that hour, giving (2400 + 72) / 3600.
    const LineCapacityReport at10 = [&] {
        HourTraffic u;
        EXPECT_TRUE(u.Begin("2026-06-01", "2026-06-01"));
        u.Add("2026-06-01 10:00:00", 1800, 1, false);
        u.Add("2026-06-01 10:40:00", 600, 2, false);
        return u.Finish(2, 36);
    }();
    EXPECT_NEAR(at10.busyErlangs, 2400.0 / 3600, 1e-12);
    EXPECT_NEAR(at10.adjustedErlangs, (2400.0 + 2 * 36) / 3600, 1e-12);
    EXPECT_NEAR(at10.adjustedBlocking, ErlangB((2400.0 + 72) / 3600, 2), 1e-15);
    // linesFor1 is the line count the busy hour's 0.5 E needs at 1 % blocking.
    EXPECT_EQ(r.linesFor1, LinesNeeded(0.5, 0.01));
    const auto text = LineCapacityText(r);
    ASSERT_GE(text.size(), 4u);
    EXPECT_NE(text[2].find("忙时 08:00-09:00"), std::string::npos) << text[2];
    EXPECT_NE(text.back().find("低估"), std::string::npos);
}

// The capacity report is built alongside the tables when the second field is true; the third
// field, 15, is the setup time in seconds.
TEST_F(TrafficStatsTest, CapacityComesWithTheTablesAndCountsLinesInService) {
    StatResult r;
    StatRequest request{{StatGroup::Hour}, true, 15};
    ASSERT_TRUE(RunTrafficStatistics(db, June1To3(), request, r));
    EXPECT_EQ(r.capacity.linesInService, 15);
    EXPECT_EQ(r.capacity.days, 3);
    EXPECT_EQ(r.capacity.setupSeconds, 15);
    // Every talk second of records on a line and starting in the period is counted, except
    // what runs past the period's end.
    const auto onLines = BySql("'all'", "co between 1 and 16");
    // hourErlangs are averages per day, so times 3 days gives Erlang hours and times 3600 gives
    // talk seconds.
    double erlangHours = 0;
    for (double e : r.capacity.hourErlangs) erlangHours += e * 3;
    const double counted = erlangHours * 3600;
    // Counted talk cannot exceed all the talk of records on a line.
    EXPECT_LE(counted, static_cast<double>(onLines.at("all").seconds) + 1e-6);
    // Calls last under 7000 s, so one starting before 22:00 on the last day ends before midnight:
    // 21:59:59 plus 6999 s is 23:56:38; only calls after 22:00 can lose seconds past the end.
    const auto tail = BySql("'all'", "co between 1 and 16 and calltime >= '2026-06-03 22:00'");
    EXPECT_GE(counted + static_cast<double>(tail.at("all").seconds) + 1e-6,
              static_cast<double>(onLines.at("all").seconds));
    // Records with co 0 are kept out of the capacity count.
    EXPECT_EQ(r.capacity.records, onLines.at("all").calls);
}

// Values checked to 5e-5 against blocking figures rounded to three significant digits.
TEST(ErlangB, PublishedTableValues) {
    struct Case {
        double erlangs;
        int lines;
        double blocking;
    } cases[] = {
        {5, 10, 0.0184}, {2, 5, 0.0367}, {1, 1, 0.5}, {10, 15, 0.0365}, {20, 30, 0.00846}, {0.5, 3, 0.0127},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ErlangB(c.erlangs, c.lines), c.blocking, 5e-5) << c.erlangs << "/" << c.lines;
    // LinesNeeded gives the fewest lines whose blocking is at most the target; zero traffic needs
    // no line.
    EXPECT_EQ(LinesNeeded(5, 0.01), 11);
    EXPECT_EQ(LinesNeeded(2, 0.01), 7);
    EXPECT_EQ(LinesNeeded(0, 0.01), 0);
    // The table read the other way: 15 lines carry 8.11 E, 10 lines 4.46 E at 1 %.
    EXPECT_NEAR(MaxErlangs(15, 0.01), 8.11, 0.005);
    EXPECT_NEAR(MaxErlangs(10, 0.01), 4.46, 0.005);
    EXPECT_DOUBLE_EQ(ErlangB(0, 4), 0.0);
}

TEST(ErlangB, RecursionIsStableFrom1To200Lines) {
    // Against the formula evaluated directly in logarithms: B = (A^n/n!) / sum_k (A^k/k!).
    auto direct = [](double a, int n) {
        // Starts below any real log term, so the first term always replaces it.
        long double maxTerm = -1e300L;
        std::vector<long double> logs;
        for (int k = 0; k <= n; ++k) {
            logs.push_back(k * std::log(static_cast<long double>(a)) -
                           std::lgamma(static_cast<long double>(k + 1)));
            maxTerm = std::max(maxTerm, logs.back());
        }
        long double sum = 0;
        // Subtracting the largest log term keeps exp from overflowing, e.g. 300^200 / 200! at a =
        // 300.
        for (long double l : logs) sum += std::exp(l - maxTerm);
        return static_cast<double>(std::exp(logs.back() - maxTerm) / sum);
    };
    // For each traffic, blocking must stay finite, never rise as lines are added, and match the
    // direct value within 1e-9 absolute plus relative.
    for (double a : {0.01, 0.5, 5.0, 50.0, 150.0, 300.0}) {
        double previous = 1.0;
        for (int n = 1; n <= 200; ++n) {
            const double b = ErlangB(a, n);
            ASSERT_TRUE(std::isfinite(b)) << a << "/" << n;
            EXPECT_GE(b, 0.0);
            EXPECT_LE(b, previous) << a << "/" << n;
            EXPECT_NEAR(b, direct(a, n), 1e-9 + 1e-9 * direct(a, n)) << a << "/" << n;
            previous = b;
        }
        // The line count must be the least: with need - 1 lines, blocking exceeds the target.
        const int need = LinesNeeded(a, 0.001);
        EXPECT_LE(ErlangB(a, need), 0.001) << a;
        // Only counts of one line or more are checked, so need - 1 is tried only when it is at
        // least 1.
        if (need > 1) {
            EXPECT_GT(ErlangB(a, need - 1), 0.001) << a;
        }
    }
}

namespace {

// Turns a table into one string of each non-empty row's key and six figures, so one comparison
// covers the table and any differing row shows in the failure text.
std::string Figures(const StatTable& t) {
    std::string s;
    for (const auto& r : t.rows)
        if (r.calls)
            s += fmt::format("{}:{}/{}/{}/{}/{}/{};", r.key, r.calls, r.answered, r.missed, r.seconds,
                             r.cost.units, r.plus.units);
    return s;
}

}  // namespace

// The default request reads the per-day summary table and summary = false reads the records; both
// must give the same figures for every filter case.
TEST_F(TrafficStatsTest, PerDaySummaryGivesTheFiguresOfTheRecords) {
    struct Case {
        const char* what;
        void (*change)(BillFilter&);
    } cases[] = {
        {"default", [](BillFilter&) {}},
        {"outgoing only", [](BillFilter& f) { f.missed = f.answered = false; }},
        {"missed only", [](BillFilter& f) { f.answered = f.outgoing = false; }},
        {"no call kind", [](BillFilter& f) { f.missed = f.answered = f.outgoing = false; }},
        {"local and IP", [](BillFilter& f) { f.types = {false, true, false, true, false, true}; }},
        {"accounts only", [](BillFilter& f) { f.byExtension = false; }},
        {"extensions only", [](BillFilter& f) { f.byAccount = false; }},
        {"May to June", [](BillFilter& f) { f.from = "2026-05-01"; }},
    };
    auto compare = [&](const char* when) {
        for (const auto& c : cases) {
            BillFilter f = June1To3();
            c.change(f);
            // The four groupings are ones the summary's day, kind, numtype and account keys can
            // answer.
            StatRequest request{{StatGroup::Day, StatGroup::Month, StatGroup::Weekday, StatGroup::NumType}};
            StatResult fromSummary, fromRecords;
            ASSERT_TRUE(RunTrafficStatistics(db, f, request, fromSummary));
            request.summary = false;
            ASSERT_TRUE(RunTrafficStatistics(db, f, request, fromRecords));
            EXPECT_EQ(fromSummary.records, fromRecords.records) << when << ": " << c.what;
            // Tables are compared by index, in the order of the request.
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_EQ(Figures(fromSummary.tables[i]), Figures(fromRecords.tables[i]))
                    << when << ": " << c.what;
        }
    };
    // The same comparison runs again after each kind of change, so the summary must follow
    // inserts, deletes and updates.
    compare("as stored");
    // Deleted, confirmed (an upload's records made valid), changed and invalidated records.
    ASSERT_TRUE(db.Exec("delete from t_callbill where co = 2"));
    ASSERT_TRUE(db.Exec("update t_callbill set valid = 1 where valid = 0"));
    ASSERT_TRUE(
        db.Exec("update t_callbill set cost = cost + 7, calllen = '61:01', numtype = 5 where co = 3"));
    ASSERT_TRUE(db.Exec("update t_callbill set valid = 0 where co = 4 and calltype = 1"));
    // Moves every line-1 record to the middle day of the period, so summary rows must move between
    // days.
    ASSERT_TRUE(
        db.Exec("update t_callbill set calltime = '2026-06-02' || substr(calltime, 11) where co = 1"));
    compare("after changes");
    // What the summary cannot answer comes from the records.
    BillFilter line = June1To3();
    line.line = 3;
    StatResult r;
    ASSERT_TRUE(RunTrafficStatistics(db, line, {{StatGroup::Day}}, r));
    EXPECT_EQ(r.records, BySql("'all'", "co = 3").at("all").calls);
}

// A database without the summary table and its triggers must have the summary filled from the
// records when opened, and kept in step with later changes.
TEST(CallDaySummary, AnOlderDatabaseIsFilledOnceAndKeptUpToDate) {
    const std::string folder = test::TempFolder();
    const std::string path = test::MakeFullCopyFile(folder);
    // Each summary row reads as day, kind, numtype and account run together, then
    // calls/seconds/cost/plus; rows with zero calls are left out, so groups emptied by deletes do
    // not show.
    const char* kSummary =
        "select group_concat(day || kind || numtype || account || ':' || calls || '/' || seconds || '/' || "
        "cost || '/' "
        "|| plus, ';') from (select * from t_callday where calls > 0 order by 1, 2, 3, 4)";
    // Kind is 0 for outgoing, 1 for answered and 2 for missed; only valid records count.
    const char* kFromRecords =
        "select group_concat(d || k || numtype || account || ':' || n || '/' || s || '/' || c || '/' || p, "
        "';') from "
        "(select substr(calltime, 1, 10) d, case when calltype = 0 then 0 when ext > 0 then 1 else 2 end k, "
        "numtype, "
        "account, count(*) n, sum(cast(substr(calllen, 1, instr(calllen, ':') - 1) as integer) * 60 + "
        "cast(substr(calllen, instr(calllen, ':') + 1) as integer)) s, sum(cost) c, sum(plus) p from "
        "t_callbill "
        "where valid = 1 group by 1, 2, 3, 4 order by 1, 2, 3, 4)";
    {
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, path));
        TMyAccess db(conn);
        // A database of the version before the summary, with records.
        for (const char* drop : {"drop trigger tr_callday_insert", "drop trigger tr_callday_delete",
                                 "drop trigger tr_callday_update", "drop table t_callday"})
            ASSERT_TRUE(db.Exec(drop)) << drop;
        ASSERT_TRUE(
            db.Exec("insert into t_callbill "
                    "(valid,account,co,ext,extno,numtype,calltype,calltime,calllen,cost,plus) values "
                    "(1,0,1,1,'8001',3,0,'2026-06-01 "
                    "10:00:00','01:30',400,0),(1,0,1,1,'8001',3,0,'2026-06-01 11:00:00',"
                    "'02:00',500,100),(1,0,2,0,'',4,1,'2026-06-02 09:00:00','00:00',0,0),(0,0,2,3,'8003',4,0,"
                    "'2026-06-02 09:00:00','10:00',9000,0)"));
    }
    // The second opening must find the summary already filled and leave it as it is.
    for (int open = 0; open < 2; ++open) {  // the second opening changes nothing
        DbConnection conn;
        ASSERT_TRUE(test::Succeeded(OpenSystemDatabase(path, test::kTestPassword, conn, nullptr)));
        TMyAccess db(conn);
        // First day: two outgoing numtype-3 calls, 90 + 120 = 210 s, cost 400 + 500, plus 100; the
        // invalid record is absent.
        EXPECT_EQ(test::OneValue(db, kSummary), "2026-06-01030:2/210/900/100;2026-06-02240:1/0/0/0") << open;
        EXPECT_EQ(test::OneValue(db, kSummary), test::OneValue(db, kFromRecords));
    }
    DbConnection conn;
    ASSERT_TRUE(test::Succeeded(OpenSystemDatabase(path, test::kTestPassword, conn, nullptr)));
    TMyAccess db(conn);
    // Validating the 600 s record and deleting the 90 s one must reach the summary through the
    // triggers.
    ASSERT_TRUE(db.Exec("update t_callbill set valid = 1 where valid = 0"));
    ASSERT_TRUE(db.Exec("delete from t_callbill where calltime = '2026-06-01 10:00:00'"));
    EXPECT_EQ(test::OneValue(db, kSummary), test::OneValue(db, kFromRecords));
    // First day falls to one call of 120 s, and the newly valid call forms its own group on the
    // next day.
    EXPECT_EQ(test::OneValue(db, kSummary),
              "2026-06-01030:1/120/500/100;2026-06-02040:1/600/9000/0;2026-06-02240:1/0/0/0");
}

// Opening the window fills the month up to the given day and runs a search at once.
TEST_F(TrafficStatsTest, WindowModelSearchesCaptionsAndFillsTheReport) {
    ScriptedPrompts prompts;
    TUserInfo user;
    user.rights[static_cast<std::size_t>(BILL_INQ)] = true;
    FormStatModel m(db, prompts, user);
    m.FormCreate("2026-06-03");
    EXPECT_EQ(m.controls.from, "2026-06-01");  // the month so far
    EXPECT_EQ(m.controls.to, "2026-06-03");
    ASSERT_TRUE(m.HasSearched());
    const auto all = BySql("'all'").at("all");
    EXPECT_EQ(m.Caption(), fmt::format("话务统计: 2026-06-01至2026-06-03 按日 (话单 {} 条)", all.calls));
    EXPECT_EQ(m.Table().by, StatGroup::Day);
    EXPECT_EQ(m.Days().rows.size(), 3u);
    EXPECT_EQ(Of(m.Types().total), all);
    EXPECT_EQ(m.Capacity().days, 3);
    // Rights are read when asked, so granting print after construction enables it.
    EXPECT_FALSE(m.PrintEnabled());  // printing and export need the print right
    user.rights[static_cast<std::size_t>(BILL_PRINT)] = true;
    EXPECT_TRUE(m.PrintEnabled());

    // With the extension box unchecked only account records remain, and the extension text is
    // ignored.
    m.groupBy = StatGroup::Line;
    m.controls.byExtension = false;
    m.controls.extension = "8001";  // beside an unchecked box: not part of the filter
    ASSERT_TRUE(m.Search());
    EXPECT_EQ(Of(m.Table().total), BySql("'all'", "account = 1").at("all"));
    EXPECT_EQ(m.Title(), "2026-06-01至2026-06-03话务统计(按外线)");
    // Report fields: the title, header h0, totals row t0 and t1, one report row per table row, and
    // the capacity text in cap0.
    const ReportData d = m.ReportFields("2026-06-03 12:00:00");
    EXPECT_EQ(d.fields.at("memo1"), m.Title());
    EXPECT_EQ(d.fields.at("h0"), "分组");
    EXPECT_EQ(d.fields.at("t0"), "合计");
    EXPECT_EQ(d.fields.at("t1"), std::to_string(m.Table().total.calls));
    EXPECT_EQ(d.rows.size(), m.Table().rows.size());
    EXPECT_NE(d.fields.at("cap0").find("线路容量 2026-06-01至2026-06-03"), std::string::npos);

    // A period that ends before it starts is refused in words and the last search stays.
    m.controls.from = "2026-06-05";
    EXPECT_FALSE(m.Search());
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().text, "终止日期早于起始日期");
    EXPECT_EQ(m.LastGroup(), StatGroup::Line);
    EXPECT_EQ(m.LastFilter().from, "2026-06-01");
}
