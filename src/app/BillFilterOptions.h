#pragma once
// The command-line options of the commands that choose call records (bills, stats): one
// set of filter options read into the engine's bill filter, and the output file.
#include <string>

#include "billing/BillQuery.h"

namespace CLI {
class App;
}

namespace halvern {

namespace cli {
class CommandLine;
}

// The filter options (--from, --to, --calls, --types, --ext, --account, --line, --prefix,
// --prefix-join) on `app`, read into `f`; once every option is read the filter is completed
// and checked (FinishBillFilter, at the command's parse: a bad one is bad usage).
void AddBillFilterOptions(cli::CommandLine& commandLine, CLI::App& app, BillFilter& f);
// Completes the filter of the options (--to defaults to --from; an extension or account
// alone chooses its box; prefixes join with "and" unless told) and checks it; throws
// cli::BadUsage.
void FinishBillFilter(BillFilter& f);

// --out FILE: an .xlsx, .csv or .pdf file (any other is bad usage), described by `help`.
void AddOutFileOption(cli::CommandLine& commandLine, CLI::App& app, const std::string& help,
                      std::string& out);
// Whether `path` names a PDF file (by its extension, in any case).
bool IsPdfFile(const std::string& path);

}  // namespace halvern
