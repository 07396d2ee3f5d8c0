// The programming operations against a scripted answer of the exchange: what is sent, in
// which order, and what is stored when the exchange accepts or refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ProgrammingTest.h"
#include "board/BoardModel.h"
#include "core/EventLoop.h"
#include "core/Settings.h"
#include "link/PbxDialogue.h"
#include "programming/ExtParamTexts.h"
#include "programming/ProgramRunner.h"

namespace halvern {
namespace {

// Runs the runner's extension, line, prefix, number-plan, duty and other operations from the
// ProgrammingTest fixture. Each test then checks four things: the command strings collected in
// sent, the database rows, the board model and the failed-command list. SetUp attaches a Recorder
// as the runner's observer, so a test can read back every message, progress text and sheet switch
// the runner reported, in order. Putting strings in refused before a call makes the scripted
// exchange decline exactly those commands. Neither sent nor refused resets inside a test, so tests
// clear sent between phases.
struct Recorder : ProgramObserver {
    // Each message keeps its kind, so a test can tell a warning from a plain report; tests read
    // back() as the latest verdict of the last operation.
    std::vector<std::pair<MessageKind, std::string>> messages;
    // Sheet ids the runner asked to bring forward; tests compare the last one with kSheetFailed.
    std::vector<int> sheets;
    std::vector<std::string> progress;
    void ProgressShown(const std::string& t) override { progress.push_back(t); }
    void Message(MessageKind k, const std::string& t) override { messages.push_back({k, t}); }
    void BringSheetToFront(int s) override { sheets.push_back(s); }
};

// Adds the recorder and small readers for stored settings, the sent sequence and a sample
// extension to the shared programming fixture.
struct RunnerFixture : test::ProgrammingTest {
    Recorder seen;

    void SetUp() override {
        ProgrammingTest::SetUp();
        // If the base SetUp failed fatally, runner may not be ready, so the observer is attached
        // only after a clean setup.
        if (HasFatalFailure()) return;
        runner->SetObserver(&seen);
    }
    std::vector<std::string> Setting(const std::string& item) {
        std::vector<std::string> v;
        v = test::SettingItem(*db, item);
        // Pads or trims to three fields so tests can index [0] to [2] and compare whole vectors;
        // missing fields read as empty, e.g. AUTO_FAX stored as {"603"} reads {"603","",""}.
        v.resize(3);
        return v;
    }
    std::string Sent() const {
        std::string s;
        // Each command is followed by a space, so expected strings end in a space and an empty
        // sequence gives "".
        for (const auto& c : sent) s += c + " ";
        return s;
    }
    // A port-5 extension with every field differing from the seeded port-5 row (8005, no user
    // name, recording 0, first class 0), so each value must be sent and stored to pass.
    static ExtParams Ext8123() {
        ExtParams p;
        p.port = 5;
        p.extNo = "8123";
        p.userName = "Wang";
        p.recording = true;
        p.group = 2;
        p.dialMode = 1;
        p.lineLimit = 3;
        p.timeLimit = 10;
        p.grade1 = 4;
        p.grade2 = 6;
        return p;
    }
};

TEST_F(RunnerFixture, OneExtensionIsSentInOrderAndEveryAcceptedValueStored) {
    bool numberAccepted = false;
    // The third argument asks for renumbering; its command, carrying 8123, goes first, and
    // numberAccepted reports that step apart from the overall result.
    ASSERT_TRUE(runner->Ext().SetExtensionParams(&runner->FailedList(), Ext8123(), true, numberAccepted, false));
    EXPECT_TRUE(numberAccepted);
    EXPECT_EQ(Sent(), "*70058123# *4581231# *4981230# *4081230# *4781232# *8281231# *41038123# *91812310# "
                      "*5181233# *5281235# ");
    // Stored columns hold display texts rather than raw numbers: group 2, line limit 3, time limit
    // 10 and classes 4 and 6 come back as texts, and the three flags join to 100.
    EXPECT_EQ(One("select extno||'|'||username||'|'||recon||listenon||shortdial||'|'||groupidx||'|'||dialmode||'|'||"
                  "linelimit||'|'||timelimit||'|'||grade1||'|'||grade2 from t_ext where eid=5"),
              "8123|Wang|100|群组2|直拨|限定线路03|限时 10 Min|4-限制第三组字头|6-限制第五组字头");
    // Board indexes are zero-based, so port 5 is entry 4.
    EXPECT_EQ(board.ExtNameText(4), "Wang");
    EXPECT_TRUE(runner->FailedList().Empty());
}

TEST_F(RunnerFixture, RefusedRenumberingStopsTheExtensionAndStoresNothing) {
    // Refusing only the renumbering command is enough to stop the extension: nothing after it is
    // sent and the row keeps its seeded values.
    refused = {"*70058123#"};
    bool numberAccepted = true;
    EXPECT_FALSE(runner->Ext().SetExtensionParams(&runner->FailedList(), Ext8123(), true, numberAccepted, false));
    EXPECT_FALSE(numberAccepted);
    EXPECT_EQ(Sent(), "*70058123# ");
    // The seeded row: 8005, empty user name, recording 0 and the class-0 text, joined.
    EXPECT_EQ(One("select extno||username||recon||grade1 from t_ext where eid=5"), "800500-无限制");
    ASSERT_EQ(runner->FailedList().Rows().size(), 1u);
    // A listed failure holds the function text, the exact command and the failed status.
    EXPECT_EQ(runner->FailedList().Rows()[0], (FailedCommand{"设置分机号码", "*70058123#", "失败"}));
}

TEST_F(RunnerFixture, RefusalWithoutAListStillFailsAndTheRestGoesOn) {
    // Refuses the recording command. Without a list, the refusal is recorded only in commandFailed
    // and the later commands still go out. Recording stays 0 while the accepted listen flag is
    // stored as 1.
    refused = {"*4580050#"};
    ExtParams p;
    p.port = 5;
    p.extNo = "8005";
    p.listen = true;
    bool numberAccepted = false;
    EXPECT_FALSE(runner->Ext().SetExtensionParams(nullptr, p, false, numberAccepted, false));
    EXPECT_TRUE(numberAccepted);
    EXPECT_TRUE(runner->commandFailed);
    EXPECT_TRUE(runner->FailedList().Empty());
    EXPECT_EQ(sent.size(), 8u);  // no renumbering: seven steps and the first class *538005#
    EXPECT_EQ(One("select recon||listenon from t_ext where eid=5"), "01");
}

TEST_F(RunnerFixture, SingleFirstClassesSetBothGrades) {
    ExtParams p;
    p.port = 7;
    p.extNo = "8007";
    p.grade1 = 12;
    p.grade2 = 12;
    bool accepted = false;
    ASSERT_TRUE(runner->Ext().SetExtensionParams(nullptr, p, false, accepted, false));
    // A first class of 12 is set by a single command covering both classes, so the stored second
    // class copies the first.
    EXPECT_EQ(sent.back(), "*51800791#");
    EXPECT_EQ(sent[sent.size() - 2], "*928007#");  // no second-class command follows
    EXPECT_EQ(One("select grade1||'/'||grade2 from t_ext where eid=7"), "12-热线拨号/12-热线拨号");
    // a first class of 0 followed by a second class of 3 sends both
    sent.clear();
    p.grade1 = 0;
    p.grade2 = 3;
    ASSERT_TRUE(runner->Ext().SetExtensionParams(nullptr, p, false, accepted, false));
    // With first class 0 a different first-class command is sent and a second-class command
    // follows it.
    EXPECT_EQ(sent[sent.size() - 2], "*538007#");
    EXPECT_EQ(sent.back(), "*5280072#");
    EXPECT_EQ(One("select grade1||'/'||grade2 from t_ext where eid=7"), "0-无限制/3-限制第二组字头");
}

TEST_F(RunnerFixture, AllExtensionClassesFollowTheSecondBoxRule) {
    // With 3 and 9 both stored classes read class 3 on all 240 rows, so the requested 9 is not
    // kept; both commands came first.
    ASSERT_TRUE(runner->Ext().SetAllExtClasses(3, 9));
    EXPECT_EQ(Sent(), "*542# *552# ");
    EXPECT_EQ(One("select count(*) from t_ext where grade1='3-限制第二组字头' and grade2='3-限制第二组字头'"), "240");
    EXPECT_EQ(seen.messages.back().second, "设置成功!");

    // both commands must be accepted; a refused second class stores nothing
    sent.clear();
    refused = {"*557#"};
    // With 10 and 8 the refused second command leaves every row at the earlier class 3, and the
    // failure appears only as a warning, not in the list.
    EXPECT_FALSE(runner->Ext().SetAllExtClasses(10, 8));
    EXPECT_EQ(Sent(), "*549# *557# ");
    EXPECT_EQ(One("select count(*) from t_ext where grade1='3-限制第二组字头'"), "240");
    EXPECT_EQ(seen.messages.back(), (std::pair{MessageKind::Warning, std::string("设置失败!")}));
    EXPECT_TRUE(runner->FailedList().Empty());

    // Each row is first class, requested second class, expected second class. For example, 2 with
    // 7 keeps 7, 2 with 8 falls back to 2, and 10 with 3 gives 10.
    const int cases[][3] = {{0, 5, 0}, {1, 5, 1}, {2, 7, 7}, {2, 8, 2}, {8, 9, 9}, {8, 10, 8}, {10, 3, 10}};
    for (auto [g1, g2, want] : cases) EXPECT_EQ(AdjustSecondGrade(g1, g2), want) << g1 << "/" << g2;
}

TEST_F(RunnerFixture, RestoringNumbersKeepsSwappedNumbersSwapped) {
    // ports 1 and 2 hold each other's factory numbers; port 3 holds 603
    ASSERT_TRUE(db->Exec("update t_ext set extno='8002' where eid=1"));
    ASSERT_TRUE(db->Exec("update t_ext set extno='8001' where eid=2"));
    ASSERT_TRUE(db->Exec("update t_ext set extno='603' where eid=3"));
    // Reloads the board so it shows the edited numbers before the restore changes them back.
    EXPECT_TRUE(board.LoadLineNames(*db));
    ASSERT_TRUE(db->Exec("update t_co set r_ext1='8002',r_ext2='8001',r_ext3='603',zx_ext1='777' where cid=1"));
    ASSERT_TRUE(db->Exec("update t_bindkey set r_ext1='8001',r_ext2='8002' where keycode=1"));
    ASSERT_TRUE(WriteSettingItem(*db, "AUTO_DUTY", {"8001", "8002"}));
    ASSERT_TRUE(WriteSettingItem(*db, "AUTO_FAX", {"603"}));

    // One command is sent. Each reference is then mapped from a port's current number to that
    // port's factory number. So 8002 on port 1 becomes 8001 and 8001 on port 2 becomes 8002:
    // swapped references stay swapped instead of collapsing. 603 becomes 8003, and zx_ext1 holding
    // 777, which matches no port, comes back empty.
    ASSERT_TRUE(runner->Ext().RestoreExtNumbers());
    EXPECT_EQ(Sent(), "*7000# ");
    EXPECT_EQ(One("select extno from t_ext where eid=1") + One("select extno from t_ext where eid=3"), "80018003");
    EXPECT_EQ(One("select r_ext1||','||r_ext2||','||r_ext3||','||zx_ext1 from t_co where cid=1"), "8001,8002,8003,");
    EXPECT_EQ(One("select r_ext1||','||r_ext2 from t_bindkey where keycode=1"), "8002,8001");
    EXPECT_EQ(Setting("AUTO_DUTY")[0] + "," + Setting("AUTO_DUTY")[1], "8002,8001");
    EXPECT_EQ(Setting("AUTO_FAX")[0], "8003");
    EXPECT_EQ(board.ExtNumberText(0), "8001");
    EXPECT_EQ(board.ExtNumberText(2), "8003");
    EXPECT_EQ(seen.messages.back().second, "分机已成功恢复!");
}

// Offline, a renumbering changes only the database (the board keeps the exchange's number);
// "恢复" afterwards still maps every reference of the new number to the port's factory
// number instead of emptying it.
TEST_F(RunnerFixture, RestoringAfterAnOfflineRenumberingMapsTheReferencesBack) {
    runner->offlineMode = true;
    ASSERT_TRUE(db->Exec("update t_co set zx_ext1='8005', r_ext2='8005' where cid=2"));
    ASSERT_TRUE(WriteSettingItem(*db, "AUTO_DUTY", {"8005", "8002"}));
    ExtParams p = Ext8123();
    p.extNo = "605";
    bool numberAccepted = false;
    ASSERT_TRUE(runner->Ext().SetExtensionParams(nullptr, p, true, numberAccepted, true));
    ASSERT_TRUE(runner->Ext().RenumberExtension("8005", "605"));
    ASSERT_EQ(One("select zx_ext1||','||r_ext2 from t_co where cid=2"), "605,605");
    ASSERT_EQ(board.ExtNumberText(4), "8005");  // offline: the board still shows the exchange's number

    // Restore maps 605 back to port 5's factory number 8005 in the ext row, the line row and the
    // first duty entry, leaving 8002 untouched.
    ASSERT_TRUE(runner->Ext().RestoreExtNumbers());
    EXPECT_EQ(One("select extno from t_ext where eid=5"), "8005");
    EXPECT_EQ(One("select zx_ext1||','||r_ext2 from t_co where cid=2"), "8005,8005");
    EXPECT_EQ(Setting("AUTO_DUTY")[0] + "," + Setting("AUTO_DUTY")[1], "8005,8002");
}

// The delay field is stored whichever charging mode is sent.
TEST_F(RunnerFixture, TheChargingDelayIsStoredInBothModes) {
    struct Case {
        bool delayed;
        const char* delay;
        const char* command;
    };
    // The delayed case carries its delay in the command (25 in *85025#) and the immediate one does
    // not (*851#), yet each stores its delay.
    for (const Case& c : {Case{true, "25", "*85025#"}, Case{false, "35", "*851#"}}) {
        SCOPED_TRACE(c.command);
        sent.clear();
        ASSERT_TRUE(runner->Other().RunChargeMode(c.delayed, c.delay));
        ASSERT_EQ(sent.size(), 1u);
        // Reloads the settings from the database into a fresh struct so the check sees what was
        // stored; the runner's in-memory settings must agree with it.
        TDbSetting reread;
        ASSERT_TRUE(LoadSettings(*db, reread));
        EXPECT_EQ(reread.delayedCharging, c.delayed);
        EXPECT_EQ(std::to_string(reread.chargingDelay), c.delay);
        EXPECT_EQ(settings.chargingDelay, reread.chargingDelay);
    }
}

TEST_F(RunnerFixture, RefusedRestoreChangesNothing) {
    ASSERT_TRUE(db->Exec("update t_ext set extno='603' where eid=3"));
    EXPECT_TRUE(board.LoadLineNames(*db));
    // With the restore command refused, neither the database row nor the board number changes, and
    // the warning is the last message.
    refused = {"*7000#"};
    EXPECT_FALSE(runner->Ext().RestoreExtNumbers());
    EXPECT_EQ(One("select extno from t_ext where eid=3"), "603");
    EXPECT_EQ(board.ExtNumberText(2), "603");
    EXPECT_EQ(seen.messages.back(), (std::pair{MessageKind::Warning, std::string("恢复分机号码失败!")}));
}

TEST_F(RunnerFixture, RenumberingMovesEveryReference) {
    ASSERT_TRUE(db->Exec("update t_co set zx_ext2='8005', r_ext8='8005', r_ext7='999' where cid=4"));
    ASSERT_TRUE(WriteSettingItem(*db, "AUTO_FAX", {"8005"}));
    // Every column equal to the old number takes the new one. r_ext7, set to 999, also reads empty
    // afterwards.
    ASSERT_TRUE(runner->Ext().RenumberExtension("8005", "605"));
    EXPECT_EQ(One("select extno from t_ext where eid=5"), "605");
    EXPECT_EQ(One("select zx_ext2||','||r_ext8||','||r_ext7 from t_co where cid=4"), "605,605,");
    EXPECT_EQ(Setting("AUTO_FAX")[0], "605");
    // equal or empty numbers do nothing
    ASSERT_TRUE(db->Exec("update t_co set r_ext6='555' where cid=4"));
    // Equal numbers and an empty old number return true without touching anything: the 555 in
    // r_ext6 survives, unlike the 999 above.
    ASSERT_TRUE(runner->Ext().RenumberExtension("605", "605"));
    ASSERT_TRUE(runner->Ext().RenumberExtension("", "8005"));
    EXPECT_EQ(One("select extno from t_ext where eid=5") + One("select r_ext6 from t_co where cid=4"), "605555");
}

TEST_F(RunnerFixture, DutySwitchingCommandsAndStoredSettings) {
    DutySwitching d;
    d.start1 = "08:30", d.end1 = "18:00", d.mode1 = 2;   // computer duty
    d.start2 = "09:00", d.end2 = "", d.mode2 = 1;        // incomplete: cancelled
    d.weekday1 = 3, d.dayMode1 = 0;                      // no mode: cancelled
    d.weekday2 = 7, d.dayMode2 = 1;                      // Sunday, manual duty
    ASSERT_TRUE(runner->Other().SendDutySwitching(d, false));
    // One command per slot, in the order time 1, time 2, day 1, day 2. Only the complete slots
    // carry values; the incomplete pair and the day without a mode go out as bare cancels (*88#,
    // *891#). The cancelled pair is stored as empty times with mode 0 and the cancelled day as
    // 0,0.
    EXPECT_EQ(Sent(), "*87083018001# *88# *891# *89270# ");
    EXPECT_EQ(Setting("AUTO_TIME1"), (std::vector<std::string>{"08:30", "18:00", "2"}));
    EXPECT_EQ(Setting("AUTO_TIME2"), (std::vector<std::string>{"", "", "0"}));
    EXPECT_EQ(Setting("AUTO_DAY1"), (std::vector<std::string>{"0", "0", ""}));
    EXPECT_EQ(Setting("AUTO_DAY2"), (std::vector<std::string>{"7", "1", ""}));

    // a refused switch keeps its stored value and is listed with its text
    sent.clear();
    refused = {"*87#"};
    // An empty DutySwitching cancels every slot. The refused first cancel keeps AUTO_TIME1 as
    // stored, while the accepted day cancel is stored as 0.
    EXPECT_FALSE(runner->Other().SendDutySwitching(DutySwitching{}, false));
    EXPECT_EQ(Setting("AUTO_TIME1")[0], "08:30");
    ASSERT_EQ(runner->FailedList().Rows().size(), 1u);
    EXPECT_EQ(runner->FailedList().Rows()[0].function, "取消外线第一组值班转换时间");
    EXPECT_EQ(Setting("AUTO_DAY2")[0], "0");
}

TEST_F(RunnerFixture, OfflineModeSendsOnlyTheAlwaysSentCommands) {
    runner->offlineMode = true;
    // Of these five operations only two commands reach the exchange. Still, all 240 rows store
    // recording 1, immediate charging and FEE_MODE 0 are stored, and the line set leaves board
    // state at 0.
    EXPECT_TRUE(runner->Ext().SetAllExtRecording(true));
    EXPECT_TRUE(runner->Other().RunChargeMode(false, "10"));
    EXPECT_TRUE(runner->Other().ResetAllPasswords());
    EXPECT_TRUE(runner->Other().ClearStoredRecords());
    EXPECT_TRUE(runner->Co().RunCoLine(runner->Co().CoLineFromDatabase(0)));
    EXPECT_EQ(Sent(), "*94# *9600# ");
    // The recording command shows up first in checked instead of in sent.
    EXPECT_EQ(checked.front(), "*451#");
    EXPECT_EQ(One("select count(*) from t_ext where recon=1"), "240");
    EXPECT_FALSE(settings.delayedCharging);
    EXPECT_EQ(Setting("FEE_MODE")[0], "0");
    EXPECT_EQ(board.Co(0).state, 0) << "an offline line set leaves the board alone";
}

TEST_F(RunnerFixture, RetryLeavesOnlyTheCommandsRefusedAgain) {
    runner->AddFailedCommand("设置外线群组", "*48031#");
    runner->AddFailedCommand("设置分机监录", "*4580011#");
    runner->AddFailedCommand("设置第1组限拨字头", "*57100#");
    refused = {"*4580011#"};
    runner->offlineMode = true;  // a retry always goes to the exchange
    runner->RetryFailedCommands();
    // Every listed command is resent in list order, even offline. Only the one refused again stays
    // listed, with its original function text, and commandFailed is set. That refused recording
    // command stores nothing, so no row has recon 1.
    EXPECT_EQ(Sent(), "*48031# *4580011# *57100# ");
    ASSERT_EQ(runner->FailedList().Rows().size(), 1u);
    EXPECT_EQ(runner->FailedList().Rows()[0], (FailedCommand{"设置分机监录", "*4580011#", "失败"}));
    EXPECT_TRUE(runner->commandFailed);
    EXPECT_EQ(One("select count(*) from t_ext where recon=1"), "0");
}

TEST_F(RunnerFixture, CoLineOutOfServiceSendsOnlyItsBank) {
    for (int i = 0; i < 16; ++i) test::SetInService(board, i, i == 9 || i == 11);  // lines 10 and 12
    CoLineParams p = runner->Co().CoLineFromDatabase(11);
    p.inService = false;
    p.recording = true;
    p.spId = 3;
    // Only one command goes out. The stored row keeps recording 0 although recording was asked
    // for, while sp_id 3 is stored and copied into the board config.
    ASSERT_TRUE(runner->Co().SetCoLineParams(nullptr, p, false));
    EXPECT_EQ(Sent(), "*322# ");
    EXPECT_EQ(One("select coon||recon||sp_id from t_co where cid=12"), "003");
    EXPECT_FALSE(board.Config(11).inService);
    EXPECT_EQ(board.Config(11).spId, 3);
}

TEST_F(RunnerFixture, CoLineRingsQueuedAndARefusedDedicatedExtensionIsListed) {
    for (int i = 0; i < 16; ++i) test::SetInService(board, i, true);
    CoLineParams p = runner->Co().CoLineFromDatabase(2);
    p.dedicated = {"8009", "", "8010", ""};
    p.ring = {"8001", "", "8003", "", "", "", "", ""};
    p.queue = true;
    refused = {"*42038010#"};
    // Sends the line fields, then the dedicated extensions in slot order, then the line commands
    // and the ring extensions; the second dedicated one is refused. Its slot is stored empty while
    // the other values are kept, and that single refusal is listed under the dedicated-extension
    // function.
    EXPECT_FALSE(runner->Co().SendCoLine(p, false));
    EXPECT_EQ(Sent(), "*3112345678# *46030# *48030# *3403# *4403# *42038009# *42038010# *2103# *1103# "
                      "*13038001# *13038003# ");
    EXPECT_EQ(One("select zx_ext1||','||zx_ext3||','||r_ext1||','||r_ext2||','||r_ext3||','||queueon from t_co "
                  "where cid=3"),
              "8009,,8001,,8003,1");
    ASSERT_EQ(runner->FailedList().Rows().size(), 1u);
    EXPECT_EQ(runner->FailedList().Rows()[0].function, "设置外线专线分机");
}

TEST_F(RunnerFixture, AllLinesInServiceListsBothCommandsWhenOneIsRefused) {
    refused = {"*3212345678#"};
    ASSERT_TRUE(db->Exec("update t_co set coon=0"));
    // One refusal in the pair lists both commands, leaves coon 0 on every row and brings no sheet
    // forward.
    EXPECT_FALSE(runner->Co().SetAllLinesInService(true));
    EXPECT_EQ(runner->FailedList().Rows().size(), 2u);
    EXPECT_EQ(One("select count(*) from t_co where coon=1"), "0");
    EXPECT_TRUE(seen.sheets.empty());
}

TEST_F(RunnerFixture, PrefixGroupsAreStoredByTheirType) {
    ASSERT_TRUE(db->Exec("insert into t_limitprefix(ptype,prefix) values (7,'99'),(10,'168')"));
    // Group 6 is cleared first, then one command goes per prefix. Reading the group back gives the
    // prefixes in the order given, with the earlier '99' of ptype 7 gone.
    ASSERT_TRUE(runner->Prefixes().RunPrefixGroup(6, {"00", "013"}));
    EXPECT_EQ(Sent(), "*577# *57700# *577013# ");
    EXPECT_EQ(runner->Prefixes().StoredPrefixes(6), (std::vector<std::string>{"00", "013"}));
    EXPECT_EQ(seen.messages.back().second, "设置第1组特许字头成功!");

    // a refused clear changes nothing and adds nothing
    sent.clear();
    // Group 9 also starts with a clear. Refused, its new prefix is neither sent nor stored; it
    // still reads the '168' inserted with ptype 10, and the failed sheet is brought forward.
    refused = {"*0810000#"};
    EXPECT_FALSE(runner->Prefixes().RunPrefixGroup(9, {"170"}));
    EXPECT_EQ(Sent(), "*0810000# ");
    EXPECT_EQ(runner->Prefixes().StoredPrefixes(9), (std::vector<std::string>{"168"}));
    EXPECT_EQ(seen.messages.back().second, "设置保密字头失败!");
    EXPECT_EQ(seen.sheets.back(), kSheetFailed);
}

TEST_F(RunnerFixture, NumberPlanChecksAndCommands) {
    ASSERT_TRUE(db->Exec("update t_number set funtxt_s='第二出局码',len_s='03外线开始' where header in ('6','7')"));
    // Two headers choosing the same code fail the check before any command is sent.
    EXPECT_FALSE(runner->Numbers().RunNumberPlan());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(seen.messages.back().second, "只允许选择一个第二出局码!");

    ASSERT_TRUE(db->Exec("update t_number set funtxt_s='暂停使用',len_s='' where header='6'"));
    ASSERT_TRUE(db->Exec("update t_number set funtxt_s='分机号码',len_s='3 位长度' where header='5'"));
    // Once the conflict is removed the plan is sent, and the chosen _s columns are copied into the
    // working columns, as header 7 shows.
    ASSERT_TRUE(runner->Numbers().RunNumberPlan());
    EXPECT_EQ(Sent(), "*040809# *971703# *972# *7253# *7284# ");
    EXPECT_EQ(One("select funcode||funtxt||len from t_number where header='7'"), "2第二出局码03外线开始");
    // The mask has one \d per remaining digit: header 5 with length 3 gives 5\d\d and header 8
    // gives 8\d\d\d. Once every funcode is 5 no row contributes and only the parentheses remain.
    EXPECT_EQ(runner->Ext().ExtNumberMask(), "(5\\d\\d | 8\\d\\d\\d)");
    ASSERT_TRUE(db->Exec("update t_number set funcode=5"));
    EXPECT_EQ(runner->Ext().ExtNumberMask(), "()");
}

TEST_F(RunnerFixture, ExtensionFieldChecks) {
    ASSERT_TRUE(db->Exec("update t_ext set connected=0 where eid=4"));
    // Ports are 1-based; a number whose row has connected 0 gives port 0.
    EXPECT_EQ(runner->Ext().PortOfExtension("8003"), 3);
    EXPECT_EQ(runner->Ext().PortOfExtension("8004"), 0);
    // Empty input and numbers on ports 1 to 128 pass. Unknown numbers and ports above 128 get
    // messages, and quote-bearing text is reported as an unknown number like any other.
    EXPECT_EQ(runner->Ext().CheckExtField(""), std::nullopt);
    EXPECT_EQ(runner->Ext().CheckExtField("8128"), std::nullopt);
    EXPECT_EQ(runner->Ext().CheckExtField("8004"), "分机号码 8004 不存在");
    EXPECT_EQ(runner->Ext().CheckExtField("8129"), "响铃分机必须是1--128之间端口的分机");
    EXPECT_EQ(runner->Ext().CheckNavigationCell("8200"), "响铃分机必须为1--128之间端口的分机");
    EXPECT_EQ(runner->Ext().CheckExtField("8001' or '1'='1"), "分机号码 8001' or '1'='1 不存在");
}

TEST_F(RunnerFixture, FactoryResetKeepsTheBoardsNumbers) {
    ASSERT_TRUE(db->Exec("update t_ext set extno='60'||eid where eid<=4"));
    // After the single reset command every line's first four ring entries hold the ext rows'
    // current numbers 601 to 604, and the duty setting points at ports 2 and 3.
    ASSERT_TRUE(runner->Other().FactoryReset());
    EXPECT_EQ(Sent(), "*6000# ");
    EXPECT_EQ(One("select count(*) from t_co where r_ext1='601' and r_ext2='602' and r_ext3='603' and r_ext4='604'"),
              "16");
    EXPECT_EQ(Setting("AUTO_DUTY")[0] + Setting("AUTO_DUTY")[1], "602603");
    EXPECT_EQ(seen.messages.back().second, "交换机参数已成功恢复到出厂状态!");
}

TEST_F(RunnerFixture, NavigationKeysStoreOnlyTheKeysTheExchangeCleared) {
    ASSERT_TRUE(db->Exec("update t_bindkey set r_ext1='8009' where keycode=2"));
    ASSERT_TRUE(db->Exec("update t_bindkey set r_ext1_s='8001', r_ext3_s='8003' where keycode=1"));
    ASSERT_TRUE(db->Exec("update t_bindkey set r_ext1_s='8005' where keycode=2"));
    refused = {"*1402#", "*15018003#"};
    EXPECT_FALSE(runner->Numbers().RunNavigationKeys(true, false));
    // Key 1's clear is accepted, so its edited entries are sent and stored even though one is
    // refused and listed. Key 2's clear is refused, so its entry is listed unsent and its edited
    // column returns to the working 8009.
    EXPECT_EQ(Sent().substr(0, 40), "*292# *1401# *15018001# *15018003# *1402");
    EXPECT_EQ(runner->FailedList().Rows(),
              (std::vector<FailedCommand>{{"设置外线导航参数", "*15018003#", "失败"},
                                          {"设置外线导航参数", "*1402#", "失败"},
                                          {"设置外线导航参数", "*15028005#", "失败"}}));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "*15028005#"), 0) << "not sent after a refused clear";
    EXPECT_EQ(One("select r_ext1||','||r_ext3 from t_bindkey where keycode=1"), "8001,8003");
    EXPECT_EQ(One("select r_ext1||','||r_ext1_s from t_bindkey where keycode=2"), "8009,8009");
    EXPECT_EQ(Setting("AUTO_KEY")[0] + Setting("AUTO_KEY")[1], "10");
    ASSERT_FALSE(seen.sheets.empty());
    EXPECT_EQ(seen.sheets.back(), kSheetFailed);  // the refused commands are shown

    sent.clear();
    // This flag combination sends a single command and stores AUTO_KEY as 0 then 1.
    ASSERT_TRUE(runner->Numbers().SendNavigationKeys(false, true, false));
    EXPECT_EQ(Sent(), "*290# ");
    EXPECT_EQ(Setting("AUTO_KEY")[0] + Setting("AUTO_KEY")[1], "01");
}

TEST_F(RunnerFixture, TimeLimitFieldOfAllExtensions) {
    // Plain 7 and 60 pass while 0, 70 and 007 do not. The stored display texts parse back: the
    // unlimited text gives 0 and the 05-minute text gives 5.
    const std::pair<const char*, std::optional<int>> fields[] = {
        {"70", std::nullopt}, {"7", 7},  {"60", 60},          {"0", std::nullopt}, {"无限时", 0},
        {"限时 05 Min", 5},   {"x", std::nullopt}, {"", std::nullopt}, {"007", std::nullopt}};
    for (auto [text, want] : fields) EXPECT_EQ(TimeLimitOfField(text), want) << text;
    // 7 is sent and stored as the two-digit text 限时 07 Min on all 240 rows.
    ASSERT_TRUE(runner->Ext().SetAllExtTimeLimit(*TimeLimitOfField("7")));
    EXPECT_EQ(Sent(), "*9307# ");
    EXPECT_EQ(One("select count(*) from t_ext where timelimit='限时 07 Min'"), "240");
}

// A value the exchange took but the database refused to keep is reported as a failure, not
// as "设置成功!": the window must not claim a setting it will not show again.
TEST_F(RunnerFixture, AcceptedButNotStoredIsAFailure) {
    // Each trigger aborts every update on its table, so any store after an accepted command fails.
    for (const char* table : {"t_ext", "t_co", "t_setting"})
        ASSERT_TRUE(db->Exec(std::string("create trigger keep_") + table + " before update on " + table +
                             " begin select raise(abort, 'kept'); end"));
    struct Case {
        const char* name;
        std::function<bool()> run;
        const char* failure;
    };
    const Case cases[] = {
        {"all extensions' group", [&] { return runner->Ext().SetAllExtGroup(3); }, "设置失败!"},
        {"all lines' group", [&] { return runner->Co().SetAllCoGroup(2); }, "设置全部外线群组失败"},
        {"flash time", [&] { return runner->Other().RunFlashTime("600"); }, "设置闪断时间失败!"},
    };
    for (const Case& c : cases) {
        sent.clear();
        EXPECT_FALSE(c.run()) << c.name;
        EXPECT_EQ(sent.size(), 1u) << c.name;  // the command went; only the store failed
        ASSERT_FALSE(seen.messages.empty());
        EXPECT_EQ(seen.messages.back().second, c.failure) << c.name;
    }
    // The aborted update leaves no row with the new group.
    EXPECT_EQ(One("select count(*) from t_ext where groupidx='群组3'"), "0");
}

TEST_F(RunnerFixture, NumberPlanRowRules) {
    struct Case {
        const char *header, *chosen, *function, *param;
        size_t params;
    };
    // Rows are header, chosen function, expected function, parameter and option count. Header 0
    // and header 5 keep their function for the choices tried here. Header 3 refuses suspension but
    // takes the third code, with 16 options starting at 01.
    const Case cases[] = {
        {"5", "第一出局码", "分机号码", "4 位长度", 3}, {"0", "分机号码", "第一出局码", "", 0},
        {"0", "暂停使用", "暂停使用", "", 0},          {"9", "第一出局码", "第一出局码", "", 0},
        {"3", "暂停使用", "分机号码", "4 位长度", 3},   {"3", "第三出局码", "第三出局码", "01外线开始", 16},
        {"0", "第二出局码", "第一出局码", "", 0},      {"7", "一键呼叫", "一键呼叫", "", 0},
    };
    for (const auto& c : cases) {
        NumberPlanRow r = NumberPlanRowAfterEdit(c.header, c.chosen);
        EXPECT_EQ(r.function, c.function) << c.header << c.chosen;
        EXPECT_EQ(r.param, c.param) << c.header << c.chosen;
        EXPECT_EQ(r.params.size(), c.params) << c.header << c.chosen;
    }
    EXPECT_EQ(NumberPlanParams("第二出局码").back(), "16外线开始");
    // Editing writes only the _s columns: funtxt keeps its previous value while funtxt_s and len_s
    // take the choice and its first option.
    runner->Numbers().EditNumberPlanRow("6", "第二出局码");
    EXPECT_EQ(One("select funtxt_s||len_s||funtxt from t_number where header='6'"), "第二出局码01外线开始暂停使用");
}

TEST_F(RunnerFixture, ReloadedExtensionFieldsAndNavigationWorkingColumns) {
    ASSERT_TRUE(db->Exec("update t_co set zx_ext4='8010', r_ext8='8011' where cid=16"));
    ASSERT_TRUE(db->Exec("update t_bindkey set r_ext3='8012', r_ext3_s='edited' where keycode=2"));
    ASSERT_TRUE(WriteSettingItem(*db, "AUTO_FAX", {"8013"}));
    // Reloading reads the dedicated and ring fields per 0-based line, and the attendants and fax
    // from settings. It also copies the working r_ext3 over the edited r_ext3_s.
    ExtNumberFields f = runner->Ext().ReloadExtNumbers();
    EXPECT_EQ(f.dedicated[15][3], "8010");
    EXPECT_EQ(f.ring[15][7], "8011");
    EXPECT_EQ(f.ring[0][0], "8001");
    EXPECT_EQ(f.attendant1 + f.attendant2 + f.fax, "800280038013");
    EXPECT_EQ(One("select r_ext3_s from t_bindkey where keycode=2"), "8012");
}

TEST_F(RunnerFixture, LinesPutInServiceOnlineLightTheBoard) {
    ASSERT_TRUE(runner->Co().SetAllLinesInService(false));
    EXPECT_EQ(board.Co(3).state, 0);
    ASSERT_TRUE(runner->Co().SetAllLinesInService(true));
    EXPECT_EQ(Sent(), "*3# *3112345678# *3212345678# ");
    EXPECT_EQ(board.Co(3).state, 1);
    EXPECT_TRUE(board.Config(15).inService);
    EXPECT_EQ(One("select count(*) from t_co where coon=1"), "16");
    CoLineParams p = runner->Co().CoLineFromDatabase(3);
    p.inService = false;
    ASSERT_TRUE(runner->Co().RunCoLine(p));
    EXPECT_EQ(board.Co(3).state, 0);
    EXPECT_EQ(seen.messages.back().second, "外线4参数设置成功");
}

}  // namespace
}  // namespace halvern
