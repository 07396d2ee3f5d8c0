#include "BillsCommand.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "billing/BillExport.h"
#include "billing/BillQuery.h"
#include "core/DateTime.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#ifdef HALVERN_WITH_GUI
#include "billing/BillReportPdf.h"
#endif

namespace halvern {

namespace {

void BillsUsage() {
    std::puts(
        "Usage: halvern-console [--home DIR] bills [options]\n"
        "\n"
        "Lists the call records of the installation's database, or writes them to a file.\n"
        "\n"
        "  --from yyyy-MM-dd    first day (default: today)\n"
        "  --to yyyy-MM-dd      last day (default: the first day)\n"
        "  --calls LIST         missed,answered,outgoing (default: all three)\n"
        "  --types LIST         free,local,domestic,domestic-ip,international,international-ip\n"
        "                       (default: every type, special numbers included)\n"
        "  --ext N              only this extension (two to four digits)\n"
        "  --account NN         only this account (two digits); with --ext, both are listed\n"
        "  --line N             only this CO line (1 to 16)\n"
        "  --prefix P           numbers beginning with P (one to eleven digits; repeatable)\n"
        "  --prefix-join and|or how the prefixes join the other conditions (default: and);\n"
        "                       with \"or\", a record of any date and type whose number begins\n"
        "                       with a prefix is listed too\n"
        "  --out FILE           write FILE.xlsx, FILE.csv or FILE.pdf instead of printing the rows;\n"
        "                       the PDF is the printed bill report (at most 5000 records)\n"
        "  --help               this text\n"
        "\n"
        "Prints the rows as a table and the count (with --out: the count) on stdout; errors on\n"
        "stderr. Exit 0 done, 1 failed, 2 bad usage.");
}

int Bad(const std::string& why) {
    std::fprintf(stderr, "halvern-console bills: %s (see bills --help)\n", why.c_str());
    return 2;
}

// Columns on a terminal: CJK characters and full-width signs take two.
std::size_t DisplayWidth(const std::string& s) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        int len = static_cast<int>(Utf8CharBytes(std::string_view(s).substr(i)));
        if (len > 1) {
            cp = c & (0xFF >> (len + 1));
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

std::string Pad(const std::string& s, std::size_t width) {
    std::size_t w = DisplayWidth(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

std::vector<std::string> GridCells(const BillRow& r) {
    return {r.telno,    r.city,    r.callflag,          r.numflag,          r.coline,         r.extno,
            r.username, r.calltime, r.calllen, BillMoneyText(r.cost), BillMoneyText(r.plus), r.noanswerextno};
}

const std::vector<std::string> kGridCaptions = {"电话号码", "归属地",   "通话类型", "号码类型", "线路", "分机/账号",
                                                "用户",     "通话时间", "通话时长", "话费",     "附加费", "备注"};

bool PrintTable(TMyAccess& db, const BillCondition& c) {
    // Two passes over the rows: the widths first, then the rows; each streams in pages.
    std::vector<std::size_t> widths;
    for (const auto& h : kGridCaptions) widths.push_back(DisplayWidth(h));
    BillList list(db);
    bool ok = list.ForEach(c, [&](const std::vector<BillRow>& rows) {
        for (const auto& r : rows) {
            auto cells = GridCells(r);
            for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(cells[i]));
        }
        return true;
    });
    if (!ok) return false;
    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "  " : "") + Pad(cells[i], widths[i]);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::puts(out.c_str());
    };
    line(kGridCaptions);
    return list.ForEach(c, [&](const std::vector<BillRow>& rows) {
        for (const auto& r : rows) line(GridCells(r));
        return true;
    });
}

bool SplitList(const std::string& text, const std::vector<std::string>& names, std::vector<bool>& chosen,
               std::string& bad) {
    chosen.assign(names.size(), false);
    for (const auto& item : Split(text, ',')) {
        bool found = false;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (Trim(item) == names[i]) chosen[i] = found = true;
        if (!found) {
            bad = item;
            return false;
        }
    }
    return true;
}

}  // namespace

int RunBillsCommand(const std::vector<std::string>& args, const std::string& home) {
    BillFilter f;
    std::string out, join;
    bool joinGiven = false;
    f.from = FormatDate(SystemNow());
    std::string to;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            BillsUsage();
            return 0;
        } else if (a == "--from" && value(v)) {
            f.from = v;
        } else if (a == "--to" && value(v)) {
            to = v;
        } else if (a == "--calls" && value(v)) {
            std::vector<bool> c;
            std::string bad;
            if (!SplitList(v, {"missed", "answered", "outgoing"}, c, bad)) return Bad("unknown call kind '" + bad + "'");
            f.missed = c[0];
            f.answered = c[1];
            f.outgoing = c[2];
        } else if (a == "--types" && value(v)) {
            std::vector<bool> t;
            std::string bad;
            if (!SplitList(v, {"free", "local", "domestic", "domestic-ip", "international", "international-ip"}, t, bad))
                return Bad("unknown number type '" + bad + "'");
            for (int k = 0; k < kBillNumTypes; ++k) f.types[static_cast<std::size_t>(k)] = t[static_cast<std::size_t>(k)];
        } else if (a == "--ext" && value(v)) {
            f.extension = v;
        } else if (a == "--account" && value(v)) {
            f.account = v;
        } else if (a == "--line" && value(v)) {
            if (!ParseInt(v, f.line) || f.line < 1 || f.line > 16) return Bad("--line must be a number from 1 to 16");
        } else if (a == "--prefix" && value(v)) {
            f.prefixes.push_back(v);
        } else if (a == "--prefix-join" && value(v)) {
            join = v;
            joinGiven = true;
        } else if (a == "--out" && value(v)) {
            out = v;
        } else {
            return Bad("unknown option or missing value: '" + a + "'");
        }
    }
    if (to.empty()) to = f.from;
    f.to = to;
    // An extension alone lists that extension's records, an account alone that account's;
    // both list both.
    f.byExtension = !f.extension.empty() || f.account.empty();
    f.byAccount = !f.account.empty() || f.extension.empty();
    if (joinGiven && join != "and" && join != "or") return Bad("--prefix-join must be 'and' or 'or'");
    if (!f.prefixes.empty()) f.join = join == "or" ? PrefixJoin::Or : PrefixJoin::And;
    if (auto problem = f.Problem()) return Bad(*problem);
    if (ParseDateTime(f.to)->ms < ParseDateTime(f.from)->ms) return Bad("--to lies before --from");
    if (!out.empty()) {
        std::string ext = std::filesystem::path(out).extension().string();
        if (!EqualsIgnoreCase(ext, ".xlsx") && !EqualsIgnoreCase(ext, ".csv") && !EqualsIgnoreCase(ext, ".pdf"))
            return Bad("--out must name a .xlsx, .csv or .pdf file");
    }

    // Reading needs no lock: a console may run on the same folder.
    const std::string path = home + (home.empty() || home.back() == '/' ? "" : "/") + "Data/SYSTEM.db";
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "halvern-console bills: no database in %s\n", path.c_str());
        return 1;
    }
    DbConnection conn;
    std::string error;
    if (!conn.Open(path, error)) {
        std::fprintf(stderr, "halvern-console bills: cannot open %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    TMyAccess db(conn);
    BillList list(db);
    if (!list.Search(f)) {
        std::fprintf(stderr, "halvern-console bills: cannot read the call records: %s\n", db.LastError().c_str());
        return 1;
    }
    if (out.empty()) {
        if (!PrintTable(db, list.Last())) {
            std::fprintf(stderr, "halvern-console bills: cannot read the call records: %s\n", db.LastError().c_str());
            return 1;
        }
        std::printf("%lld records\n", static_cast<long long>(list.Count()));
        return 0;
    }
    if (EqualsIgnoreCase(std::filesystem::path(out).extension().string(), ".pdf")) {
#ifdef HALVERN_WITH_GUI
        // The same report as the bill window prints, titled with the period.
        const auto r = gui::SaveBillsPdfWithoutWindows(db, list.Last(), f.from + "至" + f.to + "话单", home, out);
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
    const std::int64_t total = list.Count();
    std::int64_t shown = 0;
    ExportResult r = ExportBills(db, list.Last(), out, ExportFormatOf(out), [&](std::int64_t rows) {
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
