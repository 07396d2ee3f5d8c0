#pragma once
// Text at the edges of the program is GBK (the code page of the original installations);
// inside, every text is UTF-8.
#include <string>
#include <string_view>

namespace halvern {

// Converts UTF-8 to GBK. Characters GBK cannot hold become '?'.
std::string Utf8ToGbk(std::string_view utf8);
// Converts GBK to UTF-8. Invalid bytes become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
// Converts between UTF-8 and a named encoding ("GBK", "UTF-8", ...).
std::string FromUtf8(std::string_view utf8, const std::string& encoding);
std::string ToUtf8(std::string_view text, const std::string& encoding);
// The number of bytes the text takes in GBK (a Chinese character counts two).
std::size_t GbkLength(std::string_view utf8);
bool IsValidUtf8(std::string_view s);

}  // namespace halvern
