#pragma once
// The texts of an extension's parameters as the database, the parameter file and the
// windows hold them: its group ("群组3"), dial mode ("直拨"), CO line limit ("限定线路03")
// and call time limit ("限时 05 Min"). They are built and read here and nowhere else.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ExchangeLimits.h"

namespace halvern {

inline constexpr int kMaxExtGroup = 9;       // groups 0..9
inline constexpr int kMaxLineLimit = kCoLines;  // CO lines 1..16, 0 no limit
inline constexpr int kMaxTimeLimit = 60;     // minutes 1..60, 0 no limit

std::string GroupText(int group);        // "群组3"
std::string DialModeText(int mode);      // "直拨" for 1, "非直拨" otherwise
std::string LineLimitText(int line);     // "限定线路03", "无限制" for 0
std::string TimeLimitText(int minutes);  // "限时 05 Min", "无限时" for 0
// "限时 05 Min" for any number of minutes, 0 included: what the exchange's report becomes.
std::string MinutesText(int minutes);

// Lenient readers of the grid's texts: 0 for a text that holds no value.
int GroupOfText(std::string_view text);      // the digit after "群组"
int DialModeOfText(std::string_view text);   // 1 for "直拨"
int LineLimitOfText(std::string_view text);  // the two digits after "限定线路"
int TimeLimitOfText(std::string_view text);  // the two digits after the first blank

// Strict readers (the parameter file): the value of a text exactly as the writers above
// make it and in range (group 0..9; line 1..16, or 0 for "无限制"; minutes 1..60, or 0 for
// "无限时"); nothing for any other text.
std::optional<int> ParseGroupText(std::string_view text);
std::optional<int> ParseLineLimitText(std::string_view text);
std::optional<int> ParseTimeLimitText(std::string_view text);

// The minutes of the all-extension time-limit field: a list item ("无限时" 0, "限时 05 Min"
// 5) or a typed whole number 1..60; nothing for any other text (the field is emptied).
std::optional<int> TimeLimitOfField(std::string_view text);

// The items of the lists of the windows.
std::vector<std::string> ExtGroupItems();      // "群组0" .. "群组9"
std::vector<std::string> ExtDialModeItems();   // "非直拨", "直拨"
std::vector<std::string> ExtLineLimitItems();  // "无限制", "限定线路01" .. "限定线路16"
std::vector<std::string> ExtTimeLimitItems();  // "无限时", "限时 01 Min" .. "限时 05 Min", then by 5 to 60

}  // namespace halvern
