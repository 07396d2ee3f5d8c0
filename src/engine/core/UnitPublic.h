#pragma once
// The small shared routines of the console.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Rights.h"
#include "Settings.h"
#include "UnitMyAccess.h"

namespace halvern {

bool TextIsOne(std::string_view text);
std::string BoolText(bool flag);
// Every character belongs to the set; an empty text gives true. Characters outside
// codes 32..127 are never in a set.
bool CharsInSet(std::string_view text, std::string_view set);
extern const std::string_view kCommandChars;  // '#', '*', '0'..'9'
extern const std::string_view kDigitChars;    // '0'..'9'
void FillStrings(const DataSet& ds, const std::string& field, std::vector<std::string>& out);
int IndexOfItem(const std::vector<std::string>& items, std::string_view text);
std::string StripLeadingZeros(std::string_view text);

}  // namespace halvern
