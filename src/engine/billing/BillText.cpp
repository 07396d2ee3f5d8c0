/*
 * Parses bracket templates into literal and field pieces, takes each field's value from a call
 * record by name, and pads each value to a width counted in bytes of the host encoding.
 * MakeBillText parses the template on every call and looks up the values in template order with
 * BillFieldValue. Fill then pairs those values with the field pieces by position.
 */
#include "BillText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/Encoding.h"
#include "core/Settings.h"
#include "core/TextUtil.h"

namespace halvern {

// For example, "CO(2)" gives name "CO" and width 2, "CO(x)" gives "CO" and width 0, and "CO" alone
// gives name "CO" and width 0.
TemplateField ParseTemplateField(std::string_view content, bool closeRequired) {
    TemplateField field;
    const std::size_t open = content.find('(');
    field.name = std::string(content.substr(0, open));
    if (open == std::string_view::npos) return field;
    std::string_view digits = content.substr(open + 1);
    const std::size_t close = digits.find(')');
    if (close == std::string_view::npos && closeRequired) return field;
    // Without `closeRequired` a missing ")" leaves `close` as npos, so all the text after "(" is
    // kept: "CO(12" gives 12.
    digits = digits.substr(0, close);
    if (digits.empty() || !CharsInSet(digits, kDigitChars)) return field;
    int width = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
    // A number too large for int gives result_out_of_range and is taken as kMaxFieldWidth, as is
    // "2000", which min clamps to 1024.
    field.width = ec == std::errc::result_out_of_range ? kMaxFieldWidth : std::min(width, kMaxFieldWidth);
    return field;
}

// The encoding name is compared without letter case. UTF-8 or an empty name needs no conversion,
// the GBK family is measured without converting, and any other encoding is converted with FromUtf8
// and the result measured.
std::size_t EncodedLength(std::string_view utf8, const std::string& encoding) {
    std::string up;
    for (char c : encoding) up.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (up.empty() || up == "UTF-8" || up == "UTF8") return utf8.size();
    if (up == "GBK" || up == "CP936" || up == "GB2312") return GbkLength(utf8);
    return FromUtf8(utf8, encoding).size();
}

std::string PadField(const std::string& value, int width, bool left, const std::string& encoding) {
    if (width <= 0) return value;
    std::size_t len = EncodedLength(value, encoding);
    // With width 6, "Room" is 4 bytes and gets two blanks. In GBK a two-character Chinese value
    // counts 4 bytes (6 in UTF-8) and also gets two blanks.
    if (len >= static_cast<std::size_t>(width)) return value;
    std::string blanks(static_cast<std::size_t>(width) - len, ' ');
    return left ? value + blanks : blanks + value;
}

BillTemplate ParseTemplate(std::string_view t, bool left, int maxFields) {
    BillTemplate out;
    out.left = left;
    std::string literal;
    auto flushLiteral = [&] {
        if (!literal.empty()) out.pieces.push_back({false, literal, 0});
        literal.clear();
    };
    std::string_view rest = t;
    // Once `maxFields` fields are found the loop stops, and the rest of the text, brackets
    // included, is appended literally.
    while (static_cast<int>(out.names.size()) < maxFields) {
        std::size_t open = rest.find('[');
        if (open == std::string_view::npos) break;
        literal.append(rest.substr(0, open));
        rest.remove_prefix(open + 1);
        std::size_t close = rest.find(']');
        // Each later "[" also has no "]", so every one of them vanishes: "a[b[c" gives "abc".
        if (close == std::string_view::npos) continue;  // the "[" vanishes, the text after it stays
        std::string_view inner = rest.substr(0, close);
        rest.remove_prefix(close + 1);
        // With "[]" dropped, the text on both sides joins into one literal piece.
        if (inner.empty()) continue;
        TemplateField parsed = ParseTemplateField(inner, false);
        BillTemplate::Piece field{true, std::move(parsed.name), parsed.width};
        flushLiteral();
        out.names.push_back(field.text);
        out.pieces.push_back(std::move(field));
    }
    literal.append(rest);
    flushLiteral();
    return out;
}

// Values are consumed in order, one per field piece; extra values are ignored.
std::string BillTemplate::Fill(const std::vector<std::string>& values, const std::string& encoding) const {
    std::string out;
    std::size_t next = 0;
    for (const Piece& p : pieces) {
        if (!p.field) {
            out += p.text;
            continue;
        }
        const std::string empty;
        // A missing value is filled as an empty string, which is still padded to the field's
        // width.
        const std::string& v = next < values.size() ? values[next] : empty;
        ++next;
        out += PadField(v, p.width, left, encoding);
    }
    return out;
}

std::string BillFieldValue(const std::string& name, const CallRecord& r, Money cost, Money plus, bool durationMmSs) {
    if (name == "MODE") return r.account ? "ACC" : "TEL";
    if (name == "INOUT") return r.incoming ? "IN" : "OUT";
    if (name == "TYPE") return std::to_string(r.numType);
    // CO is shown 1-based: coIndex 0 gives "1".
    if (name == "CO") return std::to_string(r.coIndex + 1);
    if (name == "EXT") return r.extNo;
    if (name == "TEL") return r.number;
    if (name == "POSITION") return r.city;
    if (name == "DATETIME") return r.callTime;
    if (name == "LENGTH") return durationMmSs ? r.durationText : std::to_string(r.seconds);
    // COST shows the charge and the surcharge added together, with two decimals.
    if (name == "COST") return (cost + plus).ToString(2);
    if (name == "CRLF") return "\r\n";
    return {};
}

std::string MakeBillText(std::string_view billFormat, bool alignLeft, bool durationMmSs, const CallRecord& r,
                         Money cost, Money plus, const std::string& encoding) {
    // The template is parsed again for each call, so a changed setting applies from the next
    // record.
    BillTemplate t = ParseTemplate(billFormat, alignLeft, kMaxBillFields);
    std::vector<std::string> values;
    values.reserve(t.names.size());
    for (const std::string& n : t.names) values.push_back(BillFieldValue(n, r, cost, plus, durationMmSs));
    return t.Fill(values, encoding);
}

std::string MakeBillText(const TDbSetting& s, const CallRecord& r, Money cost, Money plus, const std::string& encoding) {
    return MakeBillText(s.billFormat, s.alignLeft, s.durationMmSs, r, cost, plus, encoding);
}

}  // namespace halvern
