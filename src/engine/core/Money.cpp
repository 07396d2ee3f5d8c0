/*
 * Converts between decimal text and Money's count of 1/10000 units, rounding half away from zero
 * both when parsing past four decimals and when formatting to fewer.
 */
#include "Money.h"

#include <cstdlib>

namespace halvern {

// Only spaces are trimmed. Only the fifth decimal decides rounding and later digits are ignored:
// "1.23456" gives whole 1, frac 2345, fifth digit 5, so 12346 units; "5." gives 50000, while "."
// or "-" alone fail.
std::optional<Money> Money::Parse(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    std::int64_t whole = 0, frac = 0;
    int fracDigits = 0;
    bool any = false, dot = false, roundUp = false;
    for (char c : s) {
        if (c == '.') {
            if (dot) return std::nullopt;
            dot = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        any = true;
        if (!dot) {
            // Refusing a larger whole part before the next digit keeps whole * kScale within
            // int64_t.
            if (whole > 90000000000000LL) return std::nullopt;
            whole = whole * 10 + (c - '0');
        } else if (fracDigits < 4) {
            frac = frac * 10 + (c - '0');
            ++fracDigits;
        } else if (fracDigits == 4) {
            roundUp = c >= '5';
            ++fracDigits;
        }
    }
    if (!any) return std::nullopt;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    std::int64_t u = whole * kScale + frac + (roundUp ? 1 : 0);
    return Money{neg ? -u : u};
}

// For units 12345 and two decimals: div is 100, r = (12345 + 50) / 100 = 123, scale is 100, giving
// "1.23". A negative amount that rounds to zero, like -40 units, prints "0.00" without a sign.
std::string Money::ToString(int decimals) const {
    if (decimals < 0) decimals = 0;
    if (decimals > 4) decimals = 4;
    std::int64_t div = 1;
    for (int i = decimals; i < 4; ++i) div *= 10;
    std::int64_t a = units < 0 ? -units : units;
    std::int64_t r = (a + div / 2) / div;  // half away from zero
    std::int64_t scale = kScale / div;
    std::string out = (units < 0 && r != 0) ? "-" : "";
    out += std::to_string(r / scale);
    if (decimals > 0) {
        std::string f = std::to_string(r % scale);
        // The fraction is left-padded with zeros, so r % scale of 5 at two decimals prints ".05".
        out += "." + std::string(static_cast<size_t>(decimals) - f.size(), '0') + f;
    }
    return out;
}

}  // namespace halvern
