/*
 * Small helpers shared by the console: "1"/"0" flag text, character-set checks, copying one field
 * of every dataset row into a string list, a linear lookup and leading-zero removal.
 */
#include "UnitPublic.h"

#include "TextUtil.h"
#include "UnitMyAccess.h"

namespace halvern {

const std::string_view kCommandChars = "#*0123456789";
const std::string_view kDigitChars = "0123456789";

bool TextIsOne(std::string_view t) { return t == "1"; }
std::string BoolText(bool f) { return f ? "1" : "0"; }

bool CharsInSet(std::string_view text, std::string_view set) {
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Control codes and bytes above 127 fail before the set is searched, so no multibyte UTF-8
        // character ever passes.
        if (c < 32 || c > 127) return false;
        if (set.find(ch) == std::string_view::npos) return false;
    }
    return true;
}

void FillStrings(const DataSet& ds, const std::string& field, std::vector<std::string>& out) {
    out.clear();
    DataSet copy = ds;
    for (copy.First(); !copy.Eof(); copy.Next()) out.push_back(copy.FieldByName(field).AsString());
}

int IndexOfItem(const std::vector<std::string>& items, std::string_view text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return -1;
}

std::string StripLeadingZeros(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && t[i] == '0') ++i;
    // A text of only zeros gives an empty text: "000" gives "", and "0120" gives "120".
    return std::string(t.substr(i));
}

}  // namespace halvern
