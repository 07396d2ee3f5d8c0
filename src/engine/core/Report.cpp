/*
 * Fills an HTML report template: text outside the row section is substituted once from
 * data.fields, and the row section is copied once per data row, where a name matches the row's
 * columns first and the fields second. Every substituted value goes through HtmlEscape.
 */
#include "Report.h"

namespace halvern {

// The reserve is only the least size: each escaped character adds several more.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Replaces every "{{name}}" of `text` by lookup(name), escaped.
template <typename Lookup>
std::string Substitute(std::string_view text, Lookup lookup) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find("}}", open + 2);
        // From an unclosed "{{", the rest of the text is copied unchanged.
        if (close == std::string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        // The name is not trimmed, so "{{ memo1 }}" looks up " memo1 ".
        out += HtmlEscape(lookup(std::string(text.substr(open + 2, close - open - 2))));
        pos = close + 2;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace

std::string FillReport(const std::string& html, const ReportData& data) {
    auto field = [&data](const std::string& name) -> std::string {
        auto it = data.fields.find(name);
        return it == data.fields.end() ? std::string() : it->second;
    };
    static const std::string kBegin = "<!--rows-->", kEnd = "<!--/rows-->";
    std::size_t b = html.find(kBegin);
    // The end marker is searched only after the begin marker; if either is missing, the whole
    // template is filled as one part and the markers stay in the text.
    std::size_t e = b == std::string::npos ? std::string::npos : html.find(kEnd, b + kBegin.size());
    if (e == std::string::npos) return Substitute(html, field);
    std::string_view all(html);
    std::string_view row = all.substr(b + kBegin.size(), e - b - kBegin.size());
    std::string out = Substitute(all.substr(0, b), field);
    // With no rows the row section is dropped entirely.
    for (const auto& values : data.rows) {
        out += Substitute(row, [&](const std::string& name) -> std::string {
            // Only the columns that the row has values for are matched, and the first column of
            // that name wins.
            for (std::size_t i = 0; i < data.columns.size() && i < values.size(); ++i)
                if (data.columns[i] == name) return values[i];
            return field(name);
        });
    }
    out += Substitute(all.substr(e + kEnd.size()), field);
    return out;
}

}  // namespace halvern
