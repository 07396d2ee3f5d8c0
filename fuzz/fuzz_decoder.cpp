// Arbitrary frames from the exchange into the console's decoder: nothing crashes and
// nothing is written outside a line record or a board cell (checked by the sanitizers).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "console/ConsoleModel.h"
#include "core/EmbeddedData.h"
#include "core/EventLoop.h"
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

struct World {
    SimulatedEventLoop loop;
    NullLibrary lib;
    TDbConnection conn;
    std::unique_ptr<TMyAccess> db;
    InstallSettings install;
    std::unique_ptr<ConsoleModel> console;
    World() {
        std::string e;
        conn.OpenOrCreate(":memory:", e);
        std::string schema(EmbeddedSchemaSql());
        sqlite3_exec(conn.Handle(), schema.c_str(), nullptr, nullptr, nullptr);
        db = std::make_unique<TMyAccess>(conn);
        console = std::make_unique<ConsoleModel>(loop, *db, lib, install, TUserInfo{});
        console->FormCreate();
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    // Frames are the input cut after each 0xFB; each goes in as the exchange's frame.
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFB && i + 1 != size) continue;
        w.lib.cb(static_cast<std::uint8_t>(1 + (data[start] & 1)), 0, data + start, static_cast<int>(i + 1 - start));
        start = i + 1;
    }
    w.loop.Advance(60);
    return 0;
}
