// The PBX parameter window driven through its widgets against a scripted exchange: tabs by
// rights, offline mode, the enabling of per-line buttons, the failed-command sheet and its
// retry, closing during a one-key download, the typed time limit and the field checks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>

#include "ConsoleWindows.h"
#include "ExchangeOnFakeLink.h"
#include "GuiSupport.h"
#include "PbxSimulator.h"
#include "ProgrammingExchange.h"
#include "TestSupport.h"
#include "board/BoardModel.h"
#include "board/StatusPanes.h"
#include "console/ConsoleModel.h"
#include "console/UnitFormMain.h"
#include "core/EventLoop.h"
#include "link/PbxDialogue.h"
#include "programming/ParamUpload.h"
#include "programming/UnitFormExt.h"
#include "programming/UnitFormPBX.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui::test {
namespace {

using Kind = ScriptedPrompts::Kind;

// Fixture for the window tests. SetUp logs in as Admin and loads the settings and line names from
// the database. Each test opens its own window through Open, and TearDown hides and destroys it,
// so no window outlives its test. The tests also use sent, refuse, checked and onSend, which come
// from the ProgrammingExchange base because this struct declares none of them. With these they
// script the exchange's replies and watch the commands the window sends.
struct PbxWindowTest : ::testing::Test, halvern::test::ProgrammingExchange {
    Session t;
    SimulatedEventLoop loop;
    TDbSetting settings;
    BoardModel board;
    // Null until Open runs. Tests that open several windows reset it between cases, so only one
    // window exists at a time.
    std::unique_ptr<TFormPBX> w;

    // gtest skips the test body when an ASSERT in SetUp fails, so no test runs without loaded
    // settings.
    void SetUp() override {
        t.LogIn("Admin");
        ASSERT_TRUE(LoadSettings(t.s.db, settings));
        EXPECT_TRUE(board.LoadLineNames(t.s.db));
    }
    // The null check covers a test that never called Open. The window is hidden before it is
    // destroyed.
    void TearDown() override {
        if (w) w->hide();
        w.reset();
    }
    // The runner is built over the simulated loop, the database, the fixture's settings and board,
    // and the base's Sender(), and the window takes ownership of it. The mode is set before show,
    // and processEvents then lets the show's pending events run before the test looks at the
    // window.
    void Open(bool offline = false) {
        auto runner = std::make_unique<ProgramRunner>(loop, t.s.db, settings, board, Sender());
        w = std::make_unique<TFormPBX>(t.s, settings, board, std::move(runner));
        w->SetOfflineMode(offline);
        w->show();
        QApplication::processEvents();
    }
    // Looks up a push button through the window's own Button(name). A test that names a missing
    // button gets whatever Button returns for it.
    QPushButton* B(const char* name) const { return w->Button(name); }
    template <class W>
    W* C(const char* name) const {
        return w->Control<W>(name);
    }
    // Returns the first value of a query as a string. The assertions compare it with the text the
    // window should have stored, for example "17909".
    std::string One(const std::string& sql) { return halvern::test::OneValue(t.s.db, sql); }
    // Sends a synthetic FocusOut straight to the field. This runs the window's on-leave check
    // without moving real keyboard focus, which a headless test could not do reliably.
    static void Leave(QWidget* field) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(field, &out);
    }
    // Flattens the failed-command list into one string per top-level row: columns 1, 2 and 3
    // joined with "|", with column 0 left out. A refused group command reads as
    // "设置外线群组|*48051#|失败".
    std::vector<std::string> FailedRows() const {
        std::vector<std::string> rows;
        QTreeWidget* v = w->FailedListView();
        for (int i = 0; i < v->topLevelItemCount(); ++i)
            rows.push_back((v->topLevelItem(i)->text(1) + "|" + v->topLevelItem(i)->text(2) + "|" +
                            v->topLevelItem(i)->text(3))
                               .toStdString());
        return rows;
    }
};

// Sheets are enabled one by one from the user's rights. The check runs for each case in turn, with
// a fresh window per case.
TEST_F(PbxWindowTest, TabsAreEnabledByTheUsersRights) {
    struct Case {
        std::vector<Right> rights;
        // The same index order as the page control's tabs.
        std::vector<bool> tabs;  // sheets 0..5
    };
    // The last column, sheet 5 with the failed commands, is expected enabled in every case, even
    // with no rights at all. PBX_PARAM alone opens sheets 0, 3 and 4.
    const Case cases[] = {
        {{EXT_PARAM}, {false, true, false, false, false, true}},
        {{CO_PARAM}, {false, false, true, false, false, true}},
        {{PBX_PARAM}, {true, false, false, true, true, true}},
        {{}, {false, false, false, false, false, true}},
        {{CO_PARAM, EXT_PARAM, PBX_PARAM}, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        // All rights are cleared first, so no right from an earlier case carries into this one.
        t.s.user.rights.fill(false);
        for (Right r : c.rights) t.s.user.rights[static_cast<size_t>(r)] = true;
        // Rights are set before Open, so the window is built with the case's rights.
        Open();
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(w->PageControl()->isTabEnabled(i), c.tabs[static_cast<size_t>(i)])
                << "sheet " << i << " with " << c.rights.size() << " rights";
        // Whatever tab the window selects must be an enabled one. With no rights that leaves only
        // sheet 5.
        EXPECT_TRUE(w->PageControl()->isTabEnabled(w->PageControl()->currentIndex()));
        EXPECT_EQ(w->PageControl()->tabText(1), QStringLiteral("分机参数"));
        EXPECT_EQ(w->PageControl()->tabText(5), QStringLiteral("未成功指令"));
        // Destroys this case's window before the loop opens the next.
        w.reset();
    }
}

// Offline mode: sets go to the database only, and buttons that need a live exchange are disabled.
TEST_F(PbxWindowTest, OfflineEverySetSucceedsWithoutTheLinkAndTheMaintenanceButtonsAreDisabled) {
    Open(true);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("交换机参数设置[ 脱机 ]"));
    for (const char* name : {"RzBitBtn_Upload", "RzBitBtn_ClearBill", "RzBitBtn_CancelSecretary", "RzBitBtn_Factory",
                             "RzBitBtn_OneKey", "RzBitBtn_PasswAll"})
        EXPECT_FALSE(B(name)->isEnabled()) << name;
    EXPECT_FALSE(C<QGroupBox>("GroupBox_Passw")->isEnabled());
    // Unlike the buttons above, extension restore stays usable offline.
    EXPECT_TRUE(B("RzBitBtn_ExtRestore")->isEnabled());

    // The background takes the offline colour 100 ms after showing.
    ASSERT_TRUE(w->Timer_Colour()->isActive());
    EXPECT_EQ(w->Timer_Colour()->interval(), 100);
    // The colour is not applied yet at this point; only the timer is running.
    EXPECT_NE(w->palette().color(QPalette::Window), QColor(232, 216, 237));
    // Calls the timer's slot directly instead of letting 100 ms pass, so the test does not depend
    // on real time.
    w->Timer_ColourTimer();
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(232, 216, 237));
    EXPECT_TRUE(w->autoFillBackground());

    // A CO row: every value stored, the board untouched.
    const int coState = board.Co(2).state;
    w->PageControl()->setCurrentIndex(kSheetCo);
    // Typing into a field of the row is what enables that row's set button, which the ASSERT below
    // relies on.
    QTest::keyClicks(w->cxMaskEdit_IP[2], "17909");
    w->ComboBox_Duty[2]->setCurrentIndex(1);
    ASSERT_TRUE(w->RzBitBtn_CO[2]->isEnabled());
    w->RzBitBtn_CO[2]->click();
    EXPECT_EQ(t.prompts.Last(Kind::Information), "外线3参数设置成功");
    EXPECT_EQ(One("select ipprefix from t_co where cid=3"), "17909");
    EXPECT_EQ(One("select dutymode from t_co where cid=3"), "1");
    EXPECT_EQ(board.Co(2).state, coState);

    // The flash time, a prefix group and an all-extension setting.
    auto* flash = C<QLineEdit>("cxMaskEdit_FlashTime");
    // keyClicks appends to the existing text, so the stored flash time is cleared first. Otherwise
    // the result would not be exactly 900.
    flash->clear();
    QTest::keyClicks(flash, "900");
    B("RzBitBtn_Flash")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Information), "设置闪断时间成功!");
    std::vector<std::string> v;
    // SettingItem returns the stored fields of FLASH_TIME, and the value is the first of them.
    v = halvern::test::SettingItem(t.s.db, "FLASH_TIME");
    EXPECT_EQ(v.at(0), "900");

    // Prefix group index 6 is stored with ptype 7, one more than the index. Index 9 maps to ptype
    // 10 the same way further below.
    QTest::keyClicks(w->cxMaskEdit[6], "168");
    w->RzBitBtnAdd[6]->click();
    w->RzBitBtn_Prefix[6]->click();
    EXPECT_EQ(t.prompts.Last(Kind::Information), "设置第1组特许字头成功!");
    EXPECT_EQ(One("select prefix from t_limitprefix where ptype=7"), "168");

    // Index 4 shows as "群组4", and the set writes it to all 240 extension rows as well as to the
    // grid.
    C<QComboBox>("ComboBox_ExtGroup")->setCurrentIndex(4);
    // setCurrentIndex does not emit activated, so the button the window would enable on a user's
    // choice is enabled by hand.
    B("RzBitBtn_ExtGroup")->setEnabled(true);
    // Queues a yes for the question the all-extension set asks before it writes.
    t.prompts.answers.push_back(true);
    B("RzBitBtn_ExtGroup")->click();
    EXPECT_EQ(One("select count(*) from t_ext where groupidx='群组4'"), "240");
    // Column 6 of the extension grid is the group column, and it is refreshed without reopening
    // the window.
    EXPECT_EQ(w->ExtItems()->item(0, 6)->text(), QStringLiteral("群组4"));

    // gtest evaluates the streamed front() only when the check fails, that is when sent is not
    // empty, so front() is never called on an empty vector.
    EXPECT_TRUE(sent.empty()) << sent.front();
    EXPECT_FALSE(checked.empty());
    // Streaming the last warning makes a failure show which message appeared.
    EXPECT_EQ(t.prompts.Count(Kind::Warning), 0u) << t.prompts.Last(Kind::Warning);
}

// Online mode: the same maintenance buttons are enabled, and the colour timer is never started.
TEST_F(PbxWindowTest, OnlineTheMaintenanceButtonsAreEnabledAndTheBackgroundStays) {
    Open(false);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("交换机参数设置[ 连机 ]"));
    for (const char* name : {"RzBitBtn_ClearBill", "RzBitBtn_CancelSecretary", "RzBitBtn_Factory", "RzBitBtn_OneKey",
                             "RzBitBtn_PasswAll"})
        EXPECT_TRUE(B(name)->isEnabled()) << name;
    EXPECT_FALSE(w->Timer_Colour()->isActive());
}

// Each CO line's set button reacts only to its own row's fields, and is disabled again once that
// row is set.
TEST_F(PbxWindowTest, APerLineButtonIsEnabledOnlyByItsOwnLinesFields) {
    Open();
    w->PageControl()->setCurrentIndex(kSheetCo);
    // Returns the 1-based numbers of the lines whose set button is enabled, over all 16 lines, so
    // the expected vectors read as line numbers.
    auto enabledButtons = [this] {
        std::vector<int> on;
        for (int i = 0; i < 16; ++i)
            if (w->RzBitBtn_CO[static_cast<size_t>(i)]->isEnabled()) on.push_back(i + 1);
        return on;
    };
    EXPECT_TRUE(enabledButtons().empty());
    QTest::keyClicks(w->cxMaskEdit_R[4 * 8 + 5], "8");  // line 5, slot 6
    EXPECT_EQ(enabledButtons(), std::vector<int>{5});
    w->CheckBox_RecOn[8]->click();  // line 9
    EXPECT_EQ(enabledButtons(), (std::vector<int>{5, 9}));
    QTest::keyClicks(w->cxMaskEdit_Ext[11 * 4 + 3], "8");  // line 12, slot 4
    EXPECT_EQ(enabledButtons(), (std::vector<int>{5, 9, 12}));

    // The row's own rules: out of service disables the row, computer duty the ring fields.
    w->CheckBox_On[6]->click();
    EXPECT_FALSE(w->CheckBox_On[6]->isChecked());
    EXPECT_FALSE(w->ComboBox_Group[6]->isEnabled());
    EXPECT_FALSE(w->cxMaskEdit_Ext[6 * 4]->isEnabled());
    EXPECT_TRUE(w->ComboBox_Group[7]->isEnabled());
    EXPECT_EQ(enabledButtons(), (std::vector<int>{5, 7, 9, 12}));
    w->ComboBox_Duty[3]->setCurrentIndex(1);
    emit w->ComboBox_Duty[3]->activated(1);
    EXPECT_FALSE(w->cxMaskEdit_R[3 * 8]->isEnabled());
    EXPECT_FALSE(w->CheckBox_R[3]->isEnabled());
    EXPECT_TRUE(w->cxMaskEdit_Ext[3 * 4]->isEnabled());

    // After its set the row's button waits for the next change.
    w->RzBitBtn_CO[4]->click();
    EXPECT_EQ(enabledButtons(), (std::vector<int>{4, 7, 9, 12}));
}

// Refused commands are listed on the failed sheet, the row is reloaded from the database, and a
// retry resends the whole list.
TEST_F(PbxWindowTest, RefusedCommandsAreListedAndARetryLeavesExactlyThoseRefusedAgain) {
    Open();
    w->PageControl()->setCurrentIndex(kSheetCo);
    // Each of these commands is made to fail. After the retry only the one mapped to -1 is still
    // listed, while the two mapped to 1 go through the second time.
    refuse["*46051#"] = 1;
    refuse["*48051#"] = -1;
    refuse["*34059#"] = 1;
    w->CheckBox_RecOn[4]->click();
    w->ComboBox_Group[4]->setCurrentIndex(1);
    QTest::keyClicks(w->cxMaskEdit_IP[4], "9");
    w->RzBitBtn_CO[4]->click();

    EXPECT_EQ(t.prompts.Last(Kind::Warning), "外线5参数设置失败");
    // A failed set switches the window to the failed-command sheet by itself.
    EXPECT_EQ(w->PageControl()->currentIndex(), kSheetFailed);
    EXPECT_EQ(FailedRows(), (std::vector<std::string>{"设置外线监录状态|*46051#|失败", "设置外线群组|*48051#|失败",
                                                      "设置外线IP前缀|*34059#|失败"}));
    // The refused group change is not stored, and the row shows the stored 0 again.
    EXPECT_EQ(One("select groupidx from t_co where cid=5"), "0");
    EXPECT_EQ(w->ComboBox_Group[4]->currentIndex(), 0);  // the row shows the stored value again

    // Clears the record so that only the retry's commands are compared.
    sent.clear();
    B("RzBitBtn_Retry")->click();
    // The retry resends all three listed commands, in list order.
    EXPECT_EQ(sent, (std::vector<std::string>{"*46051#", "*48051#", "*34059#"}));
    EXPECT_EQ(FailedRows(), std::vector<std::string>{"设置外线群组|*48051#|失败"});
    // Retry stays enabled while a row is still listed.
    EXPECT_TRUE(B("RzBitBtn_Retry")->isEnabled());
    // A retry stores nothing.
    EXPECT_EQ(One("select recon from t_co where cid=5"), "0");
    EXPECT_EQ(One("select ipprefix from t_co where cid=5"), "");
}

// During the one-key download the window refuses to close and shows Cancel. Cancelling stops the
// download after the command in progress.
TEST_F(PbxWindowTest, ClosingIsRefusedDuringTheOneKeyDownloadAndPossibleAfterCancelling) {
    Open();
    bool unlockAsked = false;
    // Replaces the unlock step. It records that it was asked and reports success, so the download
    // goes ahead.
    w->unlockPbx = [&] { return unlockAsked = true; };
    t.prompts.answers.push_back(true);
    bool triedClose = false, closedDuring = true, cancelShown = false, closeEnabled = true;
    // onSend runs for each sent command. At the first "*7100#" it tries to close the window,
    // records the button states and presses Cancel, all while the download is still running.
    // triedClose makes it act only once.
    onSend = [&](const std::string& c) {
        if (c != "*7100#" || triedClose) return;
        triedClose = true;
        // close() returns false when the window refuses to close.
        closedDuring = w->close();
        cancelShown = B("RzBitBtn_Cancel")->isVisible() && B("RzBitBtn_Cancel")->isEnabled();
        closeEnabled = B("RzBitBtn_Close")->isEnabled();
        B("RzBitBtn_Cancel")->click();
    };
    // Switches to the sheet that holds the one-key button.
    w->PageControl()->setCurrentIndex(kSheetOther);
    B("RzBitBtn_OneKey")->click();

    EXPECT_TRUE(unlockAsked);
    EXPECT_EQ(t.prompts.shown.at(0).text,
              "是否将界面显示的参数设置到交换机?\n此操作需要较长时间,在此时间内交换机可能暂停工作");
    ASSERT_TRUE(triedClose);
    EXPECT_FALSE(closedDuring);
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(closeEnabled);
    // The attempt in progress finished; nothing after the extension stage was sent.
    EXPECT_EQ(sent.back(), "*7100#");
    // A cancelled download shows no success message.
    EXPECT_EQ(t.prompts.Count(Kind::Information), 0u);
    // OneKeyStop reports that the download was stopped.
    EXPECT_TRUE(w->OneKeyStop());
    EXPECT_FALSE(B("RzBitBtn_Cancel")->isVisible());
    EXPECT_TRUE(B("RzBitBtn_Close")->isEnabled());
    // The sheet is enabled again after the cancel.
    EXPECT_TRUE(w->PageControl()->widget(kSheetOther)->isEnabled());
    // With nothing running, the same close() is now accepted.
    EXPECT_TRUE(w->close());
}

// The editable time-limit box accepts only some typed values, and a set writes the limit to every
// extension.
TEST_F(PbxWindowTest, TheTypedTimeLimitOfAllExtensions) {
    Open();
    w->PageControl()->setCurrentIndex(kSheetExt);
    auto* box = C<QComboBox>("ComboBox_LimitTime");
    QPushButton* set = B("RzBitBtn_LimitTime");
    // The set button waits for a valid entry.
    EXPECT_FALSE(set->isEnabled());
    struct Case {
        const char* typed;
        const char* shown;
        bool enabled;
    };
    // Entries of 70, 75, 0 or a letter leave the box empty and the button disabled, while 60 and 7
    // are kept and enable it.
    for (const Case& c : {Case{"75", "", false}, Case{"70", "", false}, Case{"0", "", false}, Case{"x", "", false},
                          Case{"60", "60", true}, Case{"7", "7", true}}) {
        // Each case starts from an empty box and gives the line edit focus, so the typed keys
        // reach it.
        box->setEditText(QString());
        box->lineEdit()->setFocus();
        QTest::keyClicks(box->lineEdit(), QString::fromUtf8(c.typed));
        EXPECT_EQ(box->currentText(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(set->isEnabled(), c.enabled) << c.typed;
    }
    // Queues a yes for the confirmation the set asks.
    t.prompts.answers.push_back(true);
    set->click();
    EXPECT_EQ(t.prompts.shown.back().text, "设置成功!");
    EXPECT_EQ(sent, std::vector<std::string>{"*9307#"});
    // The typed 7 is shown in the list's form with two digits, "限时 07 Min", which is also what is
    // stored.
    EXPECT_EQ(box->currentText(), QStringLiteral("限时 07 Min"));
    // All 240 extensions take the limit, not only the selected one.
    EXPECT_EQ(One("select count(*) from t_ext where timelimit='限时 07 Min'"), "240");
    EXPECT_EQ(w->ExtItems()->item(0, 9)->text(), QStringLiteral("限时 07 Min"));

    // A list item is sent as chosen.
    box->setCurrentIndex(0);
    // Emitting activated runs the handler that a user's choice would, which enables the button
    // again.
    emit box->activated(0);
    EXPECT_TRUE(set->isEnabled());
    t.prompts.answers.push_back(true);
    set->click();
    // A list item is sent as its own command, and the text stored for extension 1 is the item's
    // caption.
    EXPECT_EQ(sent.back(), "*93#");
    EXPECT_EQ(One("select timelimit from t_ext where eid=1"), "无限时");
}

// The second class box follows the first: some pairs are forced, and both are sent as two commands
// by one set.
TEST_F(PbxWindowTest, TheClassBoxesPairAndAreSentTogether) {
    Open();
    auto* g1 = C<QComboBox>("ComboBox_Grade1");
    auto* g2 = C<QComboBox>("ComboBox_Grade2");
    // The first class box lists 11 entries.
    EXPECT_EQ(g1->count(), 11);
    // A user's choice means setCurrentIndex plus activated. Only activated runs the window's
    // pairing handler.
    auto choose = [](QComboBox* box, int i) {
        box->setCurrentIndex(i);
        emit box->activated(i);
    };
    choose(g2, 9);
    choose(g1, 3);
    EXPECT_EQ(g2->currentIndex(), 3);  // 9 does not pair with a restricted group
    EXPECT_TRUE(g2->isEnabled());
    // With group 3 in the first box, 6 is an allowed pair and stays.
    choose(g2, 6);
    EXPECT_EQ(g2->currentIndex(), 6);
    // Choosing 1 in the first box forces the second to 1 and locks it.
    choose(g1, 1);
    EXPECT_EQ(g2->currentIndex(), 1);
    EXPECT_FALSE(g2->isEnabled());
    // Back to 3 before the set, so both boxes are sent with the first set to 3.
    choose(g1, 3);
    t.prompts.answers.push_back(true);
    B("RzBitBtn_Grade1")->click();
    EXPECT_EQ(sent, (std::vector<std::string>{"*542#", "*552#"}));
    // Extension 7 stands for the rows written by the set. Its second class is stored with its
    // caption.
    EXPECT_EQ(One("select grade2 from t_ext where eid=7"), "3-限制第二组字头");
}

// Ring extension fields are checked when focus leaves them. A rejected entry is cleared and warned
// about, and an accepted one stays.
TEST_F(PbxWindowTest, ExtensionFieldsAreCheckedOnLeaving) {
    Open();
    w->PageControl()->setCurrentIndex(kSheetCo);
    struct Case {
        const char* typed;
        const char* message;  // empty: the field stays
    };
    // 8130 is a valid pattern but the wrong port range, 8999 does not exist, and 8012 passes.
    for (const Case& c : {Case{"8130", "响铃分机必须是1--128之间端口的分机"}, Case{"8999", "分机号码 8999 不存在"},
                          Case{"8012", ""}}) {
        QLineEdit* ring = w->cxMaskEdit_R[2 * 8 + 7];
        ring->clear();
        // The warning count is taken before typing, so the passing case can show that no new
        // warning appeared.
        const size_t before = t.prompts.Count(Kind::Warning);
        QTest::keyClicks(ring, QString::fromUtf8(c.typed));
        Leave(ring);
        if (*c.message) {
            EXPECT_EQ(t.prompts.Last(Kind::Warning), c.message);
            EXPECT_TRUE(ring->text().isEmpty());
        } else {
            EXPECT_EQ(t.prompts.Count(Kind::Warning), before);
            EXPECT_EQ(ring->text(), QStringLiteral("8012"));
        }
    }
    // The extension pattern follows the number plan: four digits beginning with 8.
    QLineEdit* dedicated = w->cxMaskEdit_Ext[0];
    dedicated->clear();
    // The first digit 7 is rejected, and with it every later digit, so the field stays empty.
    QTest::keyClicks(dedicated, "7001");
    EXPECT_EQ(dedicated->text(), QString());
    // The pattern takes four digits, so the fifth digit of 80018 is dropped.
    QTest::keyClicks(dedicated, "80018");
    EXPECT_EQ(dedicated->text(), QStringLiteral("8001"));
}

// A double click on the extension grid opens the dialog for that row's port. The print buttons
// follow the hooks the window is given.
TEST_F(PbxWindowTest, TheExtensionGridOpensTheDialogOfItsRowAndHooksEnableTheirButtons) {
    Open();
    EXPECT_EQ(w->ExtItems()->rowCount(), 240);
    EXPECT_EQ(w->ExtGrid()->toolTip(), QStringLiteral("双击进入分机设置"));
    // Both print buttons stay disabled while no print hook is set.
    EXPECT_FALSE(B("RzBitBtn_PrintExt")->isEnabled());
    EXPECT_FALSE(B("RzBitBtn_PrintCo")->isEnabled());
    int opened = 0;
    bool closedDuring = true;
    // The dialog hook records the port and tries to close the window while the dialog is open. It
    // also changes extension 12 in the database, so the test can see the row being reloaded
    // afterwards.
    w->openExtDialog = [&](int port) {
        opened = port;
        closedDuring = w->close();
        ASSERT_TRUE(t.s.db.Exec("update t_ext set extno='8555' where eid=12"));
    };
    int printed = 0;
    w->printExtParams = [&] { ++printed; };
    // HooksChanged makes the window re-read its hooks. Only the extension print hook is set, so
    // only its button is enabled.
    w->HooksChanged();
    EXPECT_TRUE(B("RzBitBtn_PrintExt")->isEnabled());
    EXPECT_FALSE(B("RzBitBtn_PrintCo")->isEnabled());
    B("RzBitBtn_PrintExt")->click();
    EXPECT_EQ(printed, 1);

    // Grid row 11 is port 12, one more than the row index.
    w->ExtGrid()->setCurrentIndex(w->ExtItems()->index(11, 1));
    emit w->ExtGrid()->doubleClicked(w->ExtItems()->index(11, 1));
    EXPECT_EQ(opened, 12);
    EXPECT_FALSE(closedDuring);
    // The row shows the number written during the dialog, so the window reloads it after the
    // dialog returns.
    EXPECT_EQ(w->ExtItems()->item(11, 1)->text(), QStringLiteral("8555"));
}

// Prefix lists are edited locally. A set sends the whole list and stores it.
TEST_F(PbxWindowTest, PrefixListsAddAndRemoveLocallyAndSendAsAWhole) {
    Open();
    w->PageControl()->setCurrentIndex(kSheetPrefix);
    QLineEdit* entry = w->cxMaskEdit[9];
    QListWidget* list = w->RzListBox[9];
    EXPECT_FALSE(w->RzBitBtn_Prefix[9]->isEnabled());
    // Adds 100 to 120 by pressing Return in the entry, that is 21 values.
    for (int i = 0; i < 21; ++i) {
        entry->setText(QString::number(100 + i));
        QTest::keyClick(entry, Qt::Key_Return);
    }
    // The list holds at most 20 entries.
    EXPECT_EQ(list->count(), 20);  // the 21st is not added
    // The refused value stays in the entry, while the accepted ones were cleared from it.
    EXPECT_EQ(entry->text(), QStringLiteral("120"));
    EXPECT_TRUE(w->RzBitBtn_Prefix[9]->isEnabled());
    list->setCurrentRow(0);
    // A double click removes the item, here 100, leaving 19.
    emit list->itemDoubleClicked(list->item(0));
    EXPECT_EQ(list->count(), 19);
    entry->setText(QStringLiteral("105"));
    w->RzBitBtnAdd[9]->click();  // already listed
    EXPECT_EQ(list->count(), 19);
    // The entry of prefix group 0 was never touched, so editing group 9 leaves other groups alone.
    EXPECT_TRUE(w->cxMaskEdit[0]->text().isEmpty());

    w->RzBitBtn_Prefix[9]->click();
    // 20 commands go out for the 19 items: one first, then one per item, starting with 101.
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_EQ(sent[0], "*0810000#");
    EXPECT_EQ(sent[1], "*081101#");
    // The 19 items are stored with ptype 10, one more than the index.
    EXPECT_EQ(One("select count(*) from t_limitprefix where ptype=10"), "19");
    EXPECT_EQ(t.prompts.Last(Kind::Information), "设置保密字头成功!");
    EXPECT_FALSE(w->RzBitBtn_Prefix[9]->isEnabled());
}

// Number plan cells are checked by row rules and stored as soon as they change. The set button
// then sends the plan.
TEST_F(PbxWindowTest, NumberPlanChoicesFollowTheRowRulesAndArePostedAtOnce) {
    Open();
    QStandardItemModel* m = w->NumberItems();
    // One row per leading digit, 0 to 9.
    ASSERT_EQ(m->rowCount(), 10);
    EXPECT_FALSE(B("RzBitBtn_Number")->isEnabled());
    m->item(5, 1)->setText(QStringLiteral("第一出局码"));  // digit 5
    // Row 5 refuses the choice and keeps its extension use.
    EXPECT_EQ(m->item(5, 1)->text(), QStringLiteral("分机号码"));
    EXPECT_EQ(m->item(5, 2)->text(), QStringLiteral("4 位长度"));
    // The stored row matches what the grid shows, without any set.
    EXPECT_EQ(One("select funtxt_s||'/'||len_s from t_number where header='5'"), "分机号码/4 位长度");
    m->item(5, 2)->setText(QStringLiteral("3 位长度"));
    // A length change is stored at once and also enables the set button.
    EXPECT_EQ(One("select len_s from t_number where header='5'"), "3 位长度");
    EXPECT_TRUE(B("RzBitBtn_Number")->isEnabled());

    // Two second codes stop the set before anything is sent.
    m->item(2, 1)->setText(QStringLiteral("第二出局码"));
    m->item(3, 1)->setText(QStringLiteral("第二出局码"));
    B("RzBitBtn_Number")->click();
    // The check runs before sending, so nothing goes out.
    EXPECT_EQ(t.prompts.Last(Kind::Warning), "只允许选择一个第二出局码!");
    EXPECT_TRUE(sent.empty());
    m->item(3, 1)->setText(QStringLiteral("暂停使用"));  // becomes an extension header
    B("RzBitBtn_Number")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Information), "设置成功!");
    // The plan's first command, compared exactly.
    EXPECT_EQ(sent.front(), "*040809#");
    // The new extension headers reach the extension fields' pattern.
    QLineEdit* ring = w->cxMaskEdit_R[0];
    ring->clear();
    // Row 5 was set to three digits above, so "501" is now accepted whole by the extension
    // pattern.
    QTest::keyClicks(ring, "501");
    EXPECT_EQ(ring->text(), QStringLiteral("501"));
}

// Captions, items and visibility come from the [FormPBX_GUI] section of Forms.GUI, keyed by the
// control names.
TEST_F(PbxWindowTest, FormsGuiFindsTheWindowsControlsByTheirNames) {
    {
        // The stream is closed at the end of the scope, so the file is complete before Open reads
        // it.
        std::ofstream f(t.s.ProgramFolder() + "Forms.GUI", std::ios::binary);
        // Numbered keys count from 1: CheckBox_On3 is CheckBox_On[2], and RzBitBtn_CO16 is
        // RzBitBtn_CO[15]. The [FormCo_GUI] section belongs to another window.
        f << "\xEF\xBB\xBF[FormPBX_GUI]\nCheckBox_On3.Caption=启用\nRzBitBtn_Retry.Caption=重发\n"
             "TabSheet6.Caption=失败指令\nListView1_Column[2].Caption=代码\nComboBox_Group17.Items={A;B;}\n"
             "RzBitBtn_CO16.Visible=0\n[FormCo_GUI]\nCheckBox_On4.Caption=X\n";
    }
    Open();
    EXPECT_EQ(w->CheckBox_On[2]->text(), QStringLiteral("启用"));
    // CheckBox_On4 sits under [FormCo_GUI], so this window's fourth box keeps an empty caption.
    EXPECT_EQ(w->CheckBox_On[3]->text(), QString());
    EXPECT_EQ(B("RzBitBtn_Retry")->text(), QStringLiteral("重发"));
    // TabSheet6 names the sheet at index kSheetFailed.
    EXPECT_EQ(w->PageControl()->tabText(kSheetFailed), QStringLiteral("失败指令"));
    EXPECT_EQ(w->FailedListView()->headerItem()->text(2), QStringLiteral("代码"));
    // The item list "{A;B;}" gives this box three entries.
    EXPECT_EQ(C<QComboBox>("ComboBox_Group17")->count(), 3);
    EXPECT_TRUE(w->RzBitBtn_CO[15]->isHidden());
    // Only the named button is hidden; its neighbour stays visible.
    EXPECT_FALSE(w->RzBitBtn_CO[14]->isHidden());
}

// The window's grids get the column keys too: "<grid>Column<N>" with ".Caption" and
// ".Visible"; of a key given twice the first counts.
TEST_F(PbxWindowTest, FormsGuiReachesTheColumnsOfTheWindowsGrids) {
    {
        std::ofstream f(t.s.ProgramFolder() + "Forms.GUI", std::ios::binary);
        // Column keys count from 1, so Column3 is header index 2 and Column12 is index 11. Of the
        // two Column3 captions, the first wins.
        f << "\xEF\xBB\xBF[FormPBX_GUI]\ncxGrid_ExtColumn3.Caption=住客\ncxGrid_ExtColumn3.Caption=第二个\n"
             "cxGrid_ExtColumn12.Visible=0\ncxGrid_NumberColumn2.Caption=用途\ncxGrid_NavigationColumn1.Caption=按键\n"
             "Label_On.Caption=启用\nLabel_AllExt2.Caption=群组\n";
    }
    Open();
    const auto header = [](QTableView* g, int c) { return g->model()->headerData(c, Qt::Horizontal).toString(); };
    QTableView* ext = w->ExtGrid();
    EXPECT_EQ(header(ext, 2), QStringLiteral("住客"));
    // Column 1 has no key and keeps its own caption.
    EXPECT_EQ(header(ext, 1), QStringLiteral("分机"));
    EXPECT_TRUE(ext->isColumnHidden(11));
    EXPECT_FALSE(ext->isColumnHidden(10));
    EXPECT_EQ(header(C<QTableView>("cxGrid_Number"), 1), QStringLiteral("用途"));
    EXPECT_EQ(header(w->NavigationGrid(), 0), QStringLiteral("按键"));
    // The navigation grid's second column keeps its default caption.
    EXPECT_EQ(header(w->NavigationGrid(), 1), QStringLiteral("分机1"));
    // The column captions of the CO line sheet and of the row for all extensions are labels.
    EXPECT_EQ(C<QLabel>("Label_On")->text(), QStringLiteral("启用"));
    // Label_RecOn has no key and keeps its default text.
    EXPECT_EQ(C<QLabel>("Label_RecOn")->text(), QStringLiteral("监录"));
    EXPECT_EQ(C<QLabel>("Label_AllExt2")->text(), QStringLiteral("群组"));
    EXPECT_GT(w->ExtItems()->rowCount(), 0);  // the rows are filled under the new captions
    // Filling the rows does not overwrite the caption taken from the file.
    EXPECT_EQ(header(ext, 2), QStringLiteral("住客"));
}

// Navigation keys: the grid follows the check box, cells are stored at once and checked when left,
// and the set sends the key table.
TEST_F(PbxWindowTest, NavigationKeysCheckTheirCellsAndFollowTheCheckBox) {
    Open();
    QStandardItemModel* keys = w->NavigationItems();
    // Nine key rows.
    ASSERT_EQ(keys->rowCount(), 9);
    EXPECT_FALSE(w->NavigationGrid()->isEnabled());  // navigation off
    EXPECT_FALSE(B("RzBitBtn_Navigation")->isEnabled());
    // Checking the box enables both the grid and its set button.
    C<QCheckBox>("CheckBox_Key")->click();
    EXPECT_TRUE(w->NavigationGrid()->isEnabled());
    EXPECT_TRUE(B("RzBitBtn_Navigation")->isEnabled());

    // Cells are posted at once and checked when left.
    keys->item(0, 1)->setText(QStringLiteral("8003"));
    keys->item(0, 2)->setText(QStringLiteral("8200"));
    EXPECT_EQ(One("select r_ext2_s from t_bindkey where keycode=1"), "8200");
    w->NavigationGrid()->setCurrentIndex(keys->index(0, 2));
    // Moving the current cell to the next row leaves the cell in row 0. That runs its check, which
    // rejects 8200.
    w->NavigationGrid()->setCurrentIndex(keys->index(1, 2));
    EXPECT_EQ(t.prompts.Last(Kind::Warning), "响铃分机必须为1--128之间端口的分机");
    EXPECT_EQ(keys->item(0, 2)->text(), QString());
    // The rejected value is also removed from the database, not only from the cell.
    EXPECT_EQ(One("select r_ext2_s from t_bindkey where keycode=1"), "");

    C<QRadioButton>("RadioButton1")->click();
    B("RzBitBtn_Navigation")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Information), "设置外线导航参数成功!");
    // The first three commands are compared in order. The stored r_ext1 is then the 8003 typed
    // above.
    EXPECT_EQ(sent.at(0), "*291#");
    EXPECT_EQ(sent.at(1), "*1401#");
    EXPECT_EQ(sent.at(2), "*15018003#");
    EXPECT_EQ(One("select r_ext1 from t_bindkey where keycode=1"), "8003");
    // After a successful set the button waits for the next change.
    EXPECT_FALSE(B("RzBitBtn_Navigation")->isEnabled());
}

// A factory reset needs a yes, sends one command and reloads every sheet from the database. A
// refused unlock stops the download before it asks anything.
TEST_F(PbxWindowTest, FactoryResetReloadsEverySheetAndACancelledUnlockStartsNoDownload) {
    Open();
    auto* flash = C<QLineEdit>("cxMaskEdit_FlashTime");
    // Edits that were shown but never set, so the reload can be seen to replace them.
    flash->setText(QStringLiteral("1500"));
    w->cxMaskEdit_IP[0]->setText(QStringLiteral("12345"));
    ASSERT_TRUE(t.s.db.Exec("update t_co set ipprefix='17909'"));
    // A no to the question means nothing is sent.
    t.prompts.answers.push_back(false);
    B("RzBitBtn_Factory")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Question), "是否恢复交换机参数到出厂状态?");
    EXPECT_TRUE(sent.empty());
    t.prompts.answers.push_back(true);
    B("RzBitBtn_Factory")->click();
    EXPECT_EQ(sent, std::vector<std::string>{"*6000#"});
    EXPECT_EQ(t.prompts.Last(Kind::Information), "交换机参数已成功恢复到出厂状态!");
    // The flash field no longer shows the unsent 1500.
    EXPECT_EQ(flash->text(), QStringLiteral("760"));
    // The IP field shows neither the unsent 12345 nor the 17909 stored above.
    EXPECT_EQ(w->cxMaskEdit_IP[0]->text(), QString());
    EXPECT_EQ(C<QLineEdit>("cxMaskEdit_AutoDuty1")->text(), QStringLiteral("8002"));

    sent.clear();
    // The unlock step now fails, so the one-key click has to stop there.
    w->unlockPbx = [] { return false; };
    B("RzBitBtn_OneKey")->click();
    EXPECT_TRUE(sent.empty());
    // The last question is still the factory one, so the download's own confirmation was never
    // asked.
    EXPECT_EQ(t.prompts.Last(Kind::Question), "是否恢复交换机参数到出厂状态?");  // not asked
}

// Export then import over a wiped database. The import writes the database and the sheets, sends
// nothing, and leaves every set button enabled. A file whose flag names another kind changes
// nothing.
TEST_F(PbxWindowTest, AnExportedFileImportedAgainRestoresTheSheetsAndEnablesTheirSetButtons) {
    Open(true);
    const std::string path = t.s.ProgramFolder() + "params.VTX";
    std::vector<bool> saves;
    // The file hook records whether it was asked for a save or an open, and returns the same path
    // both times.
    w->chooseParamFile = [&](bool save) {
        saves.push_back(save);
        return QString::fromStdString(path);
    };
    ASSERT_TRUE(t.s.db.Exec("update t_co set ipprefix='17951' where cid=3"));
    ASSERT_TRUE(t.s.db.Exec("insert into t_limitprefix(ptype,prefix) values (2,'0086')"));
    w->ReloadAll();                                  // the window shows what is stored: nothing unsent
    EXPECT_TRUE(B("RzBitBtn_Export")->isEnabled());  // offline too
    B("RzBitBtn_Export")->click();
    // A successful export shows no prompt at all.
    EXPECT_EQ(t.prompts.shown.size(), 0u);  // no message
    // Wipes what the file holds, so the import has something to restore.
    ASSERT_TRUE(t.s.db.Exec("update t_co set ipprefix='' where cid=3"));
    ASSERT_TRUE(t.s.db.Exec("delete from t_limitprefix"));
    w->ReloadAll();
    EXPECT_EQ(w->cxMaskEdit_IP[2]->text(), QString());

    B("RzBitBtn_Import")->click();
    // One save for the export, then one open for the import.
    EXPECT_EQ(saves, (std::vector<bool>{true, false}));
    EXPECT_EQ(t.prompts.shown.size(), 0u) << t.prompts.Last(Kind::Warning);
    EXPECT_EQ(w->cxMaskEdit_IP[2]->text(), QStringLiteral("17951"));
    ASSERT_EQ(w->RzListBox[1]->count(), 1);
    EXPECT_EQ(w->RzListBox[1]->item(0)->text(), QStringLiteral("0086"));
    // Each of the 16 CO buttons and 10 prefix buttons is enabled after the import.
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(w->RzBitBtn_CO[static_cast<size_t>(i)]->isEnabled()) << i;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(w->RzBitBtn_Prefix[static_cast<size_t>(i)]->isEnabled()) << i;
    for (const char* name : {"RzBitBtn_AutoDuty", "RzBitBtn_Number", "RzBitBtn_Navigation", "RzBitBtn_Charge",
                             "RzBitBtn_Flash", "RzBitBtn_DutySwitch", "RzBitBtn_Fax"})
        EXPECT_TRUE(B(name)->isEnabled()) << name;
    // Offline, the import sends nothing.
    EXPECT_TRUE(sent.empty());

    // A file of another kind changes nothing.
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        // A file whose PABX flag names another kind.
        f << "[FILEFLAG]\nPABX=Other\n";
    }
    B("RzBitBtn_Import")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Warning), "非法的文件格式");
    // The stored prefix from the first import is left unchanged.
    EXPECT_EQ(One("select ipprefix from t_co where cid=3"), "17951");
}

// The upload against the emulated exchange: the exchange's parameters reach the database
// and the sheets, while the board stays live.
TEST(PbxWindowUpload, TheExchangesParametersFillTheSheets) {
    Session t;
    t.LogIn("Admin");
    // Changed before the model is prepared, so the model starts with this value.
    ASSERT_TRUE(t.s.db.Exec("update t_setting set str5='0' where itemname='PBXCNT'"));
    SimulatedEventLoop loop;
    halvern::test::FakeCommLibrary lib(loop);
    halvern::test::ExchangeOnFakeLink exchange(loop, lib);
    pbxsim::PbxSimulator& sim = exchange.sim;
    sim.MutableParams().line[2].ipPrefix = "17951";
    sim.MutableParams().line[2].group = 4;

    ConsoleModel model(loop, t.s.db, lib, t.s.inst.install, t.s.user);
    EXPECT_TRUE(model.Prepare());
    model.StartLinks();
    // 60 steps of 100 ms give 6 simulated seconds, with Qt events processed after each step, so
    // the links can come up.
    for (int i = 0; i < 60; ++i) {
        loop.Advance(100);
        QApplication::processEvents();
    }
    ASSERT_TRUE(model.AlarmTimer().Enabled());  // normal operation

    // The window uses the model's settings and board, and a runner over the model's programming
    // link.
    TFormPBX w(t.s, model.Settings(), model.Board(), std::make_unique<ProgramRunner>(model.ForProgramming(), loop, t.s.db));
    // The upload is built over the model's dialogue and read-back, so it talks to the emulated
    // exchange.
    w.makeParamUpload = [&] {
        return std::make_unique<ParamUpload>(loop, model.Dialogue(), model.ReadBack());
    };
    w.SetOfflineMode(false);
    w.show();
    ASSERT_TRUE(w.Button("RzBitBtn_Upload")->isEnabled());
    std::vector<QString> progress;
    // A static hook records each progress text. It is cleared right after the click, so it does
    // not outlive this test.
    TShowProgressMsg::onShown = [&](QWidget*, const QString& text) { progress.push_back(text); };
    t.prompts.answers.push_back(true);
    w.Button("RzBitBtn_Upload")->click();
    TShowProgressMsg::onShown = nullptr;
    EXPECT_EQ(t.prompts.shown.at(0).text, "该操作需要较长时间，是否上传交换机参数?");
    EXPECT_EQ(t.prompts.Last(Kind::Information), "参数上传完毕") << t.prompts.Last(Kind::Warning);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), QStringLiteral("正在请求交换机参数,请稍候..."));
    EXPECT_EQ(w.cxMaskEdit_IP[2]->text(), QStringLiteral("17951"));
    EXPECT_EQ(w.ComboBox_Group[2]->currentIndex(), 4);
    // After the upload, Upload is usable again and Cancel is hidden.
    EXPECT_TRUE(w.Button("RzBitBtn_Upload")->isEnabled());
    EXPECT_FALSE(w.Button("RzBitBtn_Cancel")->isVisible());
    // Switching to offline disables Upload.
    w.SetOfflineMode(true);
    EXPECT_FALSE(w.Button("RzBitBtn_Upload")->isEnabled());
    // Shuts the model down before the locals it uses are destroyed.
    model.Shutdown();
}

// The one-key download sends what the sheets show, also what was edited and not yet set;
// afterwards the window shows what the exchange took.
TEST_F(PbxWindowTest, TheDownloadSendsTheUnsentEditsTheSheetsShow) {
    Open();
    // Edits that are only shown and never set, which the download must still send.
    w->cxMaskEdit_IP[2]->setText(QStringLiteral("17951"));
    C<QLineEdit>("cxMaskEdit_FlashTime")->setText(QStringLiteral("600"));
    C<QLineEdit>("cxMaskEdit_AutoDuty2")->setText(QStringLiteral("8009"));
    QTest::keyClicks(w->cxMaskEdit[0], "0086");
    w->RzBitBtnAdd[0]->click();
    ASSERT_EQ(w->RzListBox[0]->count(), 1);
    // The add only changes the list; nothing has been sent yet.
    EXPECT_TRUE(sent.empty());

    t.prompts.answers.push_back(true);
    B("RzBitBtn_OneKey")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Information), "界面参数已成功设置") << t.prompts.Last(Kind::Warning);
    // Each expected command only has to appear somewhere in the sent record, in any order.
    for (const char* c : {"*340317951#", "*83600#", "*5710086#"})
        EXPECT_NE(std::find(sent.begin(), sent.end(), c), sent.end()) << c;
    EXPECT_EQ(One("select ipprefix from t_co where cid=3"), "17951");
    // The first auto-duty field keeps its 8002, and the second is the edited 8009.
    EXPECT_EQ(One("select str1||'/'||str2 from t_setting where itemname='AUTO_DUTY'"), "8002/8009");
    // The window shows the stored state: the fields as sent, no row waiting for its "设置".
    EXPECT_EQ(w->cxMaskEdit_IP[2]->text(), QStringLiteral("17951"));
    EXPECT_EQ(C<QLineEdit>("cxMaskEdit_FlashTime")->text(), QStringLiteral("600"));
    EXPECT_FALSE(w->RzBitBtn_CO[2]->isEnabled());
    // Nothing shown differs from what is stored.
    EXPECT_TRUE(w->Data().UnsentEdits(w->ShownValues()).empty());
}

// A charging delay outside the field's 10 to 60 seconds (the exchange reports a byte, and a
// parameter file may carry it) is shown as it is: nothing waits to be set, and the download
// sends the stored delay, not one the field made up.
TEST_F(PbxWindowTest, AStoredChargingDelayOutsideTheFieldsRangeIsShownAsItIs) {
    // Both 5 and 100 lie outside the field's range, one below and one above.
    for (int delay : {5, 100}) {
        settings.delayedCharging = true;
        // Both values fit the uint8_t the settings hold.
        settings.chargingDelay = static_cast<std::uint8_t>(delay);
        // Saved before Open, so the window loads this delay.
        ASSERT_TRUE(SaveSettings(t.s.db, settings));
        // Each pass replaces the previous window.
        Open();
        EXPECT_EQ(C<QSpinBox>("RzNumericEdit_Delay")->value(), delay);
        EXPECT_TRUE(w->Data().UnsentEdits(w->ShownValues()).empty()) << delay;
        // The value the window reports is the stored delay, not one bound to 10 or 60.
        EXPECT_EQ(w->ShownValues().chargingDelay, delay);
    }
}

// The export writes what the window shows: unsent edits are stored first, once confirmed.
TEST_F(PbxWindowTest, TheExportAsksToStoreUnsentEditsAndWritesThem) {
    Open(true);
    const std::string path = t.s.ProgramFolder() + "shown.VTX";
    // The same path for save and open.
    w->chooseParamFile = [&](bool) { return QString::fromStdString(path); };
    w->cxMaskEdit_IP[4]->setText(QStringLiteral("12593"));
    // A no to storing the edits cancels the whole export: the file stays empty and the database
    // unchanged.
    t.prompts.answers.push_back(false);
    B("RzBitBtn_Export")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Question), "界面上有尚未设置的参数(外线5参数),是否保存后导出?");
    EXPECT_TRUE(halvern::test::ReadAll(path).empty());
    EXPECT_EQ(One("select ipprefix from t_co where cid=5"), "");

    t.prompts.answers.push_back(true);
    B("RzBitBtn_Export")->click();
    // A yes stores the edit first. The file then carries the stored prefix under IPPREFIX.
    EXPECT_EQ(One("select ipprefix from t_co where cid=5"), "12593");
    EXPECT_NE(halvern::test::ReadAll(path).find("IPPREFIX=12593"), std::string::npos);
    // Offline, neither the storing nor the export sends anything.
    EXPECT_TRUE(sent.empty());
}

// The toolbar opens one window in the mode of its button; the one-key download asks the
// main window's UnlockPbx, which remembers a success.
TEST_F(PbxWindowTest, TheMainWindowOpensOneWindowInTheModeOfItsButton) {
    StatusPanes panes;
    StubActions actions;
    ConsoleBinding binding;
    binding.board = &board;
    binding.panes = &panes;
    binding.actions = &actions;
    binding.settings = &settings;
    // Builds runners the same way as Open, so commands reach the fixture's Sender().
    binding.makeProgramRunner = [this] {
        return std::make_unique<ProgramRunner>(loop, t.s.db, settings, board, Sender());
    };
    std::unique_ptr<TFormMain> main;
    // AddConsoleWindows runs while main is still null and fills binding.hooks. The main window is
    // then built with those hooks.
    AddConsoleWindows(t.s, binding, main);
    main = std::make_unique<TFormMain>(t.s, board, panes, actions, binding.hooks);
    main->show();
    QApplication::processEvents();

    // The RzToolBtn_Vir button opens the window in offline mode.
    main->Button("RzToolBtn_Vir")->click();
    auto windows = QApplication::topLevelWidgets();
    TFormPBX* pbx = nullptr;
    // Finds the window among the top-level widgets, since the main window keeps it itself.
    for (QWidget* tw : windows)
        if (auto* p = qobject_cast<TFormPBX*>(tw)) pbx = p;
    ASSERT_NE(pbx, nullptr);
    EXPECT_TRUE(pbx->OfflineMode());
    EXPECT_TRUE(pbx->Runner().offlineMode);
    EXPECT_EQ(pbx->windowTitle(), QStringLiteral("交换机参数设置[ 脱机 ]"));
    // RzToolBtn_PBX is disabled while the window is open.
    EXPECT_FALSE(main->Button("RzToolBtn_PBX")->isEnabled());
    for (const char* print : {"RzBitBtn_PrintExt", "RzBitBtn_PrintCo", "RzBitBtn_PrintPrefix"})
        EXPECT_TRUE(pbx->Button(print)->isEnabled()) << print;

    // A double click on the extension grid: the dialog of that port in list mode, offline
    // like the window, with the window's failed-command list.
    bool dialogSeen = false;
    // The zero-delay timer fires once events are processed with the dialog modal. It checks the
    // dialog's options and rejects the dialog, so the double click below can return.
    QTimer::singleShot(0, [&] {
        auto* ext = qobject_cast<TFormExt*>(QApplication::activeModalWidget());
        if (!ext) return;
        dialogSeen = true;
        EXPECT_TRUE(ext->Options().listMode);
        EXPECT_TRUE(ext->Options().offline);
        EXPECT_EQ(ext->Options().failedList, &pbx->Runner().FailedList());
        EXPECT_TRUE(ext->Options().moveRow);
        ext->reject();
    });
    // Row index 2 of the extension grid.
    const QModelIndex row3 = pbx->ExtItems()->index(2, 1);
    pbx->ExtGrid()->setCurrentIndex(row3);
    emit pbx->ExtGrid()->doubleClicked(row3);
    EXPECT_TRUE(dialogSeen);
    // A second click opens no second window, as the count below shows.
    main->Button("RzToolBtn_Vir")->click();  // the same window again
    int count = 0;
    for (QWidget* tw : QApplication::topLevelWidgets()) count += qobject_cast<TFormPBX*>(tw) != nullptr;
    EXPECT_EQ(count, 1);
    // QPointer turns null when the window is deleted, which shows that closing it deletes it.
    QPointer<TFormPBX> closed = pbx;
    EXPECT_TRUE(pbx->close());
    // No event loop runs here, so deferred deletes are processed by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    // RzToolBtn_PBX is enabled again once the window is gone.
    EXPECT_TRUE(main->Button("RzToolBtn_PBX")->isEnabled());

    // Queues the typed password. The main window's unlock sends one command containing it.
    t.prompts.inputs.push_back("1234");
    main->Button("RzToolBtn_PBX")->click();
    EXPECT_EQ(actions.sent, std::vector<std::string>{"*011234#"});
    for (QWidget* tw : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TFormPBX*>(tw)) pbx = p;
    // RzToolBtn_PBX opens the window online.
    EXPECT_FALSE(pbx->OfflineMode());
    EXPECT_EQ(pbx->windowTitle(), QStringLiteral("交换机参数设置[ 连机 ]"));
    // Unlocked already: the one-key download asks no password again. While it runs, the
    // board's double-clicks open no dialog; afterwards they do again.
    std::vector<bool> dialogsAllowed;
    // At each sent command, records whether the board would open an extension or CO dialog.
    onSend = [&](const std::string&) {
        dialogsAllowed.push_back(main->Model().ExtDialogAllowed(false) || main->Model().CoDialogAllowed());
    };
    EXPECT_TRUE(main->Model().ExtDialogAllowed(false));
    t.prompts.answers.push_back(true);
    pbx->Button("RzBitBtn_OneKey")->click();
    onSend = nullptr;
    ASSERT_FALSE(dialogsAllowed.empty());
    // Not one send happened while a dialog was allowed.
    EXPECT_EQ(std::count(dialogsAllowed.begin(), dialogsAllowed.end(), true), 0);
    EXPECT_TRUE(main->Model().ExtDialogAllowed(false));
    EXPECT_TRUE(main->Model().CoDialogAllowed());
    // Only the password prompt asked for input, so the download did not ask for the password
    // again.
    EXPECT_EQ(t.prompts.Count(Kind::Input), 1u);
    EXPECT_EQ(t.prompts.Last(Kind::Information), "界面参数已成功设置");
    EXPECT_FALSE(sent.empty());
    pbx->close();
    // Closes the window and processes deferred deletes, so it is gone before the fixture's
    // TearDown.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace halvern::gui::test
