// Arbitrary frames from the exchange into the console (parser, call tracker, stored-record
// handling, parameter read-back): nothing crashes and nothing is written outside a line record or a board cell
// (checked by the sanitizers).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/ConsoleModel.h"
#include "core/EmbeddedData.h"
#include "core/EventLoop.h"
#include "core/UnitMyAccess.h"
#include "link/NullCommLibrary.h"

using namespace halvern;

namespace {

struct World {
    SimulatedEventLoop loop;
    NullCommLibrary lib;
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    InstallSettings install;
    std::unique_ptr<ConsoleModel> console;
    World() {
        if (!conn.OpenOrCreate(":memory:") || !conn.RunScript(std::string(EmbeddedSchemaSql()))) std::abort();
        db = std::make_unique<TMyAccess>(conn);
        console = std::make_unique<ConsoleModel>(loop, *db, lib, install, TUserInfo{});
        if (!console->Prepare()) std::abort();
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    // The parameter read-back is applied only during an upload: half the inputs run in one.
    if (size > 0) {
        if ((data[0] & 2) != 0)
            w.console->Dialogue().AwaitParamUpload();
        else
            w.console->Dialogue().CancelParamUpload();
    }
    // Frames are the input cut after each 0xFB; each goes in as the exchange's frame.
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFB && i + 1 != size) continue;
        w.lib.Deliver(static_cast<std::uint8_t>(1 + (data[start] & 1)), data + start, static_cast<int>(i + 1 - start));
        start = i + 1;
    }
    w.loop.Advance(60);
    return 0;
}
