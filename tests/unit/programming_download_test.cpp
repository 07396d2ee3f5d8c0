// The one-key download in virtual time, against the console's own dialogue with a scripted
// exchange that acknowledges (or refuses) every programming command.
#include <algorithm>

#include "ConsoleTest.h"
#include "ProgrammingExchange.h"
#include "programming/ConfigCheck.h"
#include "programming/ProgramRunner.h"

namespace halvern {
namespace {

struct Recorder : ProgramObserver {
    std::vector<std::string> messages;
    std::vector<int> sheets;
    void Message(MessageKind, const std::string& t) override { messages.push_back(t); }
    void BringSheetToFront(int s) override { sheets.push_back(s); }
};

class OneKeyDownloadTest : public test::ConsoleTest {
protected:
    OneKeyDownloadTest() : ConsoleTest(DateTime::FromParts(2026, 3, 2, 10, 0, 0)) {}
    void SetUp() override {
        ConsoleTest::SetUp();
        ASSERT_TRUE(db->Exec("update t_setting set str5='0' where itemname='PBXCNT'"));  // no record upload
        StartConsole();
        // three connected extensions keep the expected order readable
        ASSERT_TRUE(db->Exec("update t_ext set connected=0 where eid>3"));
        px.commands.clear();
        runner = std::make_unique<ProgramRunner>(console->ForProgramming(), loop, *db);
        runner->SetObserver(&seen);
    }
    int Count(const std::string& c) const {
        return static_cast<int>(std::count(px.commands.begin(), px.commands.end(), c));
    }

    test::ProgrammingExchangeOnFakeLink px{lib, exchange};
    std::unique_ptr<ProgramRunner> runner;
    Recorder seen;
};

TEST_F(OneKeyDownloadTest, CommandsGoOutStageByStageInOrder) {
    ASSERT_TRUE(db->Exec("insert into t_limitprefix(ptype,prefix) values (2,'00'),(10,'168')"));
    ASSERT_TRUE(WriteSettingItem(*db, "AUTO_FAX", {"8003"}));
    ASSERT_TRUE(runner->OneKeyDownload());

    // the stages, in the order of the download: each marker after the one before
    const std::vector<std::string> markers = {
        "*040809#",     "*971#",      "*972#",      "*7284#",  // number plan
        "*7100#",                                              // numbers cleared
        "*70018001#",   "*4580010#",  "*538001#",              // extensions in port order
        "*70028002#",   "*538002#",   "*70038003#", "*538003#", "*3112345678#", "*46010#", "*1101#",
        "*12018004#",                                                     // line 1 ...
        "*3212345678#", "*46090#",                                        // ... line 9 ...
        "*46160#",      "*12168004#",                                     // ... line 16
        "*571#",        "*572#",      "*57200#",    "*573#",    "*579#",  // prefix groups 1..9
        "*0810000#",    "*081168#",                                       // secret prefixes
        "*290#",                                                          // navigation
        "*85010#",      "*83760#",    "*87#",       "*88#",     "*891#",        "*892#",  // charging, flash,
                                                                                          // switches
        "*278003#",                                                                       // fax
        "*258002#",     "*268003#",                                                       // attendants last
    };
    size_t from = 0;
    for (const auto& m : markers) {
        int at = px.Find(m, from);
        ASSERT_GE(at, 0) << m << " missing or out of order";
        from = static_cast<size_t>(at) + 1;
    }
    EXPECT_EQ(px.commands.back(), "*268003#");
    EXPECT_EQ(px.Find("*70048004#"), -1) << "only connected ports are sent";
    EXPECT_EQ(seen.messages, std::vector<std::string>{"界面参数已成功设置"});
    EXPECT_EQ(seen.sheets, (std::vector<int>{kSheetNumbers, kSheetExt, kSheetCo, kSheetPrefix, kSheetFailed}));
    EXPECT_TRUE(runner->OneKeyStop());
}

TEST_F(OneKeyDownloadTest, RefusedStepsAreRepeatedWithOrWithoutTheNumber) {
    px.refuse["*7100#"] = 2;
    px.refuse["*70018001#"] = 1;  // port 1: its number is refused once
    px.refuse["*4580020#"] = 1;   // port 2: its number is taken, its recording refused once
    ASSERT_TRUE(runner->OneKeyDownload());
    EXPECT_EQ(Count("*7100#"), 3);
    // port 1 is tried again with its number, right after the refusal
    int first = px.Find("*70018001#");
    ASSERT_GE(first, 0);
    EXPECT_EQ(px.commands[static_cast<size_t>(first) + 1], "*70018001#");
    EXPECT_EQ(Count("*4580010#"), 1);
    // port 2 is tried again without it
    EXPECT_EQ(Count("*70028002#"), 1);
    EXPECT_EQ(Count("*4580020#"), 2);
    EXPECT_EQ(Count("*538002#"), 2);
    EXPECT_EQ(px.commands[static_cast<size_t>(px.Find("*538002#")) + 1], "*4580020#");
    EXPECT_EQ(seen.messages, std::vector<std::string>{"界面参数已成功设置"});
}

TEST_F(OneKeyDownloadTest, StopDuringTheExtensionsEndsAfterTheCurrentExtension) {
    px.onCommand = [this](const std::string& c) {
        if (c == "*4580020#") runner->StopOneKeyDownload();  // "取消设置" while port 2 is sent
    };
    EXPECT_FALSE(runner->OneKeyDownload());
    EXPECT_EQ(px.commands.back(), "*538002#") << "the attempt in progress finishes";
    EXPECT_EQ(px.Find("*70038003#"), -1);
    EXPECT_EQ(px.Find("*31"), -1);
    EXPECT_EQ(px.Find("*32"), -1);
    EXPECT_TRUE(seen.messages.empty());
    EXPECT_TRUE(runner->OneKeyStop());
}

TEST_F(OneKeyDownloadTest, OfflineEditsAreWhatTheDownloadSends) {
    runner->offlineMode = true;
    // three-digit numbers beginning with 6 (the working number plan the download sends)
    ASSERT_TRUE(db->Exec("update t_number set funtxt_s='分机号码',len_s='3 位长度' where header='6'"));
    CoLineParams p = runner->Co().CoLineFromDatabase(4);
    p.group = 7;
    p.ring = {"8002", "", "", "", "", "", "", ""};
    ASSERT_TRUE(runner->Co().RunCoLine(p));
    ExtParams e = runner->Ext().ConnectedExtensions()[1];
    e.extNo = "602";
    e.grade1 = 5;
    e.grade2 = 3;
    bool accepted = false;
    ASSERT_TRUE(runner->Ext().SetExtensionParams(nullptr, e, true, accepted, true));
    EXPECT_TRUE(px.commands.empty()) << "offline edits send nothing";

    runner->offlineMode = false;
    ASSERT_TRUE(runner->OneKeyDownload());
    EXPECT_LT(px.Find("*7263#"), px.Find("*7002602#"));
    EXPECT_GE(px.Find("*7002602#"), 0);
    EXPECT_GE(px.Find("*516024#"), 0);
    EXPECT_GE(px.Find("*526022#"), 0);
    EXPECT_GE(px.Find("*48057#"), 0);
    int ring = px.Find("*1105#");
    ASSERT_GE(ring, 0);
    EXPECT_EQ(px.commands[static_cast<size_t>(ring) + 1], "*12058002#");
}

TEST_F(OneKeyDownloadTest, AttemptsEndAStepTheExchangeKeepsRefusing) {
    runner->downloadAttempts = 2;
    px.refused.insert("*4580020#");
    EXPECT_FALSE(runner->OneKeyDownload());
    EXPECT_EQ(runner->LastDownloadEnd(), ProgramRunner::DownloadEnd::GaveUp);
    EXPECT_EQ(Count("*4580020#"), 2);
    EXPECT_EQ(px.Find("*70038003#"), -1) << "nothing after the step given up";
    ASSERT_EQ(runner->FailedList().Rows().size(), 1u);
    EXPECT_EQ(runner->FailedList().Rows()[0].command, "*4580020#");
    EXPECT_TRUE(seen.messages.empty());

    // The refused attendant is the last step; it is listed too.
    px.refused = {"*268003#"};
    px.commands.clear();
    EXPECT_FALSE(runner->OneKeyDownload());
    EXPECT_EQ(runner->LastDownloadEnd(), ProgramRunner::DownloadEnd::GaveUp);
    EXPECT_EQ(Count("*268003#"), 2);
    EXPECT_EQ(Count("*258002#"), 2) << "the first is sent again with the second";
    ASSERT_EQ(runner->FailedList().Rows().size(), 2u);
    EXPECT_EQ(runner->FailedList().Rows()[1], (FailedCommand{"设置电脑值班分机", "*268003#", "失败"}));

    // 0: until stopped (the window) — the fifth refusal is followed by a sixth attempt.
    runner->downloadAttempts = 0;
    px.refused.clear();
    px.refuse["*7100#"] = 5;
    px.commands.clear();
    EXPECT_TRUE(runner->OneKeyDownload());
    EXPECT_EQ(Count("*7100#"), 6);
    EXPECT_EQ(runner->LastDownloadEnd(), ProgramRunner::DownloadEnd::Completed);
}

TEST_F(OneKeyDownloadTest, AnEmptyNumberNeverBecomesACommand) {
    // An empty number read back into a port: the check refuses the download before anything,
    // and a single port set from the dialog sends nothing with it.
    ASSERT_TRUE(db->Exec("update t_ext set extno='' where eid=2"));
    EXPECT_FALSE(runner->OneKeyDownload());
    EXPECT_EQ(runner->LastDownloadEnd(), ProgramRunner::DownloadEnd::Refused);
    EXPECT_TRUE(px.commands.empty());
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_NE(seen.messages[0].find("端口002 分机: 分机号码为空"), std::string::npos) << seen.messages[0];

    ExtParams e;
    e.port = 2;
    bool accepted = true;
    EXPECT_FALSE(runner->Ext().SetExtensionParams(nullptr, e, true, accepted, false));
    EXPECT_FALSE(accepted);
    EXPECT_FALSE(runner->Ext().SetExtensionParams(nullptr, e, false, accepted, false));
    EXPECT_TRUE(px.commands.empty()) << px.commands.front();
    EXPECT_EQ(test::OneValue(*db, "select extno from t_ext where eid=2"), "");
}

// An imported configuration (its connected ports and in-service lines) outlives a restart of
// the console: the start-up's card report shows on the board but does not replace it, until
// a download has sent it (the report comes again at every start-up).
TEST_F(OneKeyDownloadTest, AnImportedConnectedSetOutlivesTheStartUpUntilDownloaded) {
    // The line-state snapshot a start-up asks for: every line in service, a card in every group.
    auto startUpReport = [this] { Msg({0x21, 0, 0, 0, 0, 0, 0, 0, 0}); };
    auto one = [this](const std::string& sql) { return test::OneValue(*db, sql); };
    ASSERT_TRUE(db->Exec("update t_co set coon=0 where cid=4"));
    ASSERT_TRUE(db->ExecBatchParams({MarkConfigurationPending()}));
    startUpReport();
    EXPECT_TRUE(console->Board().LoadLineNames(*db));  // as a restarted console loads its lines
    EXPECT_EQ(one("select count(*) from t_ext where connected=1"), "3");
    EXPECT_EQ(one("select coon from t_co where cid=4"), "0");
    EXPECT_EQ(console->Board().Ext(200).state, static_cast<std::uint8_t>(ExtState::Free))
        << "the board shows the card";

    ASSERT_TRUE(runner->OneKeyDownload());
    EXPECT_FALSE(ConfigurationPending(*db).value());
    EXPECT_EQ(Count("*311235678#"), 8) << "line 4 out of service, in every command of its bank";
    startUpReport();  // the exchange's report counts again
    EXPECT_EQ(one("select count(*) from t_ext where connected=1"), "240");
    EXPECT_EQ(one("select coon from t_co where cid=4"), "1");
}

}  // namespace
}  // namespace halvern
