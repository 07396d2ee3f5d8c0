/*
 * Builds and reads the stored texts of an extension's group, dial mode, line limit and time limit.
 * The writers produce the exact texts. The lenient readers used for the grid fall back to 0 on
 * anything they cannot read. The strict readers used for the parameter file go through Framed,
 * which accepts only a text of exactly the written shape with its value in range. The list
 * builders feed the writers' texts to the windows, so every list item is one the strict readers
 * accept.
 */
#include "ExtParamTexts.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/TextUtil.h"

namespace halvern {
namespace {

constexpr std::string_view kGroupHead = "群组";
constexpr std::string_view kDirect = "直拨", kIndirect = "非直拨";
constexpr std::string_view kLineHead = "限定线路", kNoLineLimit = "无限制";
constexpr std::string_view kTimeHead = "限时 ", kTimeTail = " Min", kNoTimeLimit = "无限时";

// The value of a text of decimal digits only; nothing for any other text.
std::optional<int> Digits(std::string_view s) {
    // AllDigits is checked first because from_chars would accept a leading '-'. A digit string too
    // large for int fails in from_chars with an out-of-range error and gives nothing.
    if (s.empty() || !AllDigits(s))
        return std::nullopt;
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// head, `width` digits with a value lo..hi, tail: the value; nothing for any other text.
std::optional<int> Framed(std::string_view text, std::string_view head, std::size_t width, std::string_view tail,
                          int lo, int hi) {
    // The byte length must match exactly, so neither extra nor missing digits pass. Example: "限时
    // 05 Min" is 7 head bytes, 2 digits and 4 tail bytes, 13 in all. "限定线路17" has the right shape
    // but 17 is above kMaxLineLimit, so it gives nothing.
    if (text.size() != head.size() + width + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
        return std::nullopt;
    const auto v = Digits(text.substr(head.size(), width));
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return v;
}

}  // namespace

std::string GroupText(int group) { return std::string(kGroupHead) + std::to_string(group); }
std::string DialModeText(int mode) { return std::string(mode == 1 ? kDirect : kIndirect); }
std::string LineLimitText(int line) {
    return line > 0 ? fmt::format("{}{:02d}", kLineHead, line) : std::string(kNoLineLimit);
}
std::string TimeLimitText(int minutes) { return minutes > 0 ? MinutesText(minutes) : std::string(kNoTimeLimit); }
std::string MinutesText(int minutes) { return fmt::format("{}{:02d}{}", kTimeHead, minutes, kTimeTail); }

int GroupOfText(std::string_view text) {
    if (!text.starts_with(kGroupHead)) return 0;
    // Reads only the single byte after the head: "群组12" gives 1 here, while ParseGroupText refuses
    // it.
    return Digits(text.substr(kGroupHead.size(), 1)).value_or(0);
}

int DialModeOfText(std::string_view text) { return text == kDirect ? 1 : 0; }

int LineLimitOfText(std::string_view text) {
    if (!text.starts_with(kLineHead)) return 0;
    const std::string_view digits = text.substr(kLineHead.size(), 2);
    // A text with fewer than two bytes after the head, such as "限定线路3", gives 0.
    return digits.size() == 2 ? Digits(digits).value_or(0) : 0;
}

int TimeLimitOfText(std::string_view text) {
    // Any text with a blank works, not only time-limit texts: "限时 05 Min" gives 5, and a text
    // without a blank gives 0.
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) return 0;
    const std::string_view digits = text.substr(blank + 1, 2);
    return digits.size() == 2 ? Digits(digits).value_or(0) : 0;
}

std::optional<int> ParseGroupText(std::string_view text) { return Framed(text, kGroupHead, 1, {}, 0, kMaxExtGroup); }

std::optional<int> ParseLineLimitText(std::string_view text) {
    // The no-limit text is matched before Framed, whose range starts at 1.
    if (text == kNoLineLimit) return 0;
    return Framed(text, kLineHead, 2, {}, 1, kMaxLineLimit);
}

std::optional<int> ParseTimeLimitText(std::string_view text) {
    if (text == kNoTimeLimit) return 0;
    return Framed(text, kTimeHead, 2, kTimeTail, 1, kMaxTimeLimit);
}

std::optional<int> TimeLimitOfField(std::string_view text) {
    if (text == kNoTimeLimit) return 0;
    // The no-limit text starts with a different character, so it is handled before this choice. A
    // text starting with "限" is read leniently; otherwise one or two typed digits are read, so "5"
    // gives 5 and "120" gives nothing. "限时 00 Min" reads as 0 and is then refused by the range
    // check.
    const std::optional<int> m = text.starts_with("限") ? TimeLimitOfText(text)
                                 : text.size() <= 2    ? Digits(text)
                                                       : std::nullopt;
    if (!m || *m < 1 || *m > kMaxTimeLimit) return std::nullopt;
    return m;
}

std::vector<std::string> ExtGroupItems() {
    std::vector<std::string> v;
    for (int g = 0; g <= kMaxExtGroup; ++g) v.push_back(GroupText(g));
    return v;
}

std::vector<std::string> ExtDialModeItems() { return {DialModeText(0), DialModeText(1)}; }

std::vector<std::string> ExtLineLimitItems() {
    std::vector<std::string> v;
    for (int l = 0; l <= kMaxLineLimit; ++l) v.push_back(LineLimitText(l));
    return v;
}

std::vector<std::string> ExtTimeLimitItems() {
    // With kMaxTimeLimit 60 this gives 17 items: none, 1 to 5, then 10 to 60 by 5.
    std::vector<std::string> v{TimeLimitText(0)};
    for (int m = 1; m <= 5; ++m) v.push_back(TimeLimitText(m));
    for (int m = 10; m <= kMaxTimeLimit; m += 5) v.push_back(TimeLimitText(m));
    return v;
}

}  // namespace halvern
