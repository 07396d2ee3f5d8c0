#pragma once
// The bill report: the records of a condition as the data of the template
// "Reports/callbill.html" (title field "memo1", one row per record with the list's columns,
// the count and the totals). A printed report is laid out whole before it is shown, so it
// has an upper limit of rows; a larger list is refused with a message that says so (the
// spreadsheet export has no limit). The text layout costs some milliseconds a row, so 5000
// rows (about a hundred pages) take tens of seconds before the preview shows.
#include <cstdint>
#include <string>

#include "BillQuery.h"
#include "core/Report.h"

namespace halvern {

inline constexpr const char* kBillReportTemplate = "callbill.html";
inline constexpr std::int64_t kBillReportLimit = 5000;

struct BillReportResult {
    bool ok = false;
    std::int64_t count = 0;  // the records of the condition
    std::string error;       // why there is no report, in words
};

// Fills `out` with the records of `c`: fields "memo1" (`title`), "printtime", "count",
// "totalcost" and "totalplus"; row columns telno, city, callflag, numflag, coline, extno,
// username, calltime, calllen, cost, plus (money as the list shows it) and noanswerextno.
// `limit` rows at most: more records than that give no report.
BillReportResult BillReportData(TMyAccess& db, const BillCondition& c, const std::string& title,
                                const std::string& printTime, ReportData& out,
                                std::int64_t limit = kBillReportLimit);

}  // namespace halvern
