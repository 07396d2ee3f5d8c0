// The parameter file: export and import round trip, the Part's value texts, and an import
// that is all or nothing.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include <filesystem>

#include "TestSupport.h"
#include "board/BoardModel.h"
#include "core/Encoding.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "programming/ParamFile.h"

namespace halvern {
namespace {

using test::ReadAll;

// Runs on a database that holds only the schema, with settings loaded from it. folder is a
// temporary folder that receives every exported and hand-made file.
struct ParamFileFixture : ::testing::Test {
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    TDbSetting settings;
    std::string folder;

    void SetUp() override {
        test::OpenSchemaOnly(conn);
        db = std::make_unique<TMyAccess>(conn);
        folder = test::TempFolder();
        // A configuration that differs from the factory values in every part of the file.
        ASSERT_TRUE(db->Exec("update t_ext set connected=0 where eid between 17 and 20"));
        // Gives ports 1 to 9 the numbers 61 to 69; port 2, for example, becomes "62". The export
        // checks below expect that number under [EXT_002], and the board checks expect it too.
        ASSERT_TRUE(db->Exec("update t_ext set extno='6'||eid where eid<=9"));
        ASSERT_TRUE(db->Exec("update t_ext set username='王小明', recon=1, listenon=1, groupidx='群组3', dialmode='直拨', "
                             "linelimit='限定线路05', timelimit='限时 07 Min', grade1='4-限制第三组字头', "
                             "grade2='12-热线拨号' where eid=2"));
        ASSERT_TRUE(db->Exec("update t_co set sp_id=2, cnt_code='9', fliter_en=1, coon=0, recon=1, groupidx=4, "
                             "ipprefix='17909', zx_ext1='62', dutymode=1, queueon=1, r_ext5='8010' where cid=3"));
        // Puts three prefixes in groups 1, 3 and 10. The export writes them as prefix=group lines,
        // such as "0086=3".
        ASSERT_TRUE(db->Exec("insert into t_limitprefix(ptype,prefix) values (1,'00'),(3,'0086'),(10,'168')"));
        ASSERT_TRUE(db->Exec("update t_number set funcode=2,funtxt='第二出局码',funtxt_s='第二出局码',len='03外线开始',"
                             "len_s='03外线开始' where header='7'"));
        ASSERT_TRUE(db->Exec("update t_bindkey set r_ext1='8011',r_ext1_s='8011',r_ext2='8012',r_ext2_s='8012' where keycode=4"));
        ASSERT_TRUE(WriteSettingItem(*db, "AUTO_KEY", {"1", "0"}));
        ASSERT_TRUE(WriteSettingItem(*db, "AUTO_DUTY", {"62", "8030"}));
        ASSERT_TRUE(WriteSettingItem(*db, "AUTO_TIME1", {"08:30", "18:00", "2"}));
        ASSERT_TRUE(WriteSettingItem(*db, "AUTO_DAY2", {"7", "1"}));
        ASSERT_TRUE(WriteSettingItem(*db, "FLASH_TIME", {"900"}));
        ASSERT_TRUE(WriteSettingItem(*db, "AUTO_FAX", {"8040"}));
        ASSERT_TRUE(WriteSettingItem(*db, "FEE_MODE", {"0", "25"}));
        // Loads the settings after all the writes, so settings holds FEE_MODE 0,25 when Export
        // passes it to ExportParamFile.
        ASSERT_TRUE(LoadSettings(*db, settings));
    }
    // Exports the current tables and settings to folder/name. An export error fails the test.
    // Returns the path.
    std::string Export(const std::string& name) {
        std::string path = folder + "/" + name;
        EXPECT_TRUE(test::Succeeded(ExportParamFile(*db, settings, path)));
        return path;
    }
    // A file exported now, with one value changed (or a section added).
    std::string ExportedWith(const std::string& section, const std::string& key, const std::string& value) {
        // Each call re-exports into base.vtx and then overwrites changed.vtx, so a test that uses
        // it twice keeps only the later file.
        IniFile ini;
        EXPECT_TRUE(ini.Load(Export("base.vtx")));
        ini.WriteString(section, key, value);
        std::string path = folder + "/changed.vtx";
        EXPECT_TRUE(ini.Save(path));
        return path;
    }
    // Gives the single value of a one-row, one-column query.
    std::string One(const std::string& sql) { return test::OneValue(*db, sql); }
};

TEST_F(ParamFileFixture, ExportImportExportGivesTheSameFileAndTables) {
    // The prefix 0086 also stands in group 5: the file keeps it once, in the highest group.
    ASSERT_TRUE(db->Exec("insert into t_limitprefix(ptype,prefix) values (5,'0086')"));
    // The tables are dumped right after the first export. The import must bring back exactly this
    // state.
    const std::string first = Export("first.vtx");
    const std::string tablesBefore =
        test::DumpTables(*db, {"t_ext", "t_co", "t_number", "t_bindkey", "t_setting"});

    // Wipe what the file holds, then import it.
    ASSERT_TRUE(db->Exec("update t_ext set extno='', username='', recon=0, grade1='0-无限制' where eid<=16"));
    ASSERT_TRUE(db->Exec("update t_co set sp_id=0, coon=1, r_ext1='', zx_ext1=''"));
    ASSERT_TRUE(db->Exec("delete from t_limitprefix"));
    ASSERT_TRUE(db->Exec("update t_bindkey set r_ext1='', r_ext1_s=''"));
    ASSERT_TRUE(WriteSettingItem(*db, "AUTO_TIME1", {"", "", "0"}));
    ASSERT_TRUE(WriteSettingItem(*db, "FEE_MODE", {"1", "10"}));
    // The in-memory settings are changed as well. The import then has to reset them from the
    // file's CHARGE_MODE values, false and 25.
    settings.delayedCharging = true;
    settings.chargingDelay = 10;
    ASSERT_TRUE(test::Succeeded(ImportParamFile(*db, settings, first)));
    EXPECT_EQ(test::DumpTables(*db, {"t_ext", "t_co", "t_number", "t_bindkey", "t_setting"}), tablesBefore);
    EXPECT_FALSE(settings.delayedCharging);
    EXPECT_EQ(settings.chargingDelay, 25);
    // Before the export, 0086 stood in both group 3 and group 5. After the import, only group 5
    // holds it: the rows read 1:00, 5:0086, 10:168.
    EXPECT_EQ(One("select group_concat(ptype||':'||prefix) from (select * from t_limitprefix order by ptype)"),
              "1:00,5:0086,10:168");

    // The second export must match the first byte for byte, so the file's form depends on the
    // tables and settings alone.
    EXPECT_EQ(ReadAll(Export("second.vtx")), ReadAll(first));
}

TEST_F(ParamFileFixture, TheFileIsGbkWithThePartsTextsInThePartsOrder) {
    const std::string raw = ReadAll(Export("p.vtx"));
    // The raw file must not be valid UTF-8, because its Chinese values are in GBK. GbkToUtf8 turns
    // it into text that can be compared with the UTF-8 literals below.
    EXPECT_FALSE(IsValidUtf8(raw));  // Chinese values in GBK
    const std::string text = GbkToUtf8(raw);
    for (const char* line : {"[FILEFLAG]\r\nPABX=Halvern", "[EXT_002]\r\nEXT=62\r\nUSER=王小明\r\nRECON=True\r\nLISTENON=True\r\nFASTDIAL=False\r\nGROUPIDX=群组3",
                             "[CO_03]\r\nSPID=2\r\nAD=9\r\nFLITER=True\r\nCOON=False", "[NAVIGATION]\r\nACTIVE=-1\r\nBYTURNS=0",
                             "4=8011;8012;;;;;;;", "[CHARGE_MODE]\r\nDELAYMODE=False\r\nDELAYSEC=25", "0086=3",
                             "STARTTIME1=08:30", "STARTDAY2=7", "[OTHER]\r\nFLASHTIME=900\r\nAUTOFAXEXT=8040"}) {
        std::string want = line;
        // Tries an exact match with CRLF line ends first. On a miss, it retries with every CR
        // removed from both texts.
        if (text.find(want) == std::string::npos) {
            // Line ends are the ini writer's own; compare without them.
            std::string a = text, b = want;
            std::erase(a, '\r');
            std::erase(b, '\r');
            EXPECT_NE(a.find(b), std::string::npos) << line;
        }
    }
    std::vector<std::string> order;
    IniFile ini;
    ini.Parse(raw);
    // Sections are grouped by their first three characters, so the many EXT_ sections count once,
    // as do the CO_ and NUMBER_ sections. order keeps the first section name of each run.
    for (const auto& s : ini.Sections())
        if (order.empty() || order.back().substr(0, 3) != s.substr(0, 3)) order.push_back(s);
    EXPECT_EQ(order, (std::vector<std::string>{"FILEFLAG", "EXT_001", "CO_01", "DUTY_EXT", "PREFIX", "NUMBER_0",
                                               "NAVIGATION", "CHARGE_MODE", "AUTO_DUTY", "OTHER"}));
    // A port that is not connected keeps its section, with an empty number.
    EXPECT_TRUE(ini.SectionExists("EXT_017"));
    EXPECT_EQ(ini.ReadString("EXT_017", "EXT", "<none>"), "");
    // An unconnected port's section holds the EXT key and nothing else.
    EXPECT_EQ(ini.Keys("EXT_017").size(), 1u);
}

TEST_F(ParamFileFixture, ImportAppliesThePartsRulesAndTheBoardFollows) {
    // Every port is connected, and keys 2 and 3 are filled before the export. The changes written
    // into the file are therefore what the import has to act on.
    ASSERT_TRUE(db->Exec("update t_ext set connected=1"));
    ASSERT_TRUE(db->Exec("update t_bindkey set r_ext1='1',r_ext2='2',r_ext3='3',r_ext4='4',r_ext5='5',r_ext6='6',"
                         "r_ext7='7',r_ext8='8' where keycode in (2,3)"));
    IniFile ini;
    ASSERT_TRUE(ini.Load(Export("base.vtx")));
    ini.WriteString("NAVIGATION", "2", "8001;8002;;;;;;;");
    ini.WriteString("NAVIGATION", "3", "");  // no entries: the key stays as it is
    ini.WriteString("NUMBER_5", "FUNTXT", "暂停使用");
    ini.WriteString("NUMBER_5", "LEN", "");
    // An empty EXT for ports 17 to 21 marks them as not connected on import, as the connected=0
    // query below shows.
    for (int p = 17; p <= 21; ++p) ini.WriteString("EXT_0" + std::to_string(p), "EXT", "");  // not connected
    ASSERT_TRUE(ini.Save(folder + "/changed.vtx"));

    BoardModel board;
    EXPECT_TRUE(board.LoadLineNames(*db));
    // Board entries count from 0: entry 1 is port 2, number 62. Entry 20 is therefore port 21. It
    // is busy before the import and must still show as not connected afterwards.
    board.SetExtState(20, ExtState::Busy, "");
    ASSERT_TRUE(test::Succeeded(ImportParamFile(*db, settings, folder + "/changed.vtx", &board)));
    EXPECT_EQ(One("select group_concat(eid) from t_ext where connected=0"), "17,18,19,20,21");
    // Key 2 takes 8001 and 8002 and has its other entries emptied. Its r_ext3_s copy ends up empty
    // as well.
    EXPECT_EQ(One("select r_ext1||','||r_ext2||','||r_ext3||','||r_ext8||'|'||r_ext3_s from t_bindkey where keycode=2"),
              "8001,8002,,|");
    // The file gave key 3 an empty value, so its '1' and '8' stay. The result is "1" from r_ext1,
    // "8" from r_ext8, then r_ext1_s.
    EXPECT_EQ(One("select r_ext1||r_ext8||r_ext1_s from t_bindkey where keycode=3"), "181");
    // The text 暂停使用 with an empty LEN is stored under funcode 5.
    EXPECT_EQ(One("select funcode||funtxt from t_number where header='5'"), "5暂停使用");
    EXPECT_EQ(board.Ext(16).state, static_cast<int>(ExtState::NotConnected));
    EXPECT_EQ(board.Ext(20).state, static_cast<int>(ExtState::NotConnected));
    EXPECT_EQ(board.ExtNumberText(1), "62");
    EXPECT_EQ(board.ExtNameText(1), "王小明");
}

// Each case first changes USER in EXT_001 and then writes the bad key. The import must fail with
// the expected text in its error and leave the tables exactly as dumped.
TEST_F(ParamFileFixture, ABadFileIsRefusedNamingSectionAndKeyAndChangesNothing) {
    const std::string before = test::DumpParamTables(*db);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        const char* expected;  // in the error
    };
    const Case cases[] = {
        {"FILEFLAG", "PABX", "Other", "非法的文件格式"},
        {"EXT_005", "EXT", "80a1", "[EXT_005] EXT"},
        {"EXT_005", "EXT", "80012", "[EXT_005] EXT"},
        {"EXT_005", "GRADE1", "13-全部", "[EXT_005] GRADE1"},
        {"EXT_005", "RECON", "Yes", "[EXT_005] RECON"},
        {"EXT_005", "TIMELIMIT", "限时 256 Min", "[EXT_005] TIMELIMIT"},
        {"EXT_005", "TIMELIMIT", "限时 5 Min", "[EXT_005] TIMELIMIT"},
        {"EXT_005", "GROUPIDX", "群组010", "[EXT_005] GROUPIDX"},
        {"EXT_241", "EXT", "8241", "[EXT_241]"},
        {"CO_03", "GROUPIDX", "256", "[CO_03] GROUPIDX"},
        {"CO_03", "RING_EXT2", "8;01", "[CO_03] RING_EXT2"},
        {"CO_17", "SPID", "1", "[CO_17]"},
        {"PREFIX", "12a", "1", "[PREFIX] 12a"},
        {"PREFIX", "0086", "11", "[PREFIX] 0086"},
        {"NUMBER_5", "FUNTXT", "其他", "[NUMBER_5] FUNTXT"},
        {"NUMBER_8", "LEN", "5 位长度", "[NUMBER_8] LEN"},
        {"NUMBER_7", "LEN", "3外线开始", "[NUMBER_7] LEN"},
        {"NAVIGATION", "3", "8001;x1;", "[NAVIGATION] 3"},
        {"CHARGE_MODE", "DELAYSEC", "256", "[CHARGE_MODE] DELAYSEC"},
        {"AUTO_DUTY", "STARTTIME1", "24:00", "[AUTO_DUTY] STARTTIME1"},
        {"AUTO_DUTY", "DAYMODE2", "3", "[AUTO_DUTY] DAYMODE2"},
        {"OTHER", "FLASHTIME", "5101", "[OTHER] FLASHTIME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        // The bad value comes after a good change, which must not be applied either.
        IniFile ini;
        ASSERT_TRUE(ini.Load(Export("base.vtx")));
        ini.WriteString("EXT_001", "USER", "changed");
        ini.WriteString(c.section, c.key, c.value);
        ASSERT_TRUE(ini.Save(folder + "/bad.vtx"));
        const Status imported = ImportParamFile(*db, settings, folder + "/bad.vtx");
        const std::string& error = imported.error();
        EXPECT_FALSE(imported);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(test::DumpParamTables(*db), before);
    }
    // A file that does not exist is refused too, and changes nothing.
    EXPECT_FALSE(ImportParamFile(*db, settings, folder + "/missing.vtx"));
    EXPECT_EQ(test::DumpParamTables(*db), before);
}

// Keeps one export, changes a user name, then exports again to the same path while a 1024-byte
// file size limit is in force.
TEST_F(ParamFileFixture, AFailedExportLeavesTheEarlierFile) {
    const std::string path = Export("keep.vtx");
    const std::string earlier = ReadAll(path);
    ASSERT_TRUE(db->Exec("update t_ext set username='new' where eid=1"));
    // The disk fills up part way (a file size limit stands in for it).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that a write past the size limit fails with an error instead of ending
    // the process, as POSIX specifies.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status status = ExportParamFile(*db, settings, path);
    const bool exported = status.ok();
    const std::string& error = status.error();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(exported);
    EXPECT_FALSE(error.empty());
    // The file at the path must still hold the earlier export, byte for byte.
    EXPECT_EQ(ReadAll(path), earlier);
}

TEST_F(ParamFileFixture, WhatTheConsoleStoresGoesOutAndComesBackUnchanged) {
    // Values the read-back, the dialogs and the exchange's own reports store beyond the
    // window's lists: a zero or long time limit, groups above 9, an outgoing code starting at
    // line 0, a short charging delay, a flash time outside the field's pattern, a number the
    // exchange reported without its leading zeros.
    ASSERT_TRUE(db->Exec("update t_ext set timelimit='限时 00 Min', groupidx='群组10' where eid=3"));
    ASSERT_TRUE(db->Exec("update t_ext set timelimit='限时 255 Min', groupidx='群组255', grade1='', extno='7' "
                         "where eid=4"));
    ASSERT_TRUE(db->Exec("update t_co set groupidx=12 where cid=5"));
    ASSERT_TRUE(db->Exec("update t_co set groupidx=255, sp_id=1 where cid=6"));
    ASSERT_TRUE(db->Exec("update t_number set funcode=3,funtxt='第三出局码',funtxt_s='第三出局码',len='00外线开始',"
                         "len_s='00外线开始' where header='9'"));
    ASSERT_TRUE(db->Exec("update t_number set funcode=2,funtxt='第二出局码',funtxt_s='第二出局码',len='255外线开始',"
                         "len_s='255外线开始' where header='8'"));
    ASSERT_TRUE(WriteSettingItem(*db, "FLASH_TIME", {"400"}));
    ASSERT_TRUE(WriteSettingItem(*db, "FEE_MODE", {"1", "5"}));
    ASSERT_TRUE(LoadSettings(*db, settings));
    ASSERT_EQ(settings.chargingDelay, 5);
    // The export is taken with these out-of-list values. After the changes below, the import must
    // bring each of them back exactly.
    const std::string first = Export("first.vtx");
    const std::string before = test::DumpParamTables(*db);

    ASSERT_TRUE(db->Exec("update t_ext set timelimit='无限时', groupidx='群组0', extno='8004' where eid in (3,4)"));
    ASSERT_TRUE(db->Exec("update t_co set groupidx=0"));
    ASSERT_TRUE(db->Exec("update t_number set len='2 位长度', len_s='2 位长度' where header in ('8','9')"));
    ASSERT_TRUE(WriteSettingItem(*db, "FLASH_TIME", {"700"}));
    ASSERT_TRUE(WriteSettingItem(*db, "FEE_MODE", {"0", "30"}));
    // The in-memory delay is set to 30, so the import has to set it back to 5 from the file.
    settings.chargingDelay = 30;
    ASSERT_TRUE(test::Succeeded(ImportParamFile(*db, settings, first)));
    EXPECT_EQ(test::DumpParamTables(*db), before);
    EXPECT_EQ(settings.chargingDelay, 5);
    // Exporting again must give the same bytes as the first export.
    EXPECT_EQ(ReadAll(Export("second.vtx")), ReadAll(first));
}

// Each kind of fault in a file of its own, made from a good export; every one is refused
// and leaves the database and the settings as they were.
TEST_F(ParamFileFixture, AnIncompleteRepeatedOrOversizedFileIsRefusedAndChangesNothing) {
    // Port 128 is connected as 8128, so a file can name it in a ring list.
    ASSERT_TRUE(db->Exec("update t_ext set extno='8128', connected=1 where eid=128"));
    const std::string base = ReadAll(Export("base.vtx"));
    // Removes one section: from its "[" up to, but not including, the "[" that opens the next
    // section, or to the end of the text. In "[A]\r\nX=1\r\n[B]", next is 8, so 10 bytes are
    // erased and "[B]" is left.
    auto without = [](std::string text, const std::string& section) {
        const std::size_t at = text.find("[" + section + "]");
        EXPECT_NE(at, std::string::npos) << section;
        const std::size_t next = text.find("\r\n[", at);
        text.erase(at, next == std::string::npos ? std::string::npos : next + 2 - at);
        return text;
    };
    // Changes the first occurrence of from in a copy of the base export.
    auto replaced = [&base](const std::string& from, const std::string& to) {
        std::string text = base;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Line 1 rings port 128 first, queued: the queue flag would hide the port.
    std::string queued128 = replaced("QUEUEON=False", "QUEUEON=True");
    // Replaces the ten characters "RING_EXT1=" with a RING_EXT1 line of its own, holding 8128. The
    // earlier value moves under a key named OLD_RING_EXT1.
    queued128.replace(queued128.find("RING_EXT1="), 10, "RING_EXT1=8128\r\nOLD_RING_EXT1=");
    std::string huge = base;
    while (huge.size() <= kMaxParamFileBytes) huge += ";" + std::string(80, 'x') + "\r\n";

    struct Case {
        const char* fixture;
        std::string text;
        std::string expected;  // in the error
    };
    // The file cut short: inside a port's section, between two sections, inside the last one.
    auto cutAt = [&base](const std::string& mark, std::size_t from = 0) {
        const std::size_t at = base.find(mark, from);
        EXPECT_NE(at, std::string::npos) << mark;
        return base.substr(0, at);
    };
    // inPort is cut at the USER key inside EXT_005. Its expected error names [CO_01], a section
    // the cut file lacks, rather than the port whose section is present but incomplete.
    const std::string inPort = cutAt("USER=", base.find("[EXT_005]")), betweenSections = cutAt("[NUMBER_4]");
    // Where several sections are missing, the error names the first one in file order: CO_02
    // before NUMBER_7. The "twice" cases show that section and key names match whatever their
    // case, as [ext_005] and ext= both count as repeats.
    const Case cases[] = {
        {"cut-inside-a-port", inPort, "文件不完整: [CO_01]"},
        {"cut-between-sections", betweenSections, "文件不完整: [NUMBER_4]"},
        {"cut-inside-other", cutAt("AUTOFAXEXT="), "文件不完整: [OTHER] AUTOFAXEXT"},
        {"without-other", without(base, "OTHER"), "文件不完整: [OTHER]"},
        {"missing-line", without(base, "CO_05"), "文件不完整: [CO_05]"},
        {"missing-part", without(base, "AUTO_DUTY"), "文件不完整: [AUTO_DUTY]"},
        {"missing-prefixes", without(base, "PREFIX"), "文件不完整: [PREFIX]"},
        {"missing-digit", without(base, "NUMBER_3"), "文件不完整: [NUMBER_3]"},
        {"missing-several", without(without(base, "CO_02"), "NUMBER_7"), "文件不完整: [CO_02]"},
        {"section-twice", base + "[ext_005]\r\nEXT=8005\r\n", "[ext_005]: the section is given twice"},
        {"key-twice", replaced("[EXT_005]\r\n", "[EXT_005]\r\next=8099\r\n"), "[EXT_005] EXT: the key is given twice"},
        {"prefix-twice", replaced("[PREFIX]\r\n", "[PREFIX]\r\n168=2\r\n"), "[PREFIX] 168: the key is given twice"},
        {"long-line", replaced(Utf8ToGbk("USER=王小明"), "USER=" + std::string(kMaxParamFileLine, 'a')),
         "longer than 1024 bytes"},
        {"too-large", huge, "larger than 4 MB"},
        {"long-bad-value", replaced("EXT=62", "EXT=" + std::string(900, '9')),
         "[EXT_002] EXT: \"" + std::string(kParamFileQuote, '9') + "...\""},
        {"queued-port-128", queued128, "[CO_01] RING_EXT1: \"8128\" is on port 128"},
    };
    const std::string before = test::DumpParamTables(*db);
    const bool delayed = settings.delayedCharging;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string path = folder + "/" + c.fixture + ".vtx";
        // Writes the text in binary mode, so the CRLF line ends and GBK bytes stay as built.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const Status imported = ImportParamFile(*db, settings, path);
        const std::string& error = imported.error();
        EXPECT_FALSE(imported);
        EXPECT_NE(error.find(c.expected), std::string::npos) << error.substr(0, 200);
        // Every error stays under 200 bytes. A 900-digit value is quoted as kParamFileQuote digits
        // followed by "...".
        EXPECT_LT(error.size(), 200u) << "an error quotes only a short part";
        EXPECT_EQ(test::DumpParamTables(*db), before);
        // The in-memory settings must be unchanged as well as the tables.
        EXPECT_EQ(settings.delayedCharging, delayed);
    }
}

TEST_F(ParamFileFixture, EndlessOrWaitingFilesAreRefusedWithoutReadingThemWhole) {
    const std::string before = test::DumpParamTables(*db);
    // /dev/zero: at most the limit is read.
    Status imported = ImportParamFile(*db, settings, "/dev/zero");
    std::string error = imported.error();
    EXPECT_FALSE(imported);
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
    // A pipe nobody writes to is not waited for; a folder is no file.
    const std::string fifo = folder + "/pipe.vtx";
    // Under POSIX, opening a FIFO for reading blocks while no writer has it open. The import
    // therefore has to refuse the FIFO as not a file, without opening it to read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    imported = ImportParamFile(*db, settings, fifo);
    error = imported.error();
    EXPECT_FALSE(imported);
    EXPECT_NE(error.find("not a file"), std::string::npos) << error;
    // A folder path is refused as well.
    EXPECT_FALSE(ImportParamFile(*db, settings, folder));
    EXPECT_EQ(test::DumpParamTables(*db), before);
}

TEST_F(ParamFileFixture, ExtraKeysAndSectionsInAnyOrderAreTaken) {
    // Keys are found by name and case; sections may come in any order; unknown ones are left.
    std::string text = ReadAll(Export("base.vtx"));
    const std::size_t other = text.find("[OTHER]");
    ASSERT_NE(other, std::string::npos);
    // Moves [OTHER] and everything after it to the front, puts the earlier part after it, and
    // appends an unknown NOTES section.
    text = text.substr(other) + "\r\n" + text.substr(0, other) + "[NOTES]\r\nWHO=installer\r\n";
    // Replaces the five bytes "USER=" with "user=" in the GBK text and keeps the value. The import
    // must still find the key.
    text.replace(text.find(Utf8ToGbk("USER=王小明")), 5, "user=");
    std::ofstream(folder + "/moved.vtx", std::ios::binary | std::ios::trunc) << text;
    // The user name is emptied first, so the check below shows that the import itself wrote it.
    ASSERT_TRUE(db->Exec("update t_ext set username='' where eid=2"));
    ASSERT_TRUE(test::Succeeded(ImportParamFile(*db, settings, folder + "/moved.vtx")));
    EXPECT_EQ(One("select username from t_ext where eid=2"), "王小明");
}

}  // namespace
}  // namespace halvern
