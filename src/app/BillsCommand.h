#pragma once
// "halvern-console bills": the call records of an installation as a table, or written to a
// spreadsheet file, for scheduled month-end jobs.
#include <string>
#include <vector>

#include "billing/BillQuery.h"

namespace CLI {
class App;
}

namespace halvern {

namespace cli {
class CommandLine;
}

// Prints rows of texts as columns aligned for a terminal (CJK characters take two columns).
void PrintAlignedTable(const std::vector<std::vector<std::string>>& rows);

class BillsCommand {
public:
    // Adds the command and its options to the console's command line under `parent`.
    BillsCommand(cli::CommandLine& commandLine, CLI::App& parent);

    // Whether the command line named this command.
    bool Chosen() const;

    // Runs the command on the installation folder `home` (after the command line was read);
    // returns the exit status.
    int Run(const std::string& home);

private:
    CLI::App* app_;
    BillFilter filter_;
    std::string out_;
};

}  // namespace halvern
