// The shared text routines: UTF-8 character lengths and packed decimal digits.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/Encoding.h"
#include "core/TextUtil.h"

using namespace halvern;

TEST(Utf8, CharacterBytesAndCounts) {
    struct Case {
        std::string_view text;
        std::size_t first;  // bytes of the first character
        std::size_t count;  // characters of the whole text
        bool valid;
    } cases[] = {
        {"", 0, 0, true},
        {"a", 1, 1, true},
        {"ab", 1, 2, true},
        {"\xC3\xA9x", 2, 2, true},                  // é
        {"\xE4\xB8\xAD\xE6\x96\x87", 3, 2, true},   // 中文
        {"\xF0\x9F\x98\x80!", 4, 2, true},          // an emoji, then '!'
        {"\x80" "a", 1, 2, false},                  // a stray continuation byte is one character
        {"\xBF\xBF", 1, 2, false},
        {"\xFF" "a", 1, 2, false},                  // never a lead byte
        {"\xF8\x80\x80\x80\x80", 1, 5, false},
        {"\xE4\xB8", 2, 1, false},                  // cut short by the end: what there is
        {"\xE4" "a", 1, 2, false},                  // cut short by a byte that does not continue it
        {"\xE4\xB8" "a", 2, 2, false},
        {"\xF0\x9F\x98", 3, 1, false},
        {"\xC3", 1, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8CharBytes(c.text), c.first) << ToHex(std::string(c.text));
        EXPECT_EQ(Utf8CharCount(c.text), c.count) << ToHex(std::string(c.text));
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << ToHex(std::string(c.text));
    }
    struct Lead {
        unsigned char byte;
        int length;
    } leads[] = {{0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC2, 2}, {0xDF, 2},
                 {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 0}, {0xFF, 0}};
    for (const Lead& l : leads) EXPECT_EQ(Utf8SequenceLength(l.byte), l.length) << int(l.byte);
}

// A broken sequence costs one replacement, and the character after it survives.
TEST(Utf8, ConversionSkipsOneBrokenSequenceAtATime) {
    EXPECT_EQ(Utf8ToGbk("a\x80" "b"), "a?b");
    EXPECT_EQ(Utf8ToGbk("\xE4\xB8" "b"), "?b");
    EXPECT_EQ(Utf8ToGbk("x\xE4\xB8"), "x?");
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk("\xE4" "中")), "?中");
}

TEST(PackedDigits, NibblesDigitsAndValues) {
    struct Case {
        std::uint8_t byte;
        int high, low;
        bool decimal;
        int value;  // when decimal
    } cases[] = {{0x00, 0, 0, true, 0},   {0x59, 5, 9, true, 59},    {0x10, 1, 0, true, 10},
                 {0x99, 9, 9, true, 99},  {0xA0, 10, 0, false, 0},   {0x1A, 1, 10, false, 0},
                 {0xFF, 15, 15, false, 0}, {0x9F, 9, 15, false, 0}};
    for (const Case& c : cases) {
        const auto [high, low] = SplitNibbles(c.byte);
        EXPECT_EQ(high, c.high) << int(c.byte);
        EXPECT_EQ(low, c.low) << int(c.byte);
        EXPECT_EQ(IsPackedDecimal(c.byte), c.decimal) << int(c.byte);
        if (c.decimal) {
            EXPECT_EQ(BcdToInt(c.byte), c.value) << int(c.byte);
        }
    }

    struct Digit {
        int nibble;
        char digit;  // '\0': none
    } digits[] = {{0, '\0'}, {1, '1'}, {5, '5'}, {9, '9'}, {10, '0'}, {11, '\0'}, {12, '\0'}, {15, '\0'}, {-1, '\0'}};
    for (const Digit& d : digits) {
        EXPECT_EQ(NibbleDigit(d.nibble), d.digit) << d.nibble;
        if (d.digit) {
            EXPECT_EQ(DigitNibble(d.digit), d.nibble) << d.digit;  // the way back
        }
    }
    for (char c : {'*', '#', 'a', ' ', '\0'}) EXPECT_EQ(DigitNibble(c), 0) << c;
}
