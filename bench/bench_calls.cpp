// Whole calls per second: the exchange's messages of an answered outgoing call pushed into
// the receive ring, decoded, classified, priced, stored and debited, on a database file with
// the console's durability settings.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchMust.h"
#include "console/ConsoleModel.h"
#include "core/EventLoop.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"
#include "link/NullCommLibrary.h"

using namespace halvern;

namespace {

// Wraps a message body between the 0xFA and 0xFB bytes and hands it to the null library on channel
// 1, as if it had come from the exchange. The bodies used here are two or three bytes long, so
// each frame fits in the 32-byte buffer.
void Push(NullCommLibrary& lib, std::initializer_list<std::uint8_t> body) {
    std::uint8_t f[32];
    int n = 0;
    f[n++] = 0xFA;
    for (auto b : body) f[n++] = b;
    f[n++] = 0xFB;
    lib.Deliver(1, f, n);
}

void BM_WholeCalls(benchmark::State& state) {
    // The folder is named after the process id, so two runs at the same time each get their own
    // database file.
    std::string dir = std::filesystem::temp_directory_path() / ("halvern-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = dir + "/SYSTEM.db";
    if (const Status made = CreateSystemDatabase(path, "12345678"); !made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    DbConnection conn;
    if (const Status opened = conn.Open(path); !opened) {  // WAL, synchronous=FULL
        state.SkipWithError(opened.error().c_str());
        return;
    }
    TMyAccess db(conn);
    (void)db.Exec("update t_ext set deposited=1, balance=100000000");
    SimulatedEventLoop loop;
    NullCommLibrary lib;
    InstallSettings install;
    TUserInfo user;
    ConsoleModel console(loop, db, lib, install, user);
    halvern::bench::Must(console.Prepare(), "console start");
    std::uint64_t calls = 0;
    for (auto _ : state) {
        int line = static_cast<int>(calls % 16) + 1;
        int port = static_cast<int>(calls % 240) + 1;
        std::uint8_t l = static_cast<std::uint8_t>(line), p = static_cast<std::uint8_t>(port);
        // One call is 11 frames: the 0x15 frame with port and line, eight 0x16 digit frames, then
        // 0x61 and 0x17.
        Push(lib, {0x15, p, l});
        for (std::uint8_t d : {8, 7, 6, 5, 4, 3, 2, 1}) Push(lib, {0x16, l, d});
        Push(lib, {0x61, l});
        Push(lib, {0x17, l});
        // 12 ms of virtual time covers the 11 frames with one tick to spare.
        loop.Advance(12);  // one frame per 1 ms decode tick
        ++calls;
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    DataSet ds;
    (void)db.OpenSnapshot("select count(*) as n from t_callbill", &ds);
    // After the loop, the number of stored bills must equal the number of calls pushed. Otherwise
    // the result is marked as lost records.
    if (static_cast<std::uint64_t>(ds.FieldByName("n").AsInt64()) != calls) state.SkipWithError("records lost");
    conn.Close();
    std::filesystem::remove_all(dir);
}
// The rate is taken over wall time, so the disk flushes of each stored call are counted.
BENCHMARK(BM_WholeCalls)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
