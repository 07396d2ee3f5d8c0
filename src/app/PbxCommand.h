#pragma once
// "halvern-console pbx": the installer's commands for programming the exchange from a shell:
// upload of the exchange's parameters, export and import of the parameter file, and raw
// programming commands.
#include <string>
#include <vector>

namespace halvern {

// Runs the command with the arguments after "pbx"; returns the exit code. `program` names
// this process in the installation's lock file.
int RunPbxCommand(const std::vector<std::string>& args, const std::string& home, const std::string& program);

}  // namespace halvern
