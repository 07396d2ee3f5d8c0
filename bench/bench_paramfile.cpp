// The parameter file import: a complete exported file alone, and the same file carrying
// 100,000 extra keys (about 1 MB) in one section and spread over the port sections. Reading
// must stay linear in the file's size. The database is in memory: what is measured is
// reading and checking the file, and the one transaction that stores it.
// Counters: bytes_per_second, and the file's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "BenchMust.h"
#include "core/EmbeddedData.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"
#include "programming/ParamFile.h"

using namespace halvern;

namespace {

struct Rig {
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    TDbSetting settings;
    std::string dir =
        std::filesystem::temp_directory_path() / ("halvern-bench-pf-" + std::to_string(::getpid()));
    Rig() {
        std::filesystem::create_directories(dir);
        halvern::bench::Must(conn.OpenOrCreate(":memory:"), "database in memory");
        halvern::bench::Must(conn.RunScript(std::string(EmbeddedSchemaSql())), "creation script");
        db = std::make_unique<TMyAccess>(conn);
        halvern::bench::Must(LoadSettings(*db, settings), "settings");
    }
    ~Rig() { std::filesystem::remove_all(dir); }
    // The complete file with `keys` extra keys: in one section of their own, or one at a time
    // in the port sections in turn.
    std::string File(int keys, bool spread) {
        const std::string base = dir + "/base.vtx";
        halvern::bench::Must(ExportParamFile(*db, settings, base), "export");
        std::ifstream in(base, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!spread) {
            text += "[NOTES]\r\n";
            for (int k = 0; k < keys; ++k) text += "NOTE" + std::to_string(k) + "=x\r\n";
        } else {
            std::string out;
            std::size_t pos = 0;
            int k = 0;
            while (pos < text.size()) {
                std::size_t nl = text.find('\n', pos);
                nl = nl == std::string::npos ? text.size() : nl + 1;
                std::string line = text.substr(pos, nl - pos);
                out += line;
                if (line.starts_with("[EXT_"))
                    for (int i = 0; i < keys / 240 + 1 && k < keys; ++i, ++k)
                        out += "NOTE" + std::to_string(k) + "=x\r\n";
                pos = nl;
            }
            text = out;
        }
        std::string path = dir + "/file" + std::to_string(keys) + (spread ? "s" : "") + ".vtx";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
};

void Import(benchmark::State& state, int keys, bool spread) {
    Rig rig;
    const std::string path = rig.File(keys, spread);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) {
        if (const Status imported = ImportParamFile(*rig.db, rig.settings, path); !imported) {
            state.SkipWithError(imported.error().c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_bytes"] = static_cast<double>(size);
}

void BM_ImportComplete(benchmark::State& state) {
    Import(state, 0, false);
}
void BM_Import100kKeysOneSection(benchmark::State& state) {
    Import(state, 100000, false);
}
void BM_Import100kKeysSpread(benchmark::State& state) {
    Import(state, 100000, true);
}

}  // namespace

BENCHMARK(BM_ImportComplete)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import100kKeysOneSection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import100kKeysSpread)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
