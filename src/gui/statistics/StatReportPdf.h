#pragma once
// The printed traffic statistics report (template "Reports/callstat.html": the table, the
// charts as pictures and the line capacity report) shown in the print preview or written as
// a PDF file; also for the "stats" command line, which has no window (an application object
// is made on the offscreen platform when none runs: the charts need one).
#include <string>

#include "billing/BillQuery.h"
#include "statistics/TrafficStats.h"

namespace halvern::gui {

struct StatPdfResult {
    bool ok = false;
    std::string error;  // why nothing was written, in words
};

// The report of `r` (a StatWindowRequest's result) titled `title`, filled from the template.
// Empty with `error` set when the template is missing.
std::string StatReportHtml(const std::string& programFolder, const std::string& title, const StatResult& r,
                           std::string& error);

StatPdfResult SaveStatsPdf(const std::string& programFolder, const std::string& title, const StatResult& r,
                           const std::string& path);

// Runs the statistics of `f` grouped by `by` and writes the report; makes the application
// object first when none exists.
StatPdfResult SaveStatsPdfWithoutWindows(TMyAccess& db, const BillFilter& f, StatGroup by,
                                         double setupSeconds, const std::string& programFolder,
                                         const std::string& path);

}  // namespace halvern::gui
