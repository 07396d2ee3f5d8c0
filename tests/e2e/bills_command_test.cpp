// The bills command of the console program: a month-end job that reads the call records of
// an installation and writes them to a spreadsheet file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ProcessHarness.h"
#include "TestSupport.h"
#include "core/UnitMyAccess.h"

using namespace halvern;
using halvern::e2e::RunToExit;
using halvern::e2e::TempDir;

namespace {

// The home and the subcommand are put in front, so the caller's options always follow "bills". The
// console's exit code is returned: 0 on success, 2 for bad usage and 1 for a failure at run time.
int Bills(const std::string& home, std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin(), {"--home", home, "bills"});
    return RunToExit(HALVERN_CONSOLE_BIN, args, out, err);
}

}  // namespace

TEST(BillsCommand, WritesTheMonthAndRefusesBadUsage) {
    TempDir home;
    std::string out, err;
    // A summary run first creates the installation and its SYSTEM.db, so that t_callbill exists
    // before records are inserted into it.
    ASSERT_EQ(RunToExit(HALVERN_CONSOLE_BIN, {"--home", home.path, "--summary"}, out, err), 0) << err;
    {
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, home.path + "/Data/SYSTEM.db"));
        TMyAccess db(conn);
        // These are the last second of November, the first second of December, mid-December, and
        // the last second of December. A range of 12-01 to 12-31 must take exactly the last three,
        // so --to includes its whole day up to 23:59:59.
        for (const char* t : {"2026-11-30 23:59:59", "2026-12-01 00:00:00", "2026-12-15 08:00:00", "2026-12-31 23:59:59"})
            ASSERT_TRUE(db.ExecParams("insert into t_callbill (co,ext,extno,telno,city,numtype,calltime,cost) "
                                      "values (1,1,'8001','0755123','广东省深圳市',4,?,12300)",
                                      {t}));
    }
    const std::string csv = home.path + "/december.csv";
    ASSERT_EQ(Bills(home.path, {"--from", "2026-12-01", "--to", "2026-12-31", "--out", csv}, out, err), 0) << err;
    EXPECT_NE(out.find("3 records written"), std::string::npos) << out;
    std::ifstream in(csv, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // There are four line ends: one for each of the three records and one more line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    // The stored cost of 12300 prints as 1.23, so cost is kept in ten-thousandths (12300 / 10000 =
    // 1.23).
    EXPECT_NE(text.find("0755123,广东省深圳市,去电,8001,,2026-12-15 08:00:00,00:00,1.23,0.00"), std::string::npos);

    // Printed: the rows and the count.
    ASSERT_EQ(Bills(home.path, {"--from", "2026-11-30", "--prefix", "0755"}, out, err), 0) << err;
    // With --from but no --to, only that one day is listed. All four records match the prefix
    // 0755, yet only the 11-30 one is shown and counted.
    EXPECT_NE(out.find("2026-11-30 23:59:59"), std::string::npos) << out;
    EXPECT_NE(out.find("1 records"), std::string::npos) << out;

    // Each of these exits with 2 and an error message: an impossible date, an unknown type, a CO
    // line above 16, the --ext value, an unknown prefix join, an unsupported output extension, and
    // --from without a value.
    const std::vector<std::vector<std::string>> bad = {
        {"--from", "2026-02-30"}, {"--types", "local,cheap"}, {"--line", "17"}, {"--ext", "8"},
        {"--prefix-join", "xor", "--prefix", "1"}, {"--out", home.path + "/x.doc"}, {"--from"}};
    for (const auto& args : bad) {
        EXPECT_EQ(Bills(home.path, args, out, err), 2) << args[0];
        EXPECT_FALSE(err.empty()) << args[0];
    }
    // A home without a database is a run-time failure (exit 1), not bad usage.
    EXPECT_EQ(Bills(home.path + "/none", {}, out, err), 1);
    EXPECT_NE(err.find("no database"), std::string::npos) << err;
}

TEST(BillsCommand, WritesThePrintedReportAsPdfWithinItsLimit) {
    TempDir home;
    std::string out, err;
    ASSERT_EQ(RunToExit(HALVERN_CONSOLE_BIN, {"--home", home.path, "--summary"}, out, err), 0) << err;
    {
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, home.path + "/Data/SYSTEM.db"));
        TMyAccess db(conn);
        ASSERT_TRUE(db.Exec("insert into t_callbill (co,ext,extno,telno,city,numtype,calltime,cost) values "
                            "(1,1,'8001','0755123','广东省深圳市',4,'2026-12-15 08:00:00',12300),"
                            "(2,2,'8002','88001234','福建省福州市',3,'2026-12-16 09:00:00',2000)"));
        // A day with more records than a printed report holds.
        ASSERT_TRUE(db.Exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5001) "
                            "insert into t_callbill (co,ext,extno,telno,numtype,calltime) "
                            "select 1, 1, '8001', '110', 2, '2026-11-02 10:00:00' from n"));
    }
    const std::string pdf = home.path + "/december.pdf";
    ASSERT_EQ(Bills(home.path, {"--from", "2026-12-01", "--to", "2026-12-31", "--out", pdf}, out, err), 0) << err;
    // The 5001 November rows lie outside the December range, so only the two December records are
    // written.
    EXPECT_NE(out.find("2 records written"), std::string::npos) << out;
    std::ifstream in(pdf, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    // After success, no FILE.part is left beside the report.
    EXPECT_FALSE(std::filesystem::exists(pdf + ".part"));

    const std::string big = home.path + "/november.pdf";
    // The single day of 11-02 holds 5001 records, too many for a printed report. The run fails
    // with that count in the message, and neither the PDF nor its .part file is left behind.
    EXPECT_EQ(Bills(home.path, {"--from", "2026-11-02", "--out", big}, out, err), 1);
    EXPECT_NE(err.find("5001"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(big));
    EXPECT_FALSE(std::filesystem::exists(big + ".part"));
}
