// halvern-console: the operator console.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Installation.h"
#include "core/UnitMyAccess.h"
#ifdef HALVERN_WITH_GUI
#include "ConsoleGui.h"
#endif

namespace {

void Usage() {
    std::puts(
        "Usage: halvern-console [--home DIR] [--headless] [--summary]\n"
        "\n"
        "  --home DIR   installation folder (created with a new database on first start)\n"
        "  --headless   run without windows\n"
        "  --summary    print the tables of the database with their row counts and exit\n"
        "  --help       this text");
}

std::string SelfPath(const char* argv0) {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0;
}

void PrintSummary(halvern::TMyAccess& db) {
    halvern::TDataSet tables;
    db.OpenSnapshot("select name from sqlite_master where type='table' and name like 't\\_%' escape '\\' order by name",
                    &tables);
    std::printf("%-20s %10s\n", "table", "rows");
    for (; !tables.Eof(); tables.Next()) {
        std::string name = tables.FieldByName("name").AsString();
        halvern::TDataSet count;
        // Table names come from the database's own catalogue, never from outside input.
        db.OpenSnapshot("select count(*) as n from \"" + name + "\"", &count);
        std::printf("%-20s %10lld\n", name.c_str(), static_cast<long long>(count.FieldByName("n").AsInt64()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string home;
    bool headless = false, summary = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--home" && i + 1 < argc) {
            home = argv[++i];
        } else if (a == "--headless") {
            headless = true;
        } else if (a == "--summary") {
            summary = true;
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "halvern-console: unknown option '%s' (see --help)\n", a.c_str());
            return 2;
        }
    }
    if (home.empty()) home = halvern::DefaultInstallationFolder(SelfPath(argv[0]));
#ifdef HALVERN_WITH_GUI
    if (!headless && !summary) return halvern::gui::RunConsoleGui(argc, argv, home);
#endif

    halvern::Installation inst;
    halvern::TDbConnection conn;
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
    if (summary) {
        PrintSummary(db);
        return 0;
    }
    (void)headless;
    std::printf("Installation folder ready: %s\n", inst.folder.c_str());
    return 0;
}
