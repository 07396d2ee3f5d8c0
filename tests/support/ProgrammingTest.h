#pragma once
// The base of programming tests without the console: a private copy of a full new database,
// its settings and line names, and a ProgramRunner in virtual time that sends through the
// programming exchange the fixture itself is (sent, checked, refused, refuse).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ProgrammingExchange.h"
#include "TestSupport.h"
#include "board/BoardModel.h"
#include "core/Settings.h"
#include "core/EventLoop.h"
#include "core/UnitMyAccess.h"
#include "programming/ProgramRunner.h"

namespace halvern::test {

// Sets whether CO line `line` (0..15) is in service on the board, as programming does.
inline void SetInService(BoardModel& board, int line, bool on) {
    LineConfig config = board.Config(line);
    config.inService = on;
    board.SetConfig(line, config);
}

class ProgrammingTest : public ::testing::Test, public ProgrammingExchange {
protected:
    void SetUp() override {
        OpenFullCopy(conn);
        db = std::make_unique<TMyAccess>(conn);
        ASSERT_TRUE(LoadSettings(*db, settings));
        EXPECT_TRUE(board.LoadLineNames(*db));
        runner = std::make_unique<ProgramRunner>(loop, *db, settings, board, Sender());
    }
    std::string One(const std::string& sql, const DbParams& p = {}) { return OneValue(*db, sql, p); }

    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    SimulatedEventLoop loop;
    TDbSetting settings;
    BoardModel board;
    std::unique_ptr<ProgramRunner> runner;
};

}  // namespace halvern::test
