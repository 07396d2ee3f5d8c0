/*
 * Builds and runs the modal dialog for one CO line. The constructor lays out the console's fields
 * above a panel of exchange settings, routes every user change to Changed or to a focus-out
 * filter, and fills the fields from FormCoModel through Load. A change only enables "设置"; nothing
 * is sent until RzBitBtn_SetClick gathers all controls through Values and passes them to the
 * model, by SetLocked or by SetUnlocked depending on the lock. The twelve extension fields share
 * the array ext_: the first four are the dedicated extensions and the last eight the manual-duty
 * ring extensions. ApplyInService keeps the panel's controls tied to "开通外线".
 */
#include "UnitFormCo.h"
#include "PbxWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "board/LineInfo.h"
#include "settings/ApplyFormTexts.h"
#include "ui/UnitFormInput.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A pattern that also accepts the empty field.
QValidator* Mask(const QString& pattern, QObject* parent) {
    // The optional group lets the field stay empty whatever the pattern demands, so a pattern that
    // needs one digit still allows the field to be cleared. The validator is parented to the
    // field, so it is freed with it.
    return new QRegularExpressionValidator(QRegularExpression("(?:" + MaskPattern(pattern) + ")?"), parent);
}
}  // namespace

TFormCo::TFormCo(GuiSession& session, int lineIndex, CoDialogOptions options, QWidget* parent)
    : QDialog(parent), s_(session), o_(options), model_(*o_.runner, session.db, *o_.board, session.user), index_(lineIndex) {
    setObjectName("FormCo");
    setWindowTitle(QStringLiteral("外线设置"));
    setModal(true);

    frame_ = new QGroupBox(this);
    frame_->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(frame_);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // sp_ is read and written by position: item k stands for carrier id k+1 in Load and Values.
    sp_ = MakeList(frame_, "ComboBox_SP1", CoCarrierItems());
    ad_ = new QLineEdit(frame_);
    ad_->setObjectName("cxMaskEdit_AD1");
    ad_->setValidator(Mask("\\d", ad_));
    ad_->setMaximumWidth(60);
    tel_ = new QLineEdit(frame_);
    tel_->setObjectName("cxMaskEdit_Tel");
    tel_->setValidator(Mask("\\d+", tel_));
    filter_ = new QCheckBox(QStringLiteral("来电过滤加拨"), frame_);
    filter_->setObjectName("CheckBox4");
    grid->addWidget(MakeCaption(frame_, "运营商：", "Label1"), 0, 0);
    grid->addWidget(sp_, 0, 1);
    grid->addWidget(MakeCaption(frame_, "加拨字头：", "Label2"), 0, 2);
    auto* adRow = new QHBoxLayout;
    adRow->addWidget(ad_);
    adRow->addWidget(filter_);
    adRow->addStretch();
    grid->addLayout(adRow, 0, 3);
    grid->addWidget(MakeCaption(frame_, "电话号码：", "Label3"), 1, 0);
    grid->addWidget(tel_, 1, 1, 1, 3);

    // What the exchange is programmed with: shown only while it is unlocked.
    panel_ = new QFrame(frame_);
    panel_->setObjectName("Panel_Pbx");
    panel_->setProperty("panel", true);
    auto* pg = new QGridLayout(panel_);
    pg->setContentsMargins(0, 6, 0, 0);
    pg->setHorizontalSpacing(8);
    pg->setVerticalSpacing(6);
    on_ = new QCheckBox(QStringLiteral("开通外线"), panel_);
    on_->setObjectName("CheckBox1");
    rec_ = new QCheckBox(QStringLiteral("监录外线"), panel_);
    rec_->setObjectName("CheckBox2");
    auto* flags = new QHBoxLayout;
    flags->addWidget(on_);
    flags->addSpacing(16);
    flags->addWidget(rec_);
    flags->addStretch();
    pg->addLayout(flags, 0, 1, 1, 3);
    ip_ = new QLineEdit(panel_);
    ip_->setObjectName("cxMaskEdit_IP1");
    ip_->setValidator(Mask("(\\d | \\d\\d | \\d\\d\\d | \\d\\d\\d\\d | \\d\\d\\d\\d\\d | \\d\\d\\d\\d\\d\\d)", ip_));
    pg->addWidget(MakeCaption(panel_, "IP前缀：", "Label4"), 1, 0);
    pg->addWidget(ip_, 1, 1);
    group_ = MakeList(panel_, "ComboBox_Group1", ExtGroupItems());
    pg->addWidget(MakeCaption(panel_, "所属群组：", "Label5"), 1, 2);
    pg->addWidget(group_, 1, 3);
    pg->addWidget(MakeCaption(panel_, "分机专线：", "Label6"), 2, 0);
    auto* dedicated = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto* e = new QLineEdit(panel_);
        e->setObjectName(QString("cxMaskEdit_Ext%1").arg(i + 1));
        // Slots 0..3 of ext_ are the dedicated extensions; Load, Values and ExtFieldLeft all rely
        // on this order.
        ext_[static_cast<size_t>(i)] = e;
        dedicated->addWidget(e);
    }
    pg->addLayout(dedicated, 2, 1, 1, 3);
    duty_ = MakeList(panel_, "ComboBox_Duty1", CoDutyItems());
    pg->addWidget(MakeCaption(panel_, "值班模式：", "Label7"), 3, 0);
    pg->addWidget(duty_, 3, 1);
    ringBox_ = new QGroupBox(QStringLiteral("人工值班响铃分机"), panel_);
    ringBox_->setObjectName("GroupBox2");
    auto* rg = new QGridLayout(ringBox_);
    for (int i = 0; i < 8; ++i) {
        auto* e = new QLineEdit(ringBox_);
        e->setObjectName(QString("cxMaskEdit_R%1").arg(i + 1));
        // The ring fields fill slots 4..11. Position i goes to row i/4 and column i%4, so i=5
        // lands in row 1, column 1, giving two rows of four with queue_ in row 2 below them.
        ext_[static_cast<size_t>(4 + i)] = e;
        rg->addWidget(e, i / 4, i % 4);
    }
    queue_ = new QCheckBox(QStringLiteral("人工值班排队响铃"), ringBox_);
    queue_->setObjectName("CheckBox3");
    rg->addWidget(queue_, 2, 0, 1, 4);
    pg->addWidget(ringBox_, 4, 0, 1, 4);
    pg->setColumnStretch(1, 1);
    pg->setColumnStretch(3, 1);
    grid->addWidget(panel_, 2, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    for (QLineEdit* e : ext_) e->setMinimumWidth(64);
    pg->setColumnMinimumWidth(0, 72);
    grid->setColumnMinimumWidth(0, 72);

    set_ = new QPushButton(QStringLiteral("设置"), this);
    set_->setObjectName("RzBitBtn_Set");
    set_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(set_);
    auto* top = new QVBoxLayout(this);
    top->addWidget(frame_);
    top->addLayout(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(460);

    // activated and clicked fire only on user action and not on the programmatic setCurrentIndex
    // and setChecked in Load, so loading does not enable "设置".
    for (QComboBox* c : {sp_, group_, duty_}) connect(c, &QComboBox::activated, this, &TFormCo::Changed);
    for (QCheckBox* c : {filter_, on_, rec_, queue_}) connect(c, &QCheckBox::clicked, this, &TFormCo::Changed);
    // Text fields have no change signal connected; leaving them is caught as FocusOut in
    // eventFilter instead.
    for (QLineEdit* e : {ad_, tel_, ip_}) e->installEventFilter(this);
    for (QLineEdit* e : ext_) e->installEventFilter(this);
    connect(set_, &QPushButton::clicked, this, &TFormCo::RzBitBtn_SetClick);

    // Opening: the localised texts, the panel by the lock, the row, "设置" disabled.
    ApplyFormTexts(this, s_.ProgramFolder(), &s_.comboExt);
    panel_->setVisible(o_.pbxUnlocked);
    // Load runs last, after every widget exists and every connection is made, and ends with "设置"
    // disabled.
    Load();
}

void TFormCo::Load() {
    // If the model cannot load the line, the fields keep their empty defaults and the rest of this
    // method is skipped.
    if (!model_.Load(index_)) return;
    const CoDialogValues& v = model_.Loaded();
    // The stored carrier id is 1-based: spId 3 selects item 2, and spId 0 gives index -1, which
    // leaves nothing selected.
    sp_->setCurrentIndex(v.spId - 1);  // none for 0
    ad_->setText(Q(v.accessCode));
    tel_->setText(Q(v.telNo));
    filter_->setChecked(v.filter);
    on_->setChecked(v.inService);
    rec_->setChecked(v.recording);
    ip_->setText(Q(v.ipPrefix));
    for (int i = 0; i < 12; ++i) ext_[static_cast<size_t>(i)]->setText(Q(model_.LoadedExtField(i)));
    // A group outside the list's range falls back to item 0 instead of leaving the list empty.
    group_->setCurrentIndex(v.group >= 0 && v.group < group_->count() ? v.group : 0);
    // Only dutyMode 1 selects the second item; every other value shows the first.
    duty_->setCurrentIndex(v.dutyMode == 1 ? 1 : 0);
    queue_->setChecked(v.queue);
    // Brings the panel's enabled state in line with the loaded "开通外线" before the operator sees it.
    ApplyInService();
    set_->setEnabled(false);
}

void TFormCo::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // shown_ limits this step to the first show, so the extension validators are created once and
    // not stacked on every re-show.
    if (shown_) return;
    shown_ = true;
    // The extension fields take the number plan's pattern; the captions name the line.
    const QString mask = Q(model_.NumberMask());
    for (QLineEdit* f : ext_) f->setValidator(Mask(mask, f));
    setWindowTitle(Q(model_.Caption()));
    frame_->setTitle(Q(model_.FrameCaption()));
}

void TFormCo::ApplyInService() {
    // While the line is not in service only "开通外线" itself can be changed; the console's
    // own values above the panel stay editable.
    const bool on = on_->isChecked();
    // findChildren searches recursively, and the parent test keeps only the panel's direct
    // children. Disabling ringBox_ also disables the eight ring fields and queue_ inside it
    // through Qt's enabled inheritance.
    for (QWidget* w : panel_->findChildren<QWidget*>())
        if (w != on_ && w->parentWidget() == panel_) w->setEnabled(on);
}

void TFormCo::Changed() {
    set_->setEnabled(true);
    ApplyInService();
}

void TFormCo::ExtFieldLeft(int field) {
    QLineEdit* e = ext_[static_cast<size_t>(field)];
    // A refused entry is replaced by the value loaded for that field, not by what was there before
    // the edit. "设置" is enabled either way.
    if (auto warning = model_.CheckExtField(S(e->text()))) {
        s_.prompts->Warning(*warning);
        e->setText(Q(model_.LoadedExtField(field)));
    }
    set_->setEnabled(true);
}

bool TFormCo::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        for (int i = 0; i < 12; ++i)
            if (watched == ext_[static_cast<size_t>(i)]) ExtFieldLeft(i);
        if (watched == ad_ || watched == tel_ || watched == ip_) Changed();
    }
    // The base result is returned, so the focus event still reaches the field.
    return QDialog::eventFilter(watched, event);
}

CoDialogValues TFormCo::Values() const {
    CoDialogValues v;
    // An empty selection (index -1) yields carrier id 0, the reverse of the mapping in Load.
    v.spId = sp_->currentIndex() + 1;  // 0 when none is chosen
    v.accessCode = S(ad_->text());
    v.telNo = S(tel_->text());
    v.filter = filter_->isChecked();
    v.inService = on_->isChecked();
    v.recording = rec_->isChecked();
    v.ipPrefix = S(ip_->text());
    for (int i = 0; i < 4; ++i) v.dedicated[static_cast<size_t>(i)] = S(ext_[static_cast<size_t>(i)]->text());
    for (int i = 0; i < 8; ++i) v.ring[static_cast<size_t>(i)] = S(ext_[static_cast<size_t>(4 + i)]->text());
    // Clamping turns "no selection" into item 0, as Load does for an out-of-range group.
    v.group = std::max(0, group_->currentIndex());
    v.dutyMode = std::max(0, duty_->currentIndex());
    v.queue = queue_->isChecked();
    return v;
}

void TFormCo::RzBitBtn_SetClick() {
    // The button is disabled at once, so a second click during the sequence sends nothing. It
    // stays disabled until the next change.
    if (!set_->isEnabled()) return;
    set_->setEnabled(false);
    if (!o_.pbxUnlocked) {
        // With the exchange locked, success is silent and only a failure is reported.
        const FormCoModel::SetResult r = model_.SetLocked(Values());
        if (!r.ok) s_.prompts->Warning(r.message);
        return;
    }
    FormCoModel::SetResult r;
    {
        // The message counts lines from 1: index_ 0 shows "1".
        const QString line = QString::number(index_ + 1);
        TShowProgressMsg progress(frame_, true, QStringLiteral("正在设置外线") + line + QStringLiteral("参数,请稍候..."),
                                  s_.ProgramFolder());
        // The progress object lives only inside this block, so its lifetime ends before either
        // result prompt is shown.
        r = model_.SetUnlocked(Values());
    }
    if (r.ok)
        s_.prompts->Information(r.message);
    else
        s_.prompts->Warning(r.message);
}

void ShowCoDialog(GuiSession& session, QWidget* owner, int lineIndex, const CoDialogOptions& options) {
    // A missing runner or board, or an index outside 0..kCoLines-1, opens nothing, because the
    // model's constructor dereferences both pointers.
    if (!options.runner || !options.board || lineIndex < 0 || lineIndex >= kCoLines) return;
    // The dialog lives on the stack: exec blocks until it closes, and it is destroyed when this
    // function returns.
    TFormCo dialog(session, lineIndex, options, owner);
    dialog.exec();
}

}  // namespace halvern::gui
