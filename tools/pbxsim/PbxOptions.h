#pragma once
// The command line of halvern-pbxsim.
#include <string>
#include <vector>

#include "PbxLink.h"
#include "PbxSimulator.h"

namespace halvern::pbxsim {

struct ProgramOptions {
    LinkOptions link;
    SimConfig sim;
    std::string scenarioFile;
    bool trace = false;
    bool help = false;
    double durationSeconds = 0;  // 0: run until stopped
};

struct OptionsParse {
    bool ok = false;
    std::string error;  // one line, without the program name
    ProgramOptions options;
};

OptionsParse ParseOptions(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace halvern::pbxsim
