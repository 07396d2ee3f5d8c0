#include "PbxCommand.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "HeadlessConsole.h"
#include "console/ConsoleModel.h"
#include "core/Installation.h"
#include "core/InstallationLock.h"
#include "core/UnitMyAccess.h"
#include "core/UnitPublic.h"
#include "link/PbxDialogue.h"
#include "programming/ParamFile.h"
#include "programming/ParamReadBack.h"
#include "programming/ParamUpload.h"

namespace halvern {

namespace {

// How long the console may take from opening the link to normal operation (link check,
// clock, line states, stored call records).
constexpr std::uint32_t kReadyLimitMs = 120000;

void PbxUsage() {
    std::puts(
        "Usage: halvern-console [--home DIR] pbx COMMAND [ARGS]\n"
        "\n"
        "Programs the exchange of the installation. The link to the exchange is the one the\n"
        "installation's settings name, opened as the console opens it: the console's start-up\n"
        "runs first, and calls and call records the exchange reports meanwhile are stored.\n"
        "\n"
        "Commands:\n"
        "  upload            fetch every parameter of the exchange into the database\n"
        "  export FILE       write the parameters of the database to a parameter file\n"
        "  import FILE       read a parameter file into the database (nothing is sent)\n"
        "  send COMMAND...   send programming commands (\"*...#\"), each reported accepted or refused\n"
        "\n"
        "  --help            this text (also after each command)\n"
        "\n"
        "Results on stdout, progress and errors on stderr. Exit 0 done, 1 failed (the reason on\n"
        "stderr), 2 bad usage. Only one program may use an installation at a time; a command on\n"
        "a folder that a running console holds is refused. SIGINT stops an upload (nothing is\n"
        "changed).");
}

void CommandUsage(const std::string& cmd) {
    if (cmd == "upload")
        std::puts(
            "Usage: halvern-console [--home DIR] pbx upload\n"
            "\n"
            "Asks the exchange for all its parameters and writes them into the database when the\n"
            "last one has arrived. An upload that the exchange does not finish (30 s without a\n"
            "parameter), or that is stopped with SIGINT, changes nothing. Prints \"参数上传完毕\".");
    else if (cmd == "export")
        std::puts(
            "Usage: halvern-console [--home DIR] pbx export FILE\n"
            "\n"
            "Writes the parameters of the database into the parameter file FILE (GBK text). The\n"
            "exchange is not asked; a file that was there is replaced only by a complete one.");
    else if (cmd == "import")
        std::puts(
            "Usage: halvern-console [--home DIR] pbx import FILE\n"
            "\n"
            "Reads the parameter file FILE into the database. Every value is checked first: a bad\n"
            "file is refused with the section and key at fault, and nothing changes. Nothing is\n"
            "sent to the exchange.");
    else if (cmd == "send")
        std::puts(
            "Usage: halvern-console [--home DIR] pbx send COMMAND...\n"
            "\n"
            "Sends each programming command (\"*\", digits, \"#\") in turn and prints\n"
            "\"accepted COMMAND\" or \"refused COMMAND\" on a line of its own. Exit 1 when any was\n"
            "refused. The database is not changed by the commands themselves.");
}

int Bad(const std::string& why) {
    std::fprintf(stderr, "halvern-console pbx: %s (see pbx --help)\n", why.c_str());
    return 2;
}

int Failed(const std::string& cmd, const std::string& why) {
    std::fprintf(stderr, "halvern-console pbx %s: %s\n", cmd.c_str(), why.c_str());
    return 1;
}

int Upload(ConsoleModel& console, EventLoop& loop, const std::atomic<bool>& stop) {
    ParamUpload upload(loop, console.Dialogue(), console.Flags(), console.ReadBack());
    upload.onProgress = [](const std::string& t) {
        std::fprintf(stderr, "%s\n", t.c_str());
        std::fflush(stderr);
    };
    upload.stopRequested = [&stop] { return stop.load(); };
    std::string message, reason;
    if (!upload.Run(&message, &reason)) return Failed("upload", message + " (" + reason + ")");
    std::printf("%s\n", message.c_str());
    return 0;
}

int Send(ConsoleModel& console, const std::atomic<bool>& stop, const std::vector<std::string>& commands) {
    int refused = 0, sent = 0;
    for (const auto& c : commands) {
        if (stop) return Failed("send", "stopped after " + std::to_string(sent) + " of " +
                                            std::to_string(commands.size()) + " commands");
        const bool ok = console.SendPbxCommand(c);
        ++sent;
        if (!ok) ++refused;
        std::printf("%s %s\n", ok ? "accepted" : "refused", c.c_str());
        std::fflush(stdout);
    }
    if (refused) return Failed("send", std::to_string(refused) + " of " + std::to_string(sent) + " commands refused");
    return 0;
}

}  // namespace

int RunPbxCommand(const std::vector<std::string>& args, const std::string& home, const std::string& program) {
    if (args.empty()) return Bad("a command is needed");
    const std::string cmd = args[0];
    if (cmd == "--help" || cmd == "-h") {
        PbxUsage();
        return 0;
    }
    if (cmd != "upload" && cmd != "export" && cmd != "import" && cmd != "send")
        return Bad("unknown command '" + cmd + "'");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const auto& a : rest)
        if (a == "--help" || a == "-h") {
            CommandUsage(cmd);
            return 0;
        }
    for (const auto& a : rest)
        if (a.size() > 1 && a[0] == '-') return Bad("unknown option '" + a + "' for " + cmd);
    if (cmd == "upload" && !rest.empty()) return Bad("upload takes no arguments");
    if ((cmd == "export" || cmd == "import") && rest.size() != 1) return Bad(cmd + " needs one FILE");
    if (cmd == "send") {
        if (rest.empty()) return Bad("send needs at least one COMMAND");
        for (const auto& c : rest)
            if (!ValidCommandText(c)) return Bad("'" + c + "' is not a programming command (\"*\", digits, \"#\")");
    }

    InstallationLock lock;
    std::string error;
    if (!lock.Acquire(home, program, error)) return Failed(cmd, error);
    Installation inst;
    DbConnection conn;
    if (!OpenInstallation(home, inst, conn, error)) return Failed(cmd, error);
    TMyAccess db(conn);

    if (cmd == "export" || cmd == "import") {
        TDbSetting settings;
        if (!LoadSettings(db, settings)) return Failed(cmd, "cannot read the settings: " + db.LastError());
        const bool ok = cmd == "export" ? ExportParamFile(db, settings, rest[0], error)
                                        : ImportParamFile(db, settings, rest[0], error);
        if (!ok) return Failed(cmd, error);
        std::printf("%s %s\n", cmd == "export" ? "exported" : "imported", rest[0].c_str());
        return 0;
    }
    std::fprintf(stderr, "opening the link to the exchange...\n");
    return RunConsoleTask(inst, db, stderr, kReadyLimitMs, [&](ConsoleModel& console, EventLoop& loop, const std::atomic<bool>& stop) {
        std::printf("link ready\n");
        std::fflush(stdout);
        return cmd == "upload" ? Upload(console, loop, stop) : Send(console, stop, rest);
    });
}

}  // namespace halvern
