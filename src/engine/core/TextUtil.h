#pragma once
// Small text helpers shared across the engine.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvern {

std::string Trim(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> Split(std::string_view s, char sep);
// Strict decimal integer (optional sign, digits only, no overflow).
bool ParseInt(std::string_view s, int& out);
bool ParseInt64(std::string_view s, std::int64_t& out);
// Decimal value or `def` when the text is not one.
int StrToIntDef(std::string_view s, int def);
std::string ToHex(const std::uint8_t* data, std::size_t n, char sep = ' ');
std::string ToHex(const std::string& bytes, char sep = ' ');

}  // namespace halvern
