// RecordCall throughput: whole outgoing calls priced, stored in t_callbill and debited
// from the deposit (one transaction each) on a database file opened as the console opens
// it (WAL journal, synchronous=FULL: every call record is on disk when RecordCall
// returns).
//   bench_record --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// BM_RecordCall_SyncNormal is for comparison only: the same work with synchronous=NORMAL
// (a power cut may lose the last records); the console does not run that way.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchMust.h"
#include "billing/CallRecords.h"
#include "billing/LiveCall.h"
#include "billing/NumberRating.h"
#include "board/BoardModel.h"
#include "core/EventLoop.h"
#include "core/Settings.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"

using namespace halvern;

namespace {

struct World {
    std::string folder;
    std::string path;
    std::vector<std::string> numbers;

    World() {
        const char* dir = std::getenv("HALVERN_BENCH_DIR");  // to measure another disk
        std::string tmpl = std::string(dir ? dir : "/tmp") + "/halvern-bench-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place, so the template is copied into a writable
        // buffer and given its terminating zero before the call.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        folder = mkdtemp(buf.data());
        path = folder + "/SYSTEM.db";
        halvern::bench::Must(CreateSystemDatabase(path, "12345678"), "database");
        // The fixed seed makes the 1000 dialled numbers the same on every run, so repetitions and
        // the three call benchmarks price identical input.
        std::mt19937 rng(3);
        const char* starts[] = {"8", "6", "139", "0139", "010", "020", "0591", "17909", "00"};
        for (int i = 0; i < 1000; ++i) {
            // Each number starts with one of the nine prefixes, picked by rng() % 9, and is padded
            // with random digits to 11 characters; "0591" gets 7 more digits.
            std::string n = starts[rng() % std::size(starts)];
            while (n.size() < 11) n += static_cast<char>('0' + rng() % 10);
            numbers.push_back(n);
        }
    }
    // Removes the folder with the database and any journal files beside it, once the static World
    // is destroyed after all benchmarks.
    ~World() { std::filesystem::remove_all(folder); }
};

// Built on first use, before the first timed iteration, so creating the database and the numbers
// is never measured; every benchmark then opens the same file, and the rows each one stores stay
// there for the next.
World& TheWorld() {
    static World w;
    return w;
}

void RunCalls(benchmark::State& state, bool syncNormal, bool classify) {
    World& w = TheWorld();
    DbConnection conn;
    if (const Status opened = conn.Open(w.path); !opened) {
        state.SkipWithError(opened.error().c_str());
        return;
    }
    TMyAccess db(conn);
    if (syncNormal && !db.Exec("PRAGMA synchronous=NORMAL")) {
        state.SkipWithError("PRAGMA synchronous=NORMAL failed");
        return;
    }
    TDbSetting settings;
    halvern::bench::Must(LoadSettings(db, settings), "settings");
    settings.localArea = "0591";
    settings.storeOutgoing = true;
    (void)db.Exec("update t_ext set deposited = 1, balance = 100000000");
    BoardModel board;
    NumberRating rating(db, settings);
    SimulatedEventLoop loop;
    PostingQueue postings(loop, db);
    // The lambda reads board, which is declared before acc and therefore outlives it.
    CallRecords acc(db, settings, rating, postings, [&](int p) { return board.ExtNumberText(p); });
    std::int64_t stored = 0;
    acc.onStored = [&](const StoredBill&) { ++stored; };
    // Only slots 0 to 15 are used, so kCoLines must be at least 16.
    std::array<LiveCall, kCoLines> calls;
    std::size_t i = 0;
    for (auto _ : state) {
        int line = static_cast<int>(i % 16);
        LiveCall& r = calls[static_cast<size_t>(line)];
        r.billArmed = r.billDue = true;
        r.incoming = false;
        r.isAccount = false;
        r.extIndex = static_cast<int>(i % 240);
        r.extNo = board.ExtNumberText(r.extIndex);
        r.spId = static_cast<std::uint8_t>(i % 6);
        r.number = w.numbers[i % w.numbers.size()];
        r.seconds = static_cast<int>(i * 37 % 1800);
        r.durationText = DurationText(r.seconds);
        r.callTime = "2024-03-05 08:09:10";
        if (classify) {
            // The slot is reused every 16 iterations, so the city left from its previous call is
            // cleared before classifying.
            r.city.clear();
            r.Classify(rating.Classify(r.number));
        }
        // If Release yields no record, nothing is stored and the count check after the loop fails
        // the run.
        if (auto record = r.Release(line)) acc.RecordCall(*record, true);
        ++i;
    }
    // A single missed store marks the whole benchmark as failed rather than one iteration.
    if (stored != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("a call was not stored");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_RecordCall(benchmark::State& state) { RunCalls(state, false, false); }
// Real time is reported because the waits for durable writes would not show up as CPU time.
BENCHMARK(BM_RecordCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClassifyAndRecordCall(benchmark::State& state) { RunCalls(state, false, true); }
BENCHMARK(BM_ClassifyAndRecordCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RecordCall_SyncNormal(benchmark::State& state) { RunCalls(state, true, false); }
BENCHMARK(BM_RecordCall_SyncNormal)->Unit(benchmark::kMicrosecond)->UseRealTime();

// For planning only: what durable storage costs when several records share one commit
// (the rows and debits of `state.range(0)` calls in one transaction, synchronous=FULL).
void BM_StoreGroupCommit(benchmark::State& state) {
    World& w = TheWorld();
    DbConnection conn;
    if (const Status opened = conn.Open(w.path); !opened) {
        state.SkipWithError(opened.error().c_str());
        return;
    }
    TMyAccess db(conn);
    const int group = static_cast<int>(state.range(0));
    int i = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::string, DbParams>> batch;
        // i keeps rising across iterations, so lines and extensions cycle: i = 241 gives co 2 and
        // ext 2.
        for (int k = 0; k < group; ++k, ++i) {
            batch.push_back({"insert into t_callbill (valid,account,co,ext,extno,username,telno,city,numtype,calltype,"
                             "calltime,calllen,cost,plus,noansweridx,noanswerextno)"
                             " values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                             {1, 0, 1 + i % 16, 1 + i % 240, "8001", "", w.numbers[static_cast<size_t>(i) % 1000],
                              "福建省福州市", 3, 0, "2024-03-05 08:09:10", "01:00", Money{2200}, Money{}, -1, ""}});
            batch.push_back({"update t_ext set balance = balance - ? where eid = ? and deposited = 1",
                             {Money{2200}, 1 + i % 240}});
        }
        if (!db.ExecBatchParams(batch)) state.SkipWithError("store failed");
    }
    // Items count calls, not commits: with Arg(50) one iteration counts 50, so the rate compares
    // directly with BM_RecordCall.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * group);
}
BENCHMARK(BM_StoreGroupCommit)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
