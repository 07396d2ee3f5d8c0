/*
 * Small stateless text and number helpers: trimming, ASCII case-insensitive comparison, splitting,
 * strict integer parsing, hex output, character-set checks, UTF-8 length counting and digit
 * conversions for packed decimal bytes and nibbles.
 */
#include "TextUtil.h"

#include <algorithm>

#include <cctype>
#include <charconv>
#include <limits>

namespace halvern {

// Only space, tab, CR and LF are trimmed; an all-blank string gives "".
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

// Bytes go through unsigned char so tolower never sees a negative value; non-ASCII bytes must
// match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}


// Always returns at least one piece: "" gives {""}, and "a,,b," gives {"a", "", "b", ""}.
std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> r;
    size_t pos = 0;
    for (;;) {
        size_t n = s.find(sep, pos);
        if (n == std::string_view::npos) {
            r.emplace_back(s.substr(pos));
            return r;
        }
        r.emplace_back(s.substr(pos, n - pos));
        pos = n + 1;
    }
}

// from_chars takes a '-' but not a '+', so a leading '+' is skipped here; "+" alone, trailing text
// such as "12a", and values outside int64 all fail.
bool ParseInt64(std::string_view s, std::int64_t& out) {
    if (s.empty()) return false;
    size_t i = 0;
    if (s[0] == '+') i = 1;
    const char* b = s.data() + i;
    const char* e = s.data() + s.size();
    if (b == e) return false;
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e;
}

bool ParseInt(std::string_view s, int& out) {
    std::int64_t v;
    if (!ParseInt64(s, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

// Trims first: " 42 " gives 42, while "", "x" or "3000000000" give def.
int StrToIntDef(std::string_view s, int def) {
    int v;
    return ParseInt(Trim(s), v) ? v : def;
}

// Upper-case digits, with sep only between bytes and none when sep is '\0': {0x0A, 0xFF} with ':'
// gives "0A:FF".
std::string ToHex(std::span<const std::uint8_t> bytes, char sep) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i && sep) r += sep;
        const auto [high, low] = SplitNibbles(bytes[i]);
        r += hex[high];
        r += hex[low];
    }
    return r;
}
std::string ToHex(const std::string& b, char sep) {
    return ToHex({reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}, sep);
}

const std::string_view kCommandChars = "#*0123456789";
const std::string_view kDigitChars = "0123456789";

bool TextIsOne(std::string_view t) { return t == "1"; }
std::string BoolText(bool f) { return f ? "1" : "0"; }

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Bytes below 32 or above 127 fail even when set contains them; an empty text passes.
bool CharsInSet(std::string_view text, std::string_view set) {
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c > 127) return false;
        if (set.find(ch) == std::string_view::npos) return false;
    }
    return true;
}

int IndexOfItem(const std::vector<std::string>& items, std::string_view text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return -1;
}

std::string StripLeadingZeros(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && t[i] == '0') ++i;
    return std::string(t.substr(i));
}

// Continuation bytes 0x80 to 0xBF, and bytes from 0xF8 up, give 0.
int Utf8SequenceLength(unsigned char c) {
    if (c < 0x80) return 1;
    if (c < 0xC0) return 0;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    if (c < 0xF8) return 4;
    return 0;
}

// Gives at least 1 for non-empty input, even for an invalid lead byte, so Utf8CharCount always
// advances; a sequence cut short counts only the continuation bytes present.
std::size_t Utf8CharBytes(std::string_view s) {
    if (s.empty()) return 0;
    const int length = Utf8SequenceLength(static_cast<unsigned char>(s[0]));
    std::size_t n = 1;
    while (n < static_cast<std::size_t>(length) && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

std::size_t Utf8CharCount(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += Utf8CharBytes(s.substr(i))) ++count;
    return count;
}

bool IsPackedDecimal(std::uint8_t b) {
    const auto [high, low] = SplitNibbles(b);
    return high <= 9 && low <= 9;
}

int BcdToInt(std::uint8_t b) {
    const auto [high, low] = SplitNibbles(b);
    return high * 10 + low;
}

// Digit 0 is coded as nibble 10 and back: NibbleDigit(10) is '0' and DigitNibble('0') is 10; any
// other nibble or character gives '\0' or 0.
char NibbleDigit(int nibble) {
    if (nibble >= 1 && nibble <= 9) return static_cast<char>('0' + nibble);
    return nibble == 10 ? '0' : '\0';
}

std::uint8_t DigitNibble(char c) {
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    return c == '0' ? 10 : 0;
}

}  // namespace halvern
