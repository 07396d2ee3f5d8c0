// halvern-console: the operator console.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BillsCommand.h"
#include "HeadlessConsole.h"
#include "PbxCommand.h"
#include "core/Installation.h"
#include "core/InstallationLock.h"
#include "core/TextUtil.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"
#ifdef HALVERN_WITH_GUI
#include "ConsoleGui.h"
#endif

namespace {

void Usage() {
    std::puts(
        "Usage: halvern-console [--home DIR] [--headless] [--summary] [link settings]\n"
        "       halvern-console [--home DIR] bills [options]   (see bills --help)\n"
        "       halvern-console [--home DIR] pbx COMMAND ...   upload, export, import, send (see pbx --help)\n"
        "\n"
        "  --home DIR           installation folder (created with a new database on first start)\n"
        "  --headless           run without windows: status changes and call records are printed\n"
        "                       as text lines; SIGINT or SIGTERM stops the console cleanly\n"
        "  --summary            print the tables of the database with their row counts and exit\n"
        "  --help               this text\n"
        "\n"
        "Link settings for a first trial (stored in the installation):\n"
        "  --link udp|tcp|serial   how the exchange is connected\n"
        "  --address ADDR          the exchange's IP address (udp, tcp)\n"
        "  --port N                the local UDP port (udp)\n"
        "  --exchange-port N       the exchange's UDP or TCP port\n"
        "  --com N                 the COM number of the serial link (see Install.ini [SERIAL])\n"
        "  --serial-device DEV     the device of that COM number\n"
        "  --upload 0|1            fetch the exchange's stored call records at start");
}

std::string SelfPath(const char* argv0) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0;
}

// The tables and their row counts; false (with the reason on stderr) when they cannot be read.
bool PrintSummary(halvern::TMyAccess& db) {
    halvern::DataSet tables;
    if (!db.OpenSnapshot("select name from sqlite_master where type='table' and name like 't\\_%' escape '\\' order by name",
                         &tables)) {
        std::fprintf(stderr, "halvern-console: cannot read the tables: %s\n", db.LastError().c_str());
        return false;
    }
    std::printf("%-20s %10s\n", "table", "rows");
    for (; !tables.Eof(); tables.Next()) {
        std::string name = tables.FieldByName("name").AsString();
        halvern::DataSet count;
        // Table names come from the database's own catalogue, never from outside input.
        if (!db.OpenSnapshot("select count(*) as n from \"" + name + "\"", &count)) {
            std::fprintf(stderr, "halvern-console: cannot count %s: %s\n", name.c_str(), db.LastError().c_str());
            return false;
        }
        std::printf("%-20s %10lld\n", name.c_str(), static_cast<long long>(count.FieldByName("n").AsInt64()));
    }
    return true;
}

// This program and its arguments, as the lock file records its holder.
std::string ProgramText(int argc, char** argv) {
    std::string t = "halvern-console";
    for (int i = 1; i < argc && t.size() < 200; ++i) t += std::string(" ") + argv[i];
    return t;
}

bool Number(const std::string& text, int lo, int hi, const char* what, int& out) {
    if (!halvern::ParseInt(text, out) || out < lo || out > hi) {
        std::fprintf(stderr, "halvern-console: %s must be a number from %d to %d, not '%s'\n", what, lo, hi,
                     text.c_str());
        return false;
    }
    return true;
}

// Link settings given on the command line are stored: in the database's settings and, for
// the exchange's own port and the serial device, in Install.ini.
bool StoreLinkSettings(halvern::TMyAccess& db, halvern::Installation& inst, const std::string& link,
                       const std::string& address, const std::string& port, const std::string& exchangePort,
                       const std::string& com, const std::string& serialDevice, const std::string& upload) {
    halvern::TDbSetting s;
    halvern::LoadSettings(db, s);
    bool changed = false, installChanged = false;
    int n = 0;
    if (!link.empty()) {
        if (link == "udp" || link == "tcp") {
            s.linkKind = 0;
            s.netProtocol = link == "tcp" ? 1 : 0;
        } else if (link == "serial") {
            s.linkKind = 1;
        } else {
            std::fprintf(stderr, "halvern-console: --link must be udp, tcp or serial, not '%s'\n", link.c_str());
            return false;
        }
        changed = true;
    }
    if (!address.empty()) {
        s.pbxAddress = address;
        changed = true;
    }
    if (!port.empty()) {
        if (!Number(port, 1, 65535, "--port", n)) return false;
        s.netPort = n;
        changed = true;
    }
    if (!com.empty()) {
        if (!Number(com, 1, 16, "--com", n)) return false;
        s.pbxComPort = static_cast<std::uint8_t>(n);
        changed = true;
    }
    if (!upload.empty()) {
        if (!Number(upload, 0, 1, "--upload", n)) return false;
        s.uploadBills = static_cast<std::uint8_t>(n);
        changed = true;
    }
    if (!exchangePort.empty()) {
        if (!Number(exchangePort, 1, 65535, "--exchange-port", n)) return false;
        if (s.netProtocol == 1)
            inst.install.exchangeTcpPort = n;
        else
            inst.install.exchangeUdpPort = std::to_string(n);
        installChanged = true;
    }
    if (!serialDevice.empty()) {
        inst.install.serialDevices[static_cast<size_t>(s.pbxComPort >= 1 && s.pbxComPort <= 16 ? s.pbxComPort - 1 : 0)] =
            serialDevice;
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
    std::string home;
    bool headless = false, summary = false;
    std::string link, address, port, exchangePort, com, serialDevice, upload;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--home" && i + 1 < argc) {
            home = argv[++i];
        } else if (a == "--headless") {
            headless = true;
        } else if (a == "--summary") {
            summary = true;
        } else if (a == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else if (a == "--address" && i + 1 < argc) {
            address = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            port = argv[++i];
        } else if (a == "--exchange-port" && i + 1 < argc) {
            exchangePort = argv[++i];
        } else if (a == "--com" && i + 1 < argc) {
            com = argv[++i];
        } else if (a == "--serial-device" && i + 1 < argc) {
            serialDevice = argv[++i];
        } else if (a == "--upload" && i + 1 < argc) {
            upload = argv[++i];
        } else if (a == "bills") {
            // The call records of the installation: the rest of the line is the command's.
            std::vector<std::string> rest(argv + i + 1, argv + argc);
            if (home.empty()) home = halvern::DefaultInstallationFolder(SelfPath(argv[0]));
            return halvern::RunBillsCommand(rest, home);
        } else if (a == "pbx") {
            // Programming the exchange: the rest of the line is the command's.
            std::vector<std::string> rest(argv + i + 1, argv + argc);
            if (home.empty()) home = halvern::DefaultInstallationFolder(SelfPath(argv[0]));
            return halvern::RunPbxCommand(rest, home, ProgramText(argc, argv));
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "halvern-console: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        }
    }
    if (home.empty()) home = halvern::DefaultInstallationFolder(SelfPath(argv[0]));
    // One console per installation; the summary only reads and needs no lock.
    halvern::InstallationLock lock;
    if (!summary) {
        std::string lockError;
        if (!lock.Acquire(home, ProgramText(argc, argv), lockError)) {
            std::fprintf(stderr, "halvern-console: %s\n", lockError.c_str());
            return 1;
        }
    }
    bool linkArgs = !(link + address + port + exchangePort + com + serialDevice + upload).empty();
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
    std::string error;
    bool created = false;
    if (!halvern::OpenInstallation(home, inst, conn, error, &created)) {
        std::fprintf(stderr, "halvern-console: %s\n", error.c_str());
        return 1;
    }
    if (created) std::printf("Created a new database: %s\n", inst.DatabasePath().c_str());
    if (inst.newPassword)
        std::printf("Initial user password (users Admin and Operator): %s\n", inst.install.initialPassword.c_str());
    halvern::TMyAccess db(conn);
    if (!StoreLinkSettings(db, inst, link, address, port, exchangePort, com, serialDevice, upload)) return 2;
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
