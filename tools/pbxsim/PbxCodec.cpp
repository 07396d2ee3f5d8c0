/*
 * Builds and reads the exchange's byte layouts without shared state: messages framed by the
 * exchange head and tail, digits as key codes, packed nibbles or one per byte, and member bitmaps.
 * On the receive side it checks console frames and reads the programming command text out of a
 * command frame, the kind CommandFrame builds for tests, while ParseHex turns typed hex back into
 * bytes.
 */
#include "PbxCodec.h"

#include <cctype>

#include "core/TextUtil.h"

namespace halvern::pbxsim {

Bytes Message(std::uint8_t code, const Bytes& params) {
    Bytes b;
    // Head, code and tail add three bytes to the parameters.
    b.reserve(params.size() + 3);
    b.push_back(kExchangeHead);
    b.push_back(code);
    b.insert(b.end(), params.begin(), params.end());
    b.push_back(kTail);
    return b;
}

std::uint8_t KeyCode(char c) {
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c == '0') return 10;
    if (c == '*') return 11;
    if (c == '#') return 12;
    return 0;
}

Bytes PackDigits(std::string_view digits) {
    Bytes out;
    bool high = true;
    for (char c : digits) {
        if (c < '0' || c > '9') continue;
        // A digit in the high nibble opens a new byte and the next one fills its low nibble, so
        // three digits give two bytes with the last low nibble 0.
        if (high)
            out.push_back(static_cast<std::uint8_t>(DigitNibble(c) << 4));
        else
            out.back() |= DigitNibble(c);
        high = !high;
    }
    return out;
}

Bytes PackDigitsFixed(std::string_view digits, std::size_t bytes) {
    Bytes b = PackDigits(digits);
    b.resize(bytes, 0);
    return b;
}

Bytes CallerDigits(std::string_view digits) {
    Bytes out;
    for (char c : digits)
        if (c >= '0' && c <= '9') out.push_back(DigitNibble(c));
    return out;
}

Bytes MemberBitmap(const std::vector<bool>& set) {
    // Four members per byte, rounded up: 6 members need 2 bytes, and member index 5 sets bit value
    // 2 in byte 1.
    Bytes out((set.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set[i]) out[i / 4] |= static_cast<std::uint8_t>(1u << (i % 4));
    return out;
}

std::optional<ConsoleFrame> ParseConsoleFrame(const std::uint8_t* data, std::size_t n) {
    // Three bytes is the least: head, code and tail with no parameters.
    if (n < 3 || data[0] != kConsoleHead || data[n - 1] != kTail) return std::nullopt;
    ConsoleFrame f;
    f.code = data[1];
    f.params.assign(data + 2, data + n - 1);
    return f;
}

std::optional<std::string> CommandText(const Bytes& p) {
    if (p.size() < 2 || p.front() != 0x0B || p.back() != 0x0C) return std::nullopt;
    std::string text = "*";
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
        const auto [high, low] = SplitNibbles(p[i]);
        const char first = NibbleDigit(high), second = NibbleDigit(low);
        // A zero character from NibbleDigit rejects the whole text.
        if (!first) return std::nullopt;
        text += first;
        // Only the low nibble of the last byte may be the filler of an odd count.
        if (low == 0 && i + 2 == p.size()) break;
        if (!second) return std::nullopt;
        text += second;
    }
    text += '#';
    return text;
}

Bytes CommandFrame(std::string_view text) {
    Bytes b{kConsoleHead, kReqCommand, 0x0B};
    // The first and last characters are dropped without being checked; text shorter than two
    // characters gives a frame with no digits.
    if (text.size() >= 2) {
        Bytes d = PackDigits(text.substr(1, text.size() - 2));
        b.insert(b.end(), d.begin(), d.end());
    }
    b.push_back(0x0C);
    b.push_back(kTail);
    return b;
}

std::string Hex(const Bytes& b) { return ToHex(b, ' '); }

std::optional<Bytes> ParseHex(std::string_view text) {
    Bytes out;
    int pending = -1;
    for (char c : text) {
        // Separators are skipped, so "fa:20:fb" also parses; an odd number of hex digits or no
        // bytes at all yields nothing.
        if (c == ' ' || c == ',' || c == '\t' || c == ':') continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return std::nullopt;
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0 || out.empty()) return std::nullopt;
    return out;
}

}  // namespace halvern::pbxsim
