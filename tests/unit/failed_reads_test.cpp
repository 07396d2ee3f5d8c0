// A read that fails is never taken for an empty table: the exports, the statistics, the
// console's start and the user lists each stop with the reason when a table they read
// cannot be read, and write nothing (no new file; a file already there is kept as it was).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ConsoleTest.h"
#include "TestSupport.h"
#include "billing/BillExport.h"
#include "billing/BillQuery.h"
#include "billing/BillReport.h"
#include "core/FileWriter.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"
#include "statistics/FormStatModel.h"
#include "statistics/TrafficStats.h"
#include "users/FormLoginModel.h"
#include "users/FormUserModel.h"
#include "users/UserAccounts.h"

using namespace halvern;

namespace {

// SQLite's words for a read the authorizer refused ("access to t_co.cid is prohibited").
constexpr const char* kRefused = "is prohibited";

class FailedReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::OpenSchemaOnly(conn);
        ASSERT_TRUE(db.Exec("update t_co set sp_id = 1 where cid = 1"));
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(db.ExecParams(
                "insert into t_callbill (valid,account,co,ext,extno,username,telno,city,numtype,calltype,calltime,"
                "calllen,cost,plus) values (1,0,1,1,'8001','u','88001234','北京市',3,0,?,'01:30',100,0)",
                {"2026-06-0" + std::to_string(1 + i % 3) + " 10:00:00"}));
    }
    static BillFilter June() {
        BillFilter f;
        f.from = "2026-06-01";
        f.to = "2026-06-03";
        return f;
    }

    DbConnection conn;
    TMyAccess db{conn};
};

}  // namespace

// The bill export, to either kind of file: a failed read of the records gives no file, and
// a file of an earlier export keeps its content.
TEST_F(FailedReadsTest, BillExportWritesNothing) {
    const std::string dir = test::TempFolder();
    const BillCondition c = BuildBillCondition(June());
    for (const char* name : {"new.csv", "new.xlsx", "old.csv", "old.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        const bool old = std::string(name).starts_with("old");
        if (old) {
            ASSERT_TRUE(WriteFileWhole(path, "earlier export"));
        }
        test::FailedReads failing(conn, "t_callbill");
        const ExportResult r = ExportBills(db, c, path, ExportFormatOf(path));
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("读取话单失败"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(kRefused), std::string::npos) << r.error;
        if (old) {
            EXPECT_EQ(test::ReadAll(path), "earlier export");
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 2u);  // the two earlier files: no temporary one left
}

// The bill report's data (for the PDF and the printed page): no rows, the reason.
TEST_F(FailedReadsTest, BillReportHasNoData) {
    test::FailedReads failing(conn, "t_callbill");
    ReportData data;
    data.fields["memo1"] = "kept";
    const BillReportResult r = BillReportData(db, BuildBillCondition(June()), "t", "p", data);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(kRefused), std::string::npos) << r.error;
    EXPECT_TRUE(data.rows.empty());
    EXPECT_EQ(data.fields["memo1"], "kept");
}

// Every grouping of the statistics, read from the records or from the per-day summary, and
// the line capacity: a failed read of any table they read stops them with the reason.
TEST_F(FailedReadsTest, StatisticsStopWithTheReason) {
    struct Case {
        const char* table;
        std::vector<StatGroup> groups;
        bool summary;
        bool capacity;
        const char* words;
    };
    const std::vector<StatGroup> all = {StatGroup::Day,       StatGroup::Month,   StatGroup::Hour,
                                        StatGroup::Weekday,   StatGroup::Extension, StatGroup::Account,
                                        StatGroup::Line,      StatGroup::NumType, StatGroup::Carrier,
                                        StatGroup::City};
    std::vector<Case> cases;
    for (StatGroup g : all) {
        cases.push_back({"t_callbill", {g}, false, false, "读取话单失败"});
        cases.push_back({"t_co", {g}, true, false, "读取外线设置失败"});
    }
    for (StatGroup g : {StatGroup::Day, StatGroup::Month, StatGroup::Weekday, StatGroup::NumType})
        cases.push_back({"t_callday", {g}, true, false, "读取话单失败"});
    cases.push_back({"t_callbill", {}, true, true, "读取话单失败"});  // the line capacity
    cases.push_back({"t_co", {}, true, true, "读取外线设置失败"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " group " + std::to_string(c.groups.empty() ? -1 : static_cast<int>(c.groups[0])));
        StatRequest request;
        request.groups = c.groups;
        request.summary = c.summary;
        request.capacity = c.capacity;
        StatResult r;
        std::string error;
        {
            test::FailedReads failing(conn, c.table);
            const Status ran = RunTrafficStatistics(db, June(), request, r);
            error = ran.error();
            EXPECT_FALSE(ran);
        }
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
        EXPECT_NE(error.find(kRefused), std::string::npos) << error;
        EXPECT_TRUE(r.tables.empty());
        EXPECT_EQ(r.records, 0);
        // The same request reads when the table can be read again.
        StatResult fine;
        EXPECT_TRUE(RunTrafficStatistics(db, June(), request, fine));
    }
}

// The statistics window keeps what it showed and says why.
TEST_F(FailedReadsTest, StatisticsWindowKeepsItsTable) {
    ScriptedPrompts prompts;
    const TUserInfo user = test::UserWithAllRights();
    FormStatModel model(db, prompts, user);
    model.controls.from = "2026-06-01";
    model.controls.to = "2026-06-03";
    ASSERT_TRUE(model.Search());
    const std::size_t rows = model.Table().rows.size();
    ASSERT_GT(rows, 0u);
    test::FailedReads failing(conn, "t_callbill");
    EXPECT_FALSE(model.Search());
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_NE(prompts.shown[0].text.find(kRefused), std::string::npos) << prompts.shown[0].text;
    EXPECT_EQ(model.Table().rows.size(), rows);
}

// The settings: a failed read of an item is the failure, never an item of empty texts.
TEST_F(FailedReadsTest, SettingsAreNotReadAsEmpty) {
    test::FailedReads failing(conn, "t_setting");
    const Result<std::vector<std::string>> item = ReadSettingItem(db, "LOCALAREA");
    ASSERT_FALSE(item);
    EXPECT_NE(item.error().find("数据库错误:"), std::string::npos) << item.error();
    TDbSetting s;
    const Status loaded = LoadSettings(db, s);
    EXPECT_FALSE(loaded);
    EXPECT_NE(loaded.error().find(kRefused), std::string::npos) << loaded.error();
}

// The users: the login list, the rights of a user logging in and the user window's lists.
TEST_F(FailedReadsTest, UsersStopWithTheReason) {
    DbConnection full;
    test::OpenFullCopy(full);
    TMyAccess fdb(full);
    {
        test::FailedReads failing(full, "t_user");
        EXPECT_FALSE(LoadUserNames(fdb));
    }
    TUserInfo before = test::UserWithAllRights();
    {
        test::FailedReads failing(full, "t_purviewdetail");
        TUserInfo u = before;
        const Status became = BecomeUser(fdb, 1, "Admin", 1, u);
        EXPECT_FALSE(became);
        EXPECT_NE(became.error().find(kRefused), std::string::npos) << became.error();
        EXPECT_FALSE(LoadGroupRights(fdb, 1, u));
    }
    for (const char* table : {"t_purviewdef", "t_purviewgroup", "t_user"}) {
        SCOPED_TRACE(table);
        ScriptedPrompts prompts;
        FormUserModel m(fdb, before, test::kTestPassword, prompts);
        test::FailedReads failing(full, table);
        const Status created = m.FormCreate();
        EXPECT_FALSE(created);
        EXPECT_NE(created.error().find(kRefused), std::string::npos) << created.error();
        ASSERT_FALSE(prompts.shown.empty());
        EXPECT_NE(prompts.shown[0].text.find(kRefused), std::string::npos);
    }
}

// The console's creation: settings, lines and extensions that cannot be read stop it with the
// reason on the tips pane, before anything is started.
class FailedStartTest : public test::ConsoleTest {
protected:
    FailedStartTest() : ConsoleTest(DateTime::FromParts(2026, 6, 1, 8, 0, 0)) {}
};

TEST_F(FailedStartTest, StartStopsWithTheReason) {
    for (const char* table : {"t_setting", "t_co", "t_ext"}) {
        SCOPED_TRACE(table);
        TUserInfo user;
        user.userName = "Operator";
        ConsoleModel model(loop, *db, lib, install, user);
        std::vector<std::string> events;
        model.onEvent = [&](const std::string& e) { events.push_back(e); };
        Status created;
        {
            test::FailedReads failing(conn, table);
            created = model.Prepare();
        }
        EXPECT_FALSE(created);
        EXPECT_NE(created.error().find("启动失败"), std::string::npos) << created.error();
        EXPECT_NE(created.error().find(kRefused), std::string::npos) << created.error();
        EXPECT_NE(model.Panes().Text(Pane::Tips).find(kRefused), std::string::npos);
        EXPECT_FALSE(model.AlarmTimer().Enabled());
    }
}
