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

using namespace halvern;

namespace {

constexpr std::int64_t kRecords = 10'000'000;
constexpr int kScreenRows = 40;

struct World {
    std::string path;
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;

    World() {
        const char* dir = std::getenv("HALVERN_BENCH_DIR");
        path = std::string(dir ? dir : "/tmp") + "/halvern-bills-10M.db";
        if (!std::filesystem::exists(path)) Make();
        std::string error;
        if (!OpenSystemDatabase(path, "12345678", conn, error, nullptr)) {
            std::fprintf(stderr, "database: %s\n", error.c_str());
            std::exit(1);
        }
        db = std::make_unique<TMyAccess>(conn);
    }

    void Make() {
        std::fprintf(stderr, "making %lld records in %s (once) ...\n", static_cast<long long>(kRecords), path.c_str());
        const std::string part = path + ".part";
        std::filesystem::remove(part);
        std::string error;
        if (!CreateSystemDatabase(part, "12345678", error)) {
            std::fprintf(stderr, "database: %s\n", error.c_str());
            std::exit(1);
        }
        DbConnection c;
        if (!c.Open(part, error)) std::exit(1);
        TMyAccess a(c);
        std::mt19937 rng(11);
        const char* starts[] = {"8", "6", "139", "0139", "010", "020", "0591", "17909", "00", "114"};
        const int types[] = {3, 3, 4, 4, 4, 3, 3, 5, 6, 2};
        const DateTime first = DateTime::FromParts(2025, 1, 1);
        const std::int64_t span = 730LL * 86400;  // two years, in seconds
        std::vector<std::pair<std::string, DbParams>> batch;
        const std::string insert =
            "insert into t_callbill (valid,account,co,ext,extno,username,telno,city,numtype,calltype,calltime,"
            "calllen,cost,plus) values (1,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        for (std::int64_t i = 0; i < kRecords; ++i) {
            const int port = static_cast<int>(rng() % 240);
            const bool account = rng() % 50 == 0;
            const bool incoming = rng() % 4 == 0;
            const int k = static_cast<int>(rng() % std::size(starts));
            std::string telno = starts[k];
            while (telno.size() < 11) telno += static_cast<char>('0' + rng() % 10);
            const DateTime when = first.AddSeconds(i * span / kRecords);
            const int seconds = static_cast<int>(rng() % 900);
            batch.push_back({insert,
                             {account, static_cast<int>(rng() % 16) + 1, incoming && rng() % 3 == 0 ? 0 : port + 1,
                              account ? fmt::format("账号{:02}", rng() % 99 + 1) : std::to_string(8001 + port),
                              fmt::format("{}房", 8001 + port), telno, "福建省福州市", types[k], incoming,
                              FormatDateTime(when), DurationText(seconds), incoming ? 0 : 2000 + seconds * 10,
                              0}});
            if (batch.size() == 100'000) {
                if (!a.ExecBatchParams(batch)) std::exit(1);
                batch.clear();
            }
        }
        if (!batch.empty() && !a.ExecBatchParams(batch)) std::exit(1);
        c.Close();
        std::filesystem::rename(part, path);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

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
