#pragma once
// The bill report as a PDF file: the records of a condition filled into the template
// "Reports/callbill.html" and written as the print preview would print them. Used by the
// bill window's export and by the "bills" command line (which has no window: a text layout
// needs a GUI application object, so one is made on the offscreen platform when none runs).
#include <cstdint>
#include <string>

#include "billing/BillReport.h"

namespace halvern::gui {

struct BillPdfResult {
    bool ok = false;
    std::int64_t rows = 0;
    std::string error;  // why nothing was written, in words
};

// Fills the bill report of `c` titled `title` and writes it to `path`; nothing is written
// when the records cannot be read, are more than the report's limit, or the file fails.
BillPdfResult SaveBillsPdf(TMyAccess& db, const BillCondition& c, const std::string& title,
                           const std::string& programFolder, const std::string& path);

// The same from a program without windows: makes the application object first when none
// exists.
BillPdfResult SaveBillsPdfWithoutWindows(TMyAccess& db, const BillCondition& c, const std::string& title,
                                         const std::string& programFolder, const std::string& path);

}  // namespace halvern::gui
