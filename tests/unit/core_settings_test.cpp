/*
 * Checks that settings travel between a TDbSetting and the t_setting rows of a schema-only
 * database, where each item holds six text slots read back by test::SettingItem. LoadSettings
 * fills a TDbSetting from those rows and SaveSettings writes it back; SettingStatement and
 * WriteSettingItem write one item. The tests read the slots directly and also reload into a second
 * TDbSetting to compare. The last tests cover the shared text helpers and FillStrings.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/Rights.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "host/HostInterpreter.h"

using namespace halvern;

// Each host command keeps its slot and its place in its settings item (two commands share
// CMD_DEPOSIT and CMD_TROBULE, on first).
TEST(Settings, HostCommandsKeepTheirItemsAndSlots) {
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    TDbSetting s;
    ASSERT_TRUE(LoadSettings(db, s));
    for (std::size_t i = 0; i < kHostCommandCount; ++i) {
        const std::string n = std::to_string(i);
        // Giving each command distinct texts "c<i>", "s<i>", "f<i>" makes any swapped slot show up
        // in the item check.
        s.hostCommands[i] = {"c" + n, "s" + n, "f" + n};
    }
    ASSERT_TRUE(SaveSettings(db, s));
    // Commands 0 and 1 fill only the first three slots of their items. Commands 2 and 3 share
    // CMD_DEPOSIT, first in slots one to three and second in four to six, and 4 and 5 share
    // CMD_TROBULE the same way.
    const std::pair<const char*, std::vector<std::string>> items[] = {
        {"CMD_EXTGRADE", {"c0", "s0", "f0", "", "", ""}},
        {"CMD_CLOCK", {"c1", "s1", "f1", "", "", ""}},
        {"CMD_DEPOSIT", {"c2", "s2", "f2", "c3", "s3", "f3"}},
        {"CMD_TROBULE", {"c4", "s4", "f4", "c5", "s5", "f5"}},
    };
    for (const auto& [item, want] : items) {
        std::vector<std::string> v;
        v = test::SettingItem(db, item);
        EXPECT_EQ(v, want) << item;
    }
    TDbSetting t;
    ASSERT_TRUE(LoadSettings(db, t));
    for (std::size_t i = 0; i < kHostCommandCount; ++i) {
        EXPECT_EQ(t.hostCommands[i].command, s.hostCommands[i].command) << i;
        EXPECT_EQ(t.hostCommands[i].success, s.hostCommands[i].success) << i;
        EXPECT_EQ(t.hostCommands[i].failure, s.hostCommands[i].failure) << i;
    }
}

// The batch statement of a settings item writes all six texts: missing ones empty, more
// than six cut; a missing item changes nothing.
TEST(Settings, SettingStatementWritesSixTexts) {
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    // No values give six empty texts, one value fills only the first slot, and a seventh value is
    // dropped.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{}, {"", "", "", "", "", ""}},
        {{"8001"}, {"8001", "", "", "", "", ""}},
        {{"1", "2", "3", "4", "5", "6"}, {"1", "2", "3", "4", "5", "6"}},
        {{"1", "2", "3", "4", "5", "6", "7"}, {"1", "2", "3", "4", "5", "6"}},
    };
    for (const auto& [values, want] : cases) {
        // SettingStatement builds one statement with its values, which the batch runs.
        ASSERT_TRUE(db.ExecBatchParams({SettingStatement("AUTO_FAX", values)}));
        std::vector<std::string> v;
        v = test::SettingItem(db, "AUTO_FAX");
        EXPECT_EQ(v, want) << values.size();
    }
    const int rows = test::CountRows(db, "t_setting");
    // A statement for an unknown item still runs without error but matches no row, so neither the
    // row count nor any str1 changes.
    ASSERT_TRUE(db.ExecBatchParams({SettingStatement("NO_SUCH_ITEM", {"x"})}));
    EXPECT_EQ(test::CountRows(db, "t_setting"), rows);
    EXPECT_EQ(test::CountRows(db, "t_setting", "str1='x'"), 0);
}

TEST(Settings, LoadSaveRoundTrip) {
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    TDbSetting s;
    ASSERT_TRUE(LoadSettings(db, s));
    // These are the defaults stored by the schema.
    EXPECT_EQ(s.localArea, "0591");
    EXPECT_TRUE(s.delayedCharging);
    EXPECT_EQ(s.chargingDelay, 10);
    EXPECT_EQ(s.hostCommands[kCmdDepositOff].command, "<04[EXT(4)]>");

    s.localArea = "020";
    // A false flag is saved as "0", as the DEPOSIT_ON check below shows.
    s.depositOn = false;
    s.netPort = 7001;
    s.hostTail = "\r\n";
    s.hostCommands[kCmdTroubleOff].failure = "x";
    ASSERT_TRUE(SaveSettings(db, s));
    TDbSetting t;
    EXPECT_TRUE(LoadSettings(db, t));
    EXPECT_EQ(t.localArea, "020");
    EXPECT_EQ(t.netPort, 7001);
    EXPECT_EQ(t.hostTail, "\r\n");
    EXPECT_EQ(t.hostCommands[kCmdTroubleOff].failure, "x");

    std::vector<std::string> v;
    v = test::SettingItem(db, "DEPOSIT_ON");
    EXPECT_EQ(v, (std::vector<std::string>{"0", "", "", "", "", ""}));
    v = test::SettingItem(db, "INTERFACE");
    EXPECT_EQ(v[5], "");
}

TEST(Settings, SingleItemsAndMissingRows) {
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    EXPECT_TRUE(WriteSettingItem(db, "AUTO_DUTY", {"8005"}));
    // v starts as "stale" to show that the read result replaces it entirely.
    std::vector<std::string> v{"stale"};
    v = test::SettingItem(db, "AUTO_DUTY");
    EXPECT_EQ(v, (std::vector<std::string>{"8005", "", "", "", "", ""}));

    // Unlike the batch statement, WriteSettingItem reports false for an unknown item, and the
    // schema's 22 rows stay as they were.
    EXPECT_FALSE(WriteSettingItem(db, "NO_SUCH_ITEM", {"1"}));
    EXPECT_EQ(test::CountRows(db, "t_setting"), 22);
    v = test::SettingItem(db, "NO_SUCH_ITEM");
    EXPECT_TRUE(v.empty());

    // A serial link is any non-zero link kind.
    WriteSettingItem(db, "PBXCNT", {"2", "", "3", "6000", "1", "0"});
    TDbSetting s;
    EXPECT_TRUE(LoadSettings(db, s));
    EXPECT_TRUE(s.SerialLink());
    EXPECT_EQ(s.pbxComPort, 3);
}

TEST(SharedRoutines, TextHelpers) {
    // Only the exact text "1" counts, so "01" is false.
    EXPECT_TRUE(TextIsOne("1"));
    EXPECT_FALSE(TextIsOne("01"));
    EXPECT_EQ(BoolText(true), "1");
    EXPECT_EQ(BoolText(false), "0");

    struct Case {
        const char* text;
        bool command;
    } cases[] = {{"*034567#", true}, {"", true}, {"*12a#", false}, {"*1 2#", false}, {"\x80", false},
                 {"\xE4\xB8\xAD", false}};
    // Digits, '*' and '#' pass, and so does empty text. Letters, spaces and any byte above 0x7F,
    // including a UTF-8 character, fail.
    for (const auto& c : cases) EXPECT_EQ(CharsInSet(c.text, kCommandChars), c.command) << c.text;
    // kDigitChars holds no '#'.
    EXPECT_FALSE(CharsInSet("12#", kDigitChars));

    EXPECT_EQ(StripLeadingZeros("0591"), "591");
    // All zeros strip to empty text.
    EXPECT_EQ(StripLeadingZeros("0000"), "");
    EXPECT_EQ(StripLeadingZeros(""), "");
    EXPECT_EQ(StripLeadingZeros("100"), "100");
    // Packed decimal: 0x59 has high nibble 5 as tens and low nibble 9 as units, giving 59.
    EXPECT_EQ(BcdToInt(0x59), 59);
    EXPECT_EQ(BcdToInt(0x10), 10);
    EXPECT_EQ(RightIndex("DEPOSIT_MGR"), 10);
    EXPECT_EQ(RightIndex("SOMETHING"), -1);
    // With duplicates, the index of the first match is returned.
    EXPECT_EQ(IndexOfItem({"a", "b", "b"}, "b"), 1);
    EXPECT_EQ(IndexOfItem({"a"}, "c"), -1);
}

TEST(SharedRoutines, FillStringsCopiesEveryRow) {
    DbConnection conn;
    test::OpenSchemaOnly(conn);
    TMyAccess db(conn);
    DataSet ds;
    EXPECT_TRUE(db.OpenSnapshot("select header from t_number order by header", &ds));
    // The cursor is moved past the first row, yet the result below still holds all 10 rows
    // starting with "0". FillStrings therefore reads from the first row whatever the cursor, and
    // replaces the old contents of out.
    ds.Next();
    std::vector<std::string> out{"old"};
    FillStrings(ds, "header", out);
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(out.front(), "0");
}
