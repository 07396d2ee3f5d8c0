// The host outbox: bill lines delivered from a backlog to a hotel host connected over TCP,
// and what the outbox adds to each recorded call.
//   bench_outbox --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// BM_BacklogToTcpHost: 10,000 lines waiting in the outbox (a database file opened as the
// console opens it), delivered oldest first to a real TCP host on loopback, each removed
// from the outbox once the operating system took it. Counter lines_per_s.
// BM_RecordCall/forwarding:0 and /forwarding:1: a whole outgoing call stored and debited
// (synchronous=FULL) and its bill line made and sent to a host channel that takes it.
// forwarding:0 is the console without the outbox: the line is made from the stored record
// and written straight to the channel, as before the outbox; forwarding:1 writes the line
// to the outbox with the record and delivers it from there, the removal of each line going
// with the next call's record. The difference is the outbox's cost per call.
// forwarding:2 is forwarding:1 with calls more than kRemovalDelayMs apart (virtual time):
// each line is removed on its own by the outbox's timer, inside the measured time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchMust.h"
#include "billing/BillText.h"
#include "billing/CallRecords.h"
#include "billing/NumberRating.h"
#include "board/BoardModel.h"
#include "core/Encoding.h"
#include "core/EventLoop.h"
#include "core/Installation.h"
#include "core/Settings.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"
#include "host/HostOutbox.h"
#include "link/AsioCommLibrary.h"
#include "link/NullCommLibrary.h"
#include "link/UnitCommAPI.h"
#include "posting/PostingQueue.h"

using namespace halvern;

namespace {

std::string NewDatabase(std::string& folder) {
    const char* dir = std::getenv("HALVERN_BENCH_DIR");
    std::string tmpl = std::string(dir ? dir : "/tmp") + "/halvern-bench-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    folder = mkdtemp(buf.data());
    std::string path = folder + "/SYSTEM.db";
    halvern::bench::Must(CreateSystemDatabase(path, "12345678"), "database");
    return path;
}

// A new installation's database in a folder of its own (removed at the end), opened, with
// its settings.
struct BenchDatabase {
    std::string folder, error;
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    TDbSetting settings;

    bool Open() {
        const std::string path = NewDatabase(folder);
        if (const Status opened = conn.Open(path); !opened) {
            error = opened.error();
            return false;
        }
        db = std::make_unique<TMyAccess>(conn);
        halvern::bench::Must(LoadSettings(*db, settings), "settings");
        return true;
    }
    ~BenchDatabase() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

// A host that reads everything and counts the line breaks.
struct Host {
    int fd = -1;
    std::atomic<long> lines{0};
    std::atomic<bool> stop{false};
    std::thread reader;
    bool Connect(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        reader = std::thread([this] {
            char buf[65536];
            pollfd p{fd, POLLIN, 0};
            while (!stop) {
                if (::poll(&p, 1, 50) <= 0) continue;
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
            }
        });
        return true;
    }
    ~Host() {
        stop = true;
        if (reader.joinable()) reader.join();
        if (fd >= 0) ::close(fd);
    }
};

void BM_BacklogToTcpHost(benchmark::State& state) {
    constexpr int kLines = 10000;
    BenchDatabase d;
    if (!d.Open()) return state.SkipWithError(d.error.c_str());
    TMyAccess& db = *d.db;
    TDbSetting& settings = d.settings;
    settings.hostMode = HostMode::Tcp;
    InstallSettings install;
    AsioCommLibrary lib(install);
    SimulatedEventLoop loop;
    TCommAPI comm(loop, lib, settings);
    if (!comm.SRV_OpenSocket_Ex(0)) return state.SkipWithError("host port");
    Host host;
    if (!host.Connect(lib.HostTcpLocalPort())) return state.SkipWithError("host connect");
    PostingQueue postings(loop, db);
    HostOutbox outbox(loop, postings, settings, comm, "GBK");
    // Wait until the console has taken the connection.
    for (int i = 0; i < 200 && !comm.SendHostLine(kChannelHostTcp, "hello\r\n"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    long expected = 1;
    std::int64_t delivered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::pair<std::string, DbParams>> batch;
        for (int i = 0; i < kLines; ++i)
            batch.push_back({"insert into t_hostpost (state, calltime, created, text) values (1, ?, ?, ?)",
                             {"2026-01-05 08:00:00", "2026-01-05 08:00:00",
                              "VTX OUT  3  1 8001         62345678  01:05     0.30         福建省福州市 "
                              "2026-01-05 08:00:00;\r\n"}});
        if (!db.ExecBatchParams(batch)) return state.SkipWithError("backlog");
        state.ResumeTiming();
        outbox.Start();  // reads the backlog and sends it
        delivered += static_cast<std::int64_t>(outbox.Delivered());
        if (outbox.Waiting() != 0) return state.SkipWithError("lines left waiting");
        state.PauseTiming();
        expected += kLines;
        for (int i = 0; i < 2000 && host.lines < expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        outbox.Stop();
        state.ResumeTiming();
    }
    if (host.lines != expected) state.SkipWithError("the host did not get every line");
    state.counters["lines_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BacklogToTcpHost)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RecordCall(benchmark::State& state) {
    const bool forwarding = state.range(0) != 0;
    const bool apart = state.range(0) == 2;
    BenchDatabase d;
    if (!d.Open()) return state.SkipWithError(d.error.c_str());
    TMyAccess& db = *d.db;
    TDbSetting& settings = d.settings;
    settings.localArea = "0591";
    settings.storeOutgoing = true;
    settings.hostMode = forwarding ? HostMode::Tcp : HostMode::Off;
    settings.forwardOutgoing = forwarding;
    (void)db.Exec("update t_ext set deposited = 1, balance = 100000000");
    NullCommLibrary lib;  // a host channel that takes every line
    SimulatedEventLoop loop;
    TCommAPI comm(loop, lib, settings);
    PostingQueue postings(loop, db);
    HostOutbox outbox(loop, postings, settings, comm, "GBK");
    outbox.Start();
    BoardModel board;
    NumberRating rating(db, settings);
    CallRecords acc(db, settings, rating, postings, [&](int p) { return board.ExtNumberText(p); });
    CallRecord r;
    std::uint64_t sentDirectly = 0;
    if (!forwarding) {
        // Without the outbox: the line of the stored record is made in the host encoding and
        // written to the host channel at once.
        acc.onStored = [&](const StoredBill& b) {
            const std::string line = FromUtf8(MakeBillText(settings, r, b.cost, b.plus, "GBK"), "GBK");
            if (comm.SendData(kChannelHostTcp, reinterpret_cast<const std::uint8_t*>(line.data()),
                              static_cast<int>(line.size())))
                ++sentDirectly;
        };
    }
    std::size_t i = 0;
    for (auto _ : state) {
        r = CallRecord{};
        r.coIndex = static_cast<int>(i % 16);
        r.extIndex = static_cast<int>(i % 240);
        r.extNo = board.ExtNumberText(r.extIndex);
        r.number = "0591" + std::to_string(87000000 + i % 1000000);
        r.numType = 3;
        r.seconds = static_cast<int>(i * 37 % 1800);
        r.durationText = DurationText(r.seconds);
        r.callTime = "2024-03-05 08:09:10";
        acc.RecordCall(r, true);
        if (apart) loop.Advance(HostOutbox::kRemovalDelayMs);
        ++i;
    }
    if ((forwarding ? outbox.Delivered() : sentDirectly) != state.iterations())
        state.SkipWithError("a line was not delivered");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_RecordCall)
    ->ArgName("forwarding")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
