// The installer's pbx command against the emulated exchange: raw commands program it, an
// upload fills a fresh installation with what it holds, the parameter file goes out and
// back unchanged, and a running console keeps every other program off its folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "ProcessHarness.h"
#include "TestSupport.h"
#include "core/UnitMyAccess.h"

using namespace halvern;
using namespace halvern::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kConsole = HALVERN_CONSOLE_BIN;
const std::string kPbxsim = HALVERN_PBXSIM_BIN;
constexpr int kRunMs = 60000;

// Runs the exchange simulator for as long as the object lives: the constructor starts it on a free
// UDP port and waits for its banner, and the destructor stops it, so each test holding one is sure
// of an exchange and leaves no process behind.
struct Exchange {
    ChildProcess sim;
    // Members are initialised in declaration order before the constructor body runs, so the port
    // is already chosen when the body builds the simulator's arguments from it.
    int port = FreePort(true);
    // Tests pass options such as --trace, --refuse and --scenario through `more`; they go after
    // the fixed arguments.
    explicit Exchange(std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--udp", std::to_string(port), "--clock-report", "0"};
        args.insert(args.end(), more.begin(), more.end());
        EXPECT_TRUE(sim.Start(kPbxsim, args));
        // Waits up to 10 s for the simulator to print its name. A failure is recorded, but
        // construction goes on, so the test continues against whatever did start.
        EXPECT_FALSE(sim.WaitForText("halvern-pbxsim", 10s).empty()) << sim.Output();
    }
    ~Exchange() { sim.StopWith(SIGTERM, 10000); }
};

// A new installation linked to the exchange over UDP (the settings are stored by a
// summary run, as an installer would give them once).
void Link(const std::string& home, int exchangePort) {
    // Runs without a timeout argument, unlike Pbx; the harness's default bound applies.
    std::string out, err;
    ASSERT_EQ(RunToExit(kConsole,
                        {"--home", home, "--summary", "--link", "udp", "--address", "127.0.0.1", "--port",
                         std::to_string(FreePort(true)), "--exchange-port", std::to_string(exchangePort), "--upload", "0"},
                        out, err),
              0)
        << err;
}

// Takes the arguments by value so it can put the home and the pbx word in front without touching
// the caller's vector. Exit codes as the tests read them: 0 done, 1 failed with a reason, 2 bad
// usage.
int Pbx(const std::string& home, std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin(), {"--home", home, "pbx"});
    return RunToExit(kConsole, args, out, err, kRunMs);
}

// Opens the database file directly, beside the console, and returns the query's single value as
// text. If the open fails, the error message is returned in place of the value, so the comparison
// fails and shows the reason.
std::string One(const std::string& home, const std::string& sql) {
    DbConnection conn;
    if (auto opened = test::OpenDatabase(conn, home + "/Data/SYSTEM.db"); !opened) return opened.message();
    TMyAccess db(conn);
    return test::OneValue(db, sql);
}

using test::ReadAll;

}  // namespace

// One installation programs the exchange with raw commands; a second, which never sent anything,
// then uploads and must find what the first set.
TEST(PbxCommand, SendProgramsTheExchangeAndUploadFillsAFreshInstallation) {
    Exchange x;
    TempDir installer, fresh;
    // Both installations talk to the same simulator, which keeps state between runs; that state is
    // the only channel between them.
    Link(installer.path, x.port);
    Link(fresh.path, x.port);
    std::string out, err;
    const std::vector<std::string> commands = {
        "*7253#",     "*7005501#",  "*455011#",     "*5180033#", "*5280035#", "*311235#", "*48037#",
        "*34031795#", "*1103#",     "*13038003#",   "*25501#",   "*971705#",  "*291#",    "*15028003#",
        "*5710086#",  "*081123#",   "*85030#",      "*83900#",   "*87083018001#", "*278003#"};
    std::vector<std::string> args{"send"};
    args.insert(args.end(), commands.begin(), commands.end());
    // All the commands go in one run; each must be echoed on its own line as accepted.
    ASSERT_EQ(Pbx(installer.path, args, out, err), 0) << out << err;
    for (const auto& c : commands) EXPECT_NE(out.find("accepted " + c + "\n"), std::string::npos) << c << "\n" << out;

    // A refused command is reported and fails the run.
    EXPECT_EQ(Pbx(installer.path, {"send", "*70058001#", "*451#"}, out, err), 1);
    EXPECT_NE(out.find("refused *70058001#\naccepted *451#\n"), std::string::npos) << out;
    EXPECT_NE(err.find("1 of 2 commands refused"), std::string::npos) << err;

    ASSERT_EQ(Pbx(fresh.path, {"upload"}, out, err), 0) << out << err;
    EXPECT_NE(out.find("参数上传完毕"), std::string::npos) << out;
    EXPECT_NE(err.find("正在请求交换机参数,请稍候..."), std::string::npos) << err;
    EXPECT_NE(err.find("正在上传交换机参数,请稍候..."), std::string::npos) << err;
    // The expected values reflect both send runs, including the one that exited 1, since its
    // accepted command still reached the exchange.
    const std::pair<const char*, const char*> expected[] = {
        {"select extno||recon from t_ext where eid=5", "5011"},
        {"select count(*) from t_ext where recon=1", "240"},  // *451# after *455011#
        {"select grade1||'/'||grade2 from t_ext where eid=3", "4-限制第三组字头/6-限制第五组字头"},
        {"select group_concat(cid) from t_co where coon=0", "4,6,7,8"},
        {"select groupidx||ipprefix||queueon||r_ext1||','||r_ext2 from t_co where cid=3", "7179518003,"},
        {"select r_ext1 from t_co where cid=2", "8001"},
        {"select str1 from t_setting where itemname='AUTO_DUTY'", "501"},
        {"select funcode||len_s from t_number where header='7'", "205外线开始"},
        {"select funcode||len_s from t_number where header='5'", "03 位长度"},
        {"select str1||str2 from t_setting where itemname='AUTO_KEY'", "11"},
        {"select r_ext1 from t_bindkey where keycode=2", "8003"},
        {"select group_concat(ptype||':'||prefix) from (select * from t_limitprefix order by ptype)", "1:0086,10:123"},
        // The console's start-up programs its own charging mode (delayed, 10 s) before the upload.
        {"select str1||'/'||str2 from t_setting where itemname='FEE_MODE'", "1/10"},
        {"select str1 from t_setting where itemname='FLASH_TIME'", "900"},
        {"select str1||str2||str3 from t_setting where itemname='AUTO_TIME1'", "08:3018:002"},
        {"select str1 from t_setting where itemname='AUTO_FAX'", "8003"},
    };
    // Each query opens the database anew through One, so every value is read as the upload left it
    // on disk.
    for (auto [sql, want] : expected) EXPECT_EQ(One(fresh.path, sql), want) << sql;

    // The parameter file goes out and comes back unchanged, on the same console and on another.
    const std::string a = fresh.path + "/a.vtx", b = fresh.path + "/b.vtx", c = fresh.path + "/c.vtx";
    ASSERT_EQ(Pbx(fresh.path, {"export", a}, out, err), 0) << err;
    EXPECT_EQ(out, "exported " + a + "\n");
    ASSERT_EQ(Pbx(fresh.path, {"import", a}, out, err), 0) << err;
    EXPECT_EQ(out, "imported " + a + "\n");
    ASSERT_EQ(Pbx(fresh.path, {"export", b}, out, err), 0) << err;
    EXPECT_EQ(ReadAll(b), ReadAll(a));
    ASSERT_EQ(Pbx(installer.path, {"import", a}, out, err), 0) << err;
    ASSERT_EQ(Pbx(installer.path, {"export", c}, out, err), 0) << err;
    EXPECT_EQ(ReadAll(c), ReadAll(a));
    // After importing a, the installer carries the value from fresh's upload, so the import
    // overwrote what the installer had.
    EXPECT_EQ(One(installer.path, "select grade2 from t_ext where eid=3"), "6-限制第五组字头");
}

// Parameter files have always listed a section only for each connected port. Such a file is
// taken: the ports it lists are connected and no other, and what it gave goes out and comes
// back unchanged (the export writes every port, an empty EXT for one not connected).
TEST(PbxCommand, AFileWithOnlyTheConnectedPortsIsImported) {
    // No Link and no exchange here: export and import work on the folder alone.
    TempDir home;
    std::string out, err;
    const std::string full = home.path + "/full.vtx", earlier = home.path + "/earlier.vtx";
    ASSERT_EQ(Pbx(home.path, {"export", full}, out, err), 0) << err;
    std::string text = ReadAll(full);
    const std::set<int> connected{1, 2, 17, 240};
    // Cuts the section of every port not in `connected` out of a full export. For port 3, name is
    // "[EXT_003]\r\n". The erase runs from that header to the CRLF before the next "[" and takes
    // the CRLF too, so the following section header starts where the removed one did.
    for (int port = 1; port <= 240; ++port) {
        if (connected.count(port)) continue;
        char name[16];
        // "%03d" pads to three digits, so port 17 gives "[EXT_017]\r\n". The longest name is 11
        // characters plus the terminator, which fits the 16 bytes.
        std::snprintf(name, sizeof name, "[EXT_%03d]\r\n", port);
        const std::size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        const std::size_t next = text.find("\r\n[", at);
        // Each removed section needs a later section to end at. Port 240 is kept, so the last
        // section removed is 239's, which ends at [EXT_240].
        ASSERT_NE(next, std::string::npos) << name;
        text.erase(at, next + 2 - at);
    }
    ASSERT_EQ(text.find("[EXT_003]"), std::string::npos);
    // Binary mode and trunc write the CRLF bytes as they are and replace the full export's content
    // with the trimmed text.
    std::ofstream(earlier, std::ios::binary | std::ios::trunc) << text;

    ASSERT_EQ(Pbx(home.path, {"import", earlier}, out, err), 0) << err;
    EXPECT_EQ(out, "imported " + earlier + "\n");
    // Exactly the four listed ports end up connected; any other port in the database must have
    // been cleared, not left as it was.
    EXPECT_EQ(One(home.path, "select group_concat(eid) from (select eid from t_ext where connected=1 order by eid)"),
              "1,2,17,240");
    EXPECT_EQ(One(home.path, "select extno from t_ext where eid=17"), "8017");

    const std::string a = home.path + "/a.vtx", b = home.path + "/b.vtx";
    ASSERT_EQ(Pbx(home.path, {"export", a}, out, err), 0) << err;
    // The export writes a section for every port. A port that is not connected gets an empty EXT
    // value, so files always carry all ports even when the import took fewer.
    EXPECT_NE(ReadAll(a).find("[EXT_003]\r\nEXT=\r\n"), std::string::npos);
    ASSERT_EQ(Pbx(home.path, {"import", a}, out, err), 0) << err;
    ASSERT_EQ(Pbx(home.path, {"export", b}, out, err), 0) << err;
    EXPECT_EQ(ReadAll(b), ReadAll(a));
    // After the second round trip the count stays at four: importing the full-form file does not
    // connect the ports that have an empty EXT.
    EXPECT_EQ(One(home.path, "select count(*) from t_ext where connected=1"), "4");
}

TEST(PbxCommand, UsageAndBadFiles) {
    TempDir home;
    std::string out, err;
    EXPECT_EQ(Pbx(home.path, {"--help"}, out, err), 0);
    // `out` holds the top-level help for every iteration, so the subcommand runs write into o and
    // e instead; reusing out would make the next find search the wrong text.
    for (const char* c : {"upload", "download", "export", "import", "send"}) {
        EXPECT_NE(out.find(c), std::string::npos) << c;
        std::string o, e;
        EXPECT_EQ(Pbx(home.path, {c, "--help"}, o, e), 0) << c;
        EXPECT_NE(o.find(std::string("pbx ") + c), std::string::npos) << o;
    }
    // Each of these is bad usage, exit 2: no subcommand, an unknown one, a non-digit command, a
    // missing file, options that do not fit together, a missing or non-numeric password, and a
    // negative attempt count.
    EXPECT_EQ(Pbx(home.path, {}, out, err), 2);
    EXPECT_EQ(Pbx(home.path, {"flash"}, out, err), 2);
    EXPECT_EQ(Pbx(home.path, {"send", "*12a#"}, out, err), 2);
    EXPECT_EQ(Pbx(home.path, {"export"}, out, err), 2);
    EXPECT_EQ(Pbx(home.path, {"upload", "--offline"}, out, err), 2);
    EXPECT_EQ(Pbx(home.path, {"download"}, out, err), 2);  // no password
    EXPECT_EQ(Pbx(home.path, {"download", "--password", "12a4"}, out, err), 2);
    EXPECT_EQ(Pbx(home.path, {"download", "--offline", "--password", "1234"}, out, err), 2);
    EXPECT_EQ(Pbx(home.path, {"download", "--password", "1234", "--attempts", "-1"}, out, err), 2);
    EXPECT_EQ(Pbx(home.path, {"download", "--offline", "--attempts", "2"}, out, err), 2);

    const std::string bad = home.path + "/bad.vtx";
    // A file with the section the importer checks first, but with a value it refuses; it is
    // written in text mode with plain LF line ends.
    std::ofstream(bad) << "[FILEFLAG]\nPABX=Other\n";
    EXPECT_EQ(Pbx(home.path, {"import", bad}, out, err), 1);
    EXPECT_NE(err.find("非法的文件格式"), std::string::npos) << err;
    // The export overwrites the bad file with a valid one, to be spoiled in a single field next.
    ASSERT_EQ(Pbx(home.path, {"export", bad}, out, err), 0) << err;
    std::string text = ReadAll(bad);
    // Relies on the export holding port 5's number as "EXT=8005". The replacement has the same 8
    // characters, so only that value changes, and the error must name section and key.
    text.replace(text.find("EXT=8005"), 8, "EXT=80x5");
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(Pbx(home.path, {"import", bad}, out, err), 1);
    EXPECT_NE(err.find("[EXT_005] EXT"), std::string::npos) << err;
    // The failed import left the database alone: port 5 keeps its number.
    EXPECT_EQ(One(home.path, "select extno from t_ext where eid=5"), "8005");
}

// A headless console holds the installation's folder; other programs that would write to it are
// refused and name the holder.
TEST(PbxCommand, ARunningConsoleKeepsTheFolder) {
    Exchange x;
    TempDir home;
    Link(home.path, x.port);
    ChildProcess console;
    ASSERT_TRUE(console.Start(kConsole, {"--headless", "--home", home.path}));
    // The link status line shows the console is fully up and holding its lock before anything
    // tries to use the folder.
    ASSERT_FALSE(console.WaitForText("LINK: 设备:UDP网络模式工作中", 30s).empty()) << console.Output();

    std::string out, err;
    EXPECT_EQ(Pbx(home.path, {"upload"}, out, err), 1);
    // The refusal names the holder's process id and its command line, so the operator can see
    // which console to close.
    EXPECT_NE(err.find("is in use by process " + std::to_string(console.Pid())), std::string::npos) << err;
    EXPECT_NE(err.find("--headless"), std::string::npos) << err;
    EXPECT_EQ(out, "");
    // A second console is refused the same way; the bill listing only reads and runs.
    EXPECT_EQ(RunToExit(kConsole, {"--headless", "--home", home.path}, out, err), 1);
    EXPECT_NE(err.find("is in use by process"), std::string::npos) << err;
    // The bill listing only reads, so it runs while the console holds the folder.
    EXPECT_EQ(RunToExit(kConsole, {"--home", home.path, "bills"}, out, err), 0) << err;

    // A killed console leaves no lock behind.
    console.Signal(SIGKILL);
    console.Wait(10s);
    EXPECT_EQ(Pbx(home.path, {"send", "*291#"}, out, err), 0) << out << err;
}

namespace {

// The parameters the exchange keeps, as the database mirrors them: the connected ports of
// the installer's configuration, the lines, the number plan, the navigation keys, the
// prefixes and the exchange's settings (not the console's own carrier, access digit and
// filter, which the exchange never holds).
std::vector<std::string> ParameterDump(const std::string& home) {
    // Each query joins a row's columns into one string, in a fixed order, so two installations can
    // be compared row by row. Only ports 1 to 8 are read from t_ext.
    std::vector<std::string> rows;
    const char* queries[] = {
        "select eid||extno||recon||listenon||shortdial||groupidx||dialmode||linelimit||timelimit||grade1||grade2 "
        "from t_ext where eid<=8 order by eid",
        "select cid||coon||recon||groupidx||ipprefix||zx_ext1||zx_ext2||zx_ext3||zx_ext4||dutymode||queueon||"
        "r_ext1||r_ext2||r_ext3||r_ext4||r_ext5||r_ext6||r_ext7||r_ext8 from t_co order by cid",
        "select header||funcode||funtxt||len from t_number order by header",
        "select keycode||':'||r_ext1||','||r_ext2||','||r_ext3||','||r_ext8 from t_bindkey order by keycode",
        "select ptype||':'||prefix from t_limitprefix order by ptype, prefix",
        "select itemname||'='||str1||','||str2||','||str3 from t_setting where itemname in "
        "('FLASH_TIME','AUTO_DUTY','AUTO_TIME1','AUTO_TIME2','AUTO_DAY1','AUTO_DAY2','AUTO_FAX','AUTO_KEY',"
        "'FEE_MODE') order by itemname",
    };
    DbConnection conn;
    // On a failed open, the single row is the error message, so a comparison with another dump
    // fails and shows it.
    if (auto opened = test::OpenDatabase(conn, home + "/Data/SYSTEM.db"); !opened) return {opened.message()};
    TMyAccess db(conn);
    for (const char* q : queries) {
        DataSet ds;
        // EXPECT rather than ASSERT, so one bad query is reported and the others are still read.
        EXPECT_TRUE(db.OpenSnapshot(q, &ds)) << q;
        for (ds.First(); !ds.Eof(); ds.Next()) rows.push_back(ds.Field(0).AsString());
    }
    return rows;
}

}  // namespace

TEST(PbxCommand, AnImportedConfigurationDownloadedThenUploadedComesBackTheSame) {
    TempDir scratch, installer, fresh;
    std::string out, err;
    // The installer's configuration, prepared offline and carried as a parameter file:
    // ports 1 to 8 connected, a three-digit extension on port 5, every kind of parameter.
    ASSERT_EQ(RunToExit(kConsole, {"--home", scratch.path, "--summary"}, out, err), 0) << err;
    {
        DbConnection conn;
        ASSERT_TRUE(test::OpenDatabase(conn, scratch.path + "/Data/SYSTEM.db"));
        TMyAccess db(conn);
        // Builds a configuration of every kind of parameter by direct SQL on a scratch
        // installation. A three-digit extension needs the number plan for header '5' changed to
        // three digits first.
        const char* setup[] = {
            "update t_ext set connected=(eid<=8)",
            "update t_number set funcode=0,funtxt='分机号码',len='3 位长度',funtxt_s='分机号码',len_s='3 位长度' "
            "where header='5'",
            "update t_ext set extno='501',username='总机',recon=1,listenon=1,shortdial=1,groupidx='群组3',"
            "dialmode='直拨',linelimit='限定线路02',timelimit='限时 05 Min',grade1='4-限制第三组字头',"
            "grade2='6-限制第五组字头' where eid=5",
            "update t_ext set grade1='1-只许内部通话',grade2='1-只许内部通话',timelimit='限时 60 Min' where eid=6",
            "update t_ext set grade1='12-热线拨号',grade2='12-热线拨号',groupidx='群组9' where eid=7",
            "update t_co set r_ext1='8001',r_ext2='8002',r_ext3='8003',r_ext4='8004'",
            "update t_co set coon=0 where cid in (4,11)",
            "update t_co set recon=1,groupidx=7,ipprefix='17951',zx_ext1='8003',zx_ext2='501',dutymode=1,"
            "r_ext1='8004',r_ext2='501',r_ext3='',r_ext4='' where cid=3",
            "update t_co set groupidx=2,ipprefix='12593',r_ext5='8006' where cid=16",
            "insert into t_limitprefix(ptype,prefix) values (1,'0086'),(3,'0755'),(8,'96'),(10,'123')",
            "update t_bindkey set r_ext1='8003',r_ext2='501',r_ext1_s='8003',r_ext2_s='501' where keycode=2",
            "update t_setting set str1='1',str2='1' where itemname='AUTO_KEY'",
            "update t_setting set str1='8002',str2='8003' where itemname='AUTO_DUTY'",
            "update t_setting set str1='900' where itemname='FLASH_TIME'",
            "update t_setting set str1='08:30',str2='18:00',str3='2' where itemname='AUTO_TIME1'",
            "update t_setting set str1='7',str2='1' where itemname='AUTO_DAY2'",
            "update t_setting set str1='8003' where itemname='AUTO_FAX'",
            "update t_setting set str1='1',str2='10' where itemname='FEE_MODE'",
        };
        for (const char* q : setup) ASSERT_TRUE(db.Exec(q)) << q << ": " << db.LastFailure().text;
    }
    const std::string config = scratch.path + "/hotel.vtx";
    ASSERT_EQ(Pbx(scratch.path, {"export", config}, out, err), 0) << err;

    // The exchange starts only now; preparing and exporting the file needs none.
    Exchange x;
    Link(installer.path, x.port);
    Link(fresh.path, x.port);
    ASSERT_EQ(Pbx(installer.path, {"import", config}, out, err), 0) << err;
    // A dry run checks every command without a link and keeps the database as it is.
    const std::vector<std::string> imported = ParameterDump(installer.path);
    ASSERT_EQ(Pbx(installer.path, {"download", "--offline"}, out, err), 0) << out << err;
    EXPECT_EQ(ParameterDump(installer.path), imported);

    ASSERT_EQ(Pbx(installer.path, {"download", "--password", "1234"}, out, err), 0) << out << err;
    const std::string steps[] = {"programming unlocked", "正在初始化设置,请稍候...", "正在设置分机,请稍候...",
                                 "正在设置8001分机参数,请稍候...", "正在设置501分机参数,请稍候...",
                                 "正在设置其他参数,请稍候...", "界面参数已成功设置"};
    // `at` carries each match forward, so every step must appear after the one before it.
    // Searching for step + "\n" keeps a step from matching a longer line.
    std::size_t at = 0;
    for (const auto& step : steps) {
        at = out.find(step + "\n", at);
        ASSERT_NE(at, std::string::npos) << step << " missing or out of order:\n" << out;
    }
    // The exchange reports a card on every port at start-up; the configuration's eight
    // connected ports are still all that is sent.
    EXPECT_EQ(out.find("正在设置8009分机参数"), std::string::npos) << out;

    // The fresh installation uploads from the exchange the installer programmed; its dump must
    // match the installer's, row for row.
    ASSERT_EQ(Pbx(fresh.path, {"upload"}, out, err), 0) << out << err;
    const std::vector<std::string> uploaded = ParameterDump(fresh.path);
    // The sizes are checked first, so the loop below indexes both vectors in range.
    ASSERT_EQ(uploaded.size(), imported.size());
    for (std::size_t i = 0; i < imported.size(); ++i) EXPECT_EQ(uploaded[i], imported[i]);
}

TEST(PbxCommand, SigintStopsADownloadAfterTheStepInProgress) {
    // The exchange keeps refusing the recording command of port 1, so the download repeats
    // that extension until the installer stops it.
    ChildProcess sim;
    // Built by hand rather than with Exchange, to add --refuse, and stopped explicitly at the end.
    const int port = FreePort(true);
    ASSERT_TRUE(sim.Start(kPbxsim, {"--udp", std::to_string(port), "--clock-report", "0", "--refuse", "*458001"}));
    ASSERT_FALSE(sim.WaitForText("halvern-pbxsim", 10s).empty()) << sim.Output();
    TempDir home;
    Link(home.path, port);
    ChildProcess download;
    ASSERT_TRUE(download.Start(
        kConsole, {"--home", home.path, "pbx", "download", "--password", "1234", "--attempts", "0"}));
    // The signal is sent only once a refusal has been seen, so it arrives while the port-1 step is
    // repeating.
    ASSERT_FALSE(download.WaitForText("refused *458001", 60s).empty()) << download.Output();
    download.Signal(SIGINT);
    EXPECT_EQ(download.Wait(30s), 1) << download.Output();
    const std::string out = download.Stdout(), err = download.Stderr();
    // The port-1 step began, the next port's step never did, and the completion message is absent:
    // the download stopped after the step in progress.
    EXPECT_NE(out.find("正在设置8001分机参数,请稍候..."), std::string::npos) << out;
    EXPECT_EQ(out.find("正在设置8002分机参数"), std::string::npos) << out;
    EXPECT_EQ(out.find("界面参数已成功设置"), std::string::npos) << out;
    EXPECT_NE(err.find("stopped by the operator"), std::string::npos) << err;
    sim.StopWith(SIGTERM, 10000);
}

namespace {

// The commands the exchange received, from its trace ("command *...#: accepted, ...").
std::vector<std::string> Received(ChildProcess& sim) {
    std::vector<std::string> out;
    for (const auto& line : sim.Lines()) {
        const auto at = line.find("command *");
        if (at == std::string::npos) continue;
        const auto end = line.find('#', at);
        if (end != std::string::npos) out.push_back(line.substr(at + 8, end - at - 7));
    }
    return out;
}

// The ports whose number was set ("*7" + three-digit port + number + "#").
std::set<int> RenumberedPorts(const std::vector<std::string>& commands) {
    std::set<int> ports;
    for (const auto& c : commands)
        if (c.rfind("*7", 0) == 0 && c.size() >= 8) ports.insert(std::stoi(c.substr(2, 3)));
    return ports;
}

// Changes an installation's configuration by direct SQL, stopping at the first statement that
// fails and showing the database's error text.
void Configure(const std::string& home, const std::vector<std::string>& statements) {
    DbConnection conn;
    ASSERT_TRUE(test::OpenDatabase(conn, home + "/Data/SYSTEM.db"));
    TMyAccess db(conn);
    for (const auto& q : statements) ASSERT_TRUE(db.Exec(q)) << q << ": " << db.LastFailure().text;
}

}  // namespace

TEST(PbxCommand, AFileOfSixteenPortsIsSentExactlyWithTheAttendantsLast) {
    TempDir scratch, installer;
    std::string out, err;
    ASSERT_EQ(RunToExit(kConsole, {"--home", scratch.path, "--summary"}, out, err), 0) << err;
    // Only ports 17 to 32 are connected, and the attendant setting names two of their numbers.
    Configure(scratch.path, {"update t_ext set connected=(eid between 17 and 32)",
                             "update t_co set r_ext1='8017',r_ext2='',r_ext3='',r_ext4=''",
                             "update t_setting set str1='8020',str2='8031' where itemname='AUTO_DUTY'"});
    const std::string config = scratch.path + "/hotel.vtx";
    ASSERT_EQ(Pbx(scratch.path, {"export", config}, out, err), 0) << err;

    // --trace makes the simulator log each command it receives, which Received reads.
    Exchange x({"--trace"});
    Link(installer.path, x.port);
    ASSERT_EQ(Pbx(installer.path, {"import", config}, out, err), 0) << err;
    ASSERT_EQ(Pbx(installer.path, {"download", "--password", "1234"}, out, err), 0) << out << err;
    EXPECT_NE(out.find("界面参数已成功设置"), std::string::npos) << out;

    const std::vector<std::string> got = Received(x.sim);
    std::set<int> expected;
    for (int p = 17; p <= 32; ++p) expected.insert(p);
    // Numbers were set for exactly the sixteen connected ports: none outside 17 to 32, none
    // missing.
    EXPECT_EQ(RenumberedPorts(got), expected);
    // At least two commands are needed before the last two can be indexed without going below
    // zero.
    ASSERT_GE(got.size(), 2u);
    // The last two commands received carry the two attendant numbers from AUTO_DUTY, so the
    // attendants are set after every port.
    EXPECT_EQ(got[got.size() - 2], "*258020#");
    EXPECT_EQ(got.back(), "*268031#");
    EXPECT_EQ(One(installer.path, "select count(*) from t_ext where connected=1"), "16");
}

TEST(PbxCommand, AFaultyConfigurationIsRefusedBeforeAnyCommand) {
    Exchange x({"--trace"});
    TempDir home;
    Link(home.path, x.port);
    // Two faults: port 2 is given port 1's number, and port 7 a grade text no rule matches.
    Configure(home.path, {"update t_ext set extno='8001' where eid=2",
                          "update t_ext set grade1='0-无限制x' where eid=7"});
    // The whole file's bytes, to show afterwards that neither run changed the database.
    const std::string before = ReadAll(home.path + "/Data/SYSTEM.db");
    std::string out, err;
    EXPECT_EQ(Pbx(home.path, {"download", "--password", "1234"}, out, err), 1);
    EXPECT_NE(err.find("端口002 分机: 分机号码 8001 与端口001重复\n"), std::string::npos) << err;
    EXPECT_NE(err.find("端口007 等级1: 无法识别的值"), std::string::npos) << err;
    // Every fault is listed before the summary line, and the check happens before the link is
    // opened: no "link ready" and no command received.
    EXPECT_NE(err.find("2 faults in the configuration (above); nothing was sent"), std::string::npos) << err;
    EXPECT_EQ(out.find("link ready"), std::string::npos) << out;
    EXPECT_TRUE(Received(x.sim).empty()) << x.sim.Output();

    // The dry run says the same and leaves the file as it was.
    EXPECT_EQ(Pbx(home.path, {"download", "--offline"}, out, err), 1);
    EXPECT_NE(err.find("端口002 分机: 分机号码 8001 与端口001重复\n"), std::string::npos) << err;
    EXPECT_EQ(ReadAll(home.path + "/Data/SYSTEM.db"), before);
}

// With only ports 1 and 2 connected, the dry run must list their commands and no command for port
// 3.
TEST(PbxCommand, TheDryRunPrintsWhatWouldBeSentAndChangesNothing) {
    TempDir home;
    std::string out, err;
    ASSERT_EQ(RunToExit(kConsole, {"--home", home.path, "--summary"}, out, err), 0) << err;
    Configure(home.path, {"update t_ext set connected=(eid<=2)", "update t_co set r_ext3='',r_ext4=''",
                          "update t_setting set str1='8002',str2='8001' where itemname='AUTO_DUTY'"});
    const std::string db = home.path + "/Data/SYSTEM.db";
    const std::string before = ReadAll(db);
    ASSERT_EQ(Pbx(home.path, {"download", "--offline"}, out, err), 0) << out << err;
    for (const char* c : {"*7100#", "*70018001#", "*70028002#", "*3112345678#", "*258002#", "*268001#"})
        EXPECT_NE(out.find(std::string("would send ") + c + "\n"), std::string::npos) << c << "\n" << out;
    EXPECT_EQ(out.find("*70038003#"), std::string::npos);
    EXPECT_EQ(ReadAll(db), before);
    // The write-ahead log must be absent or empty, so nothing was written even there. The && skips
    // file_size when the file does not exist.
    EXPECT_FALSE(std::filesystem::exists(db + "-wal") && std::filesystem::file_size(db + "-wal") > 0);
}

TEST(PbxCommand, ADownloadGivesUpAfterItsAttempts) {
    Exchange x({"--trace", "--refuse", "*458001"});
    TempDir home;
    Link(home.path, x.port);
    std::string out, err;
    // With two attempts, the refused command is sent exactly twice, the error names it with its
    // step, and no later extension step starts.
    EXPECT_EQ(Pbx(home.path, {"download", "--password", "1234", "--attempts", "2"}, out, err), 1);
    EXPECT_NE(err.find("still refused: *4580010# (设置分机监录)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("gave up after 2 attempts"), std::string::npos) << err;
    EXPECT_EQ(out.find("正在设置8002分机参数"), std::string::npos) << out;
    const auto got = Received(x.sim);
    EXPECT_EQ(std::count(got.begin(), got.end(), "*4580010#"), 2);
}

// A simulator that never answers must not make the command wait for the harness's own 60 s
// timeout.
TEST(PbxCommand, ASilentExchangeEndsTheCommandWithinTheBound) {
    TempDir home;
    const std::string scenario = home.path + "/silent.scn";
    std::ofstream(scenario) << "0 silent 600\n";
    Exchange x({"--scenario", scenario});
    Link(home.path, x.port);
    std::string out, err;
    // steady_clock is used so a change of the system clock cannot skew the measured time.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Pbx(home.path, {"download", "--password", "1234"}, out, err), 1);
    // The 50 s limit sits above the 30 s answer bound the message names and below kRunMs, so a
    // command that hangs fails here and not at the harness's timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50s);
    EXPECT_NE(err.find("the exchange did not answer within 30 s"), std::string::npos) << err;
    EXPECT_EQ(out.find("link ready"), std::string::npos) << out;
}
