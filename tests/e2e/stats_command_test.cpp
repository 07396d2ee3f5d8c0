// The stats command of the console program: traffic statistics and the line capacity report
// of an installation's call records, read while a console holds the installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ProcessHarness.h"
#include "TestSupport.h"
#include "core/InstallationLock.h"
#include "core/UnitMyAccess.h"

using namespace halvern;
using halvern::e2e::RunToExit;
using halvern::e2e::TempDir;

namespace {

// Prepends the home option and the stats command to the caller's options; args is taken by value,
// so the caller's vector is not changed. Returns the console's exit code.
int Stats(const std::string& home, std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin(), {"--home", home, "stats"});
    return RunToExit(HALVERN_CONSOLE_BIN, args, out, err);
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class StatsCommand : public ::testing::Test {
protected:
    // A console run with --summary must exit with 0 and leave Data/SYSTEM.db in the home, which is
    // then opened to insert the call records.
    void SetUp() override {
        std::string out, err;
        ASSERT_EQ(RunToExit(HALVERN_CONSOLE_BIN, {"--home", home.path, "--summary"}, out, err), 0) << err;
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, home.path + "/Data/SYSTEM.db"));
        TMyAccess db(conn);
        // Two days: an outgoing call from 09:50 for 20 minutes, an answered incoming call at
        // 10:05 for 5 minutes, a missed one the next day; one the day before and one of an
        // upload in progress are not counted.
        ASSERT_TRUE(
            db.Exec("insert into t_callbill "
                    "(valid,co,ext,extno,telno,city,numtype,calltype,calltime,calllen,cost,plus) values "
                    "(1,1,1,'8001','0755123','广东省深圳市',4,0,'2026-12-01 09:50:00','20:00',12300,100),"
                    "(1,2,2,'8002','88001234','福建省福州市',3,1,'2026-12-01 10:05:00','05:00',0,0),"
                    "(1,1,0,'','13900001111','福建省福州市',3,1,'2026-12-02 09:00:00','00:00',0,0),"
                    "(1,1,1,'8001','0755123','广东省深圳市',4,0,'2026-11-30 10:00:00','30:00',50000,0),"
                    "(0,3,3,'8003','0755123','广东省深圳市',4,0,'2026-12-01 10:00:00','30:00',50000,0)"));
    }
    // Each test gets its own temporary home, so the inserted records never carry over between
    // tests.
    TempDir home;
};

}  // namespace

TEST_F(StatsCommand, TableAndFilesWhileAConsoleHoldsTheInstallation) {
    InstallationLock lock;
    std::string out, err;
    // The lock is taken under the console's name, so every stats run below has to work while
    // another console holds the installation.
    ASSERT_TRUE(test::Succeeded(lock.Acquire(home.path + "/", "halvern-console")));

    ASSERT_EQ(Stats(home.path, {"--from", "2026-12-01", "--to", "2026-12-02"}, out, err), 0) << err;
    // Three records count: the row dated the day before falls outside the range and the row with
    // valid=0 is skipped.
    EXPECT_NE(out.find("有效话单 3 条"), std::string::npos) << out;
    EXPECT_NE(out.find("2026-12-02"), std::string::npos) << out;
    EXPECT_NE(out.find("合计"), std::string::npos) << out;

    const std::string csv = home.path + "/days.csv";
    ASSERT_EQ(Stats(home.path, {"--from", "2026-12-01", "--to", "2026-12-02", "--out", csv}, out, err), 0)
        << err;
    // Three rows are the two days plus the total row.
    EXPECT_NE(out.find("3 rows written"), std::string::npos) << out;
    // Worked numbers: on 12-01 the durations 20:00 and 05:00 sum to 0:25:00 with 0:12:30 average;
    // cost 12300 shows as 1.23 and plus 100 as 0.01; 2 of 3 calls is 66.7%. The rate is answered
    // over incoming: 1 of 1 on 12-01, 0 of 1 on 12-02, 1 of 2 overall.
    EXPECT_EQ(Read(csv),
              "\xEF\xBB\xBF"
              "分组,话次,已接来电,未接来电,接通率,通话时长,平均时长,话费,附加费,话次占比,话费占比\r\n"
              "2026-12-01,2,1,0,100.0%,0:25:00,0:12:30,1.23,0.01,66.7%,100.0%\r\n"
              "2026-12-02,1,0,1,0.0%,0:00:00,0:00:00,0.00,0.00,33.3%,0.0%\r\n"
              "合计,3,1,1,50.0%,0:25:00,0:12:30,1.23,0.01,100.0%,100.0%\r\n");

    const std::string cities = home.path + "/cities.xlsx";
    ASSERT_EQ(
        Stats(home.path, {"--from", "2026-12-01", "--to", "2026-12-02", "--by", "city", "--out", cities}, out,
              err),
        0)
        << err;
    // An xlsx workbook is a zip archive, whose bytes begin with PK.
    EXPECT_EQ(Read(cities).substr(0, 2), "PK");  // a zip: the workbook

    // The printed report with its charts.
    const std::string pdf = home.path + "/days.pdf";
    ASSERT_EQ(Stats(home.path, {"--from", "2026-12-01", "--to", "2026-12-02", "--out", pdf}, out, err), 0)
        << err;
    EXPECT_EQ(Read(pdf).substr(0, 5), "%PDF-");
    EXPECT_GT(Read(pdf).size(), 20000u) << "the charts are pictures in the file";

    // Only the outgoing call from 8001 is left; 8002 appears only with an incoming call, so it
    // must be absent.
    ASSERT_EQ(
        Stats(home.path, {"--from", "2026-12-01", "--to", "2026-12-02", "--by", "ext", "--calls", "outgoing"},
              out, err),
        0)
        << err;
    EXPECT_NE(out.find("8001"), std::string::npos) << out;
    EXPECT_EQ(out.find("8002"), std::string::npos) << out;
}

// No lock is taken here; the report works on the same fixture records.
TEST_F(StatsCommand, LineCapacityReport) {
    std::string out, err;
    ASSERT_EQ(Stats(home.path, {"--from", "2026-12-01", "--to", "2026-12-02", "--lines"}, out, err), 0)
        << err;
    // 09: 600 s, 10: 600 + 300 s over two days.
    EXPECT_NE(out.find("忙时 10:00-11:00: 平均话务量 0.125 Erl"), std::string::npos) << out;
    EXPECT_NE(out.find("开通外线 16 条"), std::string::npos) << out;
    // The 09:00 hour has 600 s over two days: 300 / 3600 gives 0.083.
    EXPECT_NE(out.find("09:00-10:00  0.083"), std::string::npos) << out;
    EXPECT_NE(out.find("低估"), std::string::npos) << out;
    const std::string csv = home.path + "/hours.csv";
    ASSERT_EQ(
        Stats(home.path, {"--from", "2026-12-01", "--to", "2026-12-02", "--lines", "--out", csv}, out, err),
        0)
        << err;
    // The CSV row for the busy hour carries the same 0.125 followed by two more columns.
    EXPECT_NE(Read(csv).find("10:00-11:00,0.125,0.5,0.0\r\n"), std::string::npos) << Read(csv);
}

TEST_F(StatsCommand, HelpBadUsageAndFailures) {
    std::string out, err;
    ASSERT_EQ(Stats(home.path, {"--help"}, out, err), 0);
    // The help text must name each of these options.
    for (const char* word : {"--by", "--lines", "--setup", "--out", "--prefix"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
    // An unknown grouping, an out-of-range setup number, an unsupported output extension, an
    // impossible month, a reversed date range and an extra word after --lines.
    const std::vector<std::vector<std::string>> bad = {{"--by", "days"},
                                                       {"--setup", "9999"},
                                                       {"--out", home.path + "/x.doc"},
                                                       {"--from", "2026-13-01"},
                                                       {"--from", "2026-12-02", "--to", "2026-12-01"},
                                                       {"--lines", "extra"}};
    for (const auto& args : bad) {
        // Usage errors end with exit code 2 and a message on stderr; every case has at least two
        // words, so args[1] is valid.
        EXPECT_EQ(Stats(home.path, args, out, err), 2) << args[0] << " " << args[1];
        EXPECT_FALSE(err.empty()) << args[0];
    }
    // A home without a database is a run failure, exit code 1, distinct from the usage code 2.
    EXPECT_EQ(Stats(home.path + "/none", {}, out, err), 1);
    EXPECT_NE(err.find("no database"), std::string::npos) << err;
}
