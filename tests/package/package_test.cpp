// The Debian package: made with CPack from this build, looked at with dpkg-deb, unpacked into
// a temporary root and run from there against the unpacked simulator. The package is made
// once for all the tests of this program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessHarness.h"

using namespace halvern::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// HALVERN_VERSION is a build-time string, and CPack is expected to write exactly this file name;
// SetUpTestSuite treats a missing file as a failed build.
const std::string kDebName = std::string("halvern-console_") + HALVERN_VERSION + "_amd64.deb";

// Runs a program to exit and returns stdout followed by stderr. When status is given, the caller
// judges the exit code. Otherwise a non-zero code is a non-fatal failure naming the program and
// its first argument.
std::string RunTool(const std::string& program, const std::vector<std::string>& args, int* status = nullptr,
                int timeoutMs = 60000) {
    std::string out, err;
    const int rc = RunToExit(program, args, out, err, timeoutMs);
    if (status)
        *status = rc;
    else
        EXPECT_EQ(rc, 0) << program << " " << (args.empty() ? "" : args[0]) << ": " << err;
    return out + err;
}

// Looks in four fixed directories in this order, not along PATH. It returns an empty string when
// the tool is in none of them, which callers that can do without it test for.
std::string Tool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"})
        if (fs::exists(std::string(dir) + name)) return std::string(dir) + name;
    return {};
}

// Reads the whole file as bytes. A file that cannot be opened yields an empty string, which the
// stub tests rely on when a script called no tool and the log was never created.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PackageTest : public ::testing::Test {
protected:
    // Runs once for all tests: CPack builds into out/ with a ten-minute limit. Success needs both
    // exit 0 and the expected .deb name. On failure the log is kept and nothing is unpacked.
    static void SetUpTestSuite() {
        work_ = new TempDir;
        deb_ = work_->path + "/out/" + kDebName;
        root_ = work_->path + "/root";
        control_ = work_->path + "/control";
        std::string out, err;
        const int rc = RunToExit(HALVERN_CPACK, {"--config", HALVERN_CPACK_CONFIG, "-B", work_->path + "/out"}, out,
                                 err, 600000);
        built_ = rc == 0 && fs::exists(deb_);
        if (!built_) {
            buildLog_ = out + err;
            return;
        }
        // -x unpacks the files into root_ and -e the maintainer scripts into control_. Their exit
        // codes are not checked; a failed unpack shows up as missing files in the tests.
        RunToExit(Tool("dpkg-deb"), {"-x", deb_, root_}, out, err, 60000);
        RunToExit(Tool("dpkg-deb"), {"-e", deb_, control_}, out, err, 60000);
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }
    // Every test fails at once, with CPack's output, when the package was not built, instead of
    // failing later on missing files.
    void SetUp() override { ASSERT_TRUE(built_) << "cpack did not make " << kDebName << ":\n" << buildLog_; }

    // Shared by all tests of the suite. Tests that change root_ (the broken unit, the moved
    // template) undo the change themselves so later tests see the package as unpacked.
    static TempDir* work_;
    static std::string deb_, root_, control_, buildLog_;
    static bool built_;
};
TempDir* PackageTest::work_ = nullptr;
std::string PackageTest::deb_, PackageTest::root_, PackageTest::control_, PackageTest::buildLog_;
bool PackageTest::built_ = false;

TEST_F(PackageTest, ControlNamesItsDependenciesAndMaintainerScripts) {
    const std::string dpkgDeb = Tool("dpkg-deb");
    // dpkg-deb ends a field with a newline, so trailing newlines and spaces are dropped before
    // comparing.
    auto field = [&](const std::string& name) {
        std::string v = RunTool(dpkgDeb, {"--field", deb_, name});
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
        return v;
    };
    EXPECT_EQ(field("Package"), "halvern-console");
    EXPECT_EQ(field("Version"), HALVERN_VERSION);
    EXPECT_EQ(field("Architecture"), "amd64");
    EXPECT_FALSE(field("Maintainer").empty());
    EXPECT_FALSE(field("Description").empty());
    // From the shared libraries the programs use (dpkg-shlibdeps), and the user's maker.
    const std::string depends = field("Depends");
    // A trailing space makes the name match whole, as in "libc6 (>= ...)", so a longer package
    // name sharing the prefix does not count. Names without it, like libfmt, accept any suffix
    // such as a versioned soname.
    for (const char* dep : {"adduser", "libc6 ", "libqt6widgets6 ", "libqt6printsupport6 ", "libsqlite3-0 ",
                            "libsodium23 ", "libxlsxwriter", "libfmt", "libstdc++6 "})
        EXPECT_NE(depends.find(dep), std::string::npos) << dep << " is not in: " << depends;

    const std::string info = RunTool(dpkgDeb, {"--info", deb_});
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        SCOPED_TRACE(script);
        const std::string path = control_ + "/" + script;
        // Each script must exist with mode exactly 0755, start with the /bin/sh shebang (rfind at
        // 0 is a starts-with test), and pass sh -n, which parses without running.
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        EXPECT_NE(info.find(std::string("*  ") + script), std::string::npos) << info;  // listed as executable
        EXPECT_EQ(ReadFile(path).rfind("#!/bin/sh\n", 0), 0u);
        RunTool("/bin/sh", {"-n", path});  // it parses
    }
    // The service's user: a system user in the serial ports' group.
    const std::string postinst = ReadFile(control_ + "/postinst");
    // The postinst text must make a system user with its own group and add halvern to dialout.
    EXPECT_NE(postinst.find("adduser --system --group"), std::string::npos);
    EXPECT_NE(postinst.find("halvern dialout"), std::string::npos);
}

// The maintainer scripts run with the system's tools replaced by stand-ins that note how
// they were called: the user is made only when missing, joins dialout, gets its folder; on
// removal the units are disabled.
TEST_F(PackageTest, MaintainerScriptsMakeTheUserAndDisableTheUnitsOnRemoval) {
    TempDir stubs;
    const std::string log = stubs.path + "/calls";
    // Each stub appends its own name and arguments to the shared log. The getent stub's last
    // command is a file test, so its exit status says whether user-exists is present.
    for (const char* tool : {"adduser", "getent", "install", "systemctl"}) {
        const std::string path = stubs.path + "/" + tool;
        // getent answers as the file "user-exists" says.
        std::ofstream(path) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> " << log << "\n"
                            << (std::string(tool) == "getent" ? "[ -e " + stubs.path + "/user-exists ]\n" : "");
        // owner_all includes the execute bit that the shell needs to run the stub.
        fs::permissions(path, fs::perms::owner_all);
    }
    // The stub directory is put in front of PATH so the scripts find the stubs first; the old
    // value is put back at the end of the test.
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (stubs.path + ":" + saved).c_str(), 1);
    // The log is removed before each run, so the returned text holds only that run's calls, or is
    // empty when the script called no stubbed tool.
    auto run = [&](const char* script, std::vector<std::string> args) {
        fs::remove(log);
        args.insert(args.begin(), control_ + "/" + script);
        int status = -1;
        const std::string out = RunTool("/bin/sh", args, &status);
        EXPECT_EQ(status, 0) << script << ": " << out;
        return ReadFile(log);
    };
    // An empty previous version stands for a first install; with no user-exists file, getent fails
    // and adduser --system is expected.
    const std::string fresh = run("postinst", {"configure", ""});
    EXPECT_NE(fresh.find("getent passwd halvern\n"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("adduser --system --group --home /var/lib/halvern --no-create-home --gecos Halvern console "
                         "halvern\n"),
              std::string::npos)
        << fresh;
    EXPECT_NE(fresh.find("adduser --quiet halvern dialout\n"), std::string::npos) << fresh;
    // The folder-creating call is only expected when /var/lib/halvern is absent on the machine
    // running the test.
    if (!fs::exists("/var/lib/halvern")) {
        EXPECT_NE(fresh.find("install -d -m 0700 -o halvern -g halvern /var/lib/halvern\n"), std::string::npos)
            << fresh;
    }
    // An empty user-exists file makes getent succeed, so the second configure must skip creating
    // the user but still add it to dialout.
    std::ofstream(stubs.path + "/user-exists") << "";
    const std::string again = run("postinst", {"configure", "3.10"});
    EXPECT_EQ(again.find("--system"), std::string::npos) << again;  // the user is there already
    EXPECT_NE(again.find("adduser --quiet halvern dialout\n"), std::string::npos) << again;
    // An upgrade must call no stubbed tool at all, so the log stays absent and reads as empty.
    EXPECT_EQ(run("prerm", {"upgrade", "3.12"}), "");  // an upgrade leaves the units alone
    const std::string removed = run("prerm", {"remove"});
    EXPECT_NE(removed.find("systemctl disable halvern-backup.timer halvern-console.service\n"), std::string::npos)
        << removed;
    // Only purge's exit status is checked, inside run.
    run("postrm", {"purge"});
    ::setenv("PATH", saved.c_str(), 1);
}

TEST_F(PackageTest, ContentsHoldTheProgramsAssetsUnitsAndManualPages) {
    // "-rwxr-xr-x root/root  6896088 2026-12-14 08:19 ./usr/bin/halvern-console"
    std::map<std::string, std::string> modes;
    // Each listing line splits on whitespace into mode, owner, size, day, time and path, and the
    // map is keyed by path. Directories keep their trailing slash, as "./usr/share/halvern/"
    // shows.
    std::istringstream listing(RunTool(Tool("dpkg-deb"), {"--contents", deb_}));
    for (std::string line; std::getline(listing, line);) {
        std::istringstream w(line);
        std::string mode, owner, size, day, time, path;
        w >> mode >> owner >> size >> day >> time >> path;
        EXPECT_EQ(owner, "root/root") << line;
        EXPECT_TRUE(path.rfind("./usr/", 0) == 0 || path == "./") << "outside /usr: " << line;
        ASSERT_EQ(mode.size(), 10u) << line;
        // In a ten-character mode, index 5 is the group's write bit and index 8 the others' write
        // bit; either one fails the line.
        EXPECT_FALSE(mode[5] == 'w' || mode[8] == 'w') << "writable by others: " << line;
        modes[path] = mode;
    }
    const std::map<std::string, std::string> expected = {
        {"./usr/bin/halvern-console", "-rwxr-xr-x"},
        {"./usr/bin/halvern-pbxsim", "-rwxr-xr-x"},
        {"./usr/share/applications/halvern-console.desktop", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/48x48/apps/halvern-console.png", "-rw-r--r--"},
        {"./usr/share/man/man1/halvern-console.1.gz", "-rw-r--r--"},
        {"./usr/share/man/man1/halvern-pbxsim.1.gz", "-rw-r--r--"},
        {"./usr/lib/systemd/system/halvern-console.service", "-rw-r--r--"},
        {"./usr/lib/systemd/system/halvern-backup.service", "-rw-r--r--"},
        {"./usr/lib/systemd/system/halvern-backup.timer", "-rw-r--r--"},
        {"./usr/share/doc/halvern-console/copyright", "-rw-r--r--"},
        {"./usr/share/halvern/", "drwxr-xr-x"},
    };
    // Each expected path must be listed with exactly the mode shown, so a missing execute bit or
    // an extra write bit both fail.
    for (const auto& [path, mode] : expected) {
        auto it = modes.find(path);
        ASSERT_NE(it, modes.end()) << path << " is not in the package";
        EXPECT_EQ(it->second, mode) << path;
    }
    // Every delivered asset, under /usr/share/halvern with its own relative path.
    const fs::path assets = fs::path(HALVERN_SOURCE_DIR) / "assets";
    // operator[] yields an empty mode for an asset missing from the package, so the comparison
    // fails rather than throwing. The count above 20 keeps the loop from passing on an empty or
    // wrong asset folder.
    int count = 0;
    for (const auto& e : fs::recursive_directory_iterator(assets)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), assets).string();
        EXPECT_EQ(modes["./usr/share/halvern/" + rel], "-rw-r--r--") << rel;
        ++count;
    }
    EXPECT_GT(count, 20);

    // Manual pages made from --help, with each command's help in a section of its own.
    const std::string console = RunTool("/bin/gzip", {"-dc", root_ + "/usr/share/man/man1/halvern-console.1.gz"});
    // gzip -dc writes the page to stdout. Man source escapes hyphens, so the option appears as
    // \-\-headless.
    for (const char* part : {".TH HALVERN-CONSOLE \"1\"", "\\-\\-headless", "BILLS COMMAND", "BACKUP COMMAND",
                             "RESTORE COMMAND", "PBX COMMAND"})
        EXPECT_NE(console.find(part), std::string::npos) << part;
    const std::string sim = RunTool("/bin/gzip", {"-dc", root_ + "/usr/share/man/man1/halvern-pbxsim.1.gz"});
    EXPECT_NE(sim.find(".TH HALVERN-PBXSIM \"1\""), std::string::npos);
    EXPECT_NE(sim.find("calls\\-per\\-minute"), std::string::npos);

    // The desktop entry starts the windowed console with its icon.
    const std::string desktop = root_ + "/usr/share/applications/halvern-console.desktop";
    // Each key is searched after a newline so that it must start a line.
    const std::string entry = ReadFile(desktop);
    EXPECT_NE(entry.find("\nExec=halvern-console\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=halvern-console\n"), std::string::npos);
    const std::string validate = Tool("desktop-file-validate");
    ASSERT_FALSE(validate.empty()) << "desktop-file-validate is missing (./run.sh setup installs desktop-file-utils)";
    // The validator prints nothing for a valid entry, and RunTool includes stderr, so any
    // complaint fails the comparison.
    EXPECT_EQ(RunTool(validate, {desktop}), "");
}

TEST_F(PackageTest, UnitFilesPassSystemdAnalyzeVerify) {
    const std::string analyze = Tool("systemd-analyze");
    if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed (./run.sh setup installs systemd)";
    const std::string units = root_ + "/usr/lib/systemd/system";
    // The service settings the console relies on.
    const std::string service = ReadFile(units + "/halvern-console.service");
    // Each setting must start a line. WatchdogSec= is checked for presence only, with any value.
    for (const char* line :
         {"Type=notify", "WatchdogSec=", "Restart=on-failure", "User=halvern", "SupplementaryGroups=dialout",
          "StateDirectory=halvern", "ExecStart=/usr/bin/halvern-console --headless --home /var/lib/halvern",
          "NoNewPrivileges=yes", "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes",
          "ReadWritePaths=/var/lib/halvern"})
        EXPECT_NE(service.find(std::string("\n") + line), std::string::npos) << line;
    EXPECT_NE(ReadFile(units + "/halvern-backup.service").find("\nExecStart=/usr/bin/halvern-console --home "
                                                                "/var/lib/halvern backup\n"),
              std::string::npos);

    // Verified within the unpacked root, so that the programs the units start are found
    // there; the system's own units (targets the units depend on) are copied beside them.
    std::error_code ec;
    // The first existing system unit folder is copied into the root, keeping symlinks and existing
    // files. Copy errors go into ec; the assert after the loop catches a copy that brought no
    // targets.
    for (const char* system : {"/usr/lib/systemd/system", "/lib/systemd/system"})
        if (fs::is_directory(system, ec)) {
            fs::create_directories(root_ + "/lib/systemd", ec);
            fs::copy(system, root_ + "/lib/systemd/system",
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::skip_existing,
                     ec);
            break;
        }
    ASSERT_TRUE(fs::exists(root_ + "/lib/systemd/system/sysinit.target")) << "no system units to verify against";
    // --root makes verify resolve ExecStart paths inside the unpacked tree; --man=no stops it
    // checking the units' documentation pages.
    std::vector<std::string> args = {"verify", "--root=" + root_, "--man=no"};
    for (const char* u : {"halvern-console.service", "halvern-backup.service", "halvern-backup.timer"})
        args.push_back(units + "/" + u);
    int status = -1;
    const std::string report = RunTool(analyze, args, &status);
    EXPECT_EQ(status, 0) << report;
    // The report may complain about copied system units. Only a message mentioning halvern fails
    // the test.
    EXPECT_EQ(report.find("halvern"), std::string::npos) << report;  // nothing to say about our units

    // The check is alive in this container: a unit with a mistake is reported.
    std::ofstream(units + "/halvern-broken.service") << "[Service]\nType=notfy\nExecStart=/usr/bin/halvern-missing\n";
    // The misspelled Type and the missing program must give a non-zero status with the program
    // named, proving verify really checks; the file is removed so root_ stays as unpacked.
    const std::string broken = RunTool(analyze, {"verify", "--root=" + root_, "--man=no", units + "/halvern-broken.service"},
                                   &status);
    EXPECT_NE(status, 0) << broken;
    EXPECT_NE(broken.find("halvern-missing"), std::string::npos) << broken;
    fs::remove(units + "/halvern-broken.service");
}

// Runs the unpacked simulator and console together over UDP, then makes a bill report with and
// without its template in the unpacked share folder.
TEST_F(PackageTest, UnpackedConsoleRunsAgainstTheUnpackedSimulatorAndFindsItsAssetsThere) {
    TempDir home;
    const std::string console = root_ + "/usr/bin/halvern-console", pbxsim = root_ + "/usr/bin/halvern-pbxsim";
    const int pbxPort = FreePort(true), localPort = FreePort(true);
    ChildProcess pbx, con;
    // The simulator holds 3 stored records and makes no new calls, so the console receives exactly
    // those 3.
    ASSERT_TRUE(pbx.Start(pbxsim, {"--udp", std::to_string(pbxPort), "--stored", "3", "--calls-per-minute", "0"}));
    ASSERT_FALSE(pbx.WaitForText("halvern-pbxsim: UDP", 10s).empty()) << pbx.Output();
    ASSERT_TRUE(con.Start(console, {"--headless", "--home", home.path, "--link", "udp", "--address", "127.0.0.1",
                                    "--port", std::to_string(localPort), "--exchange-port", std::to_string(pbxPort),
                                    "--upload", "1"}));
    ASSERT_FALSE(con.WaitForText("LINK: 设备:UDP网络模式工作中...", 60s).empty()) << con.Output() << pbx.Output();
    // A line ending in "TIPS: " marks the point where the console has finished its start-up work.
    // The last six characters are compared.
    ASSERT_FALSE(con.WaitForLine([](const std::string& l) { return l.size() >= 6 && l.substr(l.size() - 6) == "TIPS: "; },
                                 60s)
                     .empty())
        << con.Output();
    // The console must exit 0 within 30 seconds of SIGTERM. The simulator's exit code is not
    // checked.
    con.Signal(SIGTERM);
    ASSERT_EQ(con.Wait(30s), 0) << con.Output();
    pbx.Signal(SIGTERM);
    pbx.Wait(10s);

    // The bill report needs its template from Reports/: the unpacked share folder has it.
    const std::string pdf = home.path + "/bills.pdf";
    // The date range spans any timestamp the records can carry, so all 3 uploaded records are
    // reported, and the PDF must start with "%PDF".
    const std::vector<std::string> bills = {"--home", home.path, "bills", "--from", "2000-01-01", "--to",
                                            "2099-12-31", "--out", pdf};
    const std::string out = RunTool(console, bills);
    EXPECT_NE(out.find("3 records written"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(pdf).rfind("%PDF", 0), 0u);

    // Without it there, the program has nowhere else to look (it never reads the source tree
    // of the machine it was built on), unless this machine has the package installed.
    const std::string tmpl = root_ + "/usr/share/halvern/Reports/callbill.html";
    // An installed copy of the assets at either place would let the program find the template even
    // with the unpacked one moved, so the negative check is skipped.
    if (fs::exists("/usr/share/halvern/Reports/callbill.html") ||
        fs::exists(HALVERN_INSTALLED_SHARE "/Reports/callbill.html")) {
        std::cerr << "not checked without the template: an installed copy of the assets would answer\n";
        return;
    }
    // The template is moved back right after the run, before any expectation, so the shared
    // unpacked root is whole again for later tests.
    fs::rename(tmpl, tmpl + ".away");
    int status = 0;
    const std::string missing = RunTool(console, bills, &status);
    fs::rename(tmpl + ".away", tmpl);
    // Without the template the command must exit with 1 and name the relative template path it
    // could not find.
    EXPECT_EQ(status, 1) << missing;
    EXPECT_NE(missing.find("Reports/callbill.html"), std::string::npos) << missing;
}

}  // namespace
