/*
 * Implements the "pbx" subcommands. The constructor registers upload, export, import, download and
 * send with their options, and Run executes the one that was parsed. Run first reads a password
 * from stdin if asked, then takes the installation lock and opens the database. Export and import
 * work on the database alone, and an offline download goes to DryRun over a copy. The rest go
 * through RunConsoleTask, whose callback receives the console, its event loop and a stop flag.
 * Download maps the ProgramRunner's end to an exit status, and every failure goes through Failed.
 */
#include "PbxCommand.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HeadlessConsole.h"
#include "console/ConsoleModel.h"
#include "core/CommandLine.h"
#include "core/EventLoop.h"
#include "core/ExchangeLimits.h"
#include "core/Installation.h"
#include "core/InstallationLock.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "link/PbxDialogue.h"
#include "programming/ConfigCheck.h"
#include "programming/ParamFile.h"
#include "programming/ParamReadBack.h"
#include "programming/ParamUpload.h"
#include "programming/PbxCommands.h"
#include "programming/ProgramRunner.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"

namespace halvern {

namespace {

// How long the exchange may stay silent after the link was opened, and how long the
// console may take from opening the link to normal operation (link check, clock, line
// states, stored call records).
constexpr std::uint32_t kAnswerLimitMs = 30000;
// Both limits are milliseconds handed to RunConsoleTask in Run; kFooter states them as 30 s and
// 120 s, so changing a value here means changing that help text too.
constexpr std::uint32_t kReadyLimitMs = 120000;

// kIntro and kFooter are the help texts of the pbx command itself; each subcommand's intro below
// is passed to cl.Command in the constructor.
const char* const kIntro =
    "Programs the exchange of the installation. The link to the exchange is the one the\n"
    "installation's settings name, opened as the console opens it: the console's start-up\n"
    "runs first, and calls and call records the exchange reports meanwhile are stored.";

const char* const kFooter =
    "Results on stdout, progress and errors on stderr. Exit 0 done, 1 failed (the reason on\n"
    "stderr), 2 bad usage. Only one program may use an installation at a time; a command on\n"
    "a folder that a running console holds is refused. SIGINT stops an upload (nothing is\n"
    "changed) or a download (after the step in progress). A command that talks to the\n"
    "exchange gives up (exit 1) when the exchange sends nothing within 30 s of opening the\n"
    "link, or the console's start-up has not ended within 120 s.";

const char* const kUploadIntro =
    "Asks the exchange for all its parameters and writes them into the database when the\n"
    "last one has arrived. An upload that the exchange does not finish (30 s without a\n"
    "parameter), or that is stopped with SIGINT, changes nothing. Prints \"参数上传完毕\".";

const char* const kExportIntro =
    "Writes the parameters of the database into the parameter file FILE (GBK text). The\n"
    "exchange is not asked; a file that was there is replaced only by a complete one.";

const char* const kImportIntro =
    "Reads the parameter file FILE into the database. Every value is checked first: a bad\n"
    "file is refused with the section and key at fault, and nothing changes. Nothing is\n"
    "sent to the exchange.";

const char* const kDownloadIntro =
    "Checks the whole configuration first: every connected port needs a well-formed\n"
    "extension number that fits the number plan and no other port holds, every class,\n"
    "group and limit must be one the console knows, every extension a CO line, attendant,\n"
    "fax or navigation key names must exist. A faulty configuration is refused with the\n"
    "ports and fields at fault and nothing is sent (exit 1). Then unlocks the exchange's\n"
    "programming with its password (\"*01...#\") and sends every parameter the database\n"
    "holds, stage by stage: number plan, extension numbers cleared, every connected\n"
    "extension, CO lines 1 to 16, prefix groups and secret prefixes, navigation keys,\n"
    "charging, flash time, duty switches, fax extension, computer-duty attendants. A step\n"
    "the exchange refuses is tried again, --attempts times in all; then the download ends\n"
    "(exit 1) with the commands still refused. SIGINT ends the run after the step in\n"
    "progress (exit 1). One line per step on stdout, refused commands on stderr.\n"
    "With --offline nothing is sent and nothing is changed: the checks run and every\n"
    "command that would be sent is printed (\"would send COMMAND\").";

const char* const kSendIntro =
    "Sends each programming command (\"*\", digits, \"#\") in turn and prints\n"
    "\"accepted COMMAND\" or \"refused COMMAND\" on a line of its own. Exit 1 when any was\n"
    "refused. The database is not changed by the commands themselves.";

// An empty string is false before CharsInSet is asked, so "" and "12a" both fail; used for the
// --password value and for the password read from stdin.
bool Digits(const std::string& s) {
    return !s.empty() && CharsInSet(s, "0123456789");
}

// Prints "halvern-console pbx CMD: WHY" on stderr and returns 1, so every caller can return its
// result directly as the exit status.
int Failed(const std::string& cmd, const std::string& why) {
    std::fprintf(stderr, "halvern-console pbx %s: %s\n", cmd.c_str(), why.c_str());
    return 1;
}

// Progress texts go to stderr and are flushed at once, and only the final message reaches stdout.
// stopRequested lets the upload poll the SIGINT flag. On failure the message and the Status error
// are joined, as "MESSAGE (ERROR)".
int Upload(ConsoleModel& console, EventLoop& loop, const std::atomic<bool>& stop) {
    ParamUpload upload(loop, console.Dialogue(), console.ReadBack());
    upload.onProgress = [](const std::string& t) {
        std::fprintf(stderr, "%s\n", t.c_str());
        std::fflush(stderr);
    };
    upload.stopRequested = [&stop] { return stop.load(); };
    std::string message;
    if (const Status ran = upload.Run(&message); !ran)
        return Failed("upload", message + " (" + ran.error() + ")");
    std::printf("%s\n", message.c_str());
    return 0;
}

// Commands go out in the given order and a refusal does not end the loop. With 5 commands of which
// 2 are refused, all 5 result lines print and the run ends with exit 1 and "2 of 5 commands
// refused".
int Send(ConsoleModel& console, const std::atomic<bool>& stop, const std::vector<std::string>& commands) {
    int refused = 0, sent = 0;
    for (const auto& c : commands) {
        // The stop flag is tested only between commands, so a command in progress completes.
        // Stopping after 3 of 5 leaves the last 2 unsent and exits 1 even when none was refused.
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
    // Trailing spaces are stripped before the comparison, so the same text with different padding
    // prints once. Only a repeat of the immediately preceding line is dropped, since last_ holds
    // just one line.
    void ProgressShown(const std::string& text) override {
        std::string t = text;
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (t == last_) return;
        last_ = t;
        std::printf("%s\n", t.c_str());
        std::fflush(stdout);
    }
    // The message kind is ignored: every message goes to stdout alike.
    void Message(MessageKind, const std::string& text) override {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }
    // The runner may report the whole list again. Only rows past shown_ are printed, so a list
    // growing from 2 to 3 rows prints just row 3. If the list shrinks, shown_ follows it down and
    // later rows print from there.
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
    // The runner must outlive the printer; Download detaches the printer before returning.
    ProgramRunner& runner_;
    std::string last_;
    // Count of failed-list rows already printed.
    std::size_t shown_ = 0;
};

// The refusal of a faulty configuration: every fault on stderr, exit 1.
int Refused(const std::string& cmd, const std::vector<ConfigFault>& faults) {
    // Each fault is printed on its own line first; with 3 faults the summary reads "3 faults in
    // the configuration (above); nothing was sent".
    for (const auto& f : faults) std::fprintf(stderr, "%s\n", ConfigFaultText(f).c_str());
    return Failed(cmd,
                  std::to_string(faults.size()) + " faults in the configuration (above); nothing was sent");
}

// `lastRefused`: the command the exchange refused last (steps that keep no list).
int Download(ProgramRunner& runner, bool offline, int attempts, const std::function<bool()>& stop,
             const std::string& lastRefused) {
    // The printer lives on this stack frame, so it is the observer only for this run and is
    // removed again before any return below.
    DownloadPrinter printer(runner);
    runner.SetObserver(&printer);
    runner.offlineMode = offline;
    runner.downloadAttempts = attempts;
    // The previous linkClosing hook is copied into the new lambda, so the runner sees the link as
    // closing when the operator stops or when the old hook says so.
    auto closing = runner.linkClosing;
    runner.linkClosing = [closing, stop] { return stop() || (closing && closing()); };
    const bool done = runner.OneKeyDownload(offline);
    runner.SetObserver(nullptr);
    if (done) return 0;
    // When the run did not finish, the runner's recorded end chooses the message; any other end
    // falls through to the stop and link-closed messages at the bottom.
    switch (runner.LastDownloadEnd()) {
        case ProgramRunner::DownloadEnd::Refused:
            return Refused("download", runner.DownloadFaults());
        case ProgramRunner::DownloadEnd::Failed:
            return Failed("download", runner.DownloadFailure());
        case ProgramRunner::DownloadEnd::GaveUp: {
            std::vector<std::string> still;
            for (const auto& r : runner.FailedList().Rows())
                still.push_back(r.command + " (" + r.function + ")");
            // lastRefused is a reference to the variable that the caller's send wrapper updates,
            // so it holds the latest refusal of this run. It is printed only when the failed list
            // has no rows.
            if (still.empty() && !lastRefused.empty()) still.push_back(lastRefused);
            for (const auto& c : still) std::fprintf(stderr, "still refused: %s\n", c.c_str());
            // Offline runs use one attempt and a send that refuses only commands failing
            // ValidCommandText, so giving up there means a value could not form a valid command.
            if (offline) return Failed("download", "a value cannot be sent; nothing was changed");
            return Failed("download",
                          "gave up after " + std::to_string(attempts) +
                              " attempts of a refused step; the exchange holds part of the parameters");
        }
        default:
            break;
    }
    // No recorded end: the operator's stop takes precedence; otherwise the link was closed.
    if (stop())
        return Failed("download", "stopped by the operator; the exchange holds part of the parameters");
    return Failed("download", "the link to the exchange was closed");
}

// The dry run: the download over a private copy of the database; nothing reaches the
// exchange or the file.
int DryRun(DbConnection& conn) {
    // The copy is opened from the same connection, so the runner can write to it freely while the
    // installation's database stays as it was.
    DbConnection copy;
    if (Status opened = copy.OpenCopyOf(conn); !opened) return Failed("download", opened.error());
    TMyAccess db(copy);
    TDbSetting settings;
    if (Status read = LoadSettings(db, settings); !read) return Failed("download", "cannot read the settings: " + read.error());
    SimulatedEventLoop loop;  // nothing is sent, nothing waits
    BoardModel board;
    if (Status read = board.LoadLineNames(db); !read) return Failed("download", "cannot read the lines: " + read.error());
    std::string lastBad;
    // This send callback replaces the link. A command failing ValidCommandText is refused and kept
    // in lastBad. Every other command is printed as "would send COMMAND" and counted as accepted,
    // whatever the flags and waits.
    ProgramRunner runner(loop, db, settings, board,
                         [&lastBad](const std::string& c, bool, std::uint32_t, std::uint32_t) {
                             if (!ValidCommandText(c)) {
                                 lastBad = c;
                                 return false;
                             }
                             std::printf("would send %s\n", c.c_str());
                             return true;
                         });
    // One attempt and a stop test that is always false: the first refusal ends the dry run at
    // once, without retries.
    return Download(
        runner, true, 1, [] { return false; }, lastBad);
}

}  // namespace

// Export and import write the same file_, since only one subcommand is parsed per run.
PbxShellCommand::PbxShellCommand(cli::CommandLine& cl, CLI::App& parent)
    : commandLine_(cl),
      app_(&cl.Command(parent, "pbx",
                       "programming the exchange: upload, export, import, download, send (see pbx --help)",
                       "halvern-console [--home DIR] pbx COMMAND [ARGS]", kIntro, kFooter)) {
    // Exactly one subcommand is required, which lets Run take get_subcommands().front() without
    // checking.
    app_->require_subcommand(1);
    const std::string use = "halvern-console [--home DIR] pbx ";
    cl.Command(*app_, "upload", "fetch every parameter of the exchange into the database", use + "upload",
               kUploadIntro);
    CLI::App& exp =
        cl.Command(*app_, "export", "write the parameters of the database to a parameter file FILE",
                   use + "export FILE", kExportIntro);
    cl.Text(exp, "FILE", "FILE", "a file", "the parameter file to write", file_).required();
    CLI::App& imp =
        cl.Command(*app_, "import", "read a parameter file FILE into the database (nothing is sent)",
                   use + "import FILE", kImportIntro);
    cl.Text(imp, "FILE", "FILE", "a file", "the parameter file to read", file_).required();

    download_ = &cl.Command(
        *app_, "download", "send every parameter of the database to the exchange (one-key download)",
        use + "download (--password DIGITS | --password-stdin)\n" + use + "download --offline",
        kDownloadIntro);
    // The password is validated while parsing, so a non-digit value is a usage error before
    // anything is opened.
    cl.Value(*download_, "--password", "DIGITS", "DIGITS",
             "the programming password (other users of this machine can see\n"
             "a program's arguments; prefer --password-stdin)",
             [this](const std::string& v) {
                 if (!Digits(v)) throw cli::BadUsage("the password is digits only");
                 password_ = v;
             });
    cl.Flag(*download_, "--password-stdin", "read the password from the first line of standard input",
            passwordStdin_);
    cl.Flag(*download_, "--offline",
            "a dry run: no exchange, nothing changed; prints the faults the\n"
            "checks find, or every command that would be sent",
            offline_);
    // The accepted range is 0 to 1000000. Without the option attempts_ keeps the default 3 from
    // the header, and 0 means no limit.
    cl.Number(*download_, "--attempts", "N", "a number", 0, 1000000,
              "attempts of a step the exchange refuses before the download\n"
              "gives up (exit 1); 0: until stopped (default 3)",
              attempts_);
    // These combinations are checked after all options are parsed. For example, "--offline
    // --attempts 2" and "--password 1 --password-stdin" are both usage errors, and a plain
    // "download" needs one password source.
    download_->callback([this] {
        if (offline_ && download_->count("--attempts") > 0)
            throw cli::BadUsage("--offline sends nothing, so it makes no attempts");
        if (offline_ && (passwordStdin_ || !password_.empty()))
            throw cli::BadUsage("--offline sends nothing and takes no password");
        if (!offline_ && !passwordStdin_ && password_.empty())
            throw cli::BadUsage("download needs --password or --password-stdin");
        if (passwordStdin_ && !password_.empty()) throw cli::BadUsage("give the password once");
    });

    CLI::App& send =
        cl.Command(*app_, "send", "send programming commands (\"*...#\"), each reported accepted or refused",
                   use + "send COMMAND...", kSendIntro);
    // Each COMMAND value is validated and appended in command-line order; "*01#" passes, while
    // "01" or "*0a#" is a usage error.
    CLI::Option& commands = cl.Value(
        send, "COMMAND", "COMMAND", "a command", "a programming command: \"*\", digits, \"#\" (one or more)",
        [this](const std::string& c) {
            if (!ValidCommandText(c))
                throw cli::BadUsage("'" + c + "' is not a programming command (\"*\", digits, \"#\")");
            commands_.push_back(c);
        });
    commands.required();
    // Lets the positional option take any number of commands.
    commands.expected(CLI::detail::expected_max_vector_size);
}

// True when the command line named pbx.
bool PbxShellCommand::Chosen() const {
    return app_->parsed();
}

int PbxShellCommand::Run(const std::string& home, const std::string& program) {
    // Safe to take front() because require_subcommand(1) made parsing fail without one.
    const std::string cmd = app_->get_subcommands().front()->get_name();
    const bool offline = offline_;
    std::string password = password_;
    // The password is read before the lock, database or link are touched. At most 255 characters
    // are read, and a trailing CR/LF is stripped, so "1234\r\n" becomes "1234". End of input or
    // non-digits are reported as bad usage.
    if (passwordStdin_) {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin))
            return commandLine_.Bad(*download_, "no password on standard input");
        password = line;
        while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
        if (!Digits(password)) return commandLine_.Bad(*download_, "the password is digits only");
    }

    // The lock object lives until Run returns, so the installation stays held through the link
    // session.
    InstallationLock lock;
    if (Status locked = lock.Acquire(home, program); !locked) return Failed(cmd, locked.error());
    Installation inst;
    DbConnection conn;
    if (Status opened = OpenInstallation(home, inst, conn); !opened) return Failed(cmd, opened.error());
    TMyAccess db(conn);

    // Export and import need only the database and its settings; no link is opened.
    if (cmd == "export" || cmd == "import") {
        TDbSetting settings;
        if (Status read = LoadSettings(db, settings); !read) return Failed(cmd, "cannot read the settings: " + read.error());
        const Status done =
            cmd == "export" ? ExportParamFile(db, settings, file_) : ImportParamFile(db, settings, file_);
        if (!done) return Failed(cmd, done.error());
        std::printf("%s %s\n", cmd == "export" ? "exported" : "imported", file_.c_str());
        return 0;
    }
    // An offline download leaves here, before the tables are read, and works only on DryRun's
    // private copy.
    if (cmd == "download" && offline) return DryRun(conn);
    // The connected ports and the lines' in-service choice to send: the console's start-up
    // writes the exchange's card report and line states into the database (unless an
    // imported configuration waits), which would otherwise replace the choice an imported
    // or offline-edited configuration holds before it is sent.
    std::vector<bool> inService, connected;
    if (cmd == "download") {
        const auto lines = CoTable(db).All();
        if (!lines) return Failed(cmd, "cannot read the CO lines: " + lines.error());
        for (const CoRow& r : *lines) inService.push_back(r.inService);
        const auto exts = ExtTable(db).All();
        if (!exts) return Failed(cmd, "cannot read the extensions: " + exts.error());
        for (const ExtRow& r : *exts) connected.push_back(r.connected);
        // Nothing is sent, not even the password, of a configuration that cannot be sent
        // or cannot be read.
        const auto faults = CheckConfiguration(db);
        // A check that cannot run at all also stops the download before the link opens.
        if (!faults) return Failed(cmd, faults.error() + "; nothing was sent");
        if (!faults->empty()) return Refused(cmd, *faults);
    }
    // Progress goes to stderr, keeping stdout for results.
    std::fprintf(stderr, "opening the link to the exchange...\n");
    return RunConsoleTask(
        inst, db, stderr, kAnswerLimitMs, kReadyLimitMs,
        [&](ConsoleModel& console, EventLoop& loop, const std::atomic<bool>& stop) {
            std::printf("link ready\n");
            std::fflush(stdout);
            if (cmd == "download") {
                // Programming is unlocked before anything is written or sent. A refusal is
                // reported as an operator stop when the stop flag is set, otherwise as a wrong
                // password.
                const PbxCommand unlock = CmdUnlock(password);
                if (!console.SendPbxCommand(unlock.text, false, unlock.firstWait, unlock.secondWait))
                    return Failed(cmd, stop ? "stopped by the operator"
                                            : "the exchange refused the programming password");
                std::printf("programming unlocked\n");
                std::fflush(stdout);
                std::vector<BoundStatement> keep;
                for (std::size_t i = 0; i < inService.size() && i < static_cast<std::size_t>(kCoLines); ++i) {
                    keep.push_back(CoTable::Update(static_cast<int>(i + 1),
                                                   {.inService = static_cast<bool>(inService[i])}));
                    LineConfig config = console.Board().Config(static_cast<int>(i));
                    config.inService = inService[i];
                    console.Board().SetConfig(static_cast<int>(i), config);
                }
                for (std::size_t i = 0; i < connected.size(); ++i)
                    keep.push_back(ExtTable::Update(static_cast<int>(i + 1),
                                                    {.connected = static_cast<bool>(connected[i])}));
                // All choices are written in one batch. A failure ends the run after the unlock
                // but before any parameter is sent.
                if (!db.ExecBatchParams(keep))
                    return Failed(cmd, "cannot write the configuration back: " + db.LastFailure().text);
                // The last command the exchange refused, for the steps that list none.
                ProgramTarget target = console.ForProgramming();
                std::string lastRefused;
                // The wrapper records each refusal in lastRefused; both live in this lambda's
                // scope until Download returns.
                auto send = target.send;
                target.send = [send, &lastRefused](const std::string& c, bool checkOnly, std::uint32_t a,
                                                   std::uint32_t b) {
                    const bool ok = send(c, checkOnly, a, b);
                    if (!ok) lastRefused = c;
                    return ok;
                };
                ProgramRunner runner(target, loop, db);
                return Download(
                    runner, false, attempts_, [&stop] { return stop.load(); }, lastRefused);
            }
            // Here cmd is upload or send; require_subcommand(1) and the earlier returns leave no
            // other case.
            return cmd == "upload" ? Upload(console, loop, stop) : Send(console, stop, commands_);
        });
}

}  // namespace halvern
