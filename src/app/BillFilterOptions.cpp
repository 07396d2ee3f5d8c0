/*
 * Binds the call-record filter options and the output file option to a BillFilter and a path.
 * Values are checked as they are read, and the filter is completed once parsing ends. The list
 * options go through SplitList, which maps names to flags by position. The command's callback runs
 * FinishBillFilter, which derives the defaults, checks the whole filter and turns any problem into
 * cli::BadUsage. File kinds are judged only by extension, ignoring case.
 */
#include "BillFilterOptions.h"

#include <filesystem>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "core/DateTime.h"
#include "core/ExchangeLimits.h"
#include "core/TextUtil.h"

namespace halvern {

namespace {

// chosen is reset to all false, then names[i] is marked for each comma-separated item that equals
// it after trimming. For example, "missed, outgoing" against {missed, answered, outgoing} gives
// {true, false, true}. A repeated item just sets the same flag again. The first item matching no
// name is stored untrimmed in bad, and false is returned.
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

void AddBillFilterOptions(cli::CommandLine& cl, CLI::App& app, BillFilter& f) {
    // Set before parsing so that a given --from overwrites today's date.
    f.from = FormatDate(SystemNow());
    cl.Text(app, "--from", "yyyy-MM-dd", "a day (yyyy-MM-dd)", "first day (default: today)", f.from);
    cl.Text(app, "--to", "yyyy-MM-dd", "a day (yyyy-MM-dd)", "last day (default: the first day)", f.to);
    cl.Value(app, "--calls", "LIST", "a list of call kinds", "missed,answered,outgoing (default: all three)",
             [&f](const std::string& v) {
                 std::vector<bool> c;
                 std::string bad;
                 if (!SplitList(v, {"missed", "answered", "outgoing"}, c, bad))
                     throw cli::BadUsage("unknown call kind '" + bad + "'");
                 // The indexes follow the order of the names list just passed, so that list and
                 // these assignments must change together.
                 f.missed = c[0];
                 f.answered = c[1];
                 f.outgoing = c[2];
             });
    cl.Value(app, "--types", "LIST", "a list of number types",
             "free,local,domestic,domestic-ip,international,international-ip\n"
             "(default: every type, special numbers included)",
             [&f](const std::string& v) {
                 std::vector<bool> t;
                 std::string bad;
                 if (!SplitList(
                         v, {"free", "local", "domestic", "domestic-ip", "international", "international-ip"},
                         t, bad))
                     throw cli::BadUsage("unknown number type '" + bad + "'");
                 // t holds one flag per listed name, in list order. The names must therefore
                 // follow the order of f.types and number at least kBillNumTypes.
                 for (std::size_t k = 0; k < static_cast<std::size_t>(kBillNumTypes); ++k) f.types[k] = t[k];
             });
    cl.Text(app, "--ext", "N", "an extension", "only this extension (two to four digits)", f.extension);
    cl.Text(app, "--account", "NN", "an account",
            "only this account (two digits); with --ext, both are listed", f.account);
    cl.Number(app, "--line", "N", "a CO line", 1, kCoLines,
              "only this CO line (1 to " + std::to_string(kCoLines) + ")", f.line);
    cl.Value(app, "--prefix", "P", "a prefix", "numbers beginning with P (one to eleven digits; repeatable)",
             [&f](const std::string& v) { f.prefixes.push_back(v); });
    cl.Value(app, "--prefix-join", "and|or", "and or or",
             "how the prefixes join the other conditions (default: and);\n"
             "with \"or\", a record of any date and type whose number begins\n"
             "with a prefix is listed too",
             [&f](const std::string& v) {
                 if (v != "and" && v != "or")
                     throw cli::BadUsage("--prefix-join must be 'and' or 'or', not '" + v + "'");
                 f.join = v == "or" ? PrefixJoin::Or : PrefixJoin::And;
             });
    // Completed and checked once every option is read.
    app.callback([&f] { FinishBillFilter(f); });
}

void FinishBillFilter(BillFilter& f) {
    if (f.to.empty()) f.to = f.from;
    // An extension alone lists that extension's records, an account alone that account's;
    // both list both.
    f.byExtension = !f.extension.empty() || f.account.empty();
    f.byAccount = !f.account.empty() || f.extension.empty();
    // None means there are no prefixes. A --prefix-join given without any --prefix is dropped to
    // None, and prefixes given without --prefix-join get And.
    if (f.prefixes.empty())
        f.join = PrefixJoin::None;
    else if (f.join == PrefixJoin::None)
        f.join = PrefixJoin::And;
    if (auto problem = f.Problem()) throw cli::BadUsage(*problem);
    // Runs after Problem, and dereferences both parse results. Equal days pass, so the one-day
    // default period from --to is accepted.
    if (ParseDateTime(f.to)->ms < ParseDateTime(f.from)->ms) throw cli::BadUsage("--to lies before --from");
}

void AddOutFileOption(cli::CommandLine& cl, CLI::App& app, const std::string& help, std::string& out) {
    cl.Value(app, "--out", "FILE", "a file", help, [&out](const std::string& v) {
        // Only the last extension counts, compared ignoring case. "Bill.XLSX" is accepted, while
        // "bill.xlsx.bak" or a name with no extension is refused.
        const std::string ext = std::filesystem::path(v).extension().string();
        if (!EqualsIgnoreCase(ext, ".xlsx") && !EqualsIgnoreCase(ext, ".csv") &&
            !EqualsIgnoreCase(ext, ".pdf"))
            throw cli::BadUsage("--out must name a .xlsx, .csv or .pdf file, not '" + v + "'");
        out = v;
    });
}

bool IsPdfFile(const std::string& path) {
    return EqualsIgnoreCase(std::filesystem::path(path).extension().string(), ".pdf");
}

}  // namespace halvern
