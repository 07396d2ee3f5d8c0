// halvern-console: the operator console.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "BackupCommand.h"
#include "BillsCommand.h"
#include "StatsCommand.h"
#include "HeadlessConsole.h"
#include "PbxCommand.h"
#include "core/CommandLine.h"
#include "core/Installation.h"
#include "core/InstallationLock.h"
#include "core/TextUtil.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"
#include "posting/PostingQueue.h"
#ifdef HALVERN_WITH_GUI
#include "ConsoleGui.h"
#endif

namespace {

const char* const kUsage =
    "halvern-console [--home DIR] [--headless] [--summary] [link settings]\n"
    "halvern-console [--home DIR] bills [OPTIONS]   (see bills --help)\n"
    "halvern-console [--home DIR] stats [OPTIONS]   (see stats --help)\n"
    "halvern-console [--home DIR] pbx COMMAND ...   upload, export, import, download, send (see pbx --help)\n"
    "halvern-console [--home DIR] backup [FILE]     an online copy of the database (see backup --help)\n"
    "halvern-console [--home DIR] restore FILE      the database replaced by a backup (see restore --help)";

const char* const kIntro =
    "The operator console: the login window, then the main window with the live status board;\n"
    "with --headless the same console without windows.";

const char* const kFooter = "Exit 0 done, 1 failed (the reason on stderr), 2 bad usage.";

const char* const kLinkGroup = "Link settings for a first trial (stored in the installation)";

// Link settings given on the command line; what is not given stays as the installation has it.
struct LinkArgs {
    std::optional<int> netProtocol;  // 0 UDP, 1 TCP; with linkKind 0
    std::optional<int> linkKind;     // 0 network, 1 serial
    std::string address;
    std::optional<int> port, exchangePort, com, upload;
    std::string serialDevice;

    bool Any() const {
        return linkKind || !address.empty() || port || exchangePort || com || upload || !serialDevice.empty();
    }
};

std::string SelfPath(const char* argv0) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0;
}

bool PathExists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// The folder holds everything a start would otherwise create.
bool InstallationComplete(std::string folder) {
    if (folder.empty()) folder = "./";
    if (folder.back() != '/') folder += '/';
    halvern::Installation inst;
    inst.folder = folder;
    return PathExists(inst.InstallPath()) && PathExists(inst.ConfigPath()) && PathExists(inst.DatabasePath());
}

// The tables and their row counts; false (with the reason on stderr) when they cannot be read.
bool PrintSummary(halvern::TMyAccess& db) {
    halvern::DataSet tables;
    if (!db.OpenSnapshot("select name from sqlite_master where type='table' and name like 't\\_%' escape '\\' order by name",
                         &tables)) {
        std::fprintf(stderr, "halvern-console: cannot read the tables: %s\n", db.LastFailure().text.c_str());
        return false;
    }
    std::printf("%-20s %10s\n", "table", "rows");
    for (; !tables.Eof(); tables.Next()) {
        std::string name = tables.FieldByName("name").AsString();
        halvern::DataSet count;
        // Table names come from the database's own catalogue, never from outside input.
        if (!db.OpenSnapshot("select count(*) as n from \"" + name + "\"", &count)) {
            std::fprintf(stderr, "halvern-console: cannot count %s: %s\n", name.c_str(),
                         db.LastFailure().text.c_str());
            return false;
        }
        std::printf("%-20s %10lld\n", name.c_str(), static_cast<long long>(count.FieldByName("n").AsInt64()));
    }
    // Bill lines due for the hotel's host and not yet accepted by its channel.
    const halvern::Result<std::int64_t> waiting = halvern::CountDueLines(db);
    if (!waiting) {
        std::fprintf(stderr, "halvern-console: cannot count the lines for the host: %s\n",
                     waiting.error().c_str());
        return false;
    }
    std::printf("waiting for the host: %lld\n", static_cast<long long>(*waiting));
    return true;
}

// This program and its arguments, as the lock file records its holder.
std::string ProgramText(int argc, char** argv) {
    std::string t = "halvern-console";
    for (int i = 1; i < argc && t.size() < 200; ++i) t += std::string(" ") + argv[i];
    return t;
}

// Link settings given on the command line are stored: in the database's settings and, for
// the exchange's own port and the serial device, in Install.ini.
bool StoreLinkSettings(halvern::TMyAccess& db, halvern::Installation& inst, const LinkArgs& a) {
    halvern::TDbSetting s;
    // The stored settings are written back with the changed ones: never defaults for them.
    if (halvern::Status read = halvern::LoadSettings(db, s); !read) {
        std::fprintf(stderr, "halvern-console: cannot read the settings: %s\n", read.error().c_str());
        return false;
    }
    bool changed = false, installChanged = false;
    if (a.linkKind) {
        s.linkKind = static_cast<std::uint8_t>(*a.linkKind);
        if (a.netProtocol) s.netProtocol = static_cast<std::uint8_t>(*a.netProtocol);
        changed = true;
    }
    if (!a.address.empty()) {
        s.pbxAddress = a.address;
        changed = true;
    }
    if (a.port) {
        s.netPort = *a.port;
        changed = true;
    }
    if (a.com) {
        s.pbxComPort = static_cast<std::uint8_t>(*a.com);
        changed = true;
    }
    if (a.upload) {
        s.uploadBills = static_cast<std::uint8_t>(*a.upload);
        changed = true;
    }
    if (a.exchangePort) {
        if (s.netProtocol == 1)
            inst.install.exchangeTcpPort = *a.exchangePort;
        else
            inst.install.exchangeUdpPort = std::to_string(*a.exchangePort);
        installChanged = true;
    }
    if (!a.serialDevice.empty()) {
        inst.install.serialDevices[static_cast<size_t>(
            s.pbxComPort >= 1 && s.pbxComPort <= 16 ? s.pbxComPort - 1 : 0)] = a.serialDevice;
        installChanged = true;
    }
    if (changed && !halvern::SaveSettings(db, s)) {
        std::fprintf(stderr, "halvern-console: the link settings could not be stored\n");
        return false;
    }
    if (installChanged && !halvern::SaveInstallSettings(inst.InstallPath(), inst.install)) {
        std::fprintf(stderr, "halvern-console: %s could not be written\n", inst.InstallPath().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    halvern::cli::CommandLine cl("halvern-console", kUsage, kIntro, kFooter);
    CLI::App& app = cl.Root();
    std::string home;
    bool headless = false, summary = false;
    LinkArgs link;
    cl.Text(app, "--home", "DIR", "a folder",
            "installation folder (created with a new database on first start)", home);
    cl.Flag(app, "--headless",
            "run without windows: status changes and call records are printed\n"
            "as text lines; SIGINT or SIGTERM stops the console cleanly",
            headless);
    cl.Flag(app, "--summary", "print the tables of the database with their row counts and exit", summary);
    cl.Value(app, "--link", "udp|tcp|serial", "udp, tcp or serial", "how the exchange is connected",
             [&link](const std::string& v) {
                 if (v != "udp" && v != "tcp" && v != "serial")
                     throw halvern::cli::BadUsage("--link must be udp, tcp or serial, not '" + v + "'");
                 link.linkKind = v == "serial" ? 1 : 0;
                 link.netProtocol = v == "serial" ? std::nullopt : std::optional<int>(v == "tcp" ? 1 : 0);
             })
        .group(kLinkGroup);
    cl.Text(app, "--address", "ADDR", "an address", "the exchange's IP address (udp, tcp)", link.address)
        .group(kLinkGroup);
    cl.Number(app, "--port", "N", "a port", 1, 65535, "the local UDP port (udp)", link.port)
        .group(kLinkGroup);
    cl.Number(app, "--exchange-port", "N", "a port", 1, 65535, "the exchange's UDP or TCP port",
              link.exchangePort)
        .group(kLinkGroup);
    cl.Number(app, "--com", "N", "a COM number", 1, 16,
              "the COM number of the serial link (see Install.ini [SERIAL])", link.com)
        .group(kLinkGroup);
    cl.Text(app, "--serial-device", "DEV", "a device", "the device of that COM number", link.serialDevice)
        .group(kLinkGroup);
    cl.Number(app, "--upload", "0|1", "a number", 0, 1, "fetch the exchange's stored call records at start",
              link.upload)
        .group(kLinkGroup);
    halvern::BillsCommand bills(cl, app);
    halvern::StatsCommand stats(cl, app);
    halvern::PbxShellCommand pbx(cl, app);
    halvern::BackupCommand backup(cl, app);
    if (auto status = cl.Parse(argc, argv)) return *status;

    if (home.empty()) home = halvern::DefaultInstallationFolder(SelfPath(argv[0]));
    // The call records of the installation.
    if (bills.Chosen()) return bills.Run(home);
    if (stats.Chosen()) return stats.Run(home);
    // Programming the exchange.
    if (pbx.Chosen()) return pbx.Run(home, ProgramText(argc, argv));
    // Backups of the database, and restoring one.
    if (backup.Chosen()) return backup.Run(home, ProgramText(argc, argv));
    const bool linkArgs = link.Any();
    // One console per installation, and every run that writes to it holds the lock: only a
    // summary of an installation that is complete already (nothing to create, no link
    // settings to store) reads without it.
    halvern::InstallationLock lock;
    if (!summary || linkArgs || !InstallationComplete(home)) {
        if (const halvern::Status locked = lock.Acquire(home, ProgramText(argc, argv)); !locked) {
            std::fprintf(stderr, "halvern-console: %s\n", locked.error().c_str());
            return 1;
        }
    }
#ifdef HALVERN_WITH_GUI
    // The windows open the installation themselves (the login shows a new initial password).
    bool windows = !headless && !summary;
    if (windows && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "halvern-console: no display to show the windows on; use --headless to run without windows\n");
        return 1;
    }
    if (windows && !linkArgs) return halvern::gui::RunConsoleGui(argc, argv, home);
#else
    // Without the windows every run is headless.
    (void)headless;
    (void)linkArgs;
    bool windows = false;
#endif

    halvern::Installation inst;
    halvern::DbConnection conn;
    bool created = false;
    if (const halvern::Status opened = halvern::OpenInstallation(home, inst, conn, &created); !opened) {
        std::fprintf(stderr, "halvern-console: %s\n", opened.error().c_str());
        return 1;
    }
    if (created) std::printf("Created a new database: %s\n", inst.DatabasePath().c_str());
    if (inst.newPassword) {
        // Never in the output, which a service sends to the system's journal: a file only
        // its owner can read.
        if (const halvern::Status written = halvern::WriteInitialPasswordFile(inst); !written) {
            std::fprintf(stderr, "halvern-console: the initial password could not be written: %s\n",
                         written.error().c_str());
            return 1;
        }
        std::printf("Initial user password (users Admin and Operator) written to: %s\n",
                    inst.InitialPasswordPath().c_str());
    }
    halvern::TMyAccess db(conn);
    if (!StoreLinkSettings(db, inst, link)) return 1;
    if (summary) {
        return PrintSummary(db) ? 0 : 1;
    }
    std::fflush(stdout);
#ifdef HALVERN_WITH_GUI
    if (windows) {
        conn.Close();
        return halvern::gui::RunConsoleGui(argc, argv, home);
    }
#endif
    (void)windows;
    return halvern::RunHeadlessConsole(inst, db, stdout);
}
