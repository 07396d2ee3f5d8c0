// The one-key download of a whole exchange (240 connected extensions, 16 lines, prefixes,
// number plan, navigation keys, other parameters) against the emulated exchange answering
// at once, in virtual time: what is measured is the console's own cost per command.
//   file/online   the console's durable database file (WAL, full synchronous writes)
//   nosync/online the same without waiting for the disk: framing, dialogue, decoding and
//                 SQL without the flushes
//   file/offline  no exchange: command checks and database writes only
// Counters: commands_per_s (programming commands per second of wall time).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BenchMust.h"
#include "PbxSimulator.h"
#include "console/ConsoleModel.h"
#include "core/EventLoop.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"
#include "link/NullCommLibrary.h"
#include "programming/ProgramRunner.h"

using namespace halvern;

namespace {

// Frames of the console go to the simulator; the simulator's frames come back as received.
class SimulatorBridge : public NullCommLibrary {
public:
    pbxsim::PbxSimulator* sim = nullptr;
    EventLoop* loop = nullptr;
    std::uint64_t commands = 0;
    bool CA_SendData(int, const std::uint8_t* data, int count) override {
        if (!sim) return true;
        pbxsim::Bytes f(data, data + count);
        if (f.size() > 1 && f[1] == 0x23) ++commands;
        loop->Post([this, f] { sim->ReceiveFrame(f); });
        return true;
    }
};

struct Rig {
    std::string dir;
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    SimulatedEventLoop loop{DateTime::FromParts(2026, 12, 1, 10, 0, 0)};
    SimulatorBridge lib;
    InstallSettings install;
    std::unique_ptr<pbxsim::PbxSimulator> sim;
    std::unique_ptr<ConsoleModel> console;
    std::unique_ptr<ProgramRunner> runner;

    Status Open(bool durable) {
        dir = std::filesystem::temp_directory_path() / ("halvern-bench-dl-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::string path = dir + "/SYSTEM.db";
        std::filesystem::remove(path);
        if (Status made = CreateSystemDatabase(path, "12345678"); !made) return made;
        if (Status opened = conn.Open(path); !opened) return opened;  // WAL, full synchronous writes
        db = std::make_unique<TMyAccess>(conn);
        if (!durable && !db->Exec("PRAGMA synchronous=OFF")) return db->LastFailure();
        // a busy hotel: every port connected with its parameters, every line programmed
        bool ok = db->Exec("update t_ext set connected=1, recon=eid%2, listenon=eid%3=0, groupidx='群组'||(eid%10), "
                           "dialmode='直拨', linelimit='无限制', timelimit='限时 10 Min', "
                           "grade1='4-限制第三组字头', grade2='6-限制第五组字头'") &&
                  db->Exec("update t_co set coon=1, recon=1, groupidx=cid%10, ipprefix='17909', "
                           "zx_ext1='8001', r_ext1='8002', r_ext2='8003', dutymode=cid%2") &&
                  db->Exec("insert into t_limitprefix(ptype,prefix) values (1,'00'),(2,'013'),(3,'0755'),"
                           "(7,'96'),(10,'168')") &&
                  db->Exec("update t_setting set str5='0' where itemname='PBXCNT'");
        if (!ok) return db->LastFailure();
        pbxsim::SimConfig cfg;
        cfg.clockReportMs = 0;
        cfg.frameGapMs = 0;
        cfg.presenceTimeoutMs = 0;
        sim = std::make_unique<pbxsim::PbxSimulator>(loop, cfg, [this](const pbxsim::Bytes& f) {
            lib.Deliver(1, f.data(), static_cast<int>(f.size()));
        });
        lib.sim = sim.get();
        lib.loop = &loop;
        TUserInfo user;
        user.userName = "Installer";
        console = std::make_unique<ConsoleModel>(loop, *db, lib, install, user);
        halvern::bench::Must(console->Prepare(), "console start");
        console->StartLinks();
        loop.Advance(5000);
        runner = std::make_unique<ProgramRunner>(console->ForProgramming(), loop, *db);
        return {};
    }
    ~Rig() {
        runner.reset();
        console.reset();
        sim.reset();
        db.reset();
        conn.Close();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

void Download(benchmark::State& state, bool durable, bool offline) {
    Rig rig;
    if (const Status opened = rig.Open(durable); !opened) {
        state.SkipWithError(opened.error().c_str());
        return;
    }
    rig.runner->offlineMode = offline;
    std::uint64_t commands = 0;
    for (auto _ : state) {
        rig.lib.commands = 0;
        if (offline) {
            // the offline edits of every sheet: the extension sequence for every port
            for (const auto& e : rig.runner->Ext().ConnectedExtensions()) {
                bool accepted = false;
                if (!rig.runner->Ext().SetExtensionParams(nullptr, e, false, accepted, true)) state.SkipWithError("refused");
                commands += 10;
            }
        } else {
            if (!rig.runner->OneKeyDownload()) state.SkipWithError("download stopped");
            commands += rig.lib.commands;
        }
    }
    state.counters["commands_per_s"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
    state.counters["commands"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kAvgIterations);
}

void BM_DownloadFileOnline(benchmark::State& s) { Download(s, true, false); }
void BM_DownloadNoSyncOnline(benchmark::State& s) { Download(s, false, false); }
void BM_ExtensionsFileOffline(benchmark::State& s) { Download(s, true, true); }
BENCHMARK(BM_DownloadFileOnline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadNoSyncOnline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExtensionsFileOffline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
