#pragma once
// The benchmark database of the bill list and the traffic statistics: two years of a busy
// hotel, 10 million valid records (about 13,700 a day) from 2025-01-01 to 2026-12-31, in a
// database file opened as the console opens it. The file is made once and kept in
// HALVERN_BENCH_DIR (default /tmp) as halvern-bills-10M.db, so later runs start at once.
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BenchMust.h"
#include "board/LineInfo.h"
#include "core/DateTime.h"
#include "core/SystemDatabase.h"
#include "core/UnitMyAccess.h"

namespace halvern::bench {

// HALVERN_BENCH_RECORDS makes a smaller database (its own file) where 10 million take too long.
inline std::int64_t BenchRecords() {
    const char* n = std::getenv("HALVERN_BENCH_RECORDS");
    return n && std::atoll(n) > 0 ? std::atoll(n) : 10'000'000;
}

struct World {
    std::int64_t records = 0;  // how many records the file holds
    std::string path;
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;

    World() {
        const char* dir = std::getenv("HALVERN_BENCH_DIR");
        records = BenchRecords();
        path = std::string(dir ? dir : "/tmp") + (records == 10'000'000
                                                      ? std::string("/halvern-bills-10M.db")
                                                      : "/halvern-bills-" + std::to_string(records) + ".db");
        if (!std::filesystem::exists(path)) Make();
        halvern::bench::Must(OpenSystemDatabase(path, "12345678", conn), "database");
        db = std::make_unique<TMyAccess>(conn);
    }

    void Make() {
        std::fprintf(stderr, "making %lld records in %s (once) ...\n", static_cast<long long>(records),
                     path.c_str());
        const std::string part = path + ".part";
        std::filesystem::remove(part);
        halvern::bench::Must(CreateSystemDatabase(part, "12345678"), "database");
        DbConnection c;
        halvern::bench::Must(c.Open(part), "database");
        TMyAccess a(c);
        std::mt19937 rng(11);
        const char* starts[] = {"8", "6", "139", "0139", "010", "020", "0591", "17909", "00", "114"};
        const int types[] = {3, 3, 4, 4, 4, 3, 3, 5, 6, 2};
        const DateTime first = DateTime::FromParts(2025, 1, 1);
        const std::int64_t span = 730LL * 86400;  // two years, in seconds
        std::vector<std::pair<std::string, DbParams>> batch;
        const std::string insert =
            "insert into t_callbill "
            "(valid,account,co,ext,extno,username,telno,city,numtype,calltype,calltime,"
            "calllen,cost,plus) values (1,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        for (std::int64_t i = 0; i < records; ++i) {
            const int port = static_cast<int>(rng() % 240);
            const bool account = rng() % 50 == 0;
            const bool incoming = rng() % 4 == 0;
            const int k = static_cast<int>(rng() % std::size(starts));
            std::string telno = starts[k];
            while (telno.size() < 11) telno += static_cast<char>('0' + rng() % 10);
            const DateTime when = first.AddSeconds(i * span / records);
            const int seconds = static_cast<int>(rng() % 900);
            batch.push_back(
                {insert,
                 {account, static_cast<int>(rng() % 16) + 1, incoming && rng() % 3 == 0 ? 0 : port + 1,
                  account ? fmt::format("账号{:02}", rng() % 99 + 1) : std::to_string(8001 + port),
                  fmt::format("{}房", 8001 + port), telno, "福建省福州市", types[k], incoming,
                  FormatDateTime(when), DurationText(seconds), incoming ? 0 : 2000 + seconds * 10, 0}});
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

inline World& TheWorld() {
    static World w;
    return w;
}

}  // namespace halvern::bench
