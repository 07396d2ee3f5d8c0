#include "PbxCommand.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessConsole.h"
#include "console/ConsoleModel.h"
#include "core/EventLoop.h"
#include "core/Installation.h"
#include "core/InstallationLock.h"
#include "core/UnitMyAccess.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "link/PbxDialogue.h"
#include "programming/ParamFile.h"
#include "programming/ParamReadBack.h"
#include "programming/ParamUpload.h"
#include "programming/PbxCommands.h"
#include "programming/ProgramRunner.h"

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
        "  download          send every parameter of the database to the exchange (one-key download)\n"
        "  send COMMAND...   send programming commands (\"*...#\"), each reported accepted or refused\n"
        "\n"
        "  --help            this text (also after each command)\n"
        "\n"
        "Results on stdout, progress and errors on stderr. Exit 0 done, 1 failed (the reason on\n"
        "stderr), 2 bad usage. Only one program may use an installation at a time; a command on\n"
        "a folder that a running console holds is refused. SIGINT stops an upload (nothing is\n"
        "changed) or a download (after the step in progress).");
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
    else if (cmd == "download")
        std::puts(
            "Usage: halvern-console [--home DIR] pbx download (--password DIGITS | --password-stdin)\n"
            "       halvern-console [--home DIR] pbx download --offline\n"
            "\n"
            "Unlocks the exchange's programming with its password (\"*01...#\"), then sends every\n"
            "parameter the database holds, stage by stage: number plan, extension numbers cleared,\n"
            "every connected extension, CO lines 1 to 16, prefix groups and secret prefixes,\n"
            "navigation keys, charging, flash time, duty switches, fax extension. A step the\n"
            "exchange refuses is repeated until it is accepted; SIGINT ends the run after the step\n"
            "in progress (exit 1). One line per step on stdout, refused commands on stderr.\n"
            "\n"
            "  --password DIGITS   the programming password (other users of this machine can see\n"
            "                      a program's arguments; prefer --password-stdin)\n"
            "  --password-stdin    read the password from the first line of standard input\n"
            "  --offline           no exchange: every command is only checked and the database\n"
            "                      rewritten with what it holds; the first bad value ends the run");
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

// Prints the steps of a one-key download: each progress text on stdout, each refused
// command on stderr, the result message on stdout.
class DownloadPrinter : public ProgramObserver {
public:
    explicit DownloadPrinter(ProgramRunner& r) : runner_(r) {}
    void ProgressShown(const std::string& text) override {
        std::string t = text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (t == last_) return;
        last_ = t;
        std::printf("%s\n", t.c_str());
        std::fflush(stdout);
    }
    void Message(MessageKind, const std::string& text) override {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
    void FailedCommandsChanged() override {
        const auto& rows = runner_.FailedList().Rows();
        if (rows.size() > shown_)
            for (std::size_t i = shown_; i < rows.size(); ++i)
                std::fprintf(stderr, "refused %s (%s), trying again\n", rows[i].command.c_str(),
                             rows[i].function.c_str());
        shown_ = rows.size();
        std::fflush(stderr);
    }

private:
    ProgramRunner& runner_;
    std::string last_;
    std::size_t shown_ = 0;
};

int Download(ProgramRunner& runner, bool offline, const std::function<bool()>& stop) {
    DownloadPrinter printer(runner);
    runner.SetObserver(&printer);
    runner.offlineMode = offline;
    auto closing = runner.linkClosing;
    runner.linkClosing = [closing, stop] { return stop() || (closing && closing()); };
    const bool done = runner.OneKeyDownload(offline);
    runner.SetObserver(nullptr);
    if (done) return 0;
    if (stop()) return Failed("download", "stopped by the operator; the exchange holds part of the parameters");
    if (offline) {
        std::string why = "a value cannot be sent";
        if (!runner.FailedList().Empty())
            why += ": " + runner.FailedList().Rows().back().command + " (" + runner.FailedList().Rows().back().function + ")";
        return Failed("download", why);
    }
    return Failed("download", "the link to the exchange was closed");
}

}  // namespace

int RunPbxCommand(const std::vector<std::string>& args, const std::string& home, const std::string& program) {
    if (args.empty()) return Bad("a command is needed");
    const std::string cmd = args[0];
    if (cmd == "--help" || cmd == "-h") {
        PbxUsage();
        return 0;
    }
    if (cmd != "upload" && cmd != "export" && cmd != "import" && cmd != "send" && cmd != "download")
        return Bad("unknown command '" + cmd + "'");
    std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const auto& a : rest)
        if (a == "--help" || a == "-h") {
            CommandUsage(cmd);
            return 0;
        }
    bool offline = false, passwordStdin = false;
    std::string password;
    if (cmd == "download") {
        std::vector<std::string> other;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == "--offline") offline = true;
            else if (rest[i] == "--password-stdin") passwordStdin = true;
            else if (rest[i] == "--password") {
                if (i + 1 >= rest.size()) return Bad("--password needs DIGITS");
                password = rest[++i];
                if (password.empty() || !CharsInSet(password, "0123456789"))
                    return Bad("the password is digits only");
            } else other.push_back(rest[i]);
        }
        rest = other;
        if (!rest.empty()) return Bad("download takes no arguments besides its options");
        if (offline && (passwordStdin || !password.empty())) return Bad("--offline sends nothing and takes no password");
        if (!offline && !passwordStdin && password.empty()) return Bad("download needs --password or --password-stdin");
        if (passwordStdin && !password.empty()) return Bad("give the password once");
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

    if (passwordStdin) {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) return Bad("no password on standard input");
        password = line;
        while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
        if (password.empty() || !CharsInSet(password, "0123456789")) return Bad("the password is digits only");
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
    if (cmd == "download" && offline) {
        TDbSetting settings;
        if (!LoadSettings(db, settings)) return Failed(cmd, "cannot read the settings: " + db.LastError());
        SimulatedEventLoop loop;  // nothing is sent, nothing waits
        BoardModel board;
        board.LoadLineNames(db);
        ProgramRunner runner(loop, db, settings, board,
                             [](const std::string& c, bool, std::uint32_t, std::uint32_t) { return ValidCommandText(c); });
        return Download(runner, true, [] { return false; });
    }
    // The lines' in-service choice to send: the console's start-up writes the exchange's
    // present line states into the database, which would otherwise replace the choice an
    // imported or offline-edited configuration holds before it is sent.
    std::vector<bool> inService;
    if (cmd == "download") {
        DataSet ds;
        if (!db.OpenSnapshot("select cid,coon from t_co order by cid", &ds))
            return Failed(cmd, "cannot read the CO lines: " + db.LastError());
        for (; !ds.Eof(); ds.Next()) inService.push_back(ds.FieldByName("coon").AsBoolean());
    }
    std::fprintf(stderr, "opening the link to the exchange...\n");
    return RunConsoleTask(inst, db, stderr, kReadyLimitMs, [&](ConsoleModel& console, EventLoop& loop, const std::atomic<bool>& stop) {
        std::printf("link ready\n");
        std::fflush(stdout);
        if (cmd == "download") {
            const PbxCommand unlock = CmdUnlock(password);
            if (!console.SendPbxCommand(unlock.text, false, unlock.firstWait, unlock.secondWait))
                return Failed(cmd, stop ? "stopped by the operator" : "the exchange refused the programming password");
            std::printf("programming unlocked\n");
            std::fflush(stdout);
            std::vector<std::pair<std::string, DbParams>> keep;
            for (std::size_t i = 0; i < inService.size() && i < 16; ++i) {
                keep.push_back({"update t_co set coon=? where cid=?", {static_cast<bool>(inService[i]), static_cast<int>(i + 1)}});
                console.Board().Line(static_cast<int>(i)).inService = inService[i];
            }
            if (!db.ExecBatchParams(keep)) return Failed(cmd, "cannot write the CO lines: " + db.LastError());
            ProgramRunner runner(console, loop, db);
            return Download(runner, false, [&stop] { return stop.load(); });
        }
        return cmd == "upload" ? Upload(console, loop, stop) : Send(console, stop, rest);
    });
}

}  // namespace halvern
