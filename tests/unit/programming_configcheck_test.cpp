// The check of the whole configuration before a download: each kind of fault is found with
// its port or line and field, and a download of a faulty configuration sends nothing and
// leaves the database as it was.
#include <gtest/gtest.h>

#include "ProgrammingTest.h"
#include "programming/ConfigCheck.h"

using namespace halvern;
using namespace halvern::test;

namespace {

// The db, runner, sent and checked members used below come from ProgrammingTest.
class ConfigCheckTest : public ProgrammingTest {};

// The setup statements are applied to a fresh database. where and field must match the first fault
// exactly; reason need only contain the given text.
struct FaultCase {
    const char* name;
    std::vector<const char*> setup;
    ConfigFault expected;  // reason: a part of it
};

// Each case breaks one field. In WorkingPlanCounts, moving header 8 off the extension plan puts
// every number at fault. In DuplicateOnUnconnectedPortIsFine+Plan, the unconnected port 3 is not
// counted as a duplicate, so the fault reported is "803" not having 4 digits.
const FaultCase kCases[] = {
    {"EmptyNumber", {"update t_ext set extno='' where eid=7"}, {"端口007", "分机", "为空"}},
    {"LettersInNumber", {"update t_ext set extno='80a7' where eid=7"}, {"端口007", "分机", "不是2到4位数字"}},
    {"FiveDigits", {"update t_ext set extno='80070' where eid=7"}, {"端口007", "分机", "不是2到4位数字"}},
    {"Duplicate", {"update t_ext set extno='8003' where eid=9"}, {"端口009", "分机", "与端口003重复"}},
    {"DuplicateOnUnconnectedPortIsFine+Plan",
     {"update t_ext set connected=0 where eid=3", "update t_ext set extno='803' where eid=9"},
     {"端口009", "分机", "为4位"}},
    {"HeaderNotExtension",
     {"update t_ext set extno='9001' where eid=1"},
     {"端口001", "分机", "字头9不是分机号码"}},
    {"WorkingPlanCounts",
     {"update t_number set funtxt_s='第二出局码',len_s='01外线开始' where header='8'"},
     {"端口001", "分机", "字头8不是分机号码"}},
    {"UnknownGrade1", {"update t_ext set grade1='13-什么' where eid=2"}, {"端口002", "等级1", "无法识别"}},
    {"UnknownGrade2", {"update t_ext set grade2='' where eid=2"}, {"端口002", "等级2", "无法识别"}},
    {"GroupTwelve", {"update t_ext set groupidx='群组12' where eid=4"}, {"端口004", "所属群组", "群组12"}},
    {"ZeroMinutes",
     {"update t_ext set timelimit='限时 00 Min' where eid=4"},
     {"端口004", "呼出限时", "限时 00 Min"}},
    {"LineSeventeen",
     {"update t_ext set linelimit='限定线路17' where eid=4"},
     {"端口004", "呼出线路", "无法识别"}},
    {"DialMode", {"update t_ext set dialmode='直' where eid=4"}, {"端口004", "出局模式", "无法识别"}},
    {"RingOffThePlan", {"update t_co set r_ext3='899' where cid=5"}, {"外线05", "响铃分机3", "为4位"}},
    {"RingEmptyIsFine+Dedicated",
     {"update t_co set r_ext1='',zx_ext4='7001' where cid=16"},
     {"外线16", "专线分机4", "字头7不是分机号码"}},
    {"DedicatedMalformed",
     {"update t_co set zx_ext2='8x' where cid=2"},
     {"外线02", "专线分机2", "不是2到4位数字"}},
    {"IpPrefixLetters",
     {"update t_co set ipprefix='179a' where cid=2"},
     {"外线02", "IP字头", "不是1到6位数字"}},
    {"Attendant",
     {"update t_setting set str2='7000' where itemname='AUTO_DUTY'"},
     {"电脑值班分机", "分机2", "字头7"}},
    {"Fax",
     {"update t_setting set str1='1' where itemname='AUTO_FAX'"},
     {"传真分机", "分机", "不是2到4位数字"}},
    {"NavigationKey",
     {"update t_bindkey set r_ext4_s='82391' where keycode=3"},
     {"导航键3", "分机4", "不是2到4位数字"}},
    {"QueuedLineRingsPort128First",
     {"update t_ext set connected=1 where eid=128",
      "update t_co set queueon=1,r_ext1='',r_ext2=(select extno from t_ext where eid=128) where cid=6"},
     {"外线06", "响铃分机2", "128端口"}},
};

}  // namespace

// value() requires the check itself to succeed, and a freshly set-up database must yield no fault
// text.
TEST_F(ConfigCheckTest, TheNewDatabaseIsSendable) {
    EXPECT_EQ(ConfigFaultsText(CheckConfiguration(*db).value()), "");
}

TEST_F(ConfigCheckTest, EachFaultIsFoundAndADownloadSendsNothing) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Calling SetUp again keeps one case's statements from carrying into the next.
        SetUp();  // a fresh database for each case
        for (const char* q : c.setup) ASSERT_TRUE(db->Exec(q)) << q << ": " << db->LastFailure().text;
        const std::vector<ConfigFault> faults = CheckConfiguration(*db).value();
        // Off the working plan every number is at fault; otherwise the one field.
        ASSERT_FALSE(faults.empty());
        // Only the working-plan case may report more than one fault.
        if (std::string(c.name) != "WorkingPlanCounts") {
            ASSERT_EQ(faults.size(), 1u) << ConfigFaultsText(faults);
        }
        EXPECT_EQ(faults[0].where, c.expected.where);
        EXPECT_EQ(faults[0].field, c.expected.field);
        EXPECT_NE(faults[0].reason.find(c.expected.reason), std::string::npos) << faults[0].reason;

        // A snapshot of the parameter tables proves that the failed downloads changed nothing.
        const std::string before = DumpParamTables(*db);
        sent.clear();
        checked.clear();
        // Both download forms must refuse: the plain one sends nothing, and the one given true
        // leaves checked empty.
        EXPECT_FALSE(runner->OneKeyDownload());
        EXPECT_TRUE(sent.empty()) << sent.front();
        EXPECT_FALSE(runner->OneKeyDownload(true));
        EXPECT_TRUE(checked.empty()) << checked.front();
        EXPECT_EQ(DumpParamTables(*db), before);
        // The runner keeps the same faults as the standalone check.
        EXPECT_EQ(runner->DownloadFaults(), faults);
    }
}

// Faults come out in port order (3, 4, 5) even though they were set by two separate statements.
TEST_F(ConfigCheckTest, EveryFaultIsListedAndLongTextsAreCut) {
    ASSERT_TRUE(db->Exec("update t_ext set extno='' where eid in (3,5)"));
    ASSERT_TRUE(db->Exec("update t_ext set grade1='" + std::string(300, 'x') + "' where eid=4"));
    const auto faults = CheckConfiguration(*db).value();
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_EQ(faults[0].where, "端口003");
    EXPECT_EQ(faults[1].where, "端口004");
    EXPECT_EQ(faults[2].where, "端口005");
    // The 300-character grade is cut, so its reason stays under 60 bytes.
    EXPECT_LT(faults[1].reason.size(), 60u);
    // With a limit of 2, the first two faults print one per line, followed by a line giving the
    // total count.
    EXPECT_EQ(ConfigFaultsText(faults, 2),
              ConfigFaultText(faults[0]) + "\n" + ConfigFaultText(faults[1]) + "\n...共3处\n");
}
