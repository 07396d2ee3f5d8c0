// The one-key download in virtual time, against the console's own dialogue with a scripted
// exchange that acknowledges (or refuses) every programming command.
#include <algorithm>

#include "ConsoleTest.h"
#include "ProgrammingExchange.h"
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
        "*040809#", "*971#", "*972#", "*7284#",                      // number plan
        "*7100#",                                                    // numbers cleared
        "*70018001#", "*4580010#", "*538001#",                       // extensions in port order
        "*70028002#", "*538002#", "*70038003#", "*538003#",
        "*3112345678#", "*46010#", "*1101#", "*12018004#",           // line 1 ...
        "*3212345678#", "*46090#",                                   // ... line 9 ...
        "*46160#", "*12168004#",                                     // ... line 16
        "*571#", "*572#", "*57200#", "*573#", "*579#",               // prefix groups 1..9
        "*0810000#", "*081168#",                                     // secret prefixes
        "*290#",                                                     // navigation
        "*85010#", "*83760#", "*87#", "*88#", "*891#", "*892#",      // charging, flash, switches
        "*278003#",                                                  // fax
    };
    size_t from = 0;
    for (const auto& m : markers) {
        int at = px.Find(m, from);
        ASSERT_GE(at, 0) << m << " missing or out of order";
        from = static_cast<size_t>(at) + 1;
    }
    EXPECT_EQ(px.commands.back(), "*278003#");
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
    CoLineParams p = runner->CoLineFromDatabase(4);
    p.group = 7;
    p.ring = {"8002", "", "", "", "", "", "", ""};
    ASSERT_TRUE(runner->RunCoLine(p));
    ExtParams e = runner->ConnectedExtensions()[1];
    e.extNo = "602";
    e.grade1 = 5;
    e.grade2 = 3;
    bool accepted = false;
    ASSERT_TRUE(runner->SetExtensionParams(nullptr, e, true, accepted, true));
    EXPECT_TRUE(px.commands.empty()) << "offline edits send nothing";

    runner->offlineMode = false;
    ASSERT_TRUE(runner->OneKeyDownload());
    EXPECT_GE(px.Find("*7002602#"), 0);
    EXPECT_GE(px.Find("*516024#"), 0);
    EXPECT_GE(px.Find("*526022#"), 0);
    EXPECT_GE(px.Find("*48057#"), 0);
    int ring = px.Find("*1105#");
    ASSERT_GE(ring, 0);
    EXPECT_EQ(px.commands[static_cast<size_t>(ring) + 1], "*12058002#");
}

}  // namespace
}  // namespace halvern
