#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/Rights.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "core/UnitPublic.h"
#include "host/HostInterpreter.h"

using namespace halvern;

TEST(Settings, LoadSaveRoundTrip) {
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    TDbSetting s;
    ASSERT_TRUE(LoadSettings(db, s));
    EXPECT_EQ(s.localArea, "0591");
    EXPECT_TRUE(s.delayedCharging);
    EXPECT_EQ(s.chargingDelay, 10);
    EXPECT_EQ(s.hostCommands[kCmdDepositOff].command, "<04[EXT(4)]>");

    s.localArea = "020";
    s.depositOn = false;
    s.netPort = 7001;
    s.hostTail = "\r\n";
    s.hostCommands[kCmdTroubleOff].failure = "x";
    ASSERT_TRUE(SaveSettings(db, s));
    TDbSetting t;
    LoadSettings(db, t);
    EXPECT_EQ(t.localArea, "020");
    EXPECT_EQ(t.netPort, 7001);
    EXPECT_EQ(t.hostTail, "\r\n");
    EXPECT_EQ(t.hostCommands[kCmdTroubleOff].failure, "x");

    std::vector<std::string> v;
    ReadSettingItem(db, "DEPOSIT_ON", v);
    EXPECT_EQ(v, (std::vector<std::string>{"0", "", "", "", "", ""}));
    ReadSettingItem(db, "INTERFACE", v);
    EXPECT_EQ(v[5], "");
}

TEST(Settings, SingleItemsAndMissingRows) {
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    EXPECT_TRUE(WriteSettingItem(db, "AUTO_DUTY", {"8005"}));
    std::vector<std::string> v{"stale"};
    ReadSettingItem(db, "AUTO_DUTY", v);
    EXPECT_EQ(v, (std::vector<std::string>{"8005", "", "", "", "", ""}));

    EXPECT_FALSE(WriteSettingItem(db, "NO_SUCH_ITEM", {"1"}));
    EXPECT_EQ(test::CountRows(db, "t_setting"), 22);
    ReadSettingItem(db, "NO_SUCH_ITEM", v);
    EXPECT_TRUE(v.empty());

    // A serial link is any non-zero link kind.
    WriteSettingItem(db, "PBXCNT", {"2", "", "3", "6000", "1", "0"});
    TDbSetting s;
    LoadSettings(db, s);
    EXPECT_TRUE(s.SerialLink());
    EXPECT_EQ(s.pbxComPort, 3);
}

TEST(SharedRoutines, TextHelpers) {
    EXPECT_TRUE(TextIsOne("1"));
    EXPECT_FALSE(TextIsOne("01"));
    EXPECT_EQ(BoolText(true), "1");
    EXPECT_EQ(BoolText(false), "0");

    struct Case {
        const char* text;
        bool command;
    } cases[] = {{"*034567#", true}, {"", true}, {"*12a#", false}, {"*1 2#", false}, {"\x80", false},
                 {"\xE4\xB8\xAD", false}};
    for (const auto& c : cases) EXPECT_EQ(CharsInSet(c.text, kCommandChars), c.command) << c.text;
    EXPECT_FALSE(CharsInSet("12#", kDigitChars));

    EXPECT_EQ(StripLeadingZeros("0591"), "591");
    EXPECT_EQ(StripLeadingZeros("0000"), "");
    EXPECT_EQ(StripLeadingZeros(""), "");
    EXPECT_EQ(StripLeadingZeros("100"), "100");
    EXPECT_EQ(BcdToInt(0x59), 59);
    EXPECT_EQ(BcdToInt(0x10), 10);
    EXPECT_EQ(RightIndex("DEPOSIT_MGR"), 10);
    EXPECT_EQ(RightIndex("SOMETHING"), -1);
    EXPECT_EQ(IndexOfItem({"a", "b", "b"}, "b"), 1);
    EXPECT_EQ(IndexOfItem({"a"}, "c"), -1);
}

TEST(SharedRoutines, FillStringsCopiesEveryRow) {
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    DataSet ds;
    EXPECT_TRUE(db.OpenSnapshot("select header from t_number order by header", &ds));
    ds.Next();
    std::vector<std::string> out{"old"};
    FillStrings(ds, "header", out);
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(out.front(), "0");
}
