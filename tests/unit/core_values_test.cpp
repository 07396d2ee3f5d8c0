/*
 * Checks the value types the program builds on: Money's fixed-point parsing, rounding and
 * formatting, the fixed date and time formats and their parsing, conversion between UTF-8 and GBK
 * with byte counts, and an ini reader and writer that takes GBK or UTF-8 text and keeps the
 * encoding it found.
 */
#include <gtest/gtest.h>

#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/IniFile.h"
#include "core/Money.h"

using namespace halvern;

// Money counts units of 1/10000 yuan, so "0.2" is 2000 units and a fifth decimal of 5 rounds up
// ("1.00005" gives 10001). ToString shows two decimals and rounds half away from zero: 50 units
// show as "0.01", -50 as "-0.01".
TEST(Money, ParseAndFormatExactly) {
    struct Case {
        const char* text;
        long long units;
        const char* shown;
    } cases[] = {{"0.2", 2000, "0.20"},      {"0.30", 3000, "0.30"},   {"12", 120000, "12.00"},
                 {"-3.5", -35000, "-3.50"},  {"1.00005", 10001, "1.00"}, {"0.00004", 0, "0.00"},
                 {"0.005", 50, "0.01"},      {"-0.005", -50, "-0.01"}};
    for (const auto& c : cases) {
        auto m = Money::Parse(c.text);
        ASSERT_TRUE(m) << c.text;
        EXPECT_EQ(m->units, c.units) << c.text;
        EXPECT_EQ(m->ToString(), c.shown) << c.text;
    }
    for (const char* bad : {"", "abc", "1.2.3", "--1", "."}) EXPECT_FALSE(Money::Parse(bad)) << bad;
    // Ten thousand additions of 0.01 give exactly 100.
    Money sum;
    // 10000 × 100 units is 1,000,000 units, exactly 100 yuan, because the sum stays in integers.
    for (int i = 0; i < 10000; ++i) sum += Money::FromUnits(100);
    EXPECT_EQ(sum, Money::FromYuan(100));
    EXPECT_EQ(Money::FromUnits(12345).ToString(4), "1.2345");
}

TEST(DateTimeFormats, FixedFormats) {
    DateTime t = DateTime::FromParts(2011, 9, 6, 7, 5, 3);
    EXPECT_EQ(FormatDate(t), "2011-09-06");
    EXPECT_EQ(FormatTime(t), "07:05:03");
    EXPECT_EQ(FormatDateTime(t), "2011-09-06 07:05:03");
    EXPECT_EQ(FormatLongDate(t), "2011年9月6日");
    EXPECT_EQ(t.DayOfWeek(), 2);  // a Tuesday
    EXPECT_EQ(ParseDateTime("2011-09-06 07:05:03"), t);
    // A date alone parses as that day's midnight; 29 February passes only in a leap year.
    EXPECT_EQ(ParseDateTime("2024-02-29"), DateTime::FromParts(2024, 2, 29));
    EXPECT_FALSE(ParseDateTime("2023-02-29"));
    EXPECT_FALSE(ParseDateTime("2023-13-01"));
    // ParseTimeOfDay gives seconds since midnight: 23:59 is 86340, and 24:00:00 is out of range.
    EXPECT_EQ(ParseTimeOfDay("23:59"), 23 * 3600 + 59 * 60);
    EXPECT_FALSE(ParseTimeOfDay("24:00:00"));
    EXPECT_EQ(FormatDateTime(DateTime::FromParts(2026, 12, 31, 23, 59, 59).AddSeconds(1)), "2027-01-01 00:00:00");
}

TEST(Encoding, GbkRoundTripAndByteCount) {
    std::string text = "话单 VTX 福州市";
    std::string gbk = Utf8ToGbk(text);
    // Each Chinese character takes two GBK bytes and ASCII one: 话单 is 4, " VTX " 5, 福州市 6.
    EXPECT_EQ(gbk.size(), 4u + 5u + 6u);
    EXPECT_EQ(GbkToUtf8(gbk), text);
    EXPECT_EQ(GbkLength("福州市"), 6u);
    EXPECT_EQ(GbkLength("8001"), 4u);
    EXPECT_EQ(Utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");  // no GBK form: replaced
}

TEST(IniFile, GbkAndUtf8Files) {
    IniFile ini;
    // These bytes carry no UTF-8 byte-order mark, so they are read as GBK; CRLF and LF both end
    // lines, ';' starts a comment, names match without regard to case and values are trimmed.
    ini.Parse(Utf8ToGbk("[SKIN]\r\nNAME=皮肤1\r\n; comment\r\n[login]\nLastUser = 张三 \n"));
    EXPECT_FALSE(ini.IsUtf8());
    EXPECT_EQ(ini.ReadString("skin", "name"), "皮肤1");
    EXPECT_EQ(ini.ReadString("LOGIN", "LASTUSER"), "张三");
    EXPECT_EQ(ini.ReadString("LOGIN", "MISSING", "d"), "d");
    ini.WriteString("LOGIN", "LASTUSER", "李四");
    ini.WriteInteger("NEW", "N", 5);
    IniFile back;
    back.Parse(ini.Serialize());
    EXPECT_EQ(back.ReadString("LOGIN", "LASTUSER"), "李四");
    EXPECT_EQ(back.ReadInteger("NEW", "N", 0), 5);
    EXPECT_EQ(back.Sections().size(), 3u);

    IniFile u;
    // A leading UTF-8 byte-order mark makes the file UTF-8, and Serialize writes the mark back.
    u.Parse("\xEF\xBB\xBF[A]\nK=值\n");
    EXPECT_TRUE(u.IsUtf8());
    EXPECT_EQ(u.ReadString("A", "K"), "值");
    EXPECT_EQ(u.Serialize().substr(0, 3), "\xEF\xBB\xBF");
    // Keys before any section, and lines without '=', are ignored.
    IniFile odd;
    odd.Parse("K=1\n[S]\njunk\nX=2=3\n");
    EXPECT_EQ(odd.ReadString("S", "X"), "2=3");
    EXPECT_EQ(odd.Keys("S").size(), 1u);
    // A key given twice in a section: the first one counts, as Windows reads ini files.
    IniFile twice;
    twice.Parse("[FormPBX_GUI]\nForm.Caption=first\nform.caption=second\n[Other]\nForm.Caption=x\n");
    EXPECT_EQ(twice.ReadString("FormPBX_GUI", "Form.Caption"), "first");
    EXPECT_EQ(twice.Keys("FormPBX_GUI").size(), 1u);
}
