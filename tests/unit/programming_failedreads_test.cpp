// A read of the database that fails is never taken for an empty table: the one-key download
// (online and its offline dry run) and the configuration check stop with the reason, send
// nothing to the exchange and write nothing, whichever table they could not read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgrammingTest.h"
#include "programming/ConfigCheck.h"

using namespace halvern;
using namespace halvern::test;

namespace {

struct Shown : ProgramObserver {
    std::vector<std::string> messages;
    void Message(MessageKind, const std::string& text) override { messages.push_back(text); }
};

class FailedReadTest : public ProgrammingTest {
protected:
    void SetUp() override {
        ProgrammingTest::SetUp();
        runner->SetObserver(&shown);
        shown.messages.clear();
        sent.clear();
        checked.clear();
    }
    // Every message shown, one a line.
    std::string Messages() const {
        std::string all;
        for (const auto& m : shown.messages) all += m + "\n";
        return all;
    }
    Shown shown;
};

// The tables the download and the check read: the three configuration tables, the settings,
// the navigation keys and the prefix groups.
struct ReadCase {
    const char* table;
    bool checked;  // the configuration check reads it
};
const ReadCase kReads[] = {
    {"t_ext", true},     {"t_co", true},      {"t_number", true},
    {"t_setting", true}, {"t_bindkey", true}, {"t_limitprefix", false},
};

constexpr const char* kDbError = "数据库错误:";

}  // namespace

TEST_F(FailedReadTest, TheDownloadStopsWithTheReasonAndSendsNothing) {
    for (const ReadCase& c : kReads) {
        for (const bool offline : {false, true}) {
            SCOPED_TRACE(std::string(c.table) + (offline ? " offline" : " online"));
            SetUp();  // a fresh database for each case
            const std::string before = DumpParamTables(*db);
            {
                FailedReads failing(conn, c.table);
                EXPECT_FALSE(runner->OneKeyDownload(offline));
            }
            EXPECT_EQ(runner->LastDownloadEnd(), ProgramRunner::DownloadEnd::Failed);
            EXPECT_NE(runner->DownloadFailure().find(kDbError), std::string::npos)
                << runner->DownloadFailure();
            EXPECT_NE(runner->DownloadFailure().find("nothing was sent"), std::string::npos);
            EXPECT_TRUE(runner->DownloadFaults().empty());
            EXPECT_TRUE(sent.empty()) << sent.front();        // not even "clear extension numbers"
            EXPECT_TRUE(checked.empty()) << checked.front();  // offline: nothing checked either
            // The reason is shown, and no success.
            EXPECT_NE(Messages().find(kDbError), std::string::npos) << Messages();
            EXPECT_EQ(Messages().find("界面参数已成功设置"), std::string::npos) << Messages();
            EXPECT_EQ(DumpParamTables(*db), before);
        }
    }
}

TEST_F(FailedReadTest, TheConfigurationCheckGivesTheFailureNotAnEmptyList) {
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.table);
        // A faulty configuration, so that a check that read nothing would pass it as sendable.
        ASSERT_TRUE(db->Exec("update t_ext set extno='' where eid=7"));
        FailedReads failing(conn, c.table);
        const Result<std::vector<ConfigFault>> faults = CheckConfiguration(*db);
        if (!c.checked) {
            ASSERT_TRUE(faults.ok()) << faults.error();
            EXPECT_EQ(faults->size(), 1u);
            continue;
        }
        ASSERT_FALSE(faults.ok());
        EXPECT_EQ(faults.error().rfind(kDbError, 0), 0u) << faults.error();
        EXPECT_NE(faults.error().find(std::string("access to ") + c.table + "."), std::string::npos)
            << faults.error();
    }
}

// A read that fails once the download has begun ends it there: the rest is not sent, the
// run ends Failed with the reason, and no success is reported.
TEST_F(FailedReadTest, AReadThatFailsDuringTheDownloadEndsIt) {
    std::unique_ptr<FailedReads> failing;
    onSend = [&](const std::string& c) {
        if (c == CmdClearExtNumbers().text) failing = std::make_unique<FailedReads>(conn, "t_ext");
    };
    EXPECT_FALSE(runner->OneKeyDownload());
    failing.reset();
    EXPECT_EQ(runner->LastDownloadEnd(), ProgramRunner::DownloadEnd::Failed);
    EXPECT_NE(runner->DownloadFailure().find(kDbError), std::string::npos) << runner->DownloadFailure();
    EXPECT_NE(runner->DownloadFailure().find("part of the parameters"), std::string::npos);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), CmdClearExtNumbers().text) << "nothing after the failed read";
    EXPECT_NE(Messages().find(kDbError), std::string::npos) << Messages();
    EXPECT_EQ(Messages().find("界面参数已成功设置"), std::string::npos) << Messages();
}
