#pragma once
// "halvern-console pbx": the installer's commands for programming the exchange from a shell:
// upload of the exchange's parameters, export and import of the parameter file, one-key
// download, and raw programming commands.
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace halvern {

namespace cli {
class CommandLine;
}

class PbxShellCommand {
public:
    // Adds the command, its subcommands and their options to the console's command line
    // under `parent`.
    PbxShellCommand(cli::CommandLine& commandLine, CLI::App& parent);

    // Whether the command line named this command.
    bool Chosen() const;

    // Runs the chosen subcommand on the installation folder `home` (after the command line
    // was read); returns the exit status. `program` names this process in the
    // installation's lock file.
    int Run(const std::string& home, const std::string& program);

private:
    cli::CommandLine& commandLine_;
    CLI::App* app_;
    CLI::App* download_ = nullptr;
    std::string file_;                   // export, import
    std::vector<std::string> commands_;  // send
    bool offline_ = false;               // download
    int attempts_ = 3;                   // download: attempts of a refused step, 0 no limit
    bool passwordStdin_ = false;
    std::string password_;
};

}  // namespace halvern
