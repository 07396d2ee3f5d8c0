// Arbitrary parameter files into the import: nothing crashes, and a file that is taken
// leaves only valid values (connected ports with numbers of 2 to 4 digits and known
// classes of service, lines with groups 0..9).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "core/EmbeddedData.h"
#include "core/UnitMyAccess.h"
#include "core/Settings.h"
#include "programming/ParamFile.h"

using namespace halvern;

namespace {

struct World {
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    TDbSetting settings;
    std::string path = "/tmp/fuzz_paramfile_" + std::to_string(::getpid()) + ".vtx";
    World() {
        std::string e;
        conn.OpenOrCreate(":memory:", e);
        conn.RunScript(std::string(EmbeddedSchemaSql()), e);
        db = std::make_unique<TMyAccess>(conn);
        LoadSettings(*db, settings);
    }
    long long Count(const std::string& sql) {
        DataSet ds;
        if (!db->OpenSnapshot(sql, &ds) || ds.Eof()) std::abort();
        return ds.Field(0).AsInt64();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    std::ofstream(w.path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));
    std::string error;
    if (!ImportParamFile(*w.db, w.settings, w.path, error)) return 0;
    if (w.Count("select count(*) from t_ext where connected<>0 and (length(extno) not between 2 and 4 or "
                "extno glob '*[^0-9]*')") != 0)
        std::abort();
    if (w.Count("select count(*) from t_ext where grade1 not in ('0-无限制','1-只许内部通话','2-限制第一组字头',"
                "'3-限制第二组字头','4-限制第三组字头','5-限制第四组字头','6-限制第五组字头','7-限制第六组字头',"
                "'8-允许第一组特许字头','9-允许第二组特许字头','10-允许第三组特许字头','11-只能缩位拨号','12-热线拨号','')") != 0)
        std::abort();
    if (w.Count("select count(*) from t_co where groupidx not between 0 and 9") != 0) std::abort();
    return 0;
}
