/*
 * Implements the stats command. The constructor adds the bill filters, --by, --lines, --setup and
 * --out, and Run reads the installation's database without taking the lock. Without --lines it
 * builds one table grouped by by_; with --lines it builds the hourly line capacity report instead.
 * A .pdf output goes to the windowed report writer when the build has it. Otherwise the captions
 * and rows are printed aligned on stdout, or exported to the file in the format its name selects.
 */
#include "StatsCommand.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BillFilterOptions.h"
#include "BillsCommand.h"
#include "billing/BillExport.h"
#include "core/CommandLine.h"
#include "core/Installation.h"
#include "core/UnitMyAccess.h"
#ifdef HALVERN_WITH_GUI
#include "statistics/StatReportPdf.h"
#endif

namespace halvern {

namespace {

const char* const kIntro =
    "Traffic statistics of the installation's call records: per group of a period, the calls,\n"
    "answered and missed incoming calls, answer ratio, talk time, charge, surcharge and shares;\n"
    "with --lines, the offered traffic of each clock hour, the busy hour and the CO lines the\n"
    "traffic needs (Erlang B).";

const char* const kFooter =
    "Valid records only, as the bill list selects them (same filters). A call counts in the\n"
    "hour and day it started; --by account holds account records only.\n"
    "Prints the table (with --lines: the report and the hourly traffic) on stdout; with --out\n"
    "the file's name. Errors on stderr. Exit 0 done, 1 failed, 2 bad usage.";

// Four captions, one for each cell that HourRows builds per hour.
std::vector<std::string> HourCaptions() {
    return {"时段", "话务量(Erl)", "呼叫次数/天", "未接来电/天"};
}

// Exactly 24 rows, so each hour array of the report must hold 24 values. For h=9 the row starts
// "09:00-10:00", with traffic at 3 decimals and calls and missed calls per day at 1 decimal.
std::vector<std::vector<std::string>> HourRows(const LineCapacityReport& r) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t h = 0; h < 24; ++h)
        rows.push_back({fmt::format("{:02}:00-{:02}:00", h, h + 1), fmt::format("{:.3f}", r.hourErlangs[h]),
                        fmt::format("{:.1f}", r.hourCalls[h]), fmt::format("{:.1f}", r.hourMissed[h])});
    return rows;
}

}  // namespace

StatsCommand::StatsCommand(cli::CommandLine& cl, CLI::App& parent)
    : app_(&cl.Command(parent, "stats", "traffic statistics and line capacity of a period (see stats --help)",
                       "halvern-console [--home DIR] stats [--by GROUP] [filters] [--out FILE]\n"
                       "halvern-console [--home DIR] stats --lines [filters] [--out FILE]",
                       kIntro, kFooter)) {
    AddBillFilterOptions(cl, *app_, filter_);
    CLI::App& app = *app_;
    // An unknown grouping is a usage error naming the accepted values; without --by, by_ stays
    // StatGroup::Day.
    cl.Value(app, "--by", "GROUP", "a grouping",
             "day, hour, weekday, ext, account, line, type, carrier, city or month\n(default: day)",
             [this](const std::string& v) {
                 const auto g = StatGroupFromName(v);
                 if (!g)
                     throw cli::BadUsage(
                         "--by must be one of day, hour, weekday, ext, account, line, type, "
                         "carrier, city, month, not '" +
                         v + "'");
                 by_ = *g;
             });
    cl.Flag(app, "--lines", "the line capacity report instead of a table", lines_);
    cl.Number(app, "--setup", "S", "seconds", 0, 600,
              "seconds of dialling and ringing assumed per call in the line\ncapacity estimate (default: 20)",
              setup_);
    AddOutFileOption(cl, app,
                     "write FILE.xlsx, FILE.csv or FILE.pdf instead of printing;\n"
                     "the PDF is the printed statistics report with its charts",
                     out_);
}

bool StatsCommand::Chosen() const {
    return app_->parsed();
}

int StatsCommand::Run(const std::string& home) {
    // Reading needs no lock: a console may run on the same folder.
    DbConnection conn;
    if (const Status opened = OpenInstallationToRead(home, conn); !opened) {
        std::fprintf(stderr, "halvern-console stats: %s\n", opened.error().c_str());
        return 1;
    }
    TMyAccess db(conn);
    // The PDF path runs before and apart from RunTrafficStatistics. It is given by_ and setup_ but
    // not lines_.
    const bool pdf = !out_.empty() && IsPdfFile(out_);
    if (pdf) {
#ifdef HALVERN_WITH_GUI
        const auto r = gui::SaveStatsPdfWithoutWindows(db, filter_, by_, setup_, home, out_);
        if (!r.ok) {
            std::fprintf(stderr, "halvern-console stats: %s\n", r.error.c_str());
            return 1;
        }
        std::printf("written to %s\n", out_.c_str());
        return 0;
#else
        std::fprintf(stderr,
                     "halvern-console stats: this build has no PDF writer (it was built without windows)\n");
        return 1;
#endif
    }
    StatRequest request;
    // With --lines no grouping is requested, only the capacity estimate.
    if (!lines_) request.groups = {by_};
    request.capacity = lines_;
    request.setupSeconds = setup_;
    StatResult result;
    if (const Status ran = RunTrafficStatistics(db, filter_, request, result); !ran) {
        std::fprintf(stderr, "halvern-console stats: %s\n", ran.error().c_str());
        return 1;
    }
    std::vector<std::string> captions;
    std::vector<std::vector<std::string>> rows;
    if (lines_) {
        captions = HourCaptions();
        rows = HourRows(result.capacity);
    } else {
        captions = StatCaptions();
        // Only the one grouping was requested, so tables[0] is its table.
        rows = StatTableCells(result.tables[0]);
    }
    if (out_.empty()) {
        if (lines_)
            for (const auto& line : LineCapacityText(result.capacity)) std::puts(line.c_str());
        else
            std::printf("%s至%s %s, 有效话单 %lld 条\n", filter_.from.c_str(), filter_.to.c_str(),
                        StatGroupCaption(by_), static_cast<long long>(result.records));
        // On stdout the captions become the first row of the aligned table; for a file they are
        // passed separately.
        rows.insert(rows.begin(), captions);
        PrintAlignedTable(rows);
        return 0;
    }
    const Result<std::int64_t> written = ExportTable(out_, ExportFormatOf(out_), captions, rows);
    if (!written) {
        std::fprintf(stderr, "halvern-console stats: %s\n", written.error().c_str());
        return 1;
    }
    std::printf("%lld rows written to %s\n", static_cast<long long>(*written), out_.c_str());
    return 0;
}

}  // namespace halvern
