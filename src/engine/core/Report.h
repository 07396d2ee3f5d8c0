#pragma once
// Report templates: HTML files under Reports/ with named fields written "{{name}}" (the
// report's title object is the field "memo1") and one row section between "<!--rows-->"
// and "<!--/rows-->", repeated for every row of the report's data with the row's columns
// as its fields. Every value is HTML-escaped; a field the data does not have is empty.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace halvern {

struct ReportData {
    std::map<std::string, std::string> fields;     // "memo1" -> the title, ...
    std::vector<std::string> columns;              // the names of the row fields
    std::vector<std::vector<std::string>> rows;    // one text per column
};

std::string HtmlEscape(std::string_view text);
std::string FillReport(const std::string& html, const ReportData& data);

}  // namespace halvern
