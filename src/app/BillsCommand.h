#pragma once
// "halvern-console bills": the call records of an installation as a table, or written to a
// spreadsheet file, for scheduled month-end jobs.
#include <string>
#include <vector>

namespace halvern {

// Runs the command with the arguments after "bills"; returns the exit code.
int RunBillsCommand(const std::vector<std::string>& args, const std::string& home);

}  // namespace halvern
