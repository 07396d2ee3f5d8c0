/*
 * Runs the bills command. It opens the installation database for reading, searches call records
 * with the shared filter, and either prints them as an aligned table or writes them to an xlsx,
 * csv or pdf file. Column widths are counted in terminal columns by DisplayWidth, which gives
 * listed East Asian and full-width ranges two columns. The table comes from two passes over the
 * same condition: the widths first, then the lines. File exports report progress on stderr. Every
 * failure prints one stderr line and returns 1.
 */
#include "BillsCommand.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BillFilterOptions.h"
#include "billing/BillExport.h"
#include "billing/BillQuery.h"
#include "core/CommandLine.h"
#include "core/Installation.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#ifdef HALVERN_WITH_GUI
#include "billing/BillReportPdf.h"
#endif

namespace halvern {

namespace {

// Columns on a terminal: CJK characters and full-width signs take two.
std::size_t DisplayWidth(const std::string& s) {
    // Decodes one UTF-8 character per step: the lead byte keeps its low bits and each continuation
    // byte adds six. For example, "中" is E4 B8 AD: len 3, the lead gives 0x4, then 0x138, then
    // 0x4E2D, which lies in 0x2E80..0xA4CF and counts as two columns.
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        int len = static_cast<int>(Utf8CharBytes(std::string_view(s).substr(i)));
        if (len > 1) {
            cp = c & (0xFF >> (len + 1));
            // The bound on i + k stops decoding at the string's end when a sequence is cut short.
            for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k)
                cp = cp << 6 | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        w += cp >= 0x1100 && (cp <= 0x115F || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                              (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
                              (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6))
                 ? 2
                 : 1;
        i += static_cast<std::size_t>(len);
    }
    return w;
}

// Text as wide as width or wider is returned unchanged, so cells are never truncated, only padded.
std::string Pad(const std::string& s, std::size_t width) {
    std::size_t w = DisplayWidth(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

}  // namespace

// Widths are kept per column index across all rows, so rows may differ in length. Trailing spaces
// are trimmed from each printed line.
void PrintAlignedTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& r : rows)
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], DisplayWidth(r[i]));
        }
    for (const auto& r : rows) {
        std::string out;
        for (std::size_t i = 0; i < r.size(); ++i) out += (i ? "  " : "") + Pad(r[i], widths[i]);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::puts(out.c_str());
    }
}

namespace {

// The cell order must match kGridCaptions, because widths are indexed by position.
std::vector<std::string> GridCells(const BillRow& r) {
    return {r.telno,    r.city,    r.callflag,          r.numflag,          r.coline,         r.extno,
            r.username, r.calltime, r.calllen, BillMoneyText(r.cost), BillMoneyText(r.plus), r.noanswerextno};
}

const std::vector<std::string> kGridCaptions = {"电话号码", "归属地",   "通话类型", "号码类型", "线路", "分机/账号",
                                                "用户",     "通话时间", "通话时长", "话费",     "附加费", "备注"};

bool PrintTable(TMyAccess& db, const BillCondition& c) {
    // Two passes over the rows: the widths first, then the rows; each streams in pages.
    std::vector<std::size_t> widths;
    // Starting from the captions keeps each column at least as wide as its heading.
    for (const auto& h : kGridCaptions) widths.push_back(DisplayWidth(h));
    BillList list(db);
    bool ok = list.ForEach(c, [&](const std::vector<BillRow>& rows) {
        for (const auto& r : rows) {
            auto cells = GridCells(r);
            for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(cells[i]));
        }
        return true;
    });
    // A failed first pass prints nothing. A failure in the second pass below may come after some
    // lines were already printed.
    if (!ok) return false;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "  " : "") + Pad(cells[i], widths[i]);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::puts(out.c_str());
    };
    line(kGridCaptions);
    // A row wider than measured in the first pass is printed unpadded by Pad and is not cut.
    return list.ForEach(c, [&](const std::vector<BillRow>& rows) {
        for (const auto& r : rows) line(GridCells(r));
        return true;
    });
}

const char* const kIntro = "Lists the call records of the installation's database, or writes them to a file.";

const char* const kFooter =
    "Prints the rows as a table and the count (with --out: the count) on stdout; errors on\n"
    "stderr. Exit 0 done, 1 failed, 2 bad usage.";

}  // namespace

BillsCommand::BillsCommand(cli::CommandLine& cl, CLI::App& parent)
    : app_(&cl.Command(parent, "bills",
                       "the call records of a period, as a table or a file (see bills --help)",
                       "halvern-console [--home DIR] bills [OPTIONS]", kIntro, kFooter)) {
    AddBillFilterOptions(cl, *app_, filter_);
    CLI::App& app = *app_;
    AddOutFileOption(cl, app,
                     "write FILE.xlsx, FILE.csv or FILE.pdf instead of printing the rows;\n"
                     "the PDF is the printed bill report (at most 5000 records).\n"
                     "CSV is for programs: it has no cell types, so a spreadsheet drops\n"
                     "leading zeros and reads \"09:00\" durations as times; only xlsx keeps\n"
                     "every cell as the list shows it. Text cells that begin with = + - @\n"
                     "are written with a leading ' so that no spreadsheet runs them",
                     out_);
}

bool BillsCommand::Chosen() const {
    return app_->parsed();
}

int BillsCommand::Run(const std::string& home) {
    const BillFilter& f = filter_;
    const std::string& out = out_;
    // Reading needs no lock: a console may run on the same folder.
    DbConnection conn;
    // Opened for reading without the installation lock; the failure text comes from the Status.
    if (const Status opened = OpenInstallationToRead(home, conn); !opened) {
        std::fprintf(stderr, "halvern-console bills: %s\n", opened.error().c_str());
        return 1;
    }
    TMyAccess db(conn);
    BillList list(db);
    // Search runs the filter once. Shown gives the condition reused by printing and export, and
    // Count gives the total printed afterwards.
    if (!list.Search(f)) {
        std::fprintf(stderr, "halvern-console bills: cannot read the call records: %s\n",
                     db.LastFailure().text.c_str());
        return 1;
    }
    if (out.empty()) {
        if (!PrintTable(db, list.Shown())) {
            std::fprintf(stderr, "halvern-console bills: cannot read the call records: %s\n",
                         db.LastFailure().text.c_str());
            return 1;
        }
        std::printf("%lld records\n", static_cast<long long>(list.Count()));
        return 0;
    }
    // The PDF path exists only when built with HALVERN_WITH_GUI; otherwise a PDF request fails
    // with exit status 1.
    if (IsPdfFile(out)) {
#ifdef HALVERN_WITH_GUI
        // The same report as the bill window prints, titled with the period.
        const auto r = gui::SaveBillsPdfWithoutWindows(db, list.Shown(), f.from + "至" + f.to + "话单", home, out);
        if (!r.ok) {
            std::fprintf(stderr, "halvern-console bills: %s\n", r.error.c_str());
            return 1;
        }
        std::printf("%lld records written to %s\n", static_cast<long long>(r.rows), out.c_str());
        return 0;
#else
        std::fprintf(stderr, "halvern-console bills: this build has no PDF writer (it was built without windows)\n");
        return 1;
#endif
    }
    // total paces the progress output. A line is written when rows has grown by at least 100000
    // since the last line, and once more when rows reaches total. For example, with 250000 records
    // and the callback seeing every count, lines appear at 100000, 200000 and 250000.
    const std::int64_t total = list.Count();
    std::int64_t shown = 0;
    // By this point out names an .xlsx or .csv file, because --out accepts only those and .pdf,
    // and PDF was handled above.
    ExportResult r = ExportBills(db, list.Shown(), out, ExportFormatOf(out), [&](std::int64_t rows) {
        if (rows - shown >= 100000 || rows == total) {
            std::fprintf(stderr, "exported %lld of %lld\n", static_cast<long long>(rows), static_cast<long long>(total));
            shown = rows;
        }
        return true;
    });
    if (!r.ok) {
        std::fprintf(stderr, "halvern-console bills: %s\n", r.error.c_str());
        return 1;
    }
    std::printf("%lld records written to %s\n", static_cast<long long>(r.rows), out.c_str());
    return 0;
}

}  // namespace halvern
