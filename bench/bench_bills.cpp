// The bill list on two years of a busy hotel: 10 million valid records (about 13,700 a day)
// in a database file opened as the console opens it. The file is made once and kept in
// HALVERN_BENCH_DIR (default /tmp) as halvern-bills-10M.db, so later runs start at once.
//   bench_bills --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Each search counts its records (the window's caption) and reads the first screen of rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "billing/BillExport.h"
#include "billing/BillQuery.h"
#include "board/LineInfo.h"
#include "core/DateTime.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"
#include "BillsBenchDatabase.h"

using namespace halvern;
using halvern::bench::TheWorld;
using halvern::bench::World;

namespace {

constexpr int kScreenRows = 40;

BillFilter Period(const char* from, const char* to) {
    BillFilter f;
    f.from = from;
    f.to = to;
    return f;
}

void Search(benchmark::State& state, const BillFilter& f) {
    World& w = TheWorld();
    BillList list(*w.db);
    std::int64_t count = 0;
    for (auto _ : state) {
        if (!list.Search(f)) state.SkipWithError("search failed");
        auto rows = list.Page(0, kScreenRows);
        benchmark::DoNotOptimize(rows);
        count = list.Count();
    }
    state.counters["records"] = static_cast<double>(count);
}

void BM_DefaultSearchOfOneDay(benchmark::State& state) { Search(state, Period("2026-06-15", "2026-06-15")); }
void BM_MonthDefaultFilter(benchmark::State& state) { Search(state, Period("2026-06-01", "2026-06-30")); }
void BM_MonthOfOneExtension(benchmark::State& state) {
    BillFilter f = Period("2026-06-01", "2026-06-30");
    f.byAccount = false;
    f.extension = "8123";
    Search(state, f);
}
void BM_MonthLocalOutgoing(benchmark::State& state) {
    BillFilter f = Period("2026-06-01", "2026-06-30");
    f.missed = f.answered = false;
    f.types = {false, true, false, false, false, false};
    Search(state, f);
}

void Export(benchmark::State& state, ExportFormat format) {
    World& w = TheWorld();
    const std::string out = std::filesystem::temp_directory_path().string() +
                            (format == ExportFormat::Csv ? "/halvern-bench-month.csv" : "/halvern-bench-month.xlsx");
    const BillCondition c = BuildBillCondition(Period("2026-06-01", "2026-06-30"));
    std::int64_t rows = 0;
    for (auto _ : state) {
        ExportResult r = ExportBills(*w.db, c, out, format);
        if (!r.ok) state.SkipWithError(r.error.c_str());
        rows += r.rows;
    }
    std::filesystem::remove(out);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
void BM_ExportMonthCsv(benchmark::State& state) { Export(state, ExportFormat::Csv); }
void BM_ExportMonthXlsx(benchmark::State& state) { Export(state, ExportFormat::Xlsx); }

}  // namespace

BENCHMARK(BM_DefaultSearchOfOneDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthDefaultFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthOfOneExtension)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthLocalOutgoing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportMonthCsv)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportMonthXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
