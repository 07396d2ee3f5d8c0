// The model of the PBX parameter window's sheets: every action checks the logged-in user's
// right itself; what the window shows is what a download sends and an export writes; the
// live line records follow an import.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ProgrammingTest.h"
#include "TestSupport.h"
#include "board/BoardModel.h"
#include "core/Settings.h"
#include "programming/ParamFile.h"
#include "programming/PbxSheetData.h"

namespace halvern {
namespace {

// Keeps the text of warning-kind messages only and drops every other kind, so a test can count the
// refusals that the model and the runner report.
struct Warnings : ProgramObserver {
    std::vector<std::string> warnings;
    void Message(MessageKind k, const std::string& t) override {
        if (k == MessageKind::Warning) warnings.push_back(t);
    }
};

// A database, a runner over a programming exchange and the sheets' model, for one user.
struct Sheet : test::ProgrammingExchange {
    DbConnection conn;
    std::unique_ptr<TMyAccess> db;
    SimulatedEventLoop loop;
    TDbSetting settings;
    BoardModel board;
    std::unique_ptr<ProgramRunner> runner;
    // Starts with every right. The rights test clears some of them, or replaces the whole user,
    // after construction but before it runs the action.
    TUserInfo user = test::UserWithAllRights();
    Warnings seen;
    // Built last in the constructor because it takes references to the runner, the database, the
    // settings and the board, which must already exist.
    std::unique_ptr<PbxSheetData> data;
    std::string folder = test::TempFolder();

    // The order matters here: the settings are loaded and the board's line names read before the
    // runner is built over them. Both observers point at the same Warnings, so a refusal from
    // either one lands in one list.
    Sheet() {
        test::OpenFullCopy(conn);
        db = std::make_unique<TMyAccess>(conn);
        EXPECT_TRUE(LoadSettings(*db, settings));
        // Something for the maintenance actions to change.
        EXPECT_TRUE(db->Exec("update t_ext set username='Li' where eid=1"));
        EXPECT_TRUE(db->Exec("update t_co set zx_ext1='8003' where cid=2"));
        EXPECT_TRUE(board.LoadLineNames(*db));
        // The runner sends through the exchange base's Sender(), and the tests read what went out
        // from `sent`.
        runner = std::make_unique<ProgramRunner>(loop, *db, settings, board, Sender());
        // The model gets a pointer to `user`. A later assignment to f.user, as the rights test
        // makes after construction, is therefore what the model checks when the action runs.
        data = std::make_unique<PbxSheetData>(*runner, *db, settings, board, &user);
        data->SetObserver(&seen);
        runner->SetObserver(&seen);
    }
    std::string One(const std::string& sql) { return test::OneValue(*db, sql); }
    std::string State() { return test::DumpParamTables(*db); }
    // Reads the id of the navigation key row with keycode 1. std::stoi throws if the returned text
    // is not a number.
    int KeyId() { return std::stoi(One("select keyid from t_bindkey where keycode=1")); }
};

// Joins the gtest fixture with Sheet, so TEST_F bodies use Sheet's members directly.
struct SheetFixture : ::testing::Test, Sheet {};

// One row of the table: a name for SCOPED_TRACE and the special cases, the rights, and an action
// that returns whether it went through.
struct ActionCase {
    const char* name;
    std::vector<Right> needs;  // any one of them allows the action
    std::function<bool(Sheet&)> run;
};

// Each lambda builds its own input and calls one model action. The names "import" and "extension
// dialog from the grid" are compared as text in the test, so renaming either one changes which
// checks run.
const ActionCase kActions[] = {
    // "分机参数"
    {"all extensions recording", {EXT_PARAM}, [](Sheet& f) { return f.data->SetAllExtRecording(true); }},
    {"all extensions group", {EXT_PARAM}, [](Sheet& f) { return f.data->SetAllExtGroup(3); }},
    {"all extensions dial mode", {EXT_PARAM}, [](Sheet& f) { return f.data->SetAllExtDialMode(1); }},
    {"all extensions time limit", {EXT_PARAM}, [](Sheet& f) { return f.data->SetAllExtTimeLimit(5); }},
    {"all extensions classes", {EXT_PARAM}, [](Sheet& f) { return f.data->SetAllExtClasses(3, 3); }},
    {"extension numbers restored", {EXT_PARAM}, [](Sheet& f) { return f.data->RestoreExtNumbers(); }},
    {"user names cleared", {EXT_PARAM}, [](Sheet& f) { return f.data->ClearUserNames(); }},
    {"extension dialog from the grid", {EXT_PARAM}, [](Sheet& f) { return f.data->OpenExtDialogAllowed(); }},
    // "外线参数"
    {"one line",
     {CO_PARAM},
     [](Sheet& f) {
         CoLineParams p = f.runner->Co().CoLineFromDatabase(2);
         p.ipPrefix = "17951";
         return f.data->RunCoLine(p);
     }},
    {"all lines in service", {CO_PARAM}, [](Sheet& f) { return f.data->SetAllLinesInService(false); }},
    {"all lines group", {CO_PARAM}, [](Sheet& f) { return f.data->SetAllCoGroup(2); }},
    {"all lines IP prefix", {CO_PARAM}, [](Sheet& f) { return f.data->SetAllCoIpPrefix("17951"); }},
    {"all lines carrier", {CO_PARAM}, [](Sheet& f) { return f.data->SetAllCoCarrier(2); }},
    {"all lines access digit", {CO_PARAM}, [](Sheet& f) { return f.data->SetAllCoAccessDigit("9"); }},
    {"all lines caller filter", {CO_PARAM}, [](Sheet& f) { return f.data->SetAllCoFilter(true); }},
    {"dedicated extensions cleared", {CO_PARAM}, [](Sheet& f) { return f.data->ClearAllDedicated(); }},
    {"ring extensions copied",
     {CO_PARAM},
     [](Sheet& f) {
         // Eight extension slots are passed, and only the first is filled.
         return f.data->CopyRingExtensions(0, 1, {"8005", "", "", "", "", "", "", ""});
     }},
    {"attendants", {CO_PARAM}, [](Sheet& f) { return f.data->SetAttendants("8003", "8004"); }},
    // every other sheet
    {"number plan row",
     {PBX_PARAM},
     [](Sheet& f) { return f.data->EditNumberPlanRow("1", "第二出局码").has_value(); }},
    {"number plan length",
     {PBX_PARAM},
     [](Sheet& f) { return f.data->EditNumberPlanParam("8", "3 位长度"); }},
    {"navigation cell",
     {PBX_PARAM},
     [](Sheet& f) { return f.data->EditNavigationCell(f.KeyId(), 2, "8007"); }},
    {"navigation keys", {PBX_PARAM}, [](Sheet& f) { return f.data->RunNavigationKeys(true, true); }},
    {"prefix group", {PBX_PARAM}, [](Sheet& f) { return f.data->RunPrefixGroup(0, {"0086"}); }},
    {"charging", {PBX_PARAM}, [](Sheet& f) { return f.data->RunChargeMode(true, "20"); }},
    {"flash time", {PBX_PARAM}, [](Sheet& f) { return f.data->RunFlashTime("600"); }},
    {"fax extension", {PBX_PARAM}, [](Sheet& f) { return f.data->RunFaxExtension("8003"); }},
    {"duty switching",
     {PBX_PARAM},
     [](Sheet& f) {
         DutySwitching d;
         d.weekday1 = 1;
         d.dayMode1 = 2;
         // A default-built DutySwitching with two fields set is enough for an allowed run to send
         // something.
         return f.data->RunDutySwitching(d);
     }},
    {"factory reset", {PBX_PARAM}, [](Sheet& f) { return f.data->FactoryReset(); }},
    {"all extension passwords", {PBX_PARAM}, [](Sheet& f) { return f.data->ResetAllPasswords(); }},
    {"stored records cleared", {PBX_PARAM}, [](Sheet& f) { return f.data->ClearStoredRecords(); }},
    {"one-key download",
     {PBX_PARAM},
     [](Sheet& f) {
         // Starts from the stored values, so the flash time is the only unsent edit the download
         // has to carry.
         PbxWindowValues shown = f.data->StoredValues();
         shown.flashTime = "600";
         return f.data->OneKeyDownload(shown);
     }},
    {"import",
     {PBX_PARAM},
     [](Sheet& f) {
         const std::string path = f.folder + "/in.VTX";
         // The export gets a copy, so f.settings, which the runner and the model hold, is not the
         // object handed to ExportParamFile.
         TDbSetting s = f.settings;
         EXPECT_TRUE(test::Succeeded(ExportParamFile(*f.db, s, path)));
         // Happens after the export, so the file still holds the earlier prefix. This is why the
         // refused case skips the state comparison, and why the allowed case expects an empty
         // prefix again.
         EXPECT_TRUE(f.db->Exec("update t_co set ipprefix='17909' where cid=5"));  // the file undoes it
         return f.data->Import(path).ok();
     }},
    {"retry of the failed commands",
     {CO_PARAM, EXT_PARAM, PBX_PARAM},
     [](Sheet& f) {
         // Queues a failed command on the runner first, so a retry has something to resend. Any
         // one of the three rights allows it.
         f.runner->AddFailedCommand("设置全部外线群组", "*482#");
         return f.data->RetryFailedCommands();
     }},
};

// For each action: one fresh Sheet lacking all of the action's rights, which must be refused, then
// one fresh Sheet per listed right holding that right alone, which must go through.
TEST(PbxSheetRights, EachActionIsRefusedWithoutItsRightAndAllowedWithIt) {
    for (const ActionCase& c : kActions) {
        SCOPED_TRACE(c.name);
        {
            // A new Sheet reopens the database copy, so one case's changes cannot reach the next.
            Sheet f;
            // Every listed right is cleared because any single one allows the action.
            for (Right r : c.needs) f.user.rights[static_cast<size_t>(r)] = false;
            const std::string before = f.State();
            EXPECT_FALSE(c.run(f));
            // gtest evaluates the streamed message only on failure, so front() is reached only
            // when something was sent.
            EXPECT_TRUE(f.sent.empty()) << f.sent.front();
            // The import's own preparation aside, nothing changed.
            if (std::string(c.name) != "import") {
                EXPECT_EQ(f.State(), before);
            }
            // ASSERT returns from the whole test, so a wrong warning count here also skips every
            // remaining action.
            ASSERT_EQ(f.seen.warnings.size(), 1u);
            const std::string& w = f.seen.warnings[0];
            // rfind with position 0 can only match at the start, so this checks that the warning
            // begins with the fixed prefix.
            EXPECT_EQ(w.rfind("当前用户没有此操作的权限(", 0), 0u) << w;
            // The warning must name the code of every listed right.
            for (Right r : c.needs)
                EXPECT_NE(w.find(kRightCodes[static_cast<size_t>(r)]), std::string::npos) << w;
        }
        for (Right r : c.needs) {
            SCOPED_TRACE(kRightCodes[static_cast<size_t>(r)]);
            Sheet f;
            // Replaces the all-rights user with one holding just `r`; the model sees it through
            // the stored pointer.
            f.user = test::UserWithRights({r});
            const std::string before = f.State();
            EXPECT_TRUE(c.run(f));
            EXPECT_TRUE(f.seen.warnings.empty()) << f.seen.warnings.front();
            const std::string name = c.name;
            if (name == "import") {  // the file undid the change made before it
                EXPECT_EQ(f.One("select ipprefix from t_co where cid=5"), "");
            } else if (name != "extension dialog from the grid") {
                EXPECT_TRUE(!f.sent.empty() || f.State() != before) << "the action did something";
            }
        }
    }
}

TEST_F(SheetFixture, WithoutAUserNothingIsChecked) {
    // With a null user the model runs actions without any rights check. The fixture's model is
    // replaced, so the observer has to be set again on the new one.
    data = std::make_unique<PbxSheetData>(*runner, *db, settings, board, nullptr);
    data->SetObserver(&seen);
    EXPECT_TRUE(data->SetAllCoGroup(4));
    EXPECT_TRUE(data->SetAllExtGroup(4));
    EXPECT_TRUE(data->RunFlashTime("600"));
    EXPECT_TRUE(seen.warnings.empty());
}

// What the window shows and has not sent: listed by sheet part, stored by the post, and
// then what the download sends.
TEST_F(SheetFixture, TheDownloadSendsWhatTheWindowShows) {
    // The stored values match the database, so at first nothing is unsent.
    PbxWindowValues shown = data->StoredValues();
    EXPECT_TRUE(data->UnsentEdits(shown).empty());

    shown.co[2].ipPrefix = "17951";
    shown.co[2].spId = 3;
    shown.prefixes[0] = {"0086"};
    shown.flashTime = "600";
    shown.attendant2 = "8009";
    shown.delayedCharging = true;
    shown.chargingDelay = 30;
    // One entry per sheet part, in a fixed order rather than the order of the edits. The IP prefix
    // and carrier of the same line give one entry, and the two charging fields give another: seven
    // edits, five entries.
    EXPECT_EQ(data->UnsentEdits(shown),
              (std::vector<std::string>{"外线3参数", "电脑值班分机", "字头参数", "计费模式", "闪断时间"}));

    ASSERT_TRUE(data->OneKeyDownload(shown));
    // Matches whole command texts against everything the fixture's exchange received.
    auto sentCommand = [this](const std::string& c) {
        return std::find(sent.begin(), sent.end(), c) != sent.end();
    };
    EXPECT_TRUE(sentCommand("*340317951#"));
    EXPECT_TRUE(sentCommand("*5710086#")) << "prefix of group 1";
    EXPECT_TRUE(sentCommand("*83600#"));
    EXPECT_TRUE(sentCommand("*85030#"));
    // Afterwards the database is what was sent: nothing is left unsent.
    EXPECT_TRUE(data->UnsentEdits(shown).empty());
    EXPECT_EQ(One("select ipprefix||'|'||sp_id from t_co where cid=3"), "17951|3");
    // The live line record takes the new carrier as well, not only the table.
    EXPECT_EQ(board.Config(2).spId, 3);
}

// An import takes the lines' carrier, access digit and caller filter into the live line
// records at once, as a CO save does.
TEST_F(SheetFixture, AnImportRefreshesTheLiveLineRecords) {
    // Line cid=7 maps to board.Config(6). These values go into the exported file.
    ASSERT_TRUE(db->Exec("update t_co set sp_id=4, cnt_code='9', fliter_en=1 where cid=7"));
    const std::string path = folder + "/lines.VTX";
    ASSERT_TRUE(test::Succeeded(ExportParamFile(*db, settings, path)));
    // Resets the row after the export, and the board reload that follows makes the live record
    // start from the reset values too.
    ASSERT_TRUE(db->Exec("update t_co set sp_id=1, cnt_code='', fliter_en=0 where cid=7"));
    EXPECT_TRUE(board.LoadLineNames(*db));
    ASSERT_EQ(board.Config(6).spId, 1);

    // The import must put the file's 4, '9' and 1 back into the live record without another
    // reload.
    ASSERT_TRUE(test::Succeeded(data->Import(path)));
    EXPECT_EQ(board.Config(6).spId, 4);
    EXPECT_EQ(board.Config(6).accessCode, "9");
    EXPECT_TRUE(board.Config(6).filterCallerId);
}

TEST_F(SheetFixture, AnEmptyAllLineIpPrefixSendsNothing) {
    // Sets all 16 lines, so the count after the refused call shows that none was cleared.
    ASSERT_TRUE(db->Exec("update t_co set ipprefix='17909'"));
    // An empty prefix is refused: nothing is sent and nothing is written.
    EXPECT_FALSE(data->SetAllCoIpPrefix(""));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(One("select count(*) from t_co where ipprefix='17909'"), "16");
}

}  // namespace
}  // namespace halvern
