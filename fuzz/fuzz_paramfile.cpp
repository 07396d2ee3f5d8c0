// Arbitrary parameter files into the import: nothing crashes; a refused file leaves every
// parameter table byte for byte as it was and quotes only a short part of it; a file that is
// taken is complete (every line and part that follows the ports has its section, the last one
// its keys; a port without a section is not connected), within the size and line limits,
// leaves only valid values, and what it stored goes out and comes back unchanged.
// With HALVERN_FUZZ_SEED_DIR set, a complete exported file is written there first, to seed
// the corpus.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/EmbeddedData.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"
#include "programming/ParamFile.h"

using namespace halvern;

namespace {

struct World {
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    TDbSetting settings;
    std::string path = "/tmp/fuzz_paramfile_" + std::to_string(::getpid()) + ".vtx";
    std::string again = "/tmp/fuzz_paramfile_" + std::to_string(::getpid()) + "_again.vtx";
    std::string tables;  // the parameter tables as they stand
    World() {
        if (!conn.OpenOrCreate(":memory:") || !conn.RunScript(std::string(EmbeddedSchemaSql()))) std::abort();
        db = std::make_unique<TMyAccess>(conn);
        if (!LoadSettings(*db, settings)) std::abort();
        tables = Dump();
    }
    long long Count(const std::string& sql) {
        DataSet ds;
        if (!db->OpenSnapshot(sql, &ds) || ds.Eof()) std::abort();
        return ds.Field(0).AsInt64();
    }
    std::string Dump() {
        std::string out;
        for (const char* t : {"t_ext", "t_co", "t_number", "t_bindkey", "t_limitprefix", "t_setting"}) {
            DataSet ds;
            if (!db->OpenSnapshot(std::string("select * from ") + t + " order by 1,2", &ds)) std::abort();
            out += std::string("[") + t + "]\n";
            for (; !ds.Eof(); ds.Next()) {
                for (std::size_t c = 0; c < ds.FieldNames().size(); ++c) out += ds.Field(c).AsString() + "|";
                out += "\n";
            }
        }
        return out + std::to_string(settings.delayedCharging) + "," + std::to_string(settings.chargingDelay);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

std::string Upper(const uint8_t* data, size_t size) {
    std::string s(reinterpret_cast<const char*>(data), size);
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("HALVERN_FUZZ_SEED_DIR")) {
        if (!ExportParamFile(*TheWorld().db, TheWorld().settings, std::string(dir) + "/complete.vtx"))
            std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    std::ofstream(w.path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (const Status imported = ImportParamFile(*w.db, w.settings, w.path); !imported) {
        // Nothing changed, and the reason quotes at most a short part of the file.
        const std::string& error = imported.error();
        if (w.Dump() != w.tables) std::abort();
        if (error.empty() || error.size() > w.path.size() + 3 * kParamFileQuote + 120) std::abort();
        return 0;
    }

    // Taken: within the limits and complete.
    if (size > kMaxParamFileBytes) std::abort();
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == '\n') {
            if (i - lineStart > kMaxParamFileLine + 1) std::abort();
            lineStart = i + 1;
        }
    const std::string up = Upper(data, size);
    std::vector<std::string> required;
    for (int l = 1; l <= 16; ++l)
        required.push_back("[CO_" + std::string(l < 10 ? "0" : "") + std::to_string(l));
    for (const char* s : {"[DUTY_EXT", "[PREFIX", "[NUMBER_0", "[NUMBER_9", "[NAVIGATION", "[CHARGE_MODE",
                          "[AUTO_DUTY", "[OTHER"})
        required.emplace_back(s);
    required.emplace_back("FLASHTIME");  // the keys of the last section
    required.emplace_back("AUTOFAXEXT");
    for (const auto& r : required)
        if (up.find(r) == std::string::npos) std::abort();

    // Only valid values.
    if (w.Count("select count(*) from t_ext where connected<>0 and (length(extno) not between 1 and 4 or "
                "extno glob '*[^0-9]*')") != 0)
        std::abort();
    if (w.Count(
            "select count(*) from t_ext where connected<>0 and grade1 not in ('0-无限制','1-只许内部通话',"
            "'2-限制第一组字头','3-限制第二组字头','4-限制第三组字头','5-限制第四组字头','6-限制第五组字头',"
            "'7-限制第六组字头','8-允许第一组特许字头','9-允许第二组特许字头','10-允许第三组特许字头',"
            "'11-只能缩位拨号','12-热线拨号','')") != 0)
        std::abort();
    if (w.Count("select count(*) from t_ext where connected<>0 and (groupidx not glob '群组[0-9]*' or "
                "(timelimit<>'无限时' and timelimit not glob '限时 [0-9][0-9]* Min'))") != 0)
        std::abort();
    if (w.Count("select count(*) from t_co where groupidx not between 0 and 255 or dutymode not in (0,1)") !=
        0)
        std::abort();
    if (w.Count("select count(*) from t_limitprefix where ptype not between 1 and 10 or length(prefix) not "
                "between "
                "1 and 4 or prefix glob '*[^0-9]*'") != 0)
        std::abort();

    // What was stored goes out and comes back unchanged.
    const std::string stored = w.Dump();
    if (!ExportParamFile(*w.db, w.settings, w.again)) std::abort();
    if (!ImportParamFile(*w.db, w.settings, w.again)) std::abort();
    if (w.Dump() != stored) std::abort();
    w.tables = stored;
    return 0;
}
