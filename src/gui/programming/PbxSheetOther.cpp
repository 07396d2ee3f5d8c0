// Sheet "其他参数": charging, flash time, duty switching, password resets, the fax
// extension, the maintenance commands, and the frame "导入/导出参数".
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "GuiSession.h"
#include "PbxSheet.h"
#include "PbxWidgets.h"
#include "UnitFormPBX.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "programming/ParamFile.h"
#include "programming/ParamUpload.h"

namespace halvern::gui {
namespace {

// Index 0 is a blank entry, 1 and 2 are the two duty modes. The combo index itself is what
// DutyFields stores and LoadSettingsFields restores, so the order of entries is the stored
// encoding.
const QStringList kModes{QString(), QStringLiteral("人工值班"), QStringLiteral("电脑值班")};
// Index 0 is blank and 1 to 7 run Monday to Sunday. The combo index is the stored weekday, which
// is why LoadSettingsFields checks it against a count of 8.
const QStringList kWeekdays{QString(),
                            QStringLiteral("星期一"),
                            QStringLiteral("星期二"),
                            QStringLiteral("星期三"),
                            QStringLiteral("星期四"),
                            QStringLiteral("星期五"),
                            QStringLiteral("星期六"),
                            QStringLiteral("星期日")};
// SetMask strips the spaces, leaving "(0\d|1\d|2[0-3]):[0-5]\d": hours 00 to 23 and minutes 00 to
// 59, so "08:00" passes and "24:00" does not.
const QString kTimePattern = QStringLiteral("(0\\d | 1\\d | 2[0-3]) : [0-5]\\d");

// Turns decimal text into a combo index and falls back to 0, the blank entry, on any doubt: empty
// text, more than two characters, a character outside kDigitChars, or a value not below count.
// With count 8, "7" gives 7 and "9" gives 0; "-1" ends at 0 either through the character check or
// the i >= 0 test. The two-character limit keeps std::stoi far from overflow.
int IndexOf(const std::string& text, int count) {
    if (text.empty() || text.size() > 2 || !CharsInSet(text, kDigitChars)) return 0;
    const int i = std::stoi(text);
    return i >= 0 && i < count ? i : 0;
}

}  // namespace

// Builds seven frames on a three-column grid. Every control gets an object name that later methods
// look up through Control<> and Button(), so renaming a widget here breaks those lookups.
PbxOtherSheet::PbxOtherSheet(TFormPBX& window) : PbxSheet(window) {
    QWidget* page = this;
    auto* grid = new QGridLayout(page);
    grid->setSpacing(10);

    // 计费模式
    auto* charge = MakeFrame(page, "GroupBox_Charge", "计费模式");
    auto* cg = new QGridLayout(charge);
    auto* delay = new QRadioButton(QStringLiteral("延时模式(秒)"), charge);
    delay->setObjectName("RadioButton_Delay");
    // Delay mode is only the initial state; LoadChargeMode later sets whichever mode is stored.
    delay->setChecked(true);
    auto* reverse = new QRadioButton(QStringLiteral("反极模式"), charge);
    reverse->setObjectName("RadioButton_Reverse");
    auto* seconds = new QSpinBox(charge);
    seconds->setObjectName("RzNumericEdit_Delay");
    // This is only the starting range; LoadChargeMode widens it to fit a stored delay outside 10
    // to 60.
    seconds->setRange(10, 60);
    seconds->setFixedWidth(70);
    auto* chargeSet = MakeButton(charge, "RzBitBtn_Charge", "设置", 80);
    cg->addWidget(delay, 0, 0);
    cg->addWidget(seconds, 0, 1);
    cg->addWidget(reverse, 1, 0);
    cg->addWidget(chargeSet, 2, 1);
    cg->setColumnStretch(2, 1);
    // clicked comes only from the user, never from setChecked, so LoadChargeMode does not enable
    // 设置. The spin box below needs the loading_ guard because valueChanged also fires on setValue.
    for (QRadioButton* r : {delay, reverse})
        connect(r, &QRadioButton::clicked, chargeSet, [chargeSet] { chargeSet->setEnabled(true); });
    connect(seconds, &QSpinBox::valueChanged, this, [this, chargeSet] {
        if (!loading_) chargeSet->setEnabled(true);
    });
    connect(chargeSet, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_ChargeClick);
    grid->addWidget(charge, 0, 0);

    // 闪断时间
    auto* flash = MakeFrame(page, "GroupBox_Flash", "闪断时间");
    auto* fg = new QGridLayout(flash);
    auto* flashEdit = MakeEdit(flash, "cxMaskEdit_FlashTime", 80);
    // After SetMask strips the spaces, the field accepts 500 to 999 as three digits or 1000 to
    // 1999 as four. The default of 700 lies inside that range.
    SetMask(flashEdit, QStringLiteral("([5-9]\\d\\d | 1\\d\\d\\d) "));
    flashEdit->setText(QStringLiteral("700"));
    auto* flashSet = MakeButton(flash, "RzBitBtn_Flash", "设置", 80);
    // Each 设置 starts disabled. textEdited fires only on typing, not on setText, so loading values
    // never enables it.
    flashSet->setEnabled(false);
    fg->addWidget(MakeLabel(flash, "闪断时间(ms)："), 0, 0);
    fg->addWidget(flashEdit, 0, 1);
    fg->addWidget(flashSet, 1, 1);
    fg->setColumnStretch(2, 1);
    connect(flashEdit, &QLineEdit::textEdited, flashSet, [flashSet] { flashSet->setEnabled(true); });
    connect(flashSet, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_FlashClick);
    grid->addWidget(flash, 0, 1);

    // 自动接收传真分机号
    auto* fax = MakeFrame(page, "GroupBox_Fax", "自动接收传真分机号");
    auto* xg = new QGridLayout(fax);
    auto* faxEdit = MakeEdit(fax, "cxMaskEdit_FaxExt", 80);
    // SetExtMask later gives this field the same extension mask as the password field.
    faxEdit->setProperty("extField", true);
    faxEdit->installEventFilter(this);
    auto* faxSet = MakeButton(fax, "RzBitBtn_Fax", "设置", 80);
    faxSet->setEnabled(false);
    xg->addWidget(MakeLabel(fax, "分机号码："), 0, 0);
    xg->addWidget(faxEdit, 0, 1);
    xg->addWidget(faxSet, 1, 1);
    xg->setColumnStretch(2, 1);
    connect(faxEdit, &QLineEdit::textEdited, faxSet, [faxSet] { faxSet->setEnabled(true); });
    connect(faxSet, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_FaxClick);
    grid->addWidget(fax, 0, 2);

    // 外线值班模式切换
    auto* duty = MakeFrame(page, "GroupBox_DutySwitch", "外线值班模式切换");
    auto* dg = new QGridLayout(duty);
    dg->addWidget(MakeLabel(duty, "按时切换"), 0, 0);
    QPushButton* dutySet = MakeButton(duty, "RzBitBtn_DutySwitch", "设置", 80);
    dutySet->setEnabled(false);
    auto enableDuty = [dutySet] { dutySet->setEnabled(true); };
    // Row r pairs T(2r+1) and T(2r+2) with TMod(r+1): row 0 is T1, T2 and TMod1, row 1 is T3, T4
    // and TMod2. DutyFields and LoadSettingsFields rely on this pairing.
    for (int r = 0; r < 2; ++r) {
        auto* from = MakeEdit(duty, QStringLiteral("cxMaskEdit_T%1").arg(r * 2 + 1), 64);
        auto* to = MakeEdit(duty, QStringLiteral("cxMaskEdit_T%1").arg(r * 2 + 2), 64);
        for (QLineEdit* e : {from, to}) {
            SetMask(e, kTimePattern);
            e->setText(QStringLiteral("08:00"));
            connect(e, &QLineEdit::textEdited, dutySet, enableDuty);
        }
        auto* mode = MakeCombo(duty, QStringLiteral("ComboBox_TMod%1").arg(r + 1), kModes, 100);
        // activated fires only on a user choice, unlike currentIndexChanged, so setCurrentIndex
        // during loading leaves 设置 disabled.
        connect(mode, &QComboBox::activated, dutySet, enableDuty);
        dg->addWidget(from, r + 1, 0);
        dg->addWidget(MakeLabel(duty, "~"), r + 1, 1, Qt::AlignCenter);
        dg->addWidget(to, r + 1, 2);
        dg->addWidget(mode, r + 1, 3);
    }
    dg->addWidget(MakeLabel(duty, "按日切换"), 3, 0);
    // The day rows place Week1 with DMod1 on grid row 4 and Week2 with DMod2 on row 5, each
    // weekday combo spanning the three time columns.
    for (int r = 0; r < 2; ++r) {
        auto* week = MakeCombo(duty, QStringLiteral("ComboBox_Week%1").arg(r + 1), kWeekdays, 100);
        auto* mode = MakeCombo(duty, QStringLiteral("ComboBox_DMod%1").arg(r + 1), kModes, 100);
        for (QComboBox* c : {week, mode}) connect(c, &QComboBox::activated, dutySet, enableDuty);
        dg->addWidget(week, r + 4, 0, 1, 3);
        dg->addWidget(mode, r + 4, 3);
    }
    dg->addWidget(dutySet, 6, 3);
    dg->setColumnStretch(4, 1);
    connect(dutySet, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_DutySwitchClick);
    grid->addWidget(duty, 1, 0, 2, 1);

    // 恢复分机密码
    auto* passw = MakeFrame(page, "GroupBox_Passw", "恢复分机密码");
    auto* pg = new QGridLayout(passw);
    auto* passwEdit = MakeEdit(passw, "cxMaskEdit_PasswExt", 80);
    auto* passwSet = MakeButton(passw, "RzBitBtn_PasswExt", "恢复", 80);
    passwSet->setEnabled(false);
    auto* passwAll = MakeButton(passw, "RzBitBtn_PasswAll", "恢复全部分机密码", 170);
    pg->addWidget(MakeLabel(passw, "分机号码："), 0, 0);
    pg->addWidget(passwEdit, 0, 1);
    pg->addWidget(passwSet, 0, 2);
    pg->addWidget(passwAll, 1, 0, 1, 3, Qt::AlignLeft);
    pg->setColumnStretch(3, 1);
    connect(passwEdit, &QLineEdit::textEdited, passwSet, [passwSet] { passwSet->setEnabled(true); });
    connect(passwSet, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_PasswExtClick);
    connect(passwAll, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_PasswAllClick);
    grid->addWidget(passw, 1, 1);

    // 其他指令
    auto* other = MakeFrame(page, "GroupBox_OtherCmd", "其他指令");
    auto* og = new QVBoxLayout(other);
    // Ties each maintenance button's object name and caption to its slot, so all three are built
    // and connected alike. UpdateMaintenanceButtons enables them by these same names.
    struct Cmd {
        const char* name;
        const char* caption;
        void (PbxOtherSheet::*click)();
    };
    for (const Cmd& c : {Cmd{"RzBitBtn_Factory", "恢复出厂状态", &PbxOtherSheet::RzBitBtn_FactoryClick},
                         Cmd{"RzBitBtn_ClearBill", "清空存储器话单", &PbxOtherSheet::RzBitBtn_ClearBillClick},
                         Cmd{"RzBitBtn_CancelSecretary", "取消全部分机秘书转移功能",
                             &PbxOtherSheet::RzBitBtn_CancelSecretaryClick}}) {
        auto* b = MakeButton(other, c.name, c.caption, 220);
        og->addWidget(b);
        connect(b, &QPushButton::clicked, this, c.click);
    }
    og->addStretch(1);
    grid->addWidget(other, 1, 2);

    // 导入/导出参数
    auto* file = MakeFrame(page, "GroupBox_File", "导入/导出参数");
    auto* ig = new QGridLayout(file);
    auto* exportBtn = MakeButton(file, "RzBitBtn_Export", "导出参数到文件", 220);
    auto* importBtn = MakeButton(file, "RzBitBtn_Import", "从文件导入参数", 220);
    auto* upload = MakeButton(file, "RzBitBtn_Upload", "上传主机参数", 220);
    connect(exportBtn, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_ExportClick);
    connect(importBtn, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_ImportClick);
    connect(upload, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_UploadClick);
    auto* oneKey = MakeButton(file, "RzBitBtn_OneKey", "界面参数一键设置到主机", 220);
    ig->addWidget(exportBtn, 0, 0);
    ig->addWidget(importBtn, 1, 0);
    ig->addWidget(upload, 0, 1);
    ig->addWidget(oneKey, 1, 1);
    ig->setColumnStretch(2, 1);
    connect(oneKey, &QPushButton::clicked, this, &PbxOtherSheet::RzBitBtn_OneKeyClick);
    grid->addWidget(file, 2, 1, 1, 2);

    grid->setRowStretch(3, 1);
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
}

// Saves and restores loading_ instead of clearing it, so a call from inside another loading
// section leaves the flag set. Stored numbers pass through std::to_string and IndexOf: mode1 = 5
// shows the blank entry (index 0) rather than failing.
void PbxOtherSheet::LoadSettingsFields(const SettingsFields& f) {
    const bool was = loading_;
    loading_ = true;
    const DutySwitching& d = f.duty;
    Control<QLineEdit>("cxMaskEdit_T1")->setText(QString::fromStdString(d.start1));
    Control<QLineEdit>("cxMaskEdit_T2")->setText(QString::fromStdString(d.end1));
    Control<QComboBox>("ComboBox_TMod1")->setCurrentIndex(IndexOf(std::to_string(d.mode1), 3));
    Control<QLineEdit>("cxMaskEdit_T3")->setText(QString::fromStdString(d.start2));
    Control<QLineEdit>("cxMaskEdit_T4")->setText(QString::fromStdString(d.end2));
    Control<QComboBox>("ComboBox_TMod2")->setCurrentIndex(IndexOf(std::to_string(d.mode2), 3));
    Control<QComboBox>("ComboBox_Week1")->setCurrentIndex(IndexOf(std::to_string(d.weekday1), 8));
    Control<QComboBox>("ComboBox_DMod1")->setCurrentIndex(IndexOf(std::to_string(d.dayMode1), 3));
    Control<QComboBox>("ComboBox_Week2")->setCurrentIndex(IndexOf(std::to_string(d.weekday2), 8));
    Control<QComboBox>("ComboBox_DMod2")->setCurrentIndex(IndexOf(std::to_string(d.dayMode2), 3));
    Control<QLineEdit>("cxMaskEdit_FlashTime")->setText(QString::fromStdString(f.flashTime));
    Control<QLineEdit>("cxMaskEdit_FaxExt")->setText(QString::fromStdString(f.fax));
    loading_ = was;
}

// setText does not emit textEdited, so showing a fax number leaves the fax 设置 button as it was.
void PbxOtherSheet::ShowFax(const std::string& fax) {
    Control<QLineEdit>("cxMaskEdit_FaxExt")->setText(QString::fromStdString(fax));
}

void PbxOtherSheet::SetExtMask(const QString& mask) {
    for (const char* name : {"cxMaskEdit_FaxExt", "cxMaskEdit_PasswExt"})
        SetMask(Control<QLineEdit>(name), mask);
}

// Copies what the sheet shows, unsent edits included. Flash time and fax go out as raw text; the
// duty fields go through DutyFields.
void PbxOtherSheet::TakeShown(PbxWindowValues& v) const {
    v.delayedCharging = Control<QRadioButton>("RadioButton_Delay")->isChecked();
    v.chargingDelay = Control<QSpinBox>("RzNumericEdit_Delay")->value();
    v.flashTime = Control<QLineEdit>("cxMaskEdit_FlashTime")->text().toStdString();
    v.duty = DutyFields();
    v.fax = Control<QLineEdit>("cxMaskEdit_FaxExt")->text().toStdString();
}

// The maintenance buttons and the whole password frame follow online alone, while upload also
// needs uploadAvailable. The charge, flash, duty and fax buttons are not touched here.
void PbxOtherSheet::UpdateMaintenanceButtons(bool online, bool uploadAvailable) {
    for (const char* name : {"RzBitBtn_ClearBill", "RzBitBtn_CancelSecretary", "RzBitBtn_Factory",
                             "RzBitBtn_OneKey", "RzBitBtn_PasswAll"})
        Button(name)->setEnabled(online);
    Control<QGroupBox>("GroupBox_Passw")->setEnabled(online);
    Button("RzBitBtn_Upload")->setEnabled(online && uploadAvailable);
}

void PbxOtherSheet::LoadChargeMode() {
    const bool was = loading_;
    loading_ = true;
    // Both radios are set explicitly, so the shown mode always matches settings_.
    Control<QRadioButton>("RadioButton_Delay")->setChecked(settings_.delayedCharging);
    Control<QRadioButton>("RadioButton_Reverse")->setChecked(!settings_.delayedCharging);
    // The field takes 10 to 60 seconds; a delay the exchange or a parameter file gave outside
    // that is shown as it is, so that the window never posts or sends a value it made up.
    auto* seconds = Control<QSpinBox>("RzNumericEdit_Delay");
    const int delay = settings_.chargingDelay;
    // The range is set before the value so the value is not clamped. A delay of 5 gives a range of
    // 5 to 60, 90 gives 10 to 90, and 30 keeps 10 to 60. The valueChanged that setValue emits
    // meets loading_ = true and leaves 设置 alone.
    seconds->setRange(std::min(10, delay), std::max(60, delay));
    seconds->setValue(delay);
    loading_ = was;
}

// Gathers both duty rows in the same field order that LoadSettingsFields fills.
DutySwitching PbxOtherSheet::DutyFields() const {
    DutySwitching d;
    auto text = [this](const char* name) { return Control<QLineEdit>(name)->text().toStdString(); };
    // currentIndex is -1 on a combo with no selection; std::max maps it to 0, the blank entry.
    auto index = [this](const char* name) { return std::max(0, Control<QComboBox>(name)->currentIndex()); };
    d.start1 = text("cxMaskEdit_T1");
    d.end1 = text("cxMaskEdit_T2");
    d.mode1 = index("ComboBox_TMod1");
    d.start2 = text("cxMaskEdit_T3");
    d.end2 = text("cxMaskEdit_T4");
    d.mode2 = index("ComboBox_TMod2");
    d.weekday1 = index("ComboBox_Week1");
    d.dayMode1 = index("ComboBox_DMod1");
    d.weekday2 = index("ComboBox_Week2");
    d.dayMode2 = index("ComboBox_DMod2");
    return d;
}

void PbxOtherSheet::RzBitBtn_ChargeClick() {
    // Both values are read here and captured by copy, so the lambda Run calls never reads the
    // widgets. Whatever RunChargeMode returns is discarded.
    const bool delayed = Control<QRadioButton>("RadioButton_Delay")->isChecked();
    const std::string seconds = std::to_string(Control<QSpinBox>("RzNumericEdit_Delay")->value());
    Run(
        Button("RzBitBtn_Charge"), [this, delayed, seconds] { (void)data_->RunChargeMode(delayed, seconds); },
        false);
}

void PbxOtherSheet::RzBitBtn_FlashClick() {
    const std::string ms = Control<QLineEdit>("cxMaskEdit_FlashTime")->text().toStdString();
    Run(
        Button("RzBitBtn_Flash"), [this, ms] { (void)data_->RunFlashTime(ms); }, false);
}

void PbxOtherSheet::RzBitBtn_DutySwitchClick() {
    const DutySwitching d = DutyFields();
    Run(
        Button("RzBitBtn_DutySwitch"), [this, d] { (void)data_->RunDutySwitching(d); }, false);
}

void PbxOtherSheet::RzBitBtn_PasswExtClick() {
    const std::string ext = Control<QLineEdit>("cxMaskEdit_PasswExt")->text().toStdString();
    // An empty extension sends nothing, and 设置 stays enabled.
    if (ext.empty()) return;
    Run(
        Button("RzBitBtn_PasswExt"), [this, ext] { (void)data_->ResetPassword(ext); }, false);
}

void PbxOtherSheet::RzBitBtn_PasswAllClick() {
    // Confirmation is asked before Run, so declining changes nothing and disables nothing.
    if (!AskAllowed(PBX_PARAM, "是否恢复全部分机密码?")) return;
    Run(Button("RzBitBtn_PasswAll"), [this] { (void)data_->ResetAllPasswords(); });
}

void PbxOtherSheet::RzBitBtn_FaxClick() {
    const std::string ext = Control<QLineEdit>("cxMaskEdit_FaxExt")->text().toStdString();
    Run(
        Button("RzBitBtn_Fax"), [this, ext] { (void)data_->RunFaxExtension(ext); }, false);
}

void PbxOtherSheet::RzBitBtn_FactoryClick() {
    if (!AskAllowed(PBX_PARAM, "是否恢复交换机参数到出厂状态?")) return;
    Run(Button("RzBitBtn_Factory"), [this] { (void)data_->FactoryReset(); });
}

void PbxOtherSheet::RzBitBtn_ClearBillClick() {
    if (!AskAllowed(PBX_PARAM, "是否清空存储器中的话单数据?")) return;
    Run(Button("RzBitBtn_ClearBill"), [this] { (void)data_->ClearStoredRecords(); });
}

void PbxOtherSheet::RzBitBtn_CancelSecretaryClick() {
    if (!AskAllowed(PBX_PARAM, "是否取消全部分机秘书转移功能?")) return;
    Run(Button("RzBitBtn_CancelSecretary"), [this] { (void)data_->CancelSecretaryTransfer(); });
}

// "界面参数一键设置到主机": everything the window shows, stage by stage, until the exchange
// accepted it or "取消设置" stops the run. Only "取消设置" stays usable meanwhile.
void PbxOtherSheet::RzBitBtn_OneKeyClick() {
    // Returns quietly while another run is busy, while runner_->OneKeyStop() is false, or when
    // offline.
    if (busy_ > 0 || !runner_->OneKeyStop() || offline_) return;
    if (!data_->Allowed(PBX_PARAM)) return;  // refused before the unlock password is asked
    if (w_.unlockPbx && !w_.unlockPbx()) return;
    if (!AskAllowed(PBX_PARAM, "是否将界面显示的参数设置到交换机?\n此操作需要较长时间,在此时间内交换机可能暂停工作")) return;
    QPushButton* cancel = w_.Button("RzBitBtn_Cancel");
    // No button is passed to Run. The cancel button is shown for the whole download and hidden
    // afterwards, and the numbers sheet is brought to the front with its 设置 disabled.
    Run(nullptr, [this, cancel] {
        cancel->show();
        cancel->setEnabled(true);
        w_.BringSheetToFront(kSheetNumbers);
        w_.Button("RzBitBtn_Number")->setEnabled(false);
        // What the window shows is posted first, so that it is what goes out; afterwards
        // the window shows what the exchange took.
        (void)data_->OneKeyDownload(w_.ShownValues());
        cancel->hide();
        // Reloads every sheet whatever OneKeyDownload returned, since the result is discarded.
        w_.ReloadAll();
    });
}

// "上传主机参数": the exchange sends every parameter; the window waits with the board live
// and reloads every sheet at the end. "取消设置" may stop the wait (nothing is changed).
void PbxOtherSheet::RzBitBtn_UploadClick() {
    // Requires the window to provide a ParamUpload factory; a factory that returns null also ends
    // the click silently.
    if (!w_.makeParamUpload || offline_ || busy_ > 0 || !runner_->OneKeyStop()) return;
    if (!AskAllowed(PBX_PARAM, "该操作需要较长时间，是否上传交换机参数?")) return;
    std::unique_ptr<ParamUpload> upload = w_.makeParamUpload();
    if (!upload) return;
    // Reset before each run so a cancel left over from an earlier upload does not stop this one;
    // stopRequested polls this flag.
    uploadStop_ = false;
    upload->onProgress = [this](const std::string& text) { w_.ProgressShown(text); };
    upload->stopRequested = [this] { return uploadStop_; };
    QPushButton* cancel = w_.Button("RzBitBtn_Cancel");
    Run(Button("RzBitBtn_Upload"), [this, cancel, &upload] {
        cancel->show();
        cancel->setEnabled(true);
        const bool ok = data_->RunUpload(*upload);
        cancel->hide();
        w_.ProgressClosed();
        // Sheets reload only on success; after a failure they keep what they showed and only a
        // warning is given.
        if (ok) {
            w_.ReloadAll();
            w_.Message(MessageKind::Information, kUploadDone);
        } else {
            w_.Message(MessageKind::Warning, kUploadFailed);
        }
    });
}

// When the window supplies chooseParamFile, that hook replaces the dialog. Otherwise a modal
// QFileDialog is used, and on save "VTX" is appended to a name without a suffix. An empty result
// means cancel, and every caller treats it as an abort.
QString PbxOtherSheet::ParamFileDialog(bool save) {
    if (w_.chooseParamFile) return w_.chooseParamFile(save);
    QFileDialog dialog(this);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("VTX"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void PbxOtherSheet::RzBitBtn_ExportClick() {
    if (busy_ > 0 || !runner_->OneKeyStop()) return;
    // The file holds what the window shows: unsent edits are stored first, once confirmed.
    const PbxWindowValues shown = w_.ShownValues();
    const std::vector<std::string> unsent = data_->UnsentEdits(shown);
    if (!unsent.empty()) {
        std::string list;
        // Joins the names with commas: {"A","B"} becomes "A,B". Declining the question below stops
        // the export before any file is chosen.
        for (const std::string& u : unsent) list += (list.empty() ? "" : ",") + u;
        if (!AskAllowed(PBX_PARAM, "界面上有尚未设置的参数(" + list + "),是否保存后导出?")) return;
    }
    const QString path = ParamFileDialog(true);
    if (path.isEmpty()) return;
    // post is true only when something was unsent, so Export gets &shown to store first; otherwise
    // it gets nullptr.
    Run(Button("RzBitBtn_Export"), [this, path, shown, post = !unsent.empty()] {
        w_.ProgressShown("正在导出参数,请稍候...");
        const Status exported = data_->Export(path.toStdString(), post ? &shown : nullptr);
        w_.ProgressClosed();
        // A failure with an empty error text is not reported.
        if (!exported && !exported.error().empty()) w_.Message(MessageKind::Warning, exported.error());
    });
}

// An import sends nothing: the database and the sheets take the file, and every "设置" of
// what it filled is enabled, so that the operator sends it sheet by sheet or in one go.
void PbxOtherSheet::RzBitBtn_ImportClick() {
    if (busy_ > 0 || !runner_->OneKeyStop()) return;
    const QString path = ParamFileDialog(false);
    if (path.isEmpty()) return;
    Run(Button("RzBitBtn_Import"), [this, path] {
        w_.ProgressShown("正在导入参数,请稍候...");
        const Status imported = data_->Import(path.toStdString());
        // On failure the progress closes and nothing is reloaded or enabled.
        if (!imported) {
            w_.ProgressClosed();
            if (!imported.error().empty()) w_.Message(MessageKind::Warning, imported.error());
            return;
        }
        w_.ReloadAll();
        // Every 设置 the file could have filled is enabled, even where the imported value matches
        // what the exchange already holds.
        for (QPushButton* b : w_.RzBitBtn_CO) b->setEnabled(true);
        for (QPushButton* b : w_.RzBitBtn_Prefix) b->setEnabled(true);
        for (const char* name : {"RzBitBtn_AutoDuty", "RzBitBtn_Number", "RzBitBtn_Navigation", "RzBitBtn_Charge",
                                 "RzBitBtn_Flash", "RzBitBtn_DutySwitch", "RzBitBtn_Fax"})
            w_.Button(name)->setEnabled(true);
        // Closed last, so the progress stays up until the reload and the enabling are done.
        w_.ProgressClosed();
    });
}

}  // namespace halvern::gui
