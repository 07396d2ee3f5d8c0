#pragma once
// The base of console tests in virtual time: a full new database, the scripted exchange on
// a fake library, and the console model made and shown as the main window does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeCommLibrary.h"
#include "ScriptedExchange.h"
#include "TestSupport.h"
#include "console/ConsoleModel.h"
#include "core/UnitMyAccess.h"

namespace halvern::test {

class ConsoleTest : public ::testing::Test {
protected:
    explicit ConsoleTest(DateTime start) : loop(start) {}

    void SetUp() override {
        OpenFullCopy(conn);
        db = std::make_unique<TMyAccess>(conn);
    }
    // Makes the console (as the main window's creation does) and shows it; `before` runs
    // between the two, e.g. to bind a hook.
    void CreateConsole(const std::function<void(ConsoleModel&)>& before = {}) {
        TUserInfo user;
        user.userName = "Operator";
        console = std::make_unique<ConsoleModel>(loop, *db, lib, install, user);
        if (before) before(*console);
        EXPECT_TRUE(console->Prepare());
        console->StartLinks();
    }
    // Makes the console and runs its start-up to normal operation.
    void StartConsole() {
        CreateConsole();
        loop.Advance(5000);
        ASSERT_TRUE(console->AlarmTimer().Enabled()) << "the start-up did not reach normal operation";
    }
    // One message of the exchange: FA body FB, taken by the decoder.
    void Msg(const Bytes& body) {
        Bytes f{0xFA};
        for (auto b : body) f.push_back(b);
        f.push_back(0xFB);
        lib.Deliver(1, f);
        loop.Advance(2);
    }

    SimulatedEventLoop loop;
    FakeCommLibrary lib{loop};
    ScriptedExchange exchange{lib};
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    InstallSettings install;
    std::unique_ptr<ConsoleModel> console;
};

}  // namespace halvern::test
