// The extension dialog, the CO line dialog and the parameter reports as the operator uses
// them: what the widgets allow, what goes to the exchange and what is stored.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "ConsoleWindows.h"
#include "ExchangeOnFakeLink.h"
#include "GuiSupport.h"
#include "ModelActions.h"
#include "PbxSimulator.h"
#include "ProgrammingExchange.h"
#include "ProgrammingTest.h"
#include "TestSupport.h"
#include "board/BoardModel.h"
#include "console/BoardView.h"
#include "console/ConsoleModel.h"
#include "console/UnitFormMain.h"
#include "core/EventLoop.h"
#include "link/PbxDialogue.h"
#include "programming/ParamPrinting.h"
#include "programming/ProgramRunner.h"
#include "programming/UnitFormCo.h"
#include "programming/UnitFormExt.h"
#include "ui/ReportPreview.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui::test {
namespace {

using Kind = ScriptedPrompts::Kind;

// A choice in a list, as the operator's click gives it.
void Choose(QComboBox* c, const QString& text) {
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice.
    // Emitting it makes the dialog react as it would to a click. The ASSERT ends the calling test
    // when the text is not in the list.
    const int i = c->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    c->setCurrentIndex(i);
    emit c->activated(i);
}
// The operator leaves a field.
void Leave(QWidget* w) {
    // A synthetic focus-out makes the field check its contents as if the operator tabbed away,
    // without moving real focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}
void Retype(QLineEdit* e, const QString& text) {
    // The old text is deleted and the new one typed key by key, so per-key handling runs; that is
    // how "75" gets cleared at once.
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// Fixture for the dialogs against a recording sender. ProgrammingExchange supplies Sender, the
// sent strings and the refused list the tests read. SetUp logs in Admin, loads settings and line
// names, and puts every line in service. It then builds the runner over the simulated loop,
// database, settings and board.
struct DialogTest : ::testing::Test, halvern::test::ProgrammingExchange {
    Session t;
    SimulatedEventLoop loop;
    TDbSetting settings;
    BoardModel board;
    std::unique_ptr<ProgramRunner> runner;

    void SetUp() override {
        t.LogIn("Admin");
        ASSERT_TRUE(LoadSettings(t.s.db, settings));
        EXPECT_TRUE(board.LoadLineNames(t.s.db));
        // Every line starts in service, so a line dialog opens with CheckBox1 checked and
        // disabling a line is a change.
        for (int i = 0; i < kCoLines; ++i) halvern::test::SetInService(board, i, true);
        runner = std::make_unique<ProgramRunner>(loop, t.s.db, settings, board, Sender());
    }
    // Gives the runner and board with every other option at its default, which means a dialog
    // opened from the board, not list mode.
    ExtDialogOptions ExtOptions(bool unlocked) {
        ExtDialogOptions o;
        o.runner = runner.get();
        o.board = &board;
        o.pbxUnlocked = unlocked;
        return o;
    }
    // Aggregate order: runner, board, then whether the exchange is unlocked.
    CoDialogOptions CoOptions(bool unlocked) { return {runner.get(), &board, unlocked}; }
    std::string One(const std::string& sql) { return halvern::test::OneValue(t.s.db, sql); }
    // The texts of one prompt kind, in the order they were shown.
    std::vector<std::string> Shown(Kind k) const {
        std::vector<std::string> v;
        for (const auto& s : t.prompts.shown)
            if (s.kind == k) v.push_back(s.text);
        return v;
    }
};

// Each case sets the second class list quietly, then chooses the first as the operator would. It
// checks what both lists end up showing and whether the second stays usable. Port index 0 is
// forced to the first class whatever is chosen. Classes 11 and 12 are copied into the second list
// and lock it. With class 8, a second class of 10 is kept while 3 is replaced by 8.
TEST_F(DialogTest, ExtClassRulesInTheLists) {
    struct Case {
        int portIndex;
        const char* grade2Before;
        const char* grade1;
        const char* want1;
        const char* want2;
        bool secondEnabled;
    } cases[] = {
        {0, "0-无限制", "12-热线拨号", "1-只许内部通话", "1-只许内部通话", false},
        {4, "0-无限制", "12-热线拨号", "12-热线拨号", "12-热线拨号", false},
        {4, "10-允许第三组特许字头", "8-允许第一组特许字头", "8-允许第一组特许字头", "10-允许第三组特许字头", true},
        {4, "3-限制第二组字头", "8-允许第一组特许字头", "8-允许第一组特许字头", "8-允许第一组特许字头", true},
        {4, "6-限制第五组字头", "4-限制第三组字头", "4-限制第三组字头", "6-限制第五组字头", true},
        {4, "6-限制第五组字头", "11-只能缩位拨号", "11-只能缩位拨号", "11-只能缩位拨号", false},
    };
    for (const Case& c : cases) {
        TFormExt d(t.s, c.portIndex, ExtOptions(true));
        d.show();
        // Nothing has changed yet, so Set starts disabled.
        EXPECT_FALSE(d.RzBitBtn_Set()->isEnabled());
        d.ComboBox_Grade2()->setCurrentIndex(d.ComboBox_Grade2()->findText(c.grade2Before));
        Choose(d.ComboBox_Grade1(), c.grade1);
        EXPECT_EQ(d.ComboBox_Grade1()->currentText(), c.want1) << c.grade1 << " port index " << c.portIndex;
        EXPECT_EQ(d.ComboBox_Grade2()->currentText(), c.want2) << c.grade1;
        EXPECT_EQ(d.ComboBox_Grade2()->isEnabled(), c.secondEnabled) << c.grade1;
        EXPECT_TRUE(d.RzBitBtn_Set()->isEnabled());
    }
}

// The title shows port index 4 as port 5, and an empty limit reads as unlimited. Typing 75 clears
// the field and disables Set until valid minutes are typed. On leaving, 7 becomes the padded form
// with 07. Set sends the limit and group, stores the display text and reports success once, then
// disables Set again.
TEST_F(DialogTest, ExtTimeLimitTypingAndWhatIsSent) {
    TFormExt d(t.s, 4, ExtOptions(true));
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("分机设置 [ 端口:5 ]"));
    QLineEdit* time = d.ComboBox_TimeLimit()->lineEdit();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->text(), QStringLiteral("无限时"));

    Retype(time, "75");
    EXPECT_EQ(time->text(), "");  // 75 is cleared at once
    EXPECT_FALSE(d.RzBitBtn_Set()->isEnabled());
    // An empty limit once typed into keeps "设置" disabled, whatever else changes.
    Choose(d.ComboBox_Group(), QStringLiteral("群组3"));
    EXPECT_FALSE(d.RzBitBtn_Set()->isEnabled());

    QTest::keyClicks(time, "7");
    EXPECT_TRUE(d.RzBitBtn_Set()->isEnabled());
    Leave(time);
    EXPECT_EQ(time->text(), QStringLiteral("限时 07 Min"));
    QTest::mouseClick(d.RzBitBtn_Set(), Qt::LeftButton);
    // Both limit strings carry the minutes as two digits, 07 here and 15 below.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "*91800507#"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "*4780053#"), sent.end());
    // The stored limit is the display text, not the number of minutes.
    EXPECT_EQ(One("select timelimit||'|'||groupidx from t_ext where eid=5"), "限时 07 Min|群组3");
    EXPECT_EQ(Shown(Kind::Information), std::vector<std::string>{"端口5参数设置成功!"});
    EXPECT_FALSE(d.RzBitBtn_Set()->isEnabled());

    // A list item is kept as chosen and sends its minutes.
    sent.clear();
    Choose(d.ComboBox_TimeLimit(), QStringLiteral("限时 15 Min"));
    Leave(time);
    EXPECT_EQ(time->text(), QStringLiteral("限时 15 Min"));
    QTest::mouseClick(d.RzBitBtn_Set(), Qt::LeftButton);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "*91800515#"), sent.end());
}

// A number held by another connected port is refused with a warning and the loaded 8005 returns.
// Once port 13 is marked unconnected its 8013 is accepted without a further warning. Set then
// sends the number change as the first string and stores it.
TEST_F(DialogTest, ExtNumberTakenIsRefusedAndTheLoadedNumberReturns) {
    TFormExt d(t.s, 4, ExtOptions(true));
    d.show();
    Retype(d.cxMaskEdit_Ext(), "8012");
    Leave(d.cxMaskEdit_Ext());
    EXPECT_EQ(Shown(Kind::Warning), std::vector<std::string>{"分机号码 8012 已经存在"});
    EXPECT_EQ(d.cxMaskEdit_Ext()->text(), "8005");

    // A number held only by an unconnected port is taken.
    ASSERT_TRUE(t.s.db.Exec("update t_ext set connected=0 where eid=13"));
    Retype(d.cxMaskEdit_Ext(), "8013");
    Leave(d.cxMaskEdit_Ext());
    EXPECT_EQ(Shown(Kind::Warning).size(), 1u);
    EXPECT_EQ(d.cxMaskEdit_Ext()->text(), "8013");
    ASSERT_TRUE(d.RzBitBtn_Set()->isEnabled());
    QTest::mouseClick(d.RzBitBtn_Set(), Qt::LeftButton);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "*70058013#");
    EXPECT_EQ(One("select extno from t_ext where eid=5"), "8013");
}

// With the exchange locked the PBX panel is hidden and the number read-only. A user name change
// enables Set, which stores the name in the database and on the board without sending or
// prompting. Port index 6 is row eid 7.
TEST_F(DialogTest, ExtLockedChangesOnlyTheUserName) {
    TFormExt d(t.s, 6, ExtOptions(false));
    d.show();
    EXPECT_FALSE(d.Panel_Pbx()->isVisible());
    EXPECT_TRUE(d.cxMaskEdit_Ext()->isReadOnly());
    EXPECT_FALSE(d.RzBitBtn_Set()->isEnabled());
    QTest::keyClicks(d.cxTextEdit_User(), "Room 7");
    ASSERT_TRUE(d.RzBitBtn_Set()->isEnabled());
    QTest::mouseClick(d.RzBitBtn_Set(), Qt::LeftButton);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(t.prompts.shown.empty());
    EXPECT_EQ(One("select username from t_ext where eid=7"), "Room 7");
    EXPECT_EQ(board.ExtNameText(6), "Room 7");
}

// In list mode the dialog walks the callers' rows through the three callbacks. moveRow gets +1 for
// Next and -1 for Prior and returns the 1-based port to show, which Edit1 displays. Prior is
// disabled on the first row and Next on the last. The offline flag adds the offline tag to the
// title.
TEST_F(DialogTest, ExtListModeMovesThroughTheList) {
    std::vector<int> ports{3, 4, 9};
    size_t row = 0;
    ExtDialogOptions o = ExtOptions(true);
    o.listMode = true;
    o.offline = true;
    o.atFirstRow = [&] { return row == 0; };
    o.atLastRow = [&] { return row + 1 == ports.size(); };
    o.moveRow = [&](int step) {
        row = static_cast<size_t>(static_cast<int>(row) + step);
        return ports[row];
    };
    // The dialog takes a port index, so port 3 of the first row is index 2.
    TFormExt d(t.s, ports[0] - 1, o);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("分机设置 [ 端口:3 ][ 脱机 ]"));
    EXPECT_FALSE(d.RzBitBtn_Prior()->isEnabled());
    EXPECT_TRUE(d.RzBitBtn_Next()->isEnabled());
    QTest::keyClicks(d.cxTextEdit_User(), "unsaved");
    QTest::mouseClick(d.RzBitBtn_Next(), Qt::LeftButton);
    EXPECT_EQ(d.Edit1()->text(), "4");
    EXPECT_EQ(d.cxMaskEdit_Ext()->text(), "8004");
    EXPECT_EQ(d.windowTitle(), QStringLiteral("分机设置 [ 端口:4 ][ 脱机 ]"));
    EXPECT_FALSE(d.RzBitBtn_Set()->isEnabled());  // the change of port 3 is dropped
    EXPECT_TRUE(d.RzBitBtn_Prior()->isEnabled());
    QTest::mouseClick(d.RzBitBtn_Next(), Qt::LeftButton);
    EXPECT_EQ(d.Edit1()->text(), "9");
    EXPECT_FALSE(d.RzBitBtn_Next()->isEnabled());
    QTest::mouseClick(d.RzBitBtn_Prior(), Qt::LeftButton);
    EXPECT_EQ(d.Edit1()->text(), "4");
    // Moving on dropped the typed name for port 3, so nothing reached the database.
    EXPECT_EQ(One("select username from t_ext where eid=3"), "");

    // From the board neither button is usable.
    TFormExt b(t.s, 4, ExtOptions(true));
    b.show();
    EXPECT_FALSE(b.RzBitBtn_Prior()->isEnabled());
    EXPECT_FALSE(b.RzBitBtn_Next()->isEnabled());
}

// The refused string is the one CheckBox1 on port index 11 makes Set send. The list then holds
// just the one new row, with the old entry gone, naming the setting, the string and the failure
// text. The failure warning names port 12, and the refresh and failed-sheet callbacks run once
// each. The numbers callback does not run, since the extension number did not change.
TEST_F(DialogTest, ExtFailureListsTheRefusedCommandInThePbxWindowsList) {
    FailedCommandList list;
    list.Add("old", "*1#");
    int refreshed = 0, failedSheet = 0, numbers = 0;
    ExtDialogOptions o = ExtOptions(true);
    o.failedList = &list;
    o.afterChange = [&] { ++refreshed; };
    o.showFailedSheet = [&] { ++failedSheet; };
    o.extNumbersChanged = [&] { ++numbers; };
    refused = {"*4580121#"};
    // Port index 11 is port 12 in the failure warning and the list row.
    TFormExt d(t.s, 11, o);
    d.show();
    QTest::mouseClick(d.CheckBox1(), Qt::LeftButton);
    QTest::mouseClick(d.RzBitBtn_Set(), Qt::LeftButton);
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0], (FailedCommand{"设置分机监录", "*4580121#", "失败"}));
    EXPECT_EQ(Shown(Kind::Warning), std::vector<std::string>{"端口12参数设置失败!"});
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(failedSheet, 1);
    EXPECT_EQ(numbers, 0);
}

TEST_F(DialogTest, CoInServiceEnablesThePanel) {
    TFormCo d(t.s, 2, CoOptions(true));
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("外线设置 [ 端口:3 ]"));
    EXPECT_EQ(d.GroupBox1()->title(), QStringLiteral("线路3"));
    EXPECT_FALSE(d.RzBitBtn_Set()->isEnabled());
    ASSERT_TRUE(d.CheckBox1()->isChecked());
    QTest::mouseClick(d.CheckBox1(), Qt::LeftButton);
    EXPECT_TRUE(d.RzBitBtn_Set()->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{d.CheckBox2(), d.cxMaskEdit_IP1(), d.ComboBox_Group1(),
                                                      d.ComboBox_Duty1(), d.CheckBox3(), d.ExtField(0),
                                                      d.ExtField(11)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(d.CheckBox1()->isEnabled());
    QTest::mouseClick(d.CheckBox1(), Qt::LeftButton);
    for (QWidget* w : std::initializer_list<QWidget*>{d.CheckBox2(), d.cxMaskEdit_IP1(), d.ExtField(0),
                                                      d.ExtField(11)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

    // Out of service, "设置" sends the bank without line 3 and nothing else of the line.
    QTest::mouseClick(d.CheckBox1(), Qt::LeftButton);
    QTest::mouseClick(d.RzBitBtn_Set(), Qt::LeftButton);
    EXPECT_EQ(sent, std::vector<std::string>{"*311245678#"});
    EXPECT_EQ(One("select coon from t_co where cid=3"), "0");
    EXPECT_EQ(Shown(Kind::Information), std::vector<std::string>{"外线3参数设置成功"});
}

// Ringing fields must name an extension on ports 1 to 128. 8130 is refused and the previous 8010
// returns, while an unknown number is refused and the field cleared. Clearing a field is a valid
// change that enables Set without a warning, so the warning count stays at 2.
TEST_F(DialogTest, CoExtensionFieldsRefusePort130AndUnknownNumbers) {
    ASSERT_TRUE(t.s.db.Exec("update t_co set r_ext1='8010' where cid=1"));
    TFormCo d(t.s, 0, CoOptions(true));
    d.show();
    QLineEdit* r1 = d.ExtField(4);
    EXPECT_EQ(r1->objectName(), "cxMaskEdit_R1");
    EXPECT_EQ(r1->text(), "8010");
    Retype(r1, "8130");
    Leave(r1);
    EXPECT_EQ(Shown(Kind::Warning), std::vector<std::string>{"响铃分机必须为1--128之间端口的分机"});
    EXPECT_EQ(r1->text(), "8010");
    Retype(d.ExtField(0), "8999");
    Leave(d.ExtField(0));
    EXPECT_EQ(Shown(Kind::Warning).back(), "分机号码 8999 不存在");
    EXPECT_EQ(d.ExtField(0)->text(), "");
    // Clearing a field is accepted and enables "设置".
    TFormCo e(t.s, 0, CoOptions(true));
    e.show();
    ASSERT_FALSE(e.RzBitBtn_Set()->isEnabled());
    Retype(e.ExtField(4), "");
    Leave(e.ExtField(4));
    EXPECT_EQ(e.ExtField(4)->text(), "");
    EXPECT_TRUE(e.RzBitBtn_Set()->isEnabled());
    EXPECT_EQ(Shown(Kind::Warning).size(), 2u);
}

// With the exchange locked only the console's own values are offered. Carrier 0 matches no list
// item, so the list shows none. Set stores the carrier and telephone number and shows the number
// as the line's name on the board, sending nothing and prompting nothing.
TEST_F(DialogTest, CoLockedShowsOnlyTheConsoleValuesAndStoresThem) {
    ASSERT_TRUE(t.s.db.Exec("update t_co set sp_id=0 where cid=5"));
    TFormCo d(t.s, 4, CoOptions(false));
    d.show();
    EXPECT_FALSE(d.Panel_Pbx()->isVisible());
    EXPECT_EQ(d.ComboBox_SP1()->currentIndex(), -1);  // carrier 0: none shown
    QTest::keyClicks(d.cxMaskEdit_Tel(), "87650000");
    Leave(d.cxMaskEdit_Tel());
    ASSERT_TRUE(d.RzBitBtn_Set()->isEnabled());
    QTest::mouseClick(d.RzBitBtn_Set(), Qt::LeftButton);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(t.prompts.shown.empty());
    EXPECT_EQ(One("select sp_id||'|'||telno from t_co where cid=5"), "0|87650000");
    EXPECT_EQ(board.Co(4).nameText, "87650000");
}

TEST_F(DialogTest, BothDialogsTakeTheirTextsFromFormsGui) {
    {
        // The file is closed at the end of this scope, before the dialogs read it. Binary mode
        // writes the bytes as given, BOM and line feeds included.
        std::ofstream f(t.s.ProgramFolder() + "Forms.GUI", std::ios::binary);
        // Keys override only the named captions and items; Label2, CheckBox2 and Set keep their
        // defaults. Items={A;B;} gives three items, the last one empty, from the trailing
        // separator.
        f << "\xEF\xBB\xBF[FormCo_GUI]\nCheckBox1.Caption=启用\nLabel1.Caption=承载商：\n[FormExt_GUI]\n"
             "RzBitBtn_Close.Caption=退出\nComboBox_DialMode.Items={A;B;}\n";
    }
    TFormCo co(t.s, 0, CoOptions(true));
    co.show();
    EXPECT_EQ(co.CheckBox1()->text(), QStringLiteral("启用"));
    ASSERT_NE(co.findChild<QLabel*>("Label1"), nullptr);
    EXPECT_EQ(co.findChild<QLabel*>("Label1")->text(), QStringLiteral("承载商："));  // the caption "运营商："
    EXPECT_EQ(co.findChild<QLabel*>("Label2")->text(), QStringLiteral("加拨字头："));
    EXPECT_EQ(co.CheckBox2()->text(), QStringLiteral("监录外线"));
    TFormExt ext(t.s, 0, ExtOptions(true));
    ext.show();
    EXPECT_EQ(ext.RzBitBtn_Close()->text(), QStringLiteral("退出"));
    ASSERT_EQ(ext.ComboBox_DialMode()->count(), 3);
    EXPECT_EQ(ext.ComboBox_DialMode()->itemText(2), "");
    EXPECT_EQ(ext.RzBitBtn_Set()->text(), QStringLiteral("设置"));
}

TEST_F(DialogTest, ReportsAreFilledFromTheDatabase) {
    ASSERT_TRUE(t.s.db.Exec("update t_co set sp_id=2,cnt_code='9',groupidx=5,zx_ext1='8003' where cid=2"));
    ASSERT_TRUE(t.s.db.Exec("insert into t_limitprefix(ptype,prefix) values (2,'0591')"));
    ASSERT_TRUE(t.s.db.Exec("update t_ext set username='<Li>' where eid=1"));
    std::vector<std::pair<QString, QString>> shown;  // title, html
    SetReportViewer([&](QWidget*, const QString& html, const QString& title) { shown.push_back({title, html}); });
    std::vector<QString> progress;
    TShowProgressMsg::onShown = [&](QWidget*, const QString& text) { progress.push_back(text); };
    QWidget parent;
    PrintCoParams(t.s, &parent);
    PrintExtParams(t.s, &parent);
    PrintPrefixParams(t.s, &parent);
    SetReportViewer({});
    TShowProgressMsg::onShown = {};
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(Shown(Kind::Warning).empty());
    EXPECT_EQ(progress, std::vector<QString>(3, QStringLiteral("数据加载中...")));

    // Line 2's values in their order, from memo86 on.
    const QString co = shown[0].second;
    EXPECT_EQ(shown[0].first, QStringLiteral("外线参数"));
    const QStringList line2 = {"联通", "9", "否", "是", "否", "群组5", "", "8003;;;", "人工值班"};
    int from = co.indexOf("<tr><td align=\"right\">2</td>");
    ASSERT_GE(from, 0);
    for (const QString& v : line2) {
        const QString cell = "<td>" + v + "</td>";
        int at = co.indexOf(cell, from);
        ASSERT_GE(at, 0) << v.toStdString();
        // For "<td>9</td>", ten characters, the next search starts at this cell's closing "</td>",
        // so the same cell is never matched twice.
        from = at + cell.size() - 5;  // the next cell begins where this one ends
    }
    EXPECT_TRUE(co.contains(QStringLiteral("电脑值班分机：")));
    EXPECT_FALSE(co.contains("{{"));
    EXPECT_TRUE(shown[1].second.contains("&lt;Li&gt;"));
    EXPECT_EQ(shown[1].second.count("<tr><td align=\"right\">"), 240);
    EXPECT_TRUE(shown[2].second.contains(QStringLiteral("<td>第2组限拨</td><td>0591</td>")));
}

// ---- against the emulated exchange, with the console model behind the main window

struct ExchangeTest : ::testing::Test {
    // ExchangeTest runs the console model against the simulated exchange on the fake link. SetUp
    // prepares the database and the link; Start makes the model, starts the links and waits for
    // normal operation. TearDown shuts down a model only if Start made one.
    Session t;
    SimulatedEventLoop loop;
    std::unique_ptr<halvern::test::FakeCommLibrary> lib;
    std::unique_ptr<halvern::test::ExchangeOnFakeLink> exchange;
    pbxsim::PbxSimulator* sim = nullptr;
    std::unique_ptr<ConsoleModel> model;

    void SetUp() override {
        t.LogIn("Admin");
        ASSERT_TRUE(t.s.db.Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
        lib = std::make_unique<halvern::test::FakeCommLibrary>(loop);
        exchange = std::make_unique<halvern::test::ExchangeOnFakeLink>(loop, *lib);
        // The simulator is owned by exchange; this pointer is only a shortcut to it.
        sim = &exchange->sim;
    }
    void Start() {
        model = std::make_unique<ConsoleModel>(loop, t.s.db, *lib, t.s.inst.install, t.s.user);
        EXPECT_TRUE(model->Prepare());
        model->StartLinks();
        // Six simulated seconds are enough here for the alarm timer to be running, which the
        // ASSERT takes as normal operation.
        Run(6000);
        ASSERT_TRUE(model->AlarmTimer().Enabled());  // normal operation
    }
    void TearDown() override {
        if (model) model->Shutdown();
    }
    void Run(std::int64_t ms) {
        // Advances the simulated loop in 100 ms steps and lets Qt process events after each, so
        // model timers and widgets progress together; a time that is not a multiple of 100 is
        // rounded up.
        for (std::int64_t i = 0; i < ms; i += 100) {
            loop.Advance(100);
            QApplication::processEvents();
        }
    }
    std::string One(const std::string& sql) { return halvern::test::OneValue(t.s.db, sql); }
    // Places a call of 30 seconds from port 12 on line 1 and waits for its bill.
    std::string CostOfACall() {
        const std::string before = One("select count(*) from t_callbill");
        pbxsim::OutgoingCall call;
        call.port = 12;
        call.line = 1;
        call.number = "62345678";
        call.ringMs = 1000;
        call.talkMs = 30000;
        EXPECT_TRUE(sim->PlaceOutgoing(call));
        // Polls for up to 200 half-second runs, 100 simulated seconds, until a new bill row
        // appears.
        for (int i = 0; i < 200 && One("select count(*) from t_callbill") == before; ++i) Run(500);
        Run(5000);  // the port and the line are idle again
        // The newest bill has the highest bid.
        return One("select cost from t_callbill order by bid desc limit 1");
    }
};

TEST_F(ExchangeTest, LockedCarrierChangePricesTheNextCall) {
    ASSERT_TRUE(t.s.db.Exec("update t_setting set str1='0' where itemname='FEE_MODE'"));
    ASSERT_TRUE(t.s.db.Exec("delete from t_rate"));
    ASSERT_TRUE(t.s.db.Exec("insert into t_rate (spcode,prefix,base_s,base_f,time_s,time_f) values "
                            "(1,'6%',180,2000,60,1000),(5,'6%',180,5000,60,1000)"));
    ASSERT_TRUE(t.s.db.Exec("update t_co set sp_id=1 where cid=1"));
    Start();
    EXPECT_EQ(CostOfACall(), "2000");

    ProgramRunner runner(model->ForProgramming(), loop, t.s.db);
    // Locked, so the change is stored and put on the model's board without programming the
    // exchange.
    TFormCo d(t.s, 0, {&runner, &model->Board(), false});
    d.show();
    Choose(d.ComboBox_SP1(), QStringLiteral("移动"));
    QTest::mouseClick(d.RzBitBtn_Set(), Qt::LeftButton);
    EXPECT_EQ(model->Board().Config(0).spId, 5);
    EXPECT_EQ(One("select sp_id from t_co where cid=1"), "5");
    d.close();

    EXPECT_EQ(CostOfACall(), "5000");
}

// The whole chain against the simulated exchange: the main window over the real model, the lock
// opened with the scripted password, and the dialog opened by a double-click on port 5. The new
// number and class must reach the simulator and the database, and the board cell must show 8321
// once the exchange reports back.
TEST_F(ExchangeTest, ExtensionChangedFromTheBoardIsTakenByTheExchange) {
    Start();
    ModelActions actions(*model);
    ConsoleBinding binding;
    binding.board = &model->Board();
    binding.panes = &model->Panes();
    binding.actions = &actions;
    binding.makeProgramRunner = [this] { return std::make_unique<ProgramRunner>(model->ForProgramming(), loop, t.s.db); };
    std::unique_ptr<TFormMain> w;
    AddConsoleWindows(t.s, binding, w);
    w = std::make_unique<TFormMain>(t.s, model->Board(), model->Panes(), actions, binding.hooks);
    w->show();
    t.prompts.inputs.push_back("1234");  // the exchange's programming password
    w->Model().TogglePbxLock();
    ASSERT_TRUE(w->Model().PbxUnlocked());
    ASSERT_EQ(w->ExtCellView(4)->Texts().count("8005"), 1);

    // The operator double-clicks port 5, gives it 8321 and the third restricted group.
    bool driven = false;
    // The double-click runs the dialog modally and blocks; this timer fires inside its loop,
    // drives the dialog and rejects it so mouseDClick returns. driven proves the timer found the
    // dialog.
    QTimer::singleShot(0, w.get(), [&] {
        auto* d = qobject_cast<TFormExt*>(QApplication::activeModalWidget());
        if (!d) return;
        EXPECT_TRUE(d->Panel_Pbx()->isVisible());
        Retype(d->cxMaskEdit_Ext(), "8321");
        Leave(d->cxMaskEdit_Ext());
        Choose(d->ComboBox_Grade1(), QStringLiteral("4-限制第三组字头"));
        QTest::mouseClick(d->RzBitBtn_Set(), Qt::LeftButton);
        driven = true;
        d->reject();
    });
    QTest::mouseDClick(w->ExtCellView(4), Qt::LeftButton);
    ASSERT_TRUE(driven);
    EXPECT_EQ(t.prompts.shown.back().text, "端口5参数设置成功!");

    const pbxsim::ExtensionParams& e = sim->Params().ext[4];
    EXPECT_EQ(e.number, "8321");
    // The chosen class 4 reaches the exchange as the code of digit 3.
    EXPECT_EQ(e.class1, pbxsim::ClassCodeOfDigit(3));
    EXPECT_EQ(sim->Params().PortOfNumber("8321"), 5);
    EXPECT_EQ(One("select extno||'|'||grade1 from t_ext where eid=5"), "8321|4-限制第三组字头");
    // The cell is updated only after a simulated second of exchange traffic.
    Run(1000);
    EXPECT_EQ(w->ExtCellView(4)->Texts().count("8321"), 1) << w->ExtCellView(4)->Texts().join('|').toStdString();
    w.reset();
}

}  // namespace
}  // namespace halvern::gui::test
