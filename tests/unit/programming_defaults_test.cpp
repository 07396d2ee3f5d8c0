/*
 * Tests the grade texts and RestoreDefaultParams. Grade codes and texts convert both ways, and the
 * exchange's own class codes map onto grades in a different order. The fixture first changes
 * extension, CO line, prefix, bind-key and setting rows away from their defaults. Each reset test
 * then checks, through one-value queries, which of those rows the reset rewrites and which it
 * keeps. A refused reset must leave both the tables and the in-memory settings as they were.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/Settings.h"
#include "programming/ParamDefaults.h"

namespace halvern {
namespace {

TEST(GradeTest, TextsAndExchangeCodes) {
    EXPECT_EQ(GradeText(0), "0-无限制");
    EXPECT_EQ(GradeText(12), "12-热线拨号");
    // Codes outside 0..12 have no text, and both sides of the range give an empty string.
    EXPECT_EQ(GradeText(13), "");
    EXPECT_EQ(GradeText(-1), "");
    EXPECT_EQ(GradeOfText("4-限制第三组字头"), 4);
    EXPECT_EQ(GradeOfText("10-允许第三组特许字头"), 10);
    // Only the whole item text matches, so a cut-down text gives -1, which means no grade.
    EXPECT_EQ(GradeOfText("4-限制"), -1);
    // code -> text of the grade, as the exchange reports classes
    const std::pair<int, const char*> codes[] = {{0, "0-无限制"},          {1, "2-限制第一组字头"},
                                                 {9, "10-允许第三组特许字头"}, {10, "1-只许内部通话"},
                                                 {11, ""},                 {12, "12-热线拨号"},
                                                 {13, "11-只能缩位拨号"},     {14, ""},
                                                 {15, ""}};
    // The exchange numbers its classes differently: its 1 is grade 2, its 10 is grade 1 and its 13
    // is grade 11, and codes 11, 14 and 15 have no text.
    for (auto [code, text] : codes) EXPECT_EQ(GradeTextFromPbx(code), text) << code;
}

struct DefaultsFixture : ::testing::Test {
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    TDbSetting settings;
    void SetUp() override {
        test::OpenSchemaOnly(conn);
        db = std::make_unique<TMyAccess>(conn);
        // Each extension gets the number '6' followed by its eid, so a reset that keeps numbers
        // can be told apart from one that renumbers.
        ASSERT_TRUE(db->Exec("update t_ext set extno='6'||eid, recon=1, grade1='3-限制第二组字头', username='Li'"));
        ASSERT_TRUE(db->Exec("update t_co set coon=0, ipprefix='17909', zx_ext1='601', dutymode=1, r_ext5='602'"));
        ASSERT_TRUE(db->Exec("insert into t_limitprefix(ptype,prefix) values (1,'00'),(10,'168')"));
        ASSERT_TRUE(db->Exec("update t_bindkey set r_ext1='601', r_ext1_s='601'"));
        ASSERT_TRUE(WriteSettingItem(*db, "FLASH_TIME", {"900"}));
        ASSERT_TRUE(WriteSettingItem(*db, "AUTO_FAX", {"601"}));
        ASSERT_TRUE(WriteSettingItem(*db, "FEE_MODE", {"0", "30"}));
        // This starts false so the test can see the reset turn it on in the caller's settings.
        settings.delayedCharging = false;
    }
    // Returns the query's single value as text, so counts compare as strings such as "240".
    std::string One(const std::string& sql) { return test::OneValue(*db, sql); }
};

// With true the numbers and user names stay. Every one of the 240 extensions loses its recon flag
// and restriction. All 16 lines ring the four numbers given, and r_ext5 is cleared.
TEST_F(DefaultsFixture, FactoryResetKeepsNumbersAndRingsTheFirstFourExtensions) {
    ASSERT_TRUE(RestoreDefaultParams(*db, settings, true, "601", "602", "603", "604"));
    EXPECT_EQ(One("select count(*) from t_ext where extno='6'||eid and username='Li' and recon=0 "
                  "and grade1='0-无限制' and timelimit='无限时'"),
              "240");
    EXPECT_EQ(One("select count(*) from t_co where coon=1 and ipprefix='' and zx_ext1='' and dutymode=0 "
                  "and r_ext1='601' and r_ext2='602' and r_ext3='603' and r_ext4='604' and r_ext5=''"),
              "16");
    EXPECT_EQ(One("select count(*) from t_limitprefix"), "0");
    EXPECT_EQ(One("select count(*) from t_bindkey where r_ext1<>'' or r_ext1_s<>''"), "0");
    std::vector<std::string> v;
    // The duty pair is taken from the second and third numbers passed, 602 and 603.
    v = test::SettingItem(*db, "AUTO_DUTY");
    EXPECT_EQ(v[0], "602");
    EXPECT_EQ(v[1], "603");
    v = test::SettingItem(*db, "FLASH_TIME");
    EXPECT_EQ(v[0], "760");
    v = test::SettingItem(*db, "AUTO_TIME1");
    EXPECT_EQ(v[2], "0");
    v = test::SettingItem(*db, "AUTO_FAX");
    EXPECT_EQ(v[0], "");
    TDbSetting reread;
    ASSERT_TRUE(LoadSettings(*db, reread));
    // The reset stores delayed charging with a delay of 10, and it also sets the flag in the
    // caller's settings object.
    EXPECT_TRUE(reread.delayedCharging);
    EXPECT_EQ(reread.chargingDelay, 10);
    EXPECT_TRUE(settings.delayedCharging);
}

// With false every extension is renumbered from its eid: eid 7 becomes 8007 and eid 240 becomes
// 8240. The four numbers are not used as rings.
TEST_F(DefaultsFixture, FactoryStateFromTheExchangeRenumbersAndEmptiesTheRings) {
    ASSERT_TRUE(RestoreDefaultParams(*db, settings, false, "8001", "8002", "8003", "8004"));
    EXPECT_EQ(One("select extno from t_ext where eid=7"), "8007");
    EXPECT_EQ(One("select extno from t_ext where eid=240"), "8240");
    EXPECT_EQ(One("select count(*) from t_co where r_ext1='' and r_ext4=''"), "16");
    std::vector<std::string> v;
    v = test::SettingItem(*db, "AUTO_DUTY");
    EXPECT_EQ(v[0], "8002");
}

TEST_F(DefaultsFixture, RefusedResetChangesNothing) {
    ASSERT_TRUE(db->Exec("create trigger no_prefix_delete before delete on t_limitprefix "
                         "begin select raise(abort, 'refused'); end"));
    // The trigger makes the delete of the prefixes fail. The test expects the earlier extension
    // update to be undone with it, and the in-memory flag to stay false.
    EXPECT_FALSE(RestoreDefaultParams(*db, settings, true, "601", "602", "603", "604"));
    EXPECT_EQ(One("select recon from t_ext where eid=1"), "1");
    EXPECT_EQ(One("select count(*) from t_limitprefix"), "2");
    EXPECT_FALSE(settings.delayedCharging);
}

}  // namespace
}  // namespace halvern
