#pragma once
// Small text helpers shared across the engine.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvern {

std::string Trim(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::vector<std::string> Split(std::string_view s, char sep);
// Strict decimal integer (optional sign, digits only, no overflow).
bool ParseInt(std::string_view s, int& out);
bool ParseInt64(std::string_view s, std::int64_t& out);
// Decimal value or `def` when the text is not one.
int StrToIntDef(std::string_view s, int def);
std::string ToHex(std::span<const std::uint8_t> bytes, char sep = ' ');

// "1" is true, any other text false; the way back.
bool TextIsOne(std::string_view text);
std::string BoolText(bool flag);
// Every character belongs to the set; an empty text gives true. Characters outside
// codes 32..127 are never in a set.
bool CharsInSet(std::string_view text, std::string_view set);
extern const std::string_view kCommandChars;  // '#', '*', '0'..'9'
extern const std::string_view kDigitChars;    // '0'..'9'
// Every character is a digit '0'..'9'; an empty text gives true.
bool AllDigits(std::string_view text);
// The position of the first item equal to the text, or -1.
int IndexOfItem(const std::vector<std::string>& items, std::string_view text);
std::string StripLeadingZeros(std::string_view text);
std::string ToHex(const std::string& bytes, char sep = ' ');

// ---- UTF-8

// The length of the UTF-8 sequence this byte begins: 1 for ASCII, 2 to 4 for a lead byte,
// 0 for a byte that cannot begin a character (a continuation byte 0x80..0xBF, 0xF8..0xFF).
int Utf8SequenceLength(unsigned char lead);
// The bytes of the character at the start of `s`: its whole sequence when that is complete.
// A broken sequence (cut short by the end of the text or by a byte that does not continue
// it) gives its lead byte and the continuation bytes that do follow; a byte that cannot
// begin a character gives 1. An empty text gives 0.
std::size_t Utf8CharBytes(std::string_view s);
// The number of characters of a UTF-8 text; each broken sequence counts one.
std::size_t Utf8CharCount(std::string_view s);

// ---- packed digits (BCD): two to a byte, the first in the high nibble

// The high and the low nibble of a byte.
struct Nibbles {
    int high = 0, low = 0;
};
constexpr Nibbles SplitNibbles(std::uint8_t b) { return {b >> 4, b & 0x0F}; }
// Whether both nibbles are 0..9.
bool IsPackedDecimal(std::uint8_t b);
// The value of a packed decimal byte: 0x59 is 59.
int BcdToInt(std::uint8_t b);
// The digit a nibble of the exchange's packed numbers stands for: 1..9 themselves, 10 the
// digit '0'; '\0' for any other value (0 is the filler after an odd count of digits).
char NibbleDigit(int nibble);
// The nibble of a digit character ('0' is 10); 0 for a character that is not a digit.
std::uint8_t DigitNibble(char c);

}  // namespace halvern
