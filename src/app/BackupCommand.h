#pragma once
// "halvern-console backup" and "halvern-console restore": an online copy of the
// installation's database while a console runs, and putting such a copy back while none
// does.
#include <string>

namespace CLI {
class App;
}

namespace halvern {

namespace cli {
class CommandLine;
}

class BackupCommand {
public:
    // Adds the two commands and their options to the console's command line under `parent`.
    BackupCommand(cli::CommandLine& commandLine, CLI::App& parent);

    // Whether the command line named one of the two commands.
    bool Chosen() const;

    // Runs the chosen command on the installation folder `home`; returns the exit status.
    // `program` names this process in the installation's lock file (restore takes it).
    int Run(const std::string& home, const std::string& program);

private:
    CLI::App* backup_;
    CLI::App* restore_;
    std::string backupFile_, restoreFile_;
    int keep_ = 0;  // 0: the installation's setting
};

}  // namespace halvern
