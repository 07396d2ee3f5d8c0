#pragma once
// The command line of halvern-pbxsim.
#include <optional>
#include <string>

#include "PbxLink.h"
#include "PbxSimulator.h"

namespace halvern::pbxsim {

struct ProgramOptions {
    LinkOptions link;
    SimConfig sim;
    std::string scenarioFile;
    bool trace = false;
    double durationSeconds = 0;  // 0: run until stopped
};

// Reads the arguments into `options`. Returns nothing when the simulator should run;
// otherwise the exit status after the help was printed (0) or bad usage was reported (2).
std::optional<int> ParseCommandLine(int argc, const char* const* argv, ProgramOptions& options);

}  // namespace halvern::pbxsim
