// Whole calls per second: the exchange's messages of an answered outgoing call pushed into
// the receive ring, decoded, classified, priced, stored and debited, on a database file with
// the console's durability settings.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/ConsoleModel.h"
#include "core/EventLoop.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"
#include "link/CommLibrary.h"

using namespace halvern;

namespace {
class NullLibrary : public ICommLibrary {
public:
    FrameCallback cb;
    void CA_RegDataEventProc(FrameCallback c) override { cb = std::move(c); }
    void SetEventCallback(EventCallback) override {}
    bool CA_SendData(int, const std::uint8_t*, int) override { return true; }
    void SRV_SetCmdFormat_PBXNetRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {}
    void SRV_SetPBXIPAddr(const std::string&) override {}
    int SRV_OpenSocket_PBX(int, std::uint16_t) override { return 1; }
    void SRV_TCPConnect_PBX(ConnectCallback, LinkLostCallback) override {}
    void SRV_TCPDisconnect_PBX() override {}
    void SRV_CloseSocket_PBX() override {}
    void SRV_SetCmdFormat_PBXComRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {}
    void SRV_SetComParam_PBX(int, int, int, int) override {}
    int SRV_OpenCOM_PBX() override { return 1; }
    void SRV_CloseCOM_PBX() override {}
    void SRV_SetCmdFormat_ExNetRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {}
    int SRV_OpenSocket_Ex(std::uint16_t) override { return 1; }
    void SRV_CloseSocket_Ex() override {}
    void SRV_SetCmdFormat_ExComRcv(const std::uint8_t*, int, const std::uint8_t*, int) override {}
    void SRV_SetComParam_Ex(int, int, int, int) override {}
    int SRV_OpenCOM_Ex() override { return 1; }
    void SRV_CloseCOM_Ex() override {}
    void SRV_SetFileFolder(const std::string&) override {}
};

void Push(NullLibrary& lib, std::initializer_list<std::uint8_t> body) {
    std::uint8_t f[32];
    int n = 0;
    f[n++] = 0xFA;
    for (auto b : body) f[n++] = b;
    f[n++] = 0xFB;
    lib.cb(1, 0, f, n);
}

void BM_WholeCalls(benchmark::State& state) {
    std::string dir = std::filesystem::temp_directory_path() / ("halvern-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = dir + "/SYSTEM.db";
    std::string error;
    if (!CreateSystemDatabase(path, "12345678", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    TDbConnection conn;
    conn.Open(path, error);  // WAL, synchronous=FULL
    TMyAccess db(conn);
    db.Exec("update t_ext set deposited=1, balance=100000000");
    SimulatedEventLoop loop;
    NullLibrary lib;
    InstallSettings install;
    TUserInfo user;
    ConsoleModel console(loop, db, lib, install, user);
    console.FormCreate();
    std::uint64_t calls = 0;
    for (auto _ : state) {
        int line = static_cast<int>(calls % 16) + 1;
        int port = static_cast<int>(calls % 240) + 1;
        std::uint8_t l = static_cast<std::uint8_t>(line), p = static_cast<std::uint8_t>(port);
        Push(lib, {0x15, p, l});
        for (std::uint8_t d : {8, 7, 6, 5, 4, 3, 2, 1}) Push(lib, {0x16, l, d});
        Push(lib, {0x61, l});
        Push(lib, {0x17, l});
        loop.Advance(12);  // one frame per 1 ms decode tick
        ++calls;
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    TDataSet ds;
    db.OpenSnapshot("select count(*) as n from t_callbill", &ds);
    if (static_cast<std::uint64_t>(ds.FieldByName("n").AsInt64()) != calls) state.SkipWithError("records lost");
    conn.Close();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WholeCalls)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
