// The window shell of TFormPBX: the sheets in their tab widget, the buttons below them,
// the running operation and its observer, reloading and closing. The sheets are in
// PbxSheet*.cpp.
#include "UnitFormPBX.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "PbxWidgets.h"
#include "UnitFormExt.h"
#include "board/BoardModel.h"
#include "core/Rights.h"
#include "core/Settings.h"
#include "settings/ApplyFormTexts.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui {

// The initializers run in the header's declaration order, not this list's: runner_ is built before
// data_, which takes *runner_, and the six sheets are built before the control-family references,
// which bind to arrays held by co_ and prefix_. Moving those members in the header would bind the
// references to objects not yet made. addTab below makes each sheet a child of the tab widget.
TFormPBX::TFormPBX(GuiSession& session, TDbSetting& settings, BoardModel& board,
                   std::unique_ptr<ProgramRunner> runner, QWidget* parent)
    : QWidget(parent, Qt::Window),
      s_(session),
      settings_(settings),
      board_(board),
      runner_(std::move(runner)),
      data_(std::make_unique<PbxSheetData>(*runner_, s_.db, settings_, board_, &s_.user)),
      numbers_(new PbxNumbersSheet(*this)),
      ext_(new PbxExtSheet(*this)),
      co_(new PbxCoSheet(*this)),
      prefix_(new PbxPrefixSheet(*this)),
      other_(new PbxOtherSheet(*this)),
      failed_(new PbxFailedSheet(*this)),
      ComboBox_SP(co_->ComboBox_SP),
      cxMaskEdit_AD(co_->cxMaskEdit_AD),
      CheckBox_F(co_->CheckBox_F),
      CheckBox_On(co_->CheckBox_On),
      CheckBox_RecOn(co_->CheckBox_RecOn),
      ComboBox_Group(co_->ComboBox_Group),
      cxMaskEdit_IP(co_->cxMaskEdit_IP),
      ComboBox_Duty(co_->ComboBox_Duty),
      RzBitBtn_CO(co_->RzBitBtn_CO),
      CheckBox_R(co_->CheckBox_R),
      cxMaskEdit_Ext(co_->cxMaskEdit_Ext),
      cxMaskEdit_R(co_->cxMaskEdit_R),
      cxMaskEdit(prefix_->cxMaskEdit),
      RzListBox(prefix_->RzListBox),
      RzBitBtnAdd(prefix_->RzBitBtnAdd),
      RzBitBtn_Prefix(prefix_->RzBitBtn_Prefix) {
    setObjectName("FormPBX");
    setWindowTitle(QStringLiteral("交换机参数设置"));
    resize(kDesignWidth, kDesignHeight);
    // The window receives the progress, messages and refresh requests of both the runner and the
    // sheet data. The destructor clears the runner's link again.
    runner_->SetObserver(this);
    data_->SetObserver(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    pages_->addTab(numbers_, QStringLiteral("号码及导航键"));
    pages_->addTab(ext_, QStringLiteral("分机参数"));
    pages_->addTab(co_, QStringLiteral("外线参数"));
    pages_->addTab(prefix_, QStringLiteral("字头参数"));
    pages_->addTab(other_, QStringLiteral("其他参数"));
    pages_->addTab(failed_, QStringLiteral("未成功指令"));
    // Names the pages TabSheet1 to TabSheet6 before ApplyFormTexts runs, so that ApplyToTabs finds
    // each page's Caption and TabVisible keys.
    for (int i = 0; i < pages_->count(); ++i) pages_->widget(i)->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
    root->addWidget(pages_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* cancel = MakeButton(this, "RzBitBtn_Cancel", "取消设置", 96);
    // Starts hidden. ApplyFormTexts can still show it, because a push button's Visible key is
    // applied when the file's value differs from the current one.
    cancel->hide();
    auto* printExt = MakeButton(this, "RzBitBtn_PrintExt", "打印分机参数", 110);
    auto* printCo = MakeButton(this, "RzBitBtn_PrintCo", "打印外线参数", 110);
    auto* close = MakeButton(this, "RzBitBtn_Close", "关闭", 96);
    // The stretch added first pushes the four buttons to the right edge, in this order.
    for (QPushButton* b : {cancel, printExt, printCo, close}) bottom->addWidget(b);
    root->addLayout(bottom);
    connect(cancel, &QPushButton::clicked, this, &TFormPBX::RzBitBtn_CancelClick);
    connect(printExt, &QPushButton::clicked, this, &TFormPBX::RzBitBtn_PrintExtClick);
    connect(printCo, &QPushButton::clicked, this, &TFormPBX::RzBitBtn_PrintCoClick);
    connect(close, &QPushButton::clicked, this, &TFormPBX::RzBitBtn_CloseClick);

    colourTimer_ = new QTimer(this);
    colourTimer_->setObjectName("Timer_Colour");
    // The timer is single-shot. showEvent and SetOfflineMode start it only in offline mode, so the
    // offline colour is painted once, 100 ms after the start.
    colourTimer_->setSingleShot(true);
    colourTimer_->setInterval(100);
    connect(colourTimer_, &QTimer::timeout, this, &TFormPBX::Timer_ColourTimer);

    // Creation, in the order of the design (each sheet found its control families when
    // it was made).
    ApplyExtNumberMasks();
    // Runs after every control is built and named, so it reaches all of them. A combo whose items
    // come from the file is refilled here, before the loaders below choose its values.
    ApplyFormTexts(this, s_.ProgramFolder(), &s_.comboExt);
    co_->LoadCoRows();
    prefix_->LoadPrefixes();
    LoadSettingsFields();
    OpenGrids();
    other_->LoadChargeMode();
    numbers_->Button("RzBitBtn_Navigation")->setEnabled(false);
    other_->Button("RzBitBtn_Charge")->setEnabled(false);
    ApplyRights();
    HooksChanged();
    UpdateMaintenanceButtons();
    // Edits that the sheets see from now on are the user's. The loaders raise loading_ themselves
    // and put back the value they found, so nested loads never lower it early.
    loading_ = false;
}

// The runner is destroyed after the window's body has run, and data_ before it. Clearing the
// observer first stops callbacks into a window that is being torn down. The progress overlay is
// dropped before the widget's children go.
TFormPBX::~TFormPBX() {
    runner_->SetObserver(nullptr);
    progress_.reset();
}

QPushButton* TFormPBX::Button(const char* name) const { return findChild<QPushButton*>(QString::fromUtf8(name)); }

// Returns the text only while an overlay exists. ProgressClosed clears it anyway.
QString TFormPBX::ProgressText() const { return progress_ ? progressText_ : QString(); }

// The numbers, prefix and other sheets need PBX_PARAM, the extension sheet EXT_PARAM and the CO
// sheet CO_PARAM. The failed-command sheet is always enabled, so the loop below always finds a
// tab. For example, a user with only CO_PARAM whose current tab is 0 is moved to tab 2.
void TFormPBX::ApplyRights() {
    const TUserInfo& u = s_.user;
    const bool pbx = u.Has(PBX_PARAM);
    pages_->setTabEnabled(kSheetNumbers, pbx);
    pages_->setTabEnabled(kSheetExt, u.Has(EXT_PARAM));
    pages_->setTabEnabled(kSheetCo, u.Has(CO_PARAM));
    pages_->setTabEnabled(kSheetPrefix, pbx);
    pages_->setTabEnabled(kSheetOther, pbx);
    pages_->setTabEnabled(kSheetFailed, true);
    // Open on (or move to) the first sheet the user may work on.
    if (pages_->isTabEnabled(pages_->currentIndex())) return;
    for (int i = 0; i < pages_->count(); ++i)
        if (pages_->isTabEnabled(i)) {
            pages_->setCurrentIndex(i);
            break;
        }
}

void TFormPBX::HooksChanged() {
    if (busy_ > 0 || !runner_->OneKeyStop()) return;  // restored when the operation ends
    // Converting a std::function to bool is true only when a callable is set, so a button with an
    // empty hook stays disabled.
    Button("RzBitBtn_PrintExt")->setEnabled(static_cast<bool>(printExtParams));
    Button("RzBitBtn_PrintCo")->setEnabled(static_cast<bool>(printCoParams));
    prefix_->SetPrintAvailable(static_cast<bool>(printPrefixParams));
    UpdateMaintenanceButtons();
}

void TFormPBX::SetOfflineMode(bool offline) {
    offline_ = offline;
    runner_->offlineMode = offline;
    setWindowTitle(offline ? QStringLiteral("交换机参数设置[ 脱机 ]") : QStringLiteral("交换机参数设置[ 连机 ]"));
    UpdateMaintenanceButtons();
    // While hidden, only the flag is set; showEvent starts the colour timer once the window
    // appears.
    if (offline) {
        if (isVisible()) colourTimer_->start();
    } else {
        // Going online stops a pending timeout and drops the fill and palette that
        // Timer_ColourTimer set, which gives back the default background.
        colourTimer_->stop();
        setAutoFillBackground(false);
        setPalette(QPalette());
    }
}

void TFormPBX::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    HooksChanged();
    if (offline_) colourTimer_->start();
}

void TFormPBX::Timer_ColourTimer() {
    // Guards against a timeout that was already queued before the mode went back online.
    if (!offline_) return;
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(232, 216, 237));
    setPalette(p);
    setAutoFillBackground(true);
}

void TFormPBX::UpdateMaintenanceButtons() {
    // The maintenance buttons depend on being online and on an upload factory being set.
    other_->UpdateMaintenanceButtons(!offline_, static_cast<bool>(makeParamUpload));
}

// ---------------------------------------------------------------- the running operation

void TFormPBX::Run(QPushButton* button, const std::function<void()>& op, bool enableButtonAfter) {
    // Only one operation at a time. A second call while busy_ is raised or a one-key download runs
    // does nothing. op runs synchronously inside this call.
    if (busy_ > 0 || !runner_->OneKeyStop()) return;
    ++busy_;
    if (button) button->setEnabled(false);
    // Saves each page's enabled state instead of enabling everything afterwards. Pages that
    // setTabEnabled turned off for lack of rights therefore stay off.
    std::vector<bool> pageEnabled;
    for (int i = 0; i < pages_->count(); ++i) {
        pageEnabled.push_back(pages_->widget(i)->isEnabled());
        pages_->widget(i)->setEnabled(false);
    }
    std::vector<std::pair<QPushButton*, bool>> below;
    // The hidden cancel button is not in this list, so it stays usable while the operation runs.
    for (const char* name : {"RzBitBtn_Close", "RzBitBtn_PrintExt", "RzBitBtn_PrintCo"}) {
        QPushButton* b = Button(name);
        below.push_back({b, b->isEnabled()});
        b->setEnabled(false);
    }
    op();
    for (int i = 0; i < pages_->count(); ++i) pages_->widget(i)->setEnabled(pageEnabled[static_cast<size_t>(i)]);
    for (auto& [b, on] : below) b->setEnabled(on);
    // With enableButtonAfter false, the triggering button stays disabled after the operation.
    if (button && enableButtonAfter) button->setEnabled(true);
    --busy_;
}

bool TFormPBX::Ask(const std::string& question) { return s_.prompts->Question(question); }

bool TFormPBX::AskAllowed(Right right, const std::string& question) {
    // Thanks to the short-circuit &&, a user without the right is never asked the question.
    return data_->Allowed(right) && Ask(question);
}

// ---------------------------------------------------------------- ProgramObserver

void TFormPBX::ProgressShown(const std::string& text) {
    // The first call creates the overlay and later calls only replace its text. The text is kept
    // so that ProgressText can report it.
    progressText_ = QString::fromStdString(text);
    if (progress_)
        progress_->SetMessage(progressText_);
    else
        // Laid over the window rather than the (disabled) sheets, so that its text stays
        // readable; the sheets fill the window, so it stands over them.
        progress_ = std::make_unique<TShowProgressMsg>(this, true, progressText_, s_.ProgramFolder());
}

void TFormPBX::ProgressClosed() {
    progress_.reset();
    progressText_.clear();
}

void TFormPBX::Message(MessageKind kind, const std::string& text) {
    // Every kind other than Warning is shown as information.
    if (kind == MessageKind::Warning)
        s_.prompts->Warning(text);
    else
        s_.prompts->Information(text);
}

void TFormPBX::BringSheetToFront(int sheet) {
    // Indexes outside 0..count-1 are ignored.
    if (sheet >= 0 && sheet < pages_->count()) pages_->setCurrentIndex(sheet);
}

void TFormPBX::FailedCommandsChanged() {
    // Rebuilds the failed-command sheet from the runner's current list.
    failed_->ShowFailedCommands(runner_->FailedList().Rows());
}

void TFormPBX::ExtNumbersChanged() {
    ReloadExtNumbers();
    RefreshExtGrid();
}

void TFormPBX::ReloadExtNumbers() {
    ExtNumberFields f = runner_->Ext().ReloadExtNumbers();
    // Raises loading_ so that the sheets treat the refilled fields as loaded, not edited. It then
    // restores the previous value, so a call during construction or ReloadAll leaves the flag
    // raised.
    const bool was = loading_;
    loading_ = true;
    co_->ShowExtNumbers(f);
    other_->ShowFax(f.fax);
    numbers_->OpenNavigationGrid();
    loading_ = was;
}

// Runs the constructor's loading steps again behind loading_. It first reloads the settings record
// and resets the number plan's working copy, so that every sheet is filled from stored values.
void TFormPBX::ReloadAll() {
    const bool was = loading_;
    loading_ = true;
    data_->ReloadSettings();
    ApplyExtNumberMasks();
    data_->ResetNumberPlanWorking();
    co_->LoadCoRows();
    prefix_->LoadPrefixes();
    LoadSettingsFields();
    OpenGrids();
    other_->LoadChargeMode();
    loading_ = was;
}

void TFormPBX::LoadSettingsFields() {
    const bool was = loading_;
    loading_ = true;
    const SettingsFields f = data_->StoredSettingsFields();
    other_->LoadSettingsFields(f);
    numbers_->LoadNavigation(f);
    co_->LoadAttendants(f.attendant1, f.attendant2);
    loading_ = was;
}

void TFormPBX::OpenGrids() {
    (void)runner_->Ext().ReloadExtNumbers();  // the navigation keys' working columns from the stored ones
    RefreshExtGrid();
    data_->ResetNumberPlanWorking();
    numbers_->OpenNumberGrid();
    numbers_->OpenNavigationGrid();
}

void TFormPBX::RefreshExtGrid() {
    ext_->RefreshExtGrid();
}

void TFormPBX::ApplyExtNumberMasks() {
    const QString mask = QString::fromStdString(runner_->Ext().ExtNumberMask());
    co_->SetExtMask(mask);
    other_->SetExtMask(mask);
    numbers_->SetExtMask(mask);  // the navigation grid's extension columns take it when edited
}

// Each sheet writes its own part into one shared struct, in tab order.
PbxWindowValues TFormPBX::ShownValues() const {
    PbxWindowValues v;
    co_->TakeShown(v);
    prefix_->TakeShown(v);
    numbers_->TakeShown(v);
    other_->TakeShown(v);
    return v;
}

// ---------------------------------------------------------------- the extension dialog

void TFormPBX::LendTo(ExtDialogOptions& o) {
    // The hooks hold a QPointer, so a dialog that outlives the window turns them into no-ops once
    // the window is destroyed.
    QPointer<TFormPBX> self = this;
    o.offline = offline_;
    o.failedList = &runner_->FailedList();
    o.afterChange = [self] {
        if (!self) return;
        self->FailedCommandsChanged();
        self->RefreshExtGrid();
    };
    o.extNumbersChanged = [self] {
        if (self) self->ReloadExtNumbers();
    };
    o.showFailedSheet = [self] {
        if (!self) return;
        self->FailedCommandsChanged();
        self->BringSheetToFront(kSheetFailed);
    };
}

void TFormPBX::LendListTo(ExtDialogOptions& o) {
    QPointer<TFormPBX> self = this;
    o.listMode = true;
    // With no current row, row() is -1 and counts as first. A destroyed window makes both ends
    // report true.
    o.atFirstRow = [self] { return !self || self->ExtGrid()->currentIndex().row() <= 0; };
    o.atLastRow = [self] {
        // Example: with 5 rows and row 4 current, this is the last row. With an empty grid, -1 >=
        // -1 is also true.
        return !self || self->ExtGrid()->currentIndex().row() >= self->ExtItems()->rowCount() - 1;
    };
    // Moves by step and returns column 0's text as an int, or 0 when the target is out of range,
    // the window is gone, or the text is not a number. Example: row 2 current and step +1 selects
    // row 3 at column 1 and returns row 3's column-0 number.
    o.moveRow = [self](int step) {
        if (!self) return 0;
        const int row = self->ExtGrid()->currentIndex().row() + step;
        if (row < 0 || row >= self->ExtItems()->rowCount()) return 0;
        self->ExtGrid()->setCurrentIndex(self->ExtItems()->index(row, 1));
        return self->ExtItems()->item(row, 0)->text().toInt();
    };
}

// ---------------------------------------------------------------- buttons below the sheets

void TFormPBX::RzBitBtn_CloseClick() { close(); }

void TFormPBX::closeEvent(QCloseEvent* e) {
    // Refused while a one-key download runs, and while any other operation waits for the
    // exchange (the window is the operation's observer).
    if (busy_ > 0 || !runner_->OneKeyStop()) {
        e->ignore();
        return;
    }
    // The overlay is removed before the widget closes.
    progress_.reset();
    QWidget::closeEvent(e);
}

void TFormPBX::RzBitBtn_PrintExtClick() {
    if (printExtParams) printExtParams();
}

void TFormPBX::RzBitBtn_PrintCoClick() {
    if (printCoParams) printCoParams();
}

void TFormPBX::RzBitBtn_CancelClick() {
    // Cancel stops both the runner's one-key download and the other sheet's upload.
    runner_->StopOneKeyDownload();
    other_->RequestUploadStop();
}

}  // namespace halvern::gui
