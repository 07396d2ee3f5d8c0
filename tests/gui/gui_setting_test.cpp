// The settings window driven through its widgets, and window texts from Forms.GUI.
#include <gtest/gtest.h>

#include <QFile>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QValidator>
#include <fstream>

#include "GuiSupport.h"
#include "SettingStubs.h"
#include "core/Encoding.h"
#include "console/UnitFormMain.h"
#include "settings/ApplyFormTexts.h"
#include "settings/UnitFormSetting.h"
#include "ui/ReportPreview.h"
#include "TestSupport.h"

namespace halvern::gui::test {
namespace {

using Kind = ScriptedPrompts::Kind;

using halvern::test::StubSettingActions;

std::string Item(TMyAccess& db, const char* name, int i) {
    std::vector<std::string> v;
    v = halvern::test::SettingItem(db, name);
    return v.size() > static_cast<std::size_t>(i) ? v[static_cast<std::size_t>(i)] : "<none>";
}

// A field with no validator takes any text. The text is copied because validate may change its
// argument. Only Acceptable counts; Intermediate counts as refused.
bool Accepts(QLineEdit* e, const QString& text) {
    if (!e->validator()) return true;
    QString t = text;
    int pos = 0;
    return e->validator()->validate(t, pos) == QValidator::Acceptable;
}

// Fixture for the settings window. Each test logs in as Admin and loads the stored settings into
// settings, which every window opened by Open edits. actions records restarts and sent commands,
// and its accept flag decides whether a command is accepted.
class FormSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.LogIn("Admin");
        ASSERT_TRUE(LoadSettings(t.s.db, settings));
    }
    // Each call builds and shows a new window. The caller's unique_ptr owns it, so assigning a new
    // window to w destroys the one before.
    std::unique_ptr<TFormSetting> Open() {
        auto w = std::make_unique<TFormSetting>(t.s, settings, actions);
        w->show();
        return w;
    }
    // Finds a child control by object name. A missing control is recorded as a failure naming it.
    template <class W>
    static W* C(TFormSetting& w, const char* name) {
        W* c = w.Control<W>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    Session t;
    TDbSetting settings;
    StubSettingActions actions;
};

// Minimum and maximum sizes are equal, so a resize to 1000x900 leaves the window at its design
// size.
TEST_F(FormSettingTest, ThreeSheetsInAWindowOfFixedSize) {
    auto w = Open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("话务台参数设置"));
    EXPECT_EQ(w->objectName(), "FormSetting");
    ASSERT_EQ(w->PageControl()->count(), 3);
    EXPECT_EQ(w->PageControl()->tabText(0), QStringLiteral("通信参数"));
    EXPECT_EQ(w->PageControl()->tabText(1), QStringLiteral("计费参数"));
    EXPECT_EQ(w->PageControl()->tabText(2), QStringLiteral("酒店接口"));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    w->resize(1000, 900);
    EXPECT_EQ(w->size(), QSize(TFormSetting::kDesignWidth, TFormSetting::kDesignHeight));
    EXPECT_TRUE(C<QToolButton>(*w, "RzToolButton_Print")->isEnabled());
    EXPECT_FALSE(C<QToolButton>(*w, "RzToolButton_Del")->isEnabled());
    EXPECT_TRUE(C<QCheckBox>(*w, "CheckBox_BillExt")->isHidden());
    EXPECT_EQ(C<QToolButton>(*w, "RzToolButton_Del")->text(), QStringLiteral("删除 "));
}

TEST_F(FormSettingTest, TcpStoresLocalPortZeroAndUdpShowsZeroUntilAnotherIsTyped) {
    auto w = Open();
    auto* proto = C<QComboBox>(*w, "RzComboBox_SckType");
    auto* port = C<QLineEdit>(*w, "cxMaskEdit_Port");
    EXPECT_EQ(port->text(), "6000");
    proto->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt emits only on a user's choice, so the
    // signal is emitted by hand to run the window's handler.
    emit proto->activated(1);
    EXPECT_EQ(port->text(), "0");
    EXPECT_FALSE(port->isEnabled());
    // Saving the communication sheet stores "0" as the fourth PBXCNT value, restarts once and
    // reports success.
    C<QPushButton>(*w, "RzBitBtn1")->click();
    EXPECT_EQ(Item(t.s.db, "PBXCNT", 3), "0");
    EXPECT_EQ(actions.restarts, 1);
    EXPECT_EQ(t.prompts.Last(Kind::Information), "通信参数已保存并生效!");
    proto->setCurrentIndex(0);
    emit proto->activated(0);
    // Going back to the first protocol enables the port again but keeps "0" until another port is
    // typed.
    EXPECT_EQ(port->text(), "0");
    EXPECT_TRUE(port->isEnabled());
}

TEST_F(FormSettingTest, UnknownBaudRateLeavesTheListEmptyAndSavingRefuses) {
    // 14400 is not in the list, so no entry is selected (index -1). Saving then warns about the
    // baud rate, restarts nothing and leaves the stored 9600.
    settings.hostBaud = 14400;
    auto w = Open();
    auto* baud = C<QComboBox>(*w, "RzComboBox_Baud");
    EXPECT_EQ(baud->currentIndex(), -1);
    C<QPushButton>(*w, "RzBitBtn1")->click();
    EXPECT_NE(t.prompts.Last(Kind::Warning).find("波特率"), std::string::npos);
    EXPECT_EQ(actions.restarts, 0);
    EXPECT_EQ(Item(t.s.db, "INTERFACE", 2), "9600");
}

TEST_F(FormSettingTest, CancelOrWrongPasswordLeavesTheUploadUnchecked) {
    settings.uploadBills = 0;
    auto w = Open();
    auto* box = C<QCheckBox>(*w, "CheckBox1");
    // No inputs are scripted, so the password prompt gives nothing back, and the box stays
    // unticked.
    box->click();  // cancelled
    EXPECT_FALSE(box->isChecked());
    // The password "999" is sent as "*01999#" but refused, so the box stays unticked with a
    // warning. Then "123" is sent as "*01123#" and accepted.
    actions.accept = false;
    t.prompts.inputs = {"999"};
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(t.prompts.Last(Kind::Warning), "密码验证错误!");
    actions.accept = true;
    t.prompts.inputs = {"123"};
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(actions.commands, (std::vector<std::string>{"*01999#", "*01123#"}));
}

TEST_F(FormSettingTest, PrefixCellGetsItsPercentSignAndAreaCodeOnlyDigits) {
    auto w = Open();
    // The new row is added on the billing sheet (index 1).
    w->PageControl()->setCurrentIndex(1);
    C<QToolButton>(*w, "RzToolButton_New")->click();
    EXPECT_TRUE(C<QToolButton>(*w, "RzToolButton_Del")->isEnabled());
    const int row = w->Model().FocusedRow();
    QTableView* grid = w->cxGrid1();
    // Grid columns are offset by 2 from the rate column constants, so the prefix cell is at 2 +
    // kColPrefix.
    QModelIndex prefix = grid->model()->index(row, 2 + kColPrefix);
    QStyleOptionViewItem opt;
    std::unique_ptr<QWidget> ed(grid->itemDelegate()->createEditor(grid->viewport(), opt, prefix));
    auto* e = qobject_cast<QLineEdit*>(ed.get());
    ASSERT_NE(e, nullptr);
    QTest::keyClicks(e, "0755");
    // The editor keeps a trailing % after the typed digits, with the cursor before it (position 4
    // in "0755%").
    EXPECT_EQ(e->text(), "0755%");
    EXPECT_EQ(e->cursorPosition(), 4);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    // Deleting the whole text leaves "0%", and that is the value written to the model.
    EXPECT_EQ(e->text(), "0%");
    grid->itemDelegate()->setModelData(e, grid->model(), prefix);
    EXPECT_EQ(grid->model()->data(prefix).toString(), "0%");

    auto* area = C<QLineEdit>(*w, "Edit_AreaCode");
    // Text with a non-digit is refused whole, leaving the field empty. Six digits are kept, and a
    // seventh keystroke is refused.
    area->setText("0755-");
    EXPECT_EQ(area->text(), "");
    area->setText("075512");
    EXPECT_EQ(area->text(), "075512");
    area->setFocus();
    area->setCursorPosition(6);
    QTest::keyClick(area, Qt::Key_3);
    EXPECT_EQ(area->text(), "075512");  // no seventh digit
}

// Types a value into a cell through the grid's editor, as the operator does.
void TypeInto(QTableView* grid, int row, int column, const QString& text) {
    // Grid columns are offset by 2 from the rate column constants. A combo editor takes the text
    // by findText, which gives index -1 if the text is not in its list.
    QModelIndex i = grid->model()->index(row, 2 + column);
    QStyleOptionViewItem opt;
    std::unique_ptr<QWidget> ed(grid->itemDelegate()->createEditor(grid->viewport(), opt, i));
    if (auto* box = qobject_cast<QComboBox*>(ed.get()))
        box->setCurrentIndex(box->findText(text));
    else
        static_cast<QLineEdit*>(ed.get())->setText(text);
    grid->itemDelegate()->setModelData(ed.get(), grid->model(), i);
}
// Moving the current row leaves the row being edited. The tests check t_rate only after this call.
void FocusRow(QTableView* grid, int row) {
    grid->selectionModel()->setCurrentIndex(grid->model()->index(row, 2),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
// Returns the first row whose prefix cell equals prefix, or -1.
int RowOf(QTableView* grid, const QString& prefix) {
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (grid->model()->index(r, 2 + kColPrefix).data().toString() == prefix) return r;
    return -1;
}

// Follows a rate row through the grid: a new row, an edited row and a deleted row, each checked
// after reopening the window or in t_rate.
TEST_F(FormSettingTest, RateTableLifeCycleThroughTheGrid) {
    auto w = Open();
    QTableView* grid = w->cxGrid1();
    const int rows = grid->model()->rowCount();
    // Inserted, left complete, window closed without "保存": gone at the next opening.
    C<QToolButton>(*w, "RzToolButton_New")->click();
    int r = w->Model().FocusedRow();
    const std::pair<int, const char*> cells[] = {{kColCarrier, "1-电信"}, {kColPrefix, "0898%"}, {kColType, "4-国内"},
                                                 {kColBaseS, "60"},       {kColBaseF, "0.30"},   {kColTimeS, "60"}};
    for (const auto& [c, text] : cells) TypeInto(grid, r, c, QString::fromUtf8(text));
    // After leaving the complete new row it is in t_rate with updated=0, yet after closing and
    // reopening the row count is back to rows and "0898%" is gone.
    FocusRow(grid, r + 1);
    EXPECT_EQ(halvern::test::CountRows(t.s.db, "t_rate", "n_prefix='0898%' and updated=0"), 1);
    w->close();
    w = Open();
    grid = w->cxGrid1();
    EXPECT_EQ(grid->model()->rowCount(), rows);
    EXPECT_EQ(RowOf(grid, "0898%"), -1);

    // Edited without "保存": the old value at the next opening.
    r = RowOf(grid, "2%");
    ASSERT_GE(r, 0);
    FocusRow(grid, r);
    // Changes the base fee of the "2%" row and leaves it. Opening again (the assignment destroys
    // the old window) shows the stored 0.22.
    TypeInto(grid, r, kColBaseF, "9.99");
    EXPECT_EQ(grid->model()->index(r, 2 + kColBaseF).data().toString(), "9.99");
    FocusRow(grid, r + 1);
    w = Open();
    grid = w->cxGrid1();
    EXPECT_EQ(grid->model()->index(RowOf(grid, "2%"), 2 + kColBaseF).data().toString(), "0.22");

    // Deleted: gone at once, without "保存".
    r = RowOf(grid, "2%");
    FocusRow(grid, r);
    EXPECT_TRUE(C<QToolButton>(*w, "RzToolButton_Del")->isEnabled());
    // The scripted answer says yes to the delete question.
    t.prompts.answers = {true};
    C<QToolButton>(*w, "RzToolButton_Del")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Question), "是否删除当前行?");
    EXPECT_EQ(RowOf(grid, "2%"), -1);
    // The row is removed from t_rate at once, with no save.
    EXPECT_EQ(halvern::test::CountRows(t.s.db, "t_rate", "prefix='2%'"), 0);
}

// Reports deposit control from a reference to the live settings, so the main window's toolbar
// rules follow whatever the settings window saves. The settings object must outlive it.
class DepositActions : public StubActions {
public:
    explicit DepositActions(const TDbSetting& s) : s_(s) {}
    bool DepositControlOn() const override { return s_.depositOn; }

private:
    const TDbSetting& s_;
};

// "打印" fills the rate table's template with the rows as the grid shows them and shows it
// in the print preview; the same report can be written as a PDF file.
TEST_F(FormSettingTest, PrintShowsTheRateTableReport) {
    // Replaces the print preview with a lambda that keeps the html and title. It captures locals
    // by reference, so the default is restored right after the click.
    QString shown, title;
    SetReportViewer([&](QWidget*, const QString& html, const QString& t) {
        shown = html;
        title = t;
    });
    auto w = Open();
    auto* print = C<QToolButton>(*w, "RzToolButton_Print");
    EXPECT_TRUE(print->isEnabled());
    print->click();
    SetReportViewer({});
    EXPECT_EQ(title, QStringLiteral("费率表"));
    ASSERT_GT(w->Model().Rates().size(), 0u);
    EXPECT_TRUE(shown.contains(QStringLiteral("<h2 style=\"text-align: center;\">费率表</h2>"))) << shown.toStdString();
    // Each cell of the first rate row must appear HTML-escaped between > and <, as the grid shows
    // it.
    for (int col = 0; col < kRateColumns; ++col)
        EXPECT_TRUE(shown.contains(QString::fromStdString(">" + HtmlEscape(w->Model().CellText(0, col)) + "<")))
            << col;
    // There is one "<tr><td>" per rate row, and no "{{" remains, so every template field was
    // filled.
    EXPECT_EQ(shown.count(QStringLiteral("<tr><td>")), static_cast<int>(w->Model().Rates().size()));
    EXPECT_FALSE(shown.contains(QStringLiteral("{{")));

    const QString pdf = QString::fromStdString(halvern::test::TempFolder()) + "/rate.pdf";
    QString error;
    ASSERT_TRUE(SaveReportPdf(shown, pdf, error)) << error.toStdString();
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file must begin with "%PDF-", and no ".part" file may be left beside it.
    EXPECT_TRUE(f.read(5) == "%PDF-");
    EXPECT_FALSE(QFile::exists(pdf + ".part"));
}

TEST_F(FormSettingTest, DepositOffClearsEveryMarkAndDisablesTheToolbarButton) {
    // Three extensions are marked as deposited, with deposit control on.
    ASSERT_TRUE(t.s.db.Exec("update t_ext set deposited=1 where eid in (1, 2, 3)"));
    settings.depositOn = true;
    BoardModel board;
    StatusPanes panes;
    DepositActions main(settings);
    MainWindowHooks hooks;
    TFormMain* mw = nullptr;
    hooks.createDeposit = [] { return new QWidget; };  // a button without its window stays disabled
    // Saving billing settings runs the main window's toolbar rules. mw is captured by reference
    // and set after m is built, before the Setting button calls this lambda.
    hooks.createSetting = [&]() -> QWidget* {
        auto* w = new TFormSetting(t.s, settings, actions);
        QObject::connect(w, &TFormSetting::BillingSaved, mw, &TFormMain::ApplyToolbarRules);
        return w;
    };
    TFormMain m(t.s, board, panes, main, hooks);
    mw = &m;
    m.ApplyToolbarRules();
    EXPECT_TRUE(m.Button("RzToolBtn_Deposit")->isEnabled());
    m.Button("RzToolBtn_Setting")->click();
    // The settings window is looked for among m's children and, failing that, among the top-level
    // windows.
    auto* w = m.findChild<TFormSetting*>();
    if (!w)
        for (QWidget* tl : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFormSetting*>(tl)) w = f;
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    auto* deposit = C<QCheckBox>(*w, "CheckBox_Deposit");
    EXPECT_TRUE(deposit->isChecked());
    // Turning deposit control off and saving the billing sheet clears all three marks and, through
    // BillingSaved, disables the Deposit button.
    deposit->setChecked(false);
    C<QPushButton>(*w, "RzBitBtn3")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Information), "计费参数已保存");
    EXPECT_EQ(halvern::test::CountRows(t.s.db, "t_ext", "deposited=1"), 0);
    EXPECT_FALSE(m.Button("RzToolBtn_Deposit")->isEnabled());

    // Without the right, the button stays disabled with deposit control on.
    t.s.user.rights[DEPOSIT_MGR] = false;
    deposit->setChecked(true);
    C<QPushButton>(*w, "RzBitBtn3")->click();
    EXPECT_TRUE(settings.depositOn);
    EXPECT_FALSE(m.Button("RzToolBtn_Deposit")->isEnabled());
    w->close();
}

TEST_F(FormSettingTest, BillingSaveAfterAnUnsavedIpChangeStoresTheOldIp) {
    auto w = Open();
    // The IP is typed on the communication sheet but the billing sheet is saved, so the second
    // PBXCNT value stays the stored 127.0.0.1.
    C<QLineEdit>(*w, "cxMaskEdit_IP")->setText("10.9.8.7");
    C<QPushButton>(*w, "RzBitBtn3")->click();
    EXPECT_EQ(Item(t.s.db, "PBXCNT", 1), "127.0.0.1");
}

TEST_F(FormSettingTest, HeaderAndTrailerBuildTheCommandMasksAndCrlfRoundTrips) {
    auto w = Open();
    auto* cmd = C<QLineEdit>(*w, "cxMaskEdit_Grade_Set");
    auto* reply = C<QLineEdit>(*w, "cxMaskEdit_Grade_Ok");
    // The command fields get their masks only after a header and trailer are set.
    EXPECT_EQ(cmd->validator(), nullptr);  // no mask at opening
    C<QLineEdit>(*w, "Edit_Header")->setText("Q");
    C<QLineEdit>(*w, "Edit_Trail")->setText("#");
    for (const char* name : {"cxMaskEdit_Grade_Set", "cxMaskEdit_Clock_Set", "cxMaskEdit_Deposit_On",
                             "cxMaskEdit_Deposit_Off", "cxMaskEdit_Trouble_On", "cxMaskEdit_Trouble_Off"}) {
        // With header Q and trailer #, each of the six fields takes "Q12abc#" and refuses
        // "Q1abc#".
        EXPECT_TRUE(Accepts(C<QLineEdit>(*w, name), "Q12abc#")) << name;
        EXPECT_FALSE(Accepts(C<QLineEdit>(*w, name), "Q1abc#")) << name;
    }
    C<QLineEdit>(*w, "Edit_Header")->setText("*");
    // With header "*", a second "*" is refused. The reply field takes "<01x" and refuses "<0x".
    EXPECT_TRUE(Accepts(cmd, "*12abc#"));
    EXPECT_FALSE(Accepts(cmd, "**12abc#"));
    EXPECT_TRUE(Accepts(reply, "<01x"));
    EXPECT_FALSE(Accepts(reply, "<0x"));

    C<QLineEdit>(*w, "Edit_Header")->setText("[CRLF]");
    C<QLineEdit>(*w, "Edit_Trail")->setText("[CRLF]#");
    C<QPushButton>(*w, "RzBitBtn4")->click();
    EXPECT_EQ(t.prompts.Last(Kind::Information), "酒店接口参数已保存");
    // The header "[CRLF]" is stored as the two bytes CR LF, while the trailer "[CRLF]#" is stored
    // as typed. Both show as "[CRLF]" text on reopening.
    EXPECT_EQ(Item(t.s.db, "CMD_FORMAT", 0), "\r\n");
    EXPECT_EQ(Item(t.s.db, "CMD_FORMAT", 1), "[CRLF]#");
    // The old window is destroyed before the new one is opened.
    w.reset();
    w = Open();
    EXPECT_EQ(C<QLineEdit>(*w, "Edit_Header")->text(), "[CRLF]");
    EXPECT_EQ(C<QLineEdit>(*w, "Edit_Trail")->text(), "[CRLF]#");
    // The stored flags are shown on the "left" and "MM:SS" buttons, their opposites on the others.
    EXPECT_TRUE(C<QRadioButton>(*w, "RzRadioButton_Right")->isChecked());
    EXPECT_TRUE(C<QRadioButton>(*w, "RzRadioButton_MMSS")->isChecked());
}

// ---------------------------------------------------------------- Forms.GUI

void WriteFile(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, with no newline conversion.
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

TEST_F(FormSettingTest, FormsGuiChangesOnlyWhatItNames) {
    // plain is opened before the file exists, so it shows the window as designed.
    auto plain = Open();
    WriteFile(t.s.ProgramFolder() + "Forms.GUI",
              "\xEF\xBB\xBF[FormSetting_GUI]\nRzBitBtn1.Visible=0\nForm.Caption=设置\nCheckBox_BillOut.Caption=去电\n"
              "RzComboBox_Baud.Items={1200;9600;}\nRzComboBox_Com.Items=A;B\nTabSheet3.Caption=接口\n"
              "cxGrid1DBTableView1n_plus.Caption=附加\nN_Delete.Visible=0\n[FormCo_GUI]\nRzBitBtn2.Visible=0\n");
    auto w = Open();
    // Only the [FormSetting_GUI] section applies to this window.
    EXPECT_TRUE(C<QPushButton>(*w, "RzBitBtn1")->isHidden());
    EXPECT_FALSE(C<QPushButton>(*w, "RzBitBtn2")->isHidden());  // another window's key
    EXPECT_EQ(w->windowTitle(), QStringLiteral("设置"));
    EXPECT_EQ(C<QCheckBox>(*w, "CheckBox_BillOut")->text(), QStringLiteral("去电"));
    auto* baud = C<QComboBox>(*w, "RzComboBox_Baud");
    // "{1200;9600;}" gives three items, the last one empty because of the trailing semicolon.
    ASSERT_EQ(baud->count(), 3);
    EXPECT_EQ(baud->itemText(2), "");
    EXPECT_EQ(C<QComboBox>(*w, "RzComboBox_Com")->count(), 16);  // without braces: ignored
    EXPECT_EQ(w->PageControl()->tabText(2), QStringLiteral("接口"));
    EXPECT_EQ(w->GridItems()->headerData(2 + kColPlus, Qt::Horizontal).toString(), QStringLiteral("附加"));
    EXPECT_FALSE(w->findChild<QAction*>("N_Delete")->isVisible());
    EXPECT_EQ(TComboBox_Ext::BoxColour(baud), QColor(Qt::white));
    // Everything else as designed.
    EXPECT_EQ(C<QCheckBox>(*w, "CheckBox_BillIn")->text(), C<QCheckBox>(*plain, "CheckBox_BillIn")->text());
    EXPECT_EQ(w->size(), plain->size());
}

// With the baud list of Forms.GUI the positions differ from the design: the stored rate is
// shown by its text, and the rate chosen is stored by its text.
TEST_F(FormSettingTest, BaudRateByTheTextOfAFormsGuiList) {
    // The file's order puts 9600 at position 2, unlike the design list.
    WriteFile(t.s.ProgramFolder() + "Forms.GUI",
              "\xEF\xBB\xBF[FormSetting_GUI]\nRzComboBox_Baud.Items={115200;57600;9600;2400}\n");
    ASSERT_EQ(settings.hostBaud, 9600);
    auto w = Open();
    auto* baud = C<QComboBox>(*w, "RzComboBox_Baud");
    ASSERT_EQ(baud->count(), 4);
    EXPECT_EQ(baud->currentText(), QStringLiteral("9600"));
    baud->setCurrentIndex(0);
    C<QPushButton>(*w, "RzBitBtn1")->click();
    // Index 0 is stored by its text, "115200", and also replaces the running baud rate.
    EXPECT_EQ(Item(t.s.db, "INTERFACE", 2), "115200");
    EXPECT_EQ(settings.hostBaud, 115200);
    baud->setCurrentIndex(1);
    C<QPushButton>(*w, "RzBitBtn1")->click();
    EXPECT_EQ(Item(t.s.db, "INTERFACE", 2), "57600");
    // A new window shows the stored 57600 by its text.
    auto again = Open();
    EXPECT_EQ(C<QComboBox>(*again, "RzComboBox_Baud")->currentText(), QStringLiteral("57600"));
}

// A save the database refuses (read-only) says so, and the console keeps running on the
// settings it had: nothing restarted, no value of any sheet taken.
TEST_F(FormSettingTest, AFailedSaveLeavesTheRunningSettingsAsBefore) {
    auto w = Open();
    const TDbSetting before = settings;
    ASSERT_TRUE(t.s.db.Exec("pragma query_only = 1"));
    C<QLineEdit>(*w, "cxMaskEdit_ExPort")->setText("7777");
    C<QComboBox>(*w, "RzComboBox_Baud")->setCurrentIndex(0);
    C<QPushButton>(*w, "RzBitBtn1")->click();
    C<QCheckBox>(*w, "CheckBox_Deposit")->setChecked(!before.depositOn);
    C<QCheckBox>(*w, "CheckBox_BillOut")->setChecked(!before.storeOutgoing);
    C<QPushButton>(*w, "RzBitBtn3")->click();
    C<QLineEdit>(*w, "Edit_BillFormat")->setText("[EXT]");
    C<QPushButton>(*w, "RzBitBtn4")->click();
    ASSERT_TRUE(t.s.db.Exec("pragma query_only = 0"));
    // One warning for each of the three saves, none of them reporting success.
    EXPECT_EQ(t.prompts.Count(Kind::Warning), 3u);
    EXPECT_NE(t.prompts.Last(Kind::Warning).find("保存失败"), std::string::npos) << t.prompts.Last(Kind::Warning);
    EXPECT_EQ(t.prompts.Count(Kind::Information), 0u);
    EXPECT_EQ(actions.restarts, 0);
    EXPECT_EQ(settings.hostTcpPort, before.hostTcpPort);
    EXPECT_EQ(settings.hostBaud, before.hostBaud);
    EXPECT_EQ(settings.depositOn, before.depositOn);
    EXPECT_EQ(settings.storeOutgoing, before.storeOutgoing);
    EXPECT_EQ(settings.billFormat, before.billFormat);
    // Reading the settings again shows that nothing reached the database.
    TDbSetting stored;
    ASSERT_TRUE(LoadSettings(t.s.db, stored));
    EXPECT_EQ(stored.hostTcpPort, before.hostTcpPort);
    EXPECT_EQ(stored.depositOn, before.depositOn);
}

// Texts from the [FormCo_GUI] section reach a window whose object name is "FormCo", and the
// [FormExt_GUI] section does not.
TEST(FormTexts, SectionOfTheWindowByItsNameAndSize) {
    Session t;
    const std::string path = t.s.ProgramFolder() + "Forms.GUI";
    // In GBK, as an installation writes it.
    WriteFile(path, Utf8ToGbk("[FormCo_GUI]\nCheckBox1.Caption=启用\nForm.Width=300\nForm.Height=200\n"
                              "RzComboBox1.Style=csDropDown\n[FormExt_GUI]\nCheckBox1.Caption=别的\n"));
    QWidget co;
    co.setObjectName("FormCo");
    co.resize(400, 300);
    auto* box = new QCheckBox(QStringLiteral("在用"), &co);
    box->setObjectName("CheckBox1");
    auto* other = new QCheckBox(QStringLiteral("其他"), &co);
    other->setObjectName("CheckBox2");
    auto* combo = new QComboBox(&co);
    combo->setObjectName("RzComboBox1");
    // The file is GBK. The caption, the 300x200 size and csDropDown (which makes the combo
    // editable) are applied. CheckBox2, which the file does not name, keeps its text.
    ApplyFormTextsFrom(&co, path, &t.s.comboExt);
    EXPECT_EQ(box->text(), QStringLiteral("启用"));
    EXPECT_EQ(other->text(), QStringLiteral("其他"));
    EXPECT_EQ(co.size(), QSize(300, 200));
    EXPECT_TRUE(combo->isEditable());
    EXPECT_TRUE(box->isEnabled());
}

// ---------------------------------------------------------------- pictures

TEST_F(FormSettingTest, Screenshots) {
    // TCP mode is set before opening, so the communication sheet is pictured in that mode.
    settings.hostMode = HostMode::Tcp;
    auto w = Open();
    const char* names[] = {"setting_comm", "setting_billing", "setting_host"};
    for (int i = 0; i < 3; ++i) {
        w->PageControl()->setCurrentIndex(i);
        QApplication::processEvents();
        std::string path = ScreenshotFolder() + "/" + names[i] + ".png";
        ASSERT_TRUE(w->grab().save(QString::fromStdString(path))) << path;
    }
}

}  // namespace
}  // namespace halvern::gui::test
