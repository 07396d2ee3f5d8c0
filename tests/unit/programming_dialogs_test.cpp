// The rules of the extension and CO line dialogs and the data of the three parameter
// reports, against a scripted answer of the exchange.
#include <gtest/gtest.h>

#include <functional>

#include "ProgrammingTest.h"
#include "TestSupport.h"
#include "board/BoardModel.h"
#include "core/EventLoop.h"
#include "core/Settings.h"
#include "link/PbxDialogue.h"
#include "programming/FormCoModel.h"
#include "programming/FormExtModel.h"
#include "programming/ParamReports.h"

namespace halvern {
namespace {

// Exec stops the test and prints the SQL when a statement fails. The installer holds both
// parameter rights, so the dialogs are not refused on rights.
struct DialogFixture : test::ProgrammingTest {
    void Exec(const std::string& sql) { ASSERT_TRUE(db->Exec(sql)) << sql; }
    TUserInfo installer = test::UserWithRights({EXT_PARAM, CO_PARAM});
};

// On port 1 the hot line (12) falls back to class 1. Classes 0, 1, 11 and 12 copy the first class
// into both. For classes 2..10 the flag is true, and the second class is kept only in the pairs
// listed; otherwise it takes the first.
TEST(ExtDialogRules, ClassPairFollowsTheFirstClass) {
    struct Case {
        int port, grade1, grade2;
        ClassPair want;
    } cases[] = {
        {1, 12, 0, {1, 1, false}},    // no hot line on port 1
        {2, 12, 5, {12, 12, false}},  // elsewhere both are the hot line
        {5, 0, 7, {0, 0, false}},
        {5, 1, 3, {1, 1, false}},
        {5, 11, 4, {11, 11, false}},
        {5, 4, 6, {4, 6, true}},      // both restricted groups: the second stays
        {5, 4, 9, {4, 4, true}},
        {5, 7, 2, {7, 2, true}},
        {5, 8, 10, {8, 10, true}},    // both permitted groups: the second stays
        {5, 8, 3, {8, 8, true}},
        {5, 10, 12, {10, 10, true}},
        {5, 2, 11, {2, 2, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormExtModel::ApplyClassRules(c.port, c.grade1, c.grade2), c.want)
            << "port " << c.port << " classes " << c.grade1 << "/" << c.grade2;
}

// Typed digits are accepted for 1..60 only. Zero, 61, 75, letters and a sign are refused and left
// as typed.
TEST(ExtDialogRules, TimeLimitTyping) {
    struct Case {
        std::string text;
        bool refused;
        std::string left;           // the text after leaving the field
        std::optional<int> typed;   // the minutes sent after typing
        std::optional<int> untyped; // the minutes sent when never typed into
    } cases[] = {
        {"75", true, "75", std::nullopt, std::nullopt},
        {"0", true, "0", std::nullopt, std::nullopt},
        {"61", true, "61", std::nullopt, std::nullopt},
        {"7a", true, "7a", std::nullopt, std::nullopt},
        {"-5", true, "-5", std::nullopt, std::nullopt},
        {"7", false, "限时 07 Min", 7, 7},
        {"60", false, "限时 60 Min", 60, 60},
        {"限时 15 Min", false, "限时 15 Min", 15, 15},
        {"无限时", false, "无限时", 0, 0},
        {"", false, "", std::nullopt, 0},  // empty: "无限时" only when never typed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormExtModel::TimeLimitRefused(c.text), c.refused) << c.text;
        EXPECT_EQ(FormExtModel::TimeLimitLeft(c.text), c.left) << c.text;
        // A refused text is never sent, so its minutes are not checked.
        if (c.refused) continue;
        EXPECT_EQ(FormExtModel::TimeLimitMinutes(c.text, true), c.typed) << c.text;
        EXPECT_EQ(FormExtModel::TimeLimitMinutes(c.text, false), c.untyped) << c.text;
    }
    // After leaving, a typed 7 sends 7 minutes.
    EXPECT_EQ(FormExtModel::TimeLimitMinutes(FormExtModel::TimeLimitLeft("7"), true), 7);
}

// The time list holds no limit, then 1..5, then 10..60 in steps of five: 1 + 5 + 11 = 17 items.
// The line list holds 0..16, and the grade list holds grades 0..12.
TEST(ExtDialogRules, ListItems) {
    auto time = ExtTimeLimitItems();
    ASSERT_EQ(time.size(), 17u);
    EXPECT_EQ(time[0], "无限时");
    EXPECT_EQ(time[5], "限时 05 Min");
    EXPECT_EQ(time[6], "限时 10 Min");
    EXPECT_EQ(time[16], "限时 60 Min");
    auto lines = ExtLineLimitItems();
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[16], "限定线路16");
    EXPECT_EQ(ExtGradeItems().size(), 13u);
    EXPECT_EQ(ExtGradeItems()[12], "12-热线拨号");
}

TEST_F(DialogFixture, ExtNumberTakenOnlyByAConnectedPort) {
    FormExtModel m(*runner, *db, board, installer);
    ASSERT_TRUE(m.Load(5));
    EXPECT_EQ(m.Row().extNo, "8005");
    EXPECT_EQ(m.Caption(false), "分机设置 [ 端口:5 ]");
    EXPECT_EQ(m.Caption(true), "分机设置 [ 端口:5 ][ 脱机 ]");
    // A number is taken only when another connected port holds it. The port's own number and an
    // unused number both pass.
    EXPECT_EQ(m.CheckNumber("8012"), "分机号码 8012 已经存在");
    EXPECT_EQ(m.CheckNumber("8005"), std::nullopt);  // its own number
    EXPECT_EQ(m.CheckNumber("8999"), std::nullopt);
    // Disconnecting port 12 frees its number for port 5.
    Exec("update t_ext set connected=0 where eid=12");
    EXPECT_EQ(m.CheckNumber("8012"), std::nullopt);
    // There are only 240 ports, so port 241 does not load.
    EXPECT_FALSE(m.Load(241));
}

TEST_F(DialogFixture, ExtRenumberedCarriesItsReferencesAndTheBoard) {
    Exec("update t_co set r_ext1='8005', zx_ext2='8005' where cid=2");
    // The board counts ports from zero, so port 5 is index 4.
    board.SetExtNumberText(4, "8005");
    FormExtModel m(*runner, *db, board, installer);
    ASSERT_TRUE(m.Load(5));
    ExtParams p;
    p.extNo = "8123";
    p.userName = "Li";
    p.grade1 = 3;
    p.grade2 = 5;
    FailedCommandList list;
    // Passing false means online, so commands go out. The failed-command list collects any
    // refusals.
    auto r = m.SetUnlocked(p, &list, false);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.numberChanged);
    EXPECT_EQ(r.kind, MessageKind::Information);
    EXPECT_EQ(r.message, "端口5参数设置成功!");
    ASSERT_FALSE(sent.empty());
    // The renumber goes first: *7, the port as three digits (005), the new number, then #.
    EXPECT_EQ(sent[0], "*70058123#");
    EXPECT_EQ(One("select extno||'|'||username||'|'||grade1||'|'||grade2 from t_ext where eid=5"),
              "8123|Li|3-限制第二组字头|5-限制第四组字头");
    EXPECT_EQ(One("select r_ext1||'|'||zx_ext2 from t_co where cid=2"), "8123|8123");
    EXPECT_EQ(board.ExtNumberText(4), "8123");
    EXPECT_EQ(board.ExtNameText(4), "Li");
    EXPECT_EQ(m.LoadedNumber(), "8123");
    // Set again without a change: no renumbering.
    sent.clear();
    EXPECT_TRUE(m.SetUnlocked(p, &list, false).ok);
    // Sending again with the same number must not start with the *7 renumber command.
    EXPECT_EQ(sent[0].rfind("*7", 0), std::string::npos);
}

TEST_F(DialogFixture, ExtRefusedAfterTheNumberKeepsTheReferencesWithTheNumber) {
    Exec("update t_co set r_ext1='8005' where cid=2");
    // The group command naming the new number is refused after the renumber has been accepted.
    refused = {"*4781231#"};
    FormExtModel m(*runner, *db, board, installer);
    ASSERT_TRUE(m.Load(5));
    ExtParams p;
    p.extNo = "8123";
    p.group = 1;
    FailedCommandList list;
    auto r = m.SetUnlocked(p, &list, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kind, MessageKind::Warning);
    EXPECT_EQ(r.message, "端口5参数设置失败!");
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0], (FailedCommand{"设置分机群组", "*4781231#", "失败"}));
    // The number was already accepted, so the line references and the loaded number move with it
    // even though the result is a failure.
    EXPECT_EQ(One("select r_ext1 from t_co where cid=2"), "8123");
    EXPECT_EQ(m.LoadedNumber(), "8123");

    // A refused number changes nothing and stays to be sent again.
    refused = {"*70058200#"};
    p.extNo = "8200";
    list.Clear();
    r = m.SetUnlocked(p, &list, false);
    EXPECT_FALSE(r.numberChanged);
    EXPECT_EQ(m.LoadedNumber(), "8123");
    EXPECT_EQ(One("select extno from t_ext where eid=5"), "8123");
}

TEST_F(DialogFixture, ExtOfflineStoresWithoutSendingAndLeavesTheBoardNumber) {
    board.SetExtNumberText(4, "8005");
    FormExtModel m(*runner, *db, board, installer);
    ASSERT_TRUE(m.Load(5));
    ExtParams p;
    p.extNo = "8124";
    p.timeLimit = 7;
    // Passing true means offline: the values are stored and nothing is sent, though a check is
    // still recorded. The board keeps its old number.
    EXPECT_TRUE(m.SetUnlocked(p, nullptr, true).ok);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(checked.empty());
    // The stored time limit is the padded list text, not the typed 7.
    EXPECT_EQ(One("select extno||'|'||timelimit from t_ext where eid=5"), "8124|限时 07 Min");
    EXPECT_EQ(board.ExtNumberText(4), "8005");
}

TEST_F(DialogFixture, ExtLockedStoresOnlyTheUserName) {
    FormExtModel m(*runner, *db, board, installer);
    ASSERT_TRUE(m.Load(9));
    const std::string before = One("select extno||recon||groupidx||grade1 from t_ext where eid=9");
    // The apostrophe checks that the name is stored intact. The number, recon, group and grade
    // must stay byte for byte.
    m.SetLocked("O'Brien");
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(checked.empty());
    EXPECT_EQ(One("select username from t_ext where eid=9"), "O'Brien");
    EXPECT_EQ(One("select extno||recon||groupidx||grade1 from t_ext where eid=9"), before);
    EXPECT_EQ(board.ExtNameText(8), "O'Brien");
}

TEST_F(DialogFixture, CoExtensionFieldChecks) {
    FormCoModel m(*runner, *db, board, installer);
    // The CO dialog also loads by a zero-based index: index 2 is line cid 3, and it is shown as
    // port 3.
    ASSERT_TRUE(m.Load(2));
    EXPECT_EQ(m.Caption(), "外线设置 [ 端口:3 ]");
    EXPECT_EQ(m.FrameCaption(), "线路3");
    EXPECT_EQ(m.CheckExtField(""), std::nullopt);
    EXPECT_EQ(m.CheckExtField("8128"), std::nullopt);
    // A ring extension must be on ports 1..128. An empty field passes, and a disconnected port's
    // number counts as unknown.
    EXPECT_EQ(m.CheckExtField("8130"), "响铃分机必须为1--128之间端口的分机");
    EXPECT_EQ(m.CheckExtField("9999"), "分机号码 9999 不存在");
    Exec("update t_ext set connected=0 where eid=20");
    EXPECT_EQ(m.CheckExtField("8020"), "分机号码 8020 不存在");
}

TEST_F(DialogFixture, CoLockedSaveChangesRatingValuesAtOnceWithoutACommand) {
    FormCoModel m(*runner, *db, board, installer);
    // Index 3 is table row cid 4. The locked save stores carrier, access code, number and filter,
    // but not the IP prefix.
    ASSERT_TRUE(m.Load(3));
    CoDialogValues v = m.Loaded();
    v.spId = 5;
    v.accessCode = "9";
    v.telNo = "0591-87654321";
    v.filter = true;
    v.ipPrefix = "17951";  // not for the locked save
    m.SetLocked(v);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(checked.empty());
    EXPECT_EQ(One("select sp_id||'|'||cnt_code||'|'||telno||'|'||fliter_en||'|'||ipprefix from t_co where cid=4"),
              "5|9|0591-87654321|1|");
    const LineConfig& info = board.Config(3);
    EXPECT_EQ(info.spId, 5);
    EXPECT_EQ(info.accessCode, "9");
    EXPECT_TRUE(info.filterCallerId);
    // The board's line config and its name text take the new values at once.
    EXPECT_EQ(board.Co(3).nameText, "0591-87654321");

    // No carrier chosen and no number: 0 is stored and the board shows no carrier.
    v.spId = 0;
    v.telNo = "";
    m.SetLocked(v);
    EXPECT_EQ(One("select sp_id from t_co where cid=4"), "0");
    EXPECT_EQ(board.Config(3).spId, 0);
    EXPECT_EQ(board.Co(3).nameText, "");
}

TEST_F(DialogFixture, CoUnlockedStoresTheNumberEvenWhenTheLineIsRefused) {
    // All lines are put in service before the unlocked set, so that its commands can be sent.
    for (int i = 0; i < kCoLines; ++i) test::SetInService(board, i, true);
    FormCoModel m(*runner, *db, board, installer);
    ASSERT_TRUE(m.Load(0));
    CoDialogValues v = m.Loaded();
    v.telNo = "87000001";
    v.spId = 2;
    v.group = 4;
    v.ring = {"8001", "", "8003"};
    auto r = m.SetUnlocked(v);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "外线1参数设置成功");
    // The group command for group 4 must be among those sent. The empty middle ring leaves r_ext2
    // empty between 8001 and 8003.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "*48014#"), sent.end());
    EXPECT_EQ(One("select telno||'|'||sp_id||'|'||groupidx||'|'||r_ext1||r_ext3 from t_co where cid=1"),
              "87000001|2|4|80018003");

    refused = {"*48017#"};
    v.group = 7;
    v.telNo = "87000002";
    r = m.SetUnlocked(v);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kind, MessageKind::Warning);
    EXPECT_EQ(r.message, "外线1参数设置失败");
    // The number is stored even though the line is refused, while the group stays at 4.
    EXPECT_EQ(One("select telno||'|'||groupidx from t_co where cid=1"), "87000002|4");
    EXPECT_EQ(m.Loaded().group, 4);  // the dialog shows what is stored
}

TEST_F(DialogFixture, CoReportValuesInTheirOrder) {
    Exec("update t_co set sp_id=3,cnt_code='9',fliter_en=1,coon=1,recon=0,groupidx=2,ipprefix='17951',"
         "zx_ext1='8001',zx_ext2='8002',zx_ext3='',zx_ext4='',dutymode=1,queueon=1,r_ext1='8010',r_ext2='',"
         "r_ext3='',r_ext4='',r_ext5='',r_ext6='',r_ext7='',r_ext8='8017' where cid=3");
    Exec("update t_co set sp_id=0,coon=0,dutymode=0,queueon=0 where cid=16");
    ASSERT_TRUE(WriteSettingItem(*db, "AUTO_DUTY", {"8001", "8002"}));
    // The print time is fixed so that printtime can be compared exactly.
    ReportData d = CoParamsReport(*db, DateTime::FromParts(2026, 5, 1, 9, 30, 0)).value();
    const std::vector<std::string> line3 = {"网通", "9", "是", "是", "否", "群组2", "17951", "8001;8002;;",
                                            "电脑值班", "8010;;;;;;;8017", "是"};
    for (int k = 0; k <= 10; ++k) {
        EXPECT_EQ(CoReportField(3, k), "memo" + std::to_string(24 + 74 + k));
        EXPECT_EQ(d.fields[CoReportField(3, k)], line3[static_cast<size_t>(k)]) << k;
    }
    EXPECT_EQ(CoReportField(1, 0), "memo74");
    EXPECT_EQ(CoReportField(16, 10), "memo264");
    EXPECT_EQ(d.fields["memo254"], "");  // line 16: no carrier
    EXPECT_EQ(d.fields["memo257"], "否");
    EXPECT_EQ(d.fields["memo262"], "人工值班");
    // The header field joins the two AUTO_DUTY numbers with ';'.
    EXPECT_EQ(d.fields["memo19"], "电脑值班分机：8001;8002");
    EXPECT_EQ(d.fields["printtime"], "2026-05-01 09:30:00");
}

TEST_F(DialogFixture, ExtAndPrefixReportRows) {
    Exec("update t_ext set connected=0 where eid>3");
    Exec("update t_ext set username='Zhang',recon=1 where eid=2");
    Exec("delete from t_limitprefix");
    Exec("insert into t_limitprefix(ptype,prefix) values (10,'168'),(1,'00'),(7,'0591')");
    DateTime now = DateTime::FromParts(2026, 5, 1, 9, 30, 0);
    ReportData e = ExtParamsReport(*db, now).value();
    // Only connected extensions are listed, so there are three rows. Row 1 is eid 2: its port,
    // name, a tick for recon=1, and an empty fifth column.
    ASSERT_EQ(e.rows.size(), 3u);
    EXPECT_EQ(e.columns[1], "extno");
    EXPECT_EQ(e.rows[1][0], "2");
    EXPECT_EQ(e.rows[1][2], "Zhang");
    EXPECT_EQ(e.rows[1][3], "√");
    EXPECT_EQ(e.rows[1][4], "");
    EXPECT_EQ(e.fields["count"], "3");
    ReportData p = PrefixParamsReport(*db, now).value();
    // The prefixes are inserted as types 10, 1, 7 and come out ordered by type, each with the text
    // of its kind.
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[0], (std::vector<std::string>{"1", "00", "第1组限拨"}));
    EXPECT_EQ(p.rows[1], (std::vector<std::string>{"7", "0591", "第1组特许"}));
    EXPECT_EQ(p.rows[2], (std::vector<std::string>{"10", "168", "保密字头"}));
}


// Both dialogs check their right at "设置", locked or unlocked, against the user logged in
// at that moment: without it nothing is sent or stored and the refusal names the right.
TEST_F(DialogFixture, DialogsRefuseTheirSetWithoutTheirRight) {
    struct Case {
        const char* what;
        Right right;
        // Each case builds a fresh model for the user given, runs one save and returns its ok flag
        // and message.
        std::function<std::pair<bool, std::string>(const TUserInfo&)> set;
    };
    const Case cases[] = {
        {"extension, unlocked", EXT_PARAM,
         [&](const TUserInfo& u) {
             FormExtModel m(*runner, *db, board, u);
             EXPECT_TRUE(m.Load(5));
             ExtParams p;
             p.extNo = "8005";
             p.userName = "Li";
             auto r = m.SetUnlocked(p, nullptr, false);
             return std::make_pair(r.ok, r.message);
         }},
        {"extension, locked", EXT_PARAM,
         [&](const TUserInfo& u) {
             FormExtModel m(*runner, *db, board, u);
             EXPECT_TRUE(m.Load(5));
             auto r = m.SetLocked("Wu");
             return std::make_pair(r.ok, r.message);
         }},
        {"CO line, unlocked", CO_PARAM,
         [&](const TUserInfo& u) {
             FormCoModel m(*runner, *db, board, u);
             EXPECT_TRUE(m.Load(2));
             CoDialogValues v = m.Loaded();
             v.telNo = "87000003";
             auto r = m.SetUnlocked(v);
             return std::make_pair(r.ok, r.message);
         }},
        {"CO line, locked", CO_PARAM,
         [&](const TUserInfo& u) {
             FormCoModel m(*runner, *db, board, u);
             EXPECT_TRUE(m.Load(2));
             CoDialogValues v = m.Loaded();
             v.telNo = "87000004";
             auto r = m.SetLocked(v);
             return std::make_pair(r.ok, r.message);
         }},
    };
    // Lines in service let the CO unlocked case send its commands.
    for (int i = 0; i < kCoLines; ++i) test::SetInService(board, i, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TUserInfo without = test::UserWithAllRights();
        // Rights are indexed by the Right value, so only the one right under test is removed.
        without.rights[static_cast<std::size_t>(c.right)] = false;
        const std::string before = test::DumpParamTables(*db);
        sent.clear();
        auto [ok, message] = c.set(without);
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, RightRefusedText(c.right));
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(test::DumpParamTables(*db), before);
        // A user holding only that right must succeed and change the tables. This shows the
        // refusal came from that right alone.
        auto [okWith, messageWith] = c.set(test::UserWithRights({c.right}));
        EXPECT_TRUE(okWith) << messageWith;
        EXPECT_NE(test::DumpParamTables(*db), before);
    }
}

}  // namespace
}  // namespace halvern
