#pragma once
// "halvern-console stats": traffic statistics of the call records of a period, grouped as
// asked, as a table or a file; with --lines the line capacity report (busy hour, Erlang B).
#include <string>

#include "billing/BillQuery.h"
#include "statistics/TrafficStats.h"

namespace CLI {
class App;
}

namespace halvern {

namespace cli {
class CommandLine;
}

class StatsCommand {
public:
    StatsCommand(cli::CommandLine& commandLine, CLI::App& parent);
    bool Chosen() const;
    // Runs on the installation folder `home`; returns the exit status.
    int Run(const std::string& home);

private:
    CLI::App* app_;
    BillFilter filter_;
    StatGroup by_ = StatGroup::Day;
    bool lines_ = false;
    int setup_ = static_cast<int>(kDefaultSetupSeconds);
    std::string out_;
};

}  // namespace halvern
