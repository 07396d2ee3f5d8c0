// Traffic statistics on the bill benchmark's database (two years, 10 million records; see
// BillsBenchDatabase.h): a month by day and by extension, a year by month, the line capacity
// report of a month, and what the statistics window runs for a month (its table, the day
// and number-type charts and the capacity report in one pass).
//   bench_stats --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "BillsBenchDatabase.h"
#include "statistics/TrafficStats.h"

using namespace halvern;

namespace {

void Run(benchmark::State& state, const char* from, const char* to, StatRequest request) {
    bench::World& w = bench::TheWorld();
    BillFilter f;
    f.from = from;
    f.to = to;
    std::int64_t records = 0;
    for (auto _ : state) {
        StatResult r;
        if (const Status ran = RunTrafficStatistics(*w.db, f, request, r); !ran)
            state.SkipWithError(ran.error().c_str());
        records = r.records;
        benchmark::DoNotOptimize(r);
    }
    state.counters["records"] = static_cast<double>(records);
}

void BM_MonthByDay(benchmark::State& s) {
    Run(s, "2026-06-01", "2026-06-30", {{StatGroup::Day}});
}
void BM_MonthByExtension(benchmark::State& s) {
    Run(s, "2026-06-01", "2026-06-30", {{StatGroup::Extension}});
}
void BM_YearByMonth(benchmark::State& s) {
    Run(s, "2026-01-01", "2026-12-31", {{StatGroup::Month}});
}
void BM_MonthLineCapacity(benchmark::State& s) {
    StatRequest r;
    r.capacity = true;
    Run(s, "2026-06-01", "2026-06-30", r);
}
void BM_MonthWindowSearch(benchmark::State& s) {
    Run(s, "2026-06-01", "2026-06-30", {{StatGroup::Extension, StatGroup::Day, StatGroup::NumType}, true});
}

}  // namespace

BENCHMARK(BM_MonthByDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthByExtension)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YearByMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthLineCapacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthWindowSearch)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
