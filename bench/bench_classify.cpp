// NumberRating::Classify over the full reference data, on a realistic mix of numbers: the
// prefix lookups of the console next to the naive form that tests every pattern of each
// table with SQL "like".
//   bench_classify --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BenchMust.h"
#include "board/BoardModel.h"
#include "billing/NumberRating.h"
#include "core/SystemDatabase.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "core/Settings.h"

using namespace halvern;

namespace {

// The defaulted == compares all four fields. The fast and naive classifiers must agree on type,
// city, mobile flag and IP prefix alike.
struct Result {
    int type = 0;
    std::string city;
    bool mobile = false;
    std::string ip;
    bool operator==(const Result&) const = default;
};

// The same algorithm, each lookup a "? like pattern" test over the whole table.
class NaiveClassifier {
public:
    NaiveClassifier(TMyAccess& db, std::string local) : db_(db), local_(std::move(local)) {}
    // The longest matching IP prefix is found first, and ties go to the lower rowid. It is
    // stripped by its length minus one, because a pattern's last character is not part of the
    // number. For example, a 6-character pattern removes 5 digits, and k never goes past the
    // number's length.
    Result Classify(const std::string& n, bool mobileBefore = false) {
        Result res;
        res.mobile = mobileBefore;
        std::size_t k = 0;
        bool ip = false;
        if (auto p = One("select prefix from t_ipprefix where ? like prefix order by length(prefix) desc, rowid limit 1",
                         n)) {
            res.ip = *p;
            k = std::min(p->size() - 1, n.size());
            ip = true;
        }
        std::string m = n.substr(k);
        int type;
        bool mobile = false;
        // After any IP prefix, a remaining "00" means type 6, or type 7 when an IP prefix was
        // found. The internal and mobile tables are not consulted for these numbers.
        if (m.starts_with("00")) {
            type = ip ? 7 : 6;
        } else {
            // A match in the internal prefix table gives type 4, or type 5 with an IP prefix.
            // Without a match the type is 3. The mobile flag is then set from the mobile table
            // alone.
            type = One("select prefix from t_internalprefix where ? like prefix limit 1", m) ? (ip ? 5 : 4) : 3;
            mobile = One("select prefix from t_mobileprefix where ? like prefix limit 1", m).has_value();
            res.mobile = mobile;
        }
        std::optional<std::vector<std::string>> row;
        if (mobile) {
            // One leading 0 is dropped before the mobile area lookup, so "0139..." is looked up as
            // "139...". The mobile area's own city wins over the area code's city when it is not
            // empty.
            std::string mm = m[0] == '0' ? m.substr(1) : m;
            row = Row("select a.area, case when m.city <> '' then m.city else a.city end, a.areacode"
                      " from t_mobilearea m join t_areacode a on a.areacode = "
                      "m.areacodem where ? like m.prefix order by length(m.prefix) desc, m.rowid, a.rowid limit 1",
                      mm);
        } else {
            // Type 3 numbers are looked up with the local area in front. With local "0591",
            // "62345678" is looked up as "059162345678".
            row = Area(type == 3 ? local_ + m : m);
        }
        if (row) {
            res.city = (*row)[0] + (*row)[1];
            // Whenever an area is found and a local area is set, this replaces the type chosen
            // above. The type becomes 3 if the area pattern is exactly the local area followed by
            // "%", and 4 otherwise.
            if (!local_.empty()) type = (*row)[2] == local_ + "%" ? 3 : 4;
        } else if (!local_.empty()) {
            // If no area matches, the city falls back to the local area's own name.
            if (auto own = Area(local_)) res.city = (*own)[0] + (*own)[1];
        }
        res.type = type;
        return res;
    }

private:
    std::optional<std::string> One(const char* sql, const std::string& v) {
        DataSet ds;
        // Returns the first column of the first row, or nothing when the query fails or finds no
        // row.
        if (!db_.OpenSnapshot(sql, &ds, {v}) || ds.Eof()) return std::nullopt;
        return ds.Field(0).AsString();
    }
    std::optional<std::vector<std::string>> Row(const char* sql, const std::string& v) {
        DataSet ds;
        if (!db_.OpenSnapshot(sql, &ds, {v}) || ds.Eof()) return std::nullopt;
        return std::vector<std::string>{ds.Field(0).AsString(), ds.Field(1).AsString(), ds.Field(2).AsString()};
    }
    // The longest matching area code pattern wins, and rowid breaks ties.
    std::optional<std::vector<std::string>> Area(const std::string& v) {
        return Row("select area, city, areacode from t_areacode where ? like areacode"
                   " order by length(areacode) desc, rowid limit 1",
                   v);
    }
    TMyAccess& db_;
    std::string local_;
};

struct World {
    std::string folder;
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    TDbSetting settings;
    std::unique_ptr<NumberRating> acc;
    std::vector<std::string> numbers;

    World() {
        // mkdtemp replaces the XXXXXX with a unique name and creates the folder.
        char tmpl[] = "/tmp/halvern-bench-XXXXXX";
        folder = mkdtemp(tmpl);
        std::string path = folder + "/SYSTEM.db";
        halvern::bench::Must(CreateSystemDatabase(path, "12345678"), "database");
        halvern::bench::Must(conn.Open(path), "database");
        db = std::make_unique<TMyAccess>(conn);
        halvern::bench::Must(LoadSettings(*db, settings), "settings");
        // The local area is set after loading the settings, so both classifiers share it.
        settings.localArea = "0591";
        acc = std::make_unique<NumberRating>(*db, settings);
        MakeNumbers();
        // The check runs in the constructor, so it happens on the first TheWorld() call, before
        // any timed loop starts.
        Verify();
    }
    ~World() { std::filesystem::remove_all(folder); }

    // A hotel's traffic: mostly local and mobile, some long distance, some IP and abroad.
    void MakeNumbers() {
        std::vector<std::string> areas, blocks;
        DataSet ds;
        (void)db->OpenSnapshot("select areacode from t_areacode", &ds);
        for (; !ds.Eof(); ds.Next()) areas.push_back(ds.Field(0).AsString());
        (void)db->OpenSnapshot("select prefix from t_mobilearea", &ds);
        for (; !ds.Eof(); ds.Next()) blocks.push_back(ds.Field(0).AsString());
        std::mt19937 rng(42);
        auto digits = [&](std::string s, std::size_t len) {
            while (s.size() < len) s += static_cast<char>('0' + rng() % 10);
            return s;
        };
        // Drops a pattern's last character, leaving the digits that every matching number begins
        // with.
        auto strip = [](std::string p) { return p.substr(0, p.size() - 1); };
        const char* ips[] = {"17909", "17911", "17951", "12593"};
        // There are 2000 numbers in percentage bands: 30 local, 30 mobile, 5 mobile with 0, 15
        // long distance, 5 own area code, 8 IP, 4 abroad and 3 IP abroad.
        for (int i = 0; i < 2000; ++i) {
            int kind = static_cast<int>(rng() % 100);
            std::string n;
            // A local number is 8 digits whose first digit is 2 to 9.
            if (kind < 30) n = digits(std::string(1, static_cast<char>('2' + rng() % 8)), 8);  // local
            else if (kind < 60) n = digits(strip(blocks[rng() % blocks.size()]), 11);         // mobile
            else if (kind < 65) n = digits("0" + strip(blocks[rng() % blocks.size()]), 12);   // mobile with 0
            else if (kind < 80) n = digits(strip(areas[rng() % areas.size()]), 11);           // long distance
            else if (kind < 85) n = digits("0591", 12);                                       // own area code
            else if (kind < 93) n = digits(ips[rng() % 4] + strip(areas[rng() % areas.size()]), 16);  // IP
            else if (kind < 97) n = digits("00", 13);                                                 // abroad
            else n = digits(std::string(ips[rng() % 4]) + "00", 18);                                  // IP abroad
            numbers.push_back(n);
        }
    }

    Result Fast(const std::string& n) {
        const NumberClass r = acc->Classify(n);
        return {r.numType, r.city, r.isMobile, r.ipPrefix};
    }

    // The prefix lookups must give what "like" gives, number for number.
    void Verify() {
        NaiveClassifier naive(*db, settings.localArea);
        int differ = 0;
        // Every tenth number is compared, which is 200 of the 2000.
        for (std::size_t i = 0; i < numbers.size(); i += 10)
            if (!(Fast(numbers[i]) == naive.Classify(numbers[i]))) {
                if (++differ < 5) std::fprintf(stderr, "differs: %s\n", numbers[i].c_str());
            }
        std::fprintf(stderr, "verified %zu numbers against the like form: %d differ\n", numbers.size() / 10, differ);
        // Any difference ends the program with status 2 before anything is timed.
        if (differ) std::exit(2);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void BM_ClassifyNumber(benchmark::State& state) {
    World& w = TheWorld();
    std::size_t i = 0;
    for (auto _ : state) {
        const NumberClass r = w.acc->Classify(w.numbers[i++ % w.numbers.size()]);
        benchmark::DoNotOptimize(r.numType);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ClassifyNumber)->Unit(benchmark::kMicrosecond);

void BM_ClassifyNumber_NaiveLike(benchmark::State& state) {
    World& w = TheWorld();
    NaiveClassifier naive(*w.db, w.settings.localArea);
    std::size_t i = 0;
    for (auto _ : state) {
        // A stride of 7 over 2000 numbers reaches every number before repeating, since 7 and 2000
        // share no factor.
        Result r = naive.Classify(w.numbers[(i++ * 7) % w.numbers.size()]);
        benchmark::DoNotOptimize(r.type);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ClassifyNumber_NaiveLike)->Unit(benchmark::kMicrosecond);

void BM_FindRate(benchmark::State& state) {
    World& w = TheWorld();
    std::size_t i = 0;
    for (auto _ : state) {
        // The second argument cycles through six values.
        auto r = w.acc->FindRate(w.numbers[i++ % w.numbers.size()], static_cast<int>(i % 6));
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FindRate)->Unit(benchmark::kMicrosecond);

// The same on an in-memory copy of the database: no file locks, so the difference to
// BM_ClassifyNumber is what the read transaction's locking costs on a file.
void BM_ClassifyNumber_InMemoryCopy(benchmark::State& state) {
    World& w = TheWorld();
    DbConnection mem;
    halvern::bench::Must(mem.OpenOrCreate(":memory:"), "database in memory");
    // One backup step with -1 copies every page of the file database into the in-memory one.
    sqlite3_backup* b = sqlite3_backup_init(mem.Handle(), "main", w.conn.Handle(), "main");
    sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    TMyAccess db(mem);
    NumberRating acc(db, w.settings);
    std::size_t i = 0;
    for (auto _ : state) {
        const NumberClass r = acc.Classify(w.numbers[i++ % w.numbers.size()]);
        benchmark::DoNotOptimize(r.numType);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ClassifyNumber_InMemoryCopy)->Unit(benchmark::kMicrosecond);

// For scale: one primary-key read through TMyAccess on the same connection.
void BM_PrimaryKeyRead(benchmark::State& state) {
    World& w = TheWorld();
    int i = 0;
    for (auto _ : state) {
        DataSet ds;
        (void)w.db->OpenSnapshot("select deposited, balance from t_ext where eid = ?", &ds, {1 + i++ % 240});
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}
BENCHMARK(BM_PrimaryKeyRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
