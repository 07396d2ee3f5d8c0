// The window shell of TFormPBX: sheets, buttons below them, the observer of the running
// operation, the failed-command sheet, reloading and closing. The sheets are built in
// PbxSheet*.cpp.
#include "UnitFormPBX.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "PbxWidgets.h"
#include "board/BoardModel.h"
#include "core/Rights.h"
#include "core/Settings.h"
#include "settings/ApplyFormTexts.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui {

TFormPBX::TFormPBX(GuiSession& session, TDbSetting& settings, BoardModel& board, std::unique_ptr<ProgramRunner> runner,
                   QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session), settings_(settings), board_(board), runner_(std::move(runner)) {
    setObjectName("FormPBX");
    setWindowTitle(QStringLiteral("交换机参数设置"));
    resize(kDesignWidth, kDesignHeight);
    runner_->SetObserver(this);
    data_ = std::make_unique<PbxSheetData>(*runner_, s_.db, settings_, board_, &s_.user);
    data_->SetObserver(this);
    loading_ = true;

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 6, 6, 6);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    pages_->addTab(BuildNumberSheet(), QStringLiteral("号码及导航键"));
    pages_->addTab(BuildExtSheet(), QStringLiteral("分机参数"));
    pages_->addTab(BuildCoSheet(), QStringLiteral("外线参数"));
    pages_->addTab(BuildPrefixSheet(), QStringLiteral("字头参数"));
    pages_->addTab(BuildOtherSheet(), QStringLiteral("其他参数"));
    pages_->addTab(BuildFailedSheet(), QStringLiteral("未成功指令"));
    for (int i = 0; i < pages_->count(); ++i) pages_->widget(i)->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
    root->addWidget(pages_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* cancel = MakeButton(this, "RzBitBtn_Cancel", "取消设置", 96);
    cancel->hide();
    auto* printExt = MakeButton(this, "RzBitBtn_PrintExt", "打印分机参数", 110);
    auto* printCo = MakeButton(this, "RzBitBtn_PrintCo", "打印外线参数", 110);
    auto* close = MakeButton(this, "RzBitBtn_Close", "关闭", 96);
    for (QPushButton* b : {cancel, printExt, printCo, close}) bottom->addWidget(b);
    root->addLayout(bottom);
    connect(cancel, &QPushButton::clicked, this, &TFormPBX::RzBitBtn_CancelClick);
    connect(printExt, &QPushButton::clicked, this, &TFormPBX::RzBitBtn_PrintExtClick);
    connect(printCo, &QPushButton::clicked, this, &TFormPBX::RzBitBtn_PrintCoClick);
    connect(close, &QPushButton::clicked, this, &TFormPBX::RzBitBtn_CloseClick);

    colourTimer_ = new QTimer(this);
    colourTimer_->setObjectName("Timer_Colour");
    colourTimer_->setSingleShot(true);
    colourTimer_->setInterval(100);
    connect(colourTimer_, &QTimer::timeout, this, &TFormPBX::Timer_ColourTimer);

    // Creation, in the order of the design.
    BuildControlArrays();
    ApplyExtNumberMasks();
    ApplyFormTexts(this, s_.ProgramFolder(), &s_.comboExt);
    LoadCoRows();
    LoadPrefixes();
    LoadSettingsFields();
    OpenGrids();
    LoadChargeMode();
    Button("RzBitBtn_Navigation")->setEnabled(false);
    Button("RzBitBtn_Charge")->setEnabled(false);
    ApplyRights();
    HooksChanged();
    UpdateMaintenanceButtons();
    loading_ = false;
}

TFormPBX::~TFormPBX() {
    runner_->SetObserver(nullptr);
    progress_.reset();
}

QPushButton* TFormPBX::Button(const char* name) const { return findChild<QPushButton*>(QString::fromUtf8(name)); }

QString TFormPBX::ProgressText() const { return progress_ ? progressText_ : QString(); }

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
    Button("RzBitBtn_PrintExt")->setEnabled(static_cast<bool>(printExtParams));
    Button("RzBitBtn_PrintCo")->setEnabled(static_cast<bool>(printCoParams));
    Button("RzBitBtn_PrintPrefix")->setEnabled(static_cast<bool>(printPrefixParams));
    UpdateMaintenanceButtons();
}

void TFormPBX::SetOfflineMode(bool offline) {
    offline_ = offline;
    runner_->offlineMode = offline;
    setWindowTitle(offline ? QStringLiteral("交换机参数设置[ 脱机 ]") : QStringLiteral("交换机参数设置[ 连机 ]"));
    UpdateMaintenanceButtons();
    if (offline) {
        if (isVisible()) colourTimer_->start();
    } else {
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
    if (!offline_) return;
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(232, 216, 237));
    setPalette(p);
    setAutoFillBackground(true);
}

// The buttons that only make sense with the exchange.
void TFormPBX::UpdateMaintenanceButtons() {
    const bool online = !offline_;
    for (const char* name : {"RzBitBtn_ClearBill", "RzBitBtn_CancelSecretary", "RzBitBtn_Factory", "RzBitBtn_OneKey",
                             "RzBitBtn_PasswAll"})
        Button(name)->setEnabled(online);
    Control<QGroupBox>("GroupBox_Passw")->setEnabled(online);
    Button("RzBitBtn_Upload")->setEnabled(online && makeParamUpload);
}

// ---------------------------------------------------------------- the running operation

void TFormPBX::Run(QPushButton* button, const std::function<void()>& op, bool enableButtonAfter) {
    if (busy_ > 0 || !runner_->OneKeyStop()) return;
    ++busy_;
    if (button) button->setEnabled(false);
    std::vector<bool> pageEnabled;
    for (int i = 0; i < pages_->count(); ++i) {
        pageEnabled.push_back(pages_->widget(i)->isEnabled());
        pages_->widget(i)->setEnabled(false);
    }
    std::vector<std::pair<QPushButton*, bool>> below;
    for (const char* name : {"RzBitBtn_Close", "RzBitBtn_PrintExt", "RzBitBtn_PrintCo"}) {
        QPushButton* b = Button(name);
        below.push_back({b, b->isEnabled()});
        b->setEnabled(false);
    }
    op();
    for (int i = 0; i < pages_->count(); ++i) pages_->widget(i)->setEnabled(pageEnabled[static_cast<size_t>(i)]);
    for (auto& [b, on] : below) b->setEnabled(on);
    if (button && enableButtonAfter) button->setEnabled(true);
    --busy_;
}

bool TFormPBX::Ask(const std::string& question) { return s_.prompts->Question(question); }

bool TFormPBX::AskAllowed(Right right, const std::string& question) {
    return data_->Allowed(right) && Ask(question);
}

int TFormPBX::SenderTag() const {
    QObject* o = sender();
    return o ? o->property("tag").toInt() : -1;
}

// ---------------------------------------------------------------- ProgramObserver

void TFormPBX::ProgressShown(const std::string& text) {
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
    if (kind == MessageKind::Warning)
        s_.prompts->Warning(text);
    else
        s_.prompts->Information(text);
}

void TFormPBX::BringSheetToFront(int sheet) {
    if (sheet >= 0 && sheet < pages_->count()) pages_->setCurrentIndex(sheet);
}

void TFormPBX::FailedCommandsChanged() {
    const auto& rows = runner_->FailedList().Rows();
    failedView_->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const FailedCommand& r : rows) {
        auto* item = new QTreeWidgetItem(failedView_);
        item->setIcon(0, icon);
        item->setText(1, QString::fromStdString(r.function));
        item->setText(2, QString::fromStdString(r.command));
        item->setText(3, QString::fromStdString(r.result));
    }
}

void TFormPBX::ExtNumbersChanged() {
    ReloadExtNumbers();
    RefreshExtGrid();
}

void TFormPBX::ReloadExtNumbers() {
    ExtNumberFields f = runner_->Ext().ReloadExtNumbers();
    const bool was = loading_;
    loading_ = true;
    for (size_t line = 0; line < kCoLines; ++line) {
        for (size_t k = 0; k < 4; ++k)
            cxMaskEdit_Ext[line * 4 + k]->setText(QString::fromStdString(f.dedicated[line][k]));
        for (size_t k = 0; k < 8; ++k) cxMaskEdit_R[line * 8 + k]->setText(QString::fromStdString(f.ring[line][k]));
    }
    Control<QLineEdit>("cxMaskEdit_AutoDuty1")->setText(QString::fromStdString(f.attendant1));
    Control<QLineEdit>("cxMaskEdit_AutoDuty2")->setText(QString::fromStdString(f.attendant2));
    Control<QLineEdit>("cxMaskEdit_FaxExt")->setText(QString::fromStdString(f.fax));
    OpenNavigationGrid();
    loading_ = was;
}

void TFormPBX::ReloadAll() {
    const bool was = loading_;
    loading_ = true;
    data_->ReloadSettings();
    ApplyExtNumberMasks();
    data_->ResetNumberPlanWorking();
    LoadCoRows();
    LoadPrefixes();
    LoadSettingsFields();
    OpenGrids();
    LoadChargeMode();
    loading_ = was;
}

void TFormPBX::OpenGrids() {
    (void)runner_->Ext().ReloadExtNumbers();  // the navigation keys' working columns from the stored ones
    RefreshExtGrid();
    data_->ResetNumberPlanWorking();
    OpenNumberGrid();
    OpenNavigationGrid();
}

void TFormPBX::ApplyExtNumberMasks() {
    const QString mask = QString::fromStdString(runner_->Ext().ExtNumberMask());
    for (QLineEdit* e : cxMaskEdit_Ext) SetMask(e, mask);
    for (QLineEdit* e : cxMaskEdit_R) SetMask(e, mask);
    for (const char* name : {"cxMaskEdit_AutoDuty1", "cxMaskEdit_AutoDuty2", "cxMaskEdit_FaxExt", "cxMaskEdit_PasswExt"})
        SetMask(Control<QLineEdit>(name), mask);
    extMask_ = mask;  // the navigation grid's extension columns take it when edited
}

PbxWindowValues TFormPBX::ShownValues() const {
    PbxWindowValues v;
    for (int i = 0; i < kCoLines; ++i) v.co[static_cast<size_t>(i)] = CoRowParams(i);
    v.attendant1 = Control<QLineEdit>("cxMaskEdit_AutoDuty1")->text().toStdString();
    v.attendant2 = Control<QLineEdit>("cxMaskEdit_AutoDuty2")->text().toStdString();
    for (size_t g = 0; g < RzListBox.size(); ++g)
        for (int k = 0; k < RzListBox[g]->count(); ++k)
            v.prefixes[g].push_back(RzListBox[g]->item(k)->text().toStdString());
    v.navigationOn = Control<QCheckBox>("CheckBox_Key")->isChecked();
    v.ringInTurn = Control<QRadioButton>("RadioButton1")->isChecked();
    v.delayedCharging = Control<QRadioButton>("RadioButton_Delay")->isChecked();
    v.chargingDelay = Control<QSpinBox>("RzNumericEdit_Delay")->value();
    v.flashTime = Control<QLineEdit>("cxMaskEdit_FlashTime")->text().toStdString();
    v.duty = DutyFields();
    v.fax = Control<QLineEdit>("cxMaskEdit_FaxExt")->text().toStdString();
    return v;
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
    progress_.reset();
    QWidget::closeEvent(e);
}

void TFormPBX::RzBitBtn_PrintExtClick() {
    if (printExtParams) printExtParams();
}

void TFormPBX::RzBitBtn_PrintCoClick() {
    if (printCoParams) printCoParams();
}

void TFormPBX::RzBitBtn_PrintPrefixClick() {
    if (printPrefixParams) printPrefixParams();
}

void TFormPBX::RzBitBtn_CancelClick() {
    runner_->StopOneKeyDownload();
    uploadStop_ = true;
}

// ---------------------------------------------------------------- sheet 5: failed commands

QWidget* TFormPBX::BuildFailedSheet() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    failedView_ = new QTreeWidget(page);
    failedView_->setObjectName("ListView1");
    failedView_->setRootIsDecorated(false);
    failedView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    failedView_->setSelectionMode(QAbstractItemView::SingleSelection);
    failedView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    failedView_->setAlternatingRowColors(true);
    failedView_->setHeaderLabels({QString(), QStringLiteral("指令功能"), QStringLiteral("指令代码"),
                                  QStringLiteral("执行结果")});
    failedView_->header()->setStretchLastSection(true);
    failedView_->setColumnWidth(0, 28);
    failedView_->setColumnWidth(1, 260);
    failedView_->setColumnWidth(2, 260);
    v->addWidget(failedView_, 1);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    auto* retry = MakeButton(page, "RzBitBtn_Retry", "重新执行未成功执行的指令", 220);
    connect(retry, &QPushButton::clicked, this, &TFormPBX::RzBitBtn_RetryClick);
    h->addWidget(retry);
    v->addLayout(h);
    return page;
}

void TFormPBX::RzBitBtn_RetryClick() {
    Run(Button("RzBitBtn_Retry"), [this] { (void)data_->RetryFailedCommands(); });
}

// ---------------------------------------------------------------- field checks

bool TFormPBX::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusOut) {
        if (auto* field = qobject_cast<QLineEdit*>(watched); field && field->property("extField").toBool())
            ExtFieldExit(field);
    }
    return QWidget::eventFilter(watched, e);
}

void TFormPBX::ExtFieldExit(QLineEdit* field) {
    if (!field || loading_) return;
    if (auto message = runner_->Ext().CheckExtField(field->text().toStdString())) {
        field->clear();
        s_.prompts->Warning(*message);
    }
}

}  // namespace halvern::gui
