/*
 * Builds and runs the modal dialog for one extension port. Its top part holds the port, number and
 * user name, and its panel holds the exchange settings shown while the exchange is unlocked. Each
 * show runs FormShow, which applies texts, validators and the lock state, then fills the fields
 * through LoadPort. The flags dirty_, timeTyped_ and loading_ together decide in UpdateSetButton
 * whether "设置" is enabled. RzBitBtn_SetClick sends either the user name alone (locked) or a full
 * ExtParams (unlocked) through FormExtModel, then notifies the PBX window through the option
 * callbacks. In list mode, "上一个" and "下一个" step through that window's list by moveRow and reload
 * the port reached.
 */
#include "UnitFormExt.h"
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
#include <QTimer>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "settings/ApplyFormTexts.h"
#include "ui/UniComboBox_Ext.h"
#include "ui/UnitFormInput.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The colour of a dialog that works offline.
const QColor kOfflineColour(232, 216, 237);
}  // namespace

TFormExt::TFormExt(GuiSession& session, int portIndex, ExtDialogOptions options, QWidget* parent)
    : QDialog(parent),
      s_(session),
      o_(std::move(options)),
      model_(*o_.runner, session.db, *o_.board, session.user),
      port_(portIndex + 1) {
    setObjectName("FormExt");
    setWindowTitle(QStringLiteral("分机设置"));
    setModal(true);
    // The dialog is a stack object in ShowExtDialog, so it must not delete itself when closed.
    setAttribute(Qt::WA_DeleteOnClose, false);

    frame_ = new QGroupBox(this);
    frame_->setObjectName("GroupBox1");
    auto* grid = new QGridLayout(frame_);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    edit1_ = new QLineEdit(frame_);
    edit1_->setObjectName("Edit1");
    edit1_->setEnabled(false);
    ext_ = new QLineEdit(frame_);
    ext_->setObjectName("cxMaskEdit_Ext");
    user_ = new QLineEdit(frame_);
    user_->setObjectName("cxTextEdit_User");
    grid->addWidget(MakeCaption(frame_, "端口：", "Label1"), 0, 0);
    grid->addWidget(edit1_, 0, 1);
    grid->addWidget(MakeCaption(frame_, "分机号码：", "Label2"), 1, 0);
    grid->addWidget(ext_, 1, 1);
    grid->addWidget(MakeCaption(frame_, "分机用户：", "Label3"), 2, 0);
    grid->addWidget(user_, 2, 1);

    // What the exchange is programmed with: shown only while it is unlocked.
    panel_ = new QFrame(frame_);
    panel_->setObjectName("Panel_Pbx");
    panel_->setProperty("panel", true);
    auto* pg = new QGridLayout(panel_);
    pg->setContentsMargins(0, 0, 0, 0);
    pg->setHorizontalSpacing(8);
    pg->setVerticalSpacing(6);
    group_ = MakeList(panel_, "ComboBox_Group", ExtGroupItems());
    dialMode_ = MakeList(panel_, "ComboBox_DialMode", ExtDialModeItems());
    lineLimit_ = MakeList(panel_, "ComboBox_LineLimit", ExtLineLimitItems());
    // Only the time limit is editable, which is why it has its own handlers: TimeLimitEdited while
    // typing and TimeLimitLeft on leaving.
    timeLimit_ = MakeList(panel_, "ComboBox_TimeLimit", ExtTimeLimitItems(), true);
    grade1_ = MakeList(panel_, "ComboBox_Grade1", ExtGradeItems());
    grade2_ = MakeList(panel_, "ComboBox_Grade2", ExtGradeItems());
    pg->addWidget(MakeCaption(panel_, "所属群组：", "Label4"), 0, 0);
    pg->addWidget(group_, 0, 1);
    pg->addWidget(MakeCaption(panel_, "出局模式：", "Label5"), 1, 0);
    pg->addWidget(dialMode_, 1, 1);
    pg->addWidget(MakeCaption(panel_, "呼出线路：", "Label6"), 2, 0);
    pg->addWidget(lineLimit_, 2, 1);
    pg->addWidget(MakeCaption(panel_, "呼出限时(分)：", "Label7"), 3, 0);
    pg->addWidget(timeLimit_, 3, 1);
    pg->addWidget(MakeCaption(panel_, "呼出等级1：", "Label8"), 4, 0);
    pg->addWidget(grade1_, 4, 1);
    pg->addWidget(MakeCaption(panel_, "呼出等级2：", "Label9"), 5, 0);
    pg->addWidget(grade2_, 5, 1);
    rec_ = new QCheckBox(QStringLiteral("监录"), panel_);
    rec_->setObjectName("CheckBox1");
    listen_ = new QCheckBox(QStringLiteral("监听"), panel_);
    listen_->setObjectName("CheckBox2");
    shortDial_ = new QCheckBox(QStringLiteral("缩位拨号"), panel_);
    shortDial_->setObjectName("CheckBox3");
    auto* checks = new QHBoxLayout;
    checks->addWidget(rec_);
    checks->addWidget(listen_);
    checks->addWidget(shortDial_);
    checks->addStretch();
    pg->addLayout(checks, 6, 1);
    pg->setColumnStretch(1, 1);
    grid->addWidget(panel_, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // The captions of both grids line up.
    grid->setColumnMinimumWidth(0, 100);
    pg->setColumnMinimumWidth(0, 100);

    prior_ = new QPushButton(QStringLiteral("上一个"), this);
    prior_->setObjectName("RzBitBtn_Prior");
    next_ = new QPushButton(QStringLiteral("下一个"), this);
    next_->setObjectName("RzBitBtn_Next");
    set_ = new QPushButton(QStringLiteral("设置"), this);
    set_->setObjectName("RzBitBtn_Set");
    close_ = new QPushButton(QStringLiteral("关闭"), this);
    close_->setObjectName("RzBitBtn_Close");
    for (QPushButton* b : {prior_, next_, set_, close_}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(prior_);
    buttons->addWidget(next_);
    buttons->addStretch();
    buttons->addWidget(set_);
    buttons->addWidget(close_);
    auto* top = new QVBoxLayout(this);
    top->addWidget(frame_);
    top->addLayout(buttons);
    top->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(400);

    for (QLineEdit* e : {ext_, user_}) e->installEventFilter(this);
    // Typing the user name marks the port dirty at once, while a typed number only re-checks the
    // button. The number becomes dirty on focus-out through FieldChanged, after CheckNumber has
    // vetted it.
    connect(user_, &QLineEdit::textEdited, this, [this] {
        dirty_ = true;
        UpdateSetButton();
    });
    for (QComboBox* c : {group_, dialMode_, lineLimit_})
        connect(c, &QComboBox::activated, this, &TFormExt::FieldChanged);
    for (QCheckBox* c : {rec_, listen_, shortDial_}) connect(c, &QCheckBox::clicked, this, &TFormExt::FieldChanged);
    connect(grade1_, &QComboBox::activated, this, &TFormExt::GradeChosen);
    connect(grade2_, &QComboBox::activated, this, &TFormExt::GradeChosen);
    connect(timeLimit_, &QComboBox::activated, this, [this] {
        dirty_ = true;
        UpdateSetButton();
    });
    connect(ext_, &QLineEdit::textEdited, this, [this] { UpdateSetButton(); });
    connect(set_, &QPushButton::clicked, this, &TFormExt::RzBitBtn_SetClick);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(prior_, &QPushButton::clicked, this, &TFormExt::RzBitBtn_PriorClick);
    connect(next_, &QPushButton::clicked, this, &TFormExt::RzBitBtn_NextClick);
}

void TFormExt::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Unlike the CO dialog, every show runs FormShow, so each re-show reloads the current port and
    // drops unsent edits.
    FormShow();
}

void TFormExt::FormShow() {
    ApplyFormTexts(this, s_.ProgramFolder(), &s_.comboExt);
    // Forms.GUI may change the time limit's style; its editor is watched in either case.
    if (QLineEdit* le = timeLimit_->lineEdit()) {
        le->installEventFilter(this);
        // Disconnecting first keeps repeated shows from stacking connections, which would
        // otherwise call TimeLimitEdited once more per show.
        disconnect(le, &QLineEdit::textEdited, this, nullptr);
        connect(le, &QLineEdit::textEdited, this, &TFormExt::TimeLimitEdited);
    }
    panel_->setVisible(o_.pbxUnlocked);
    // While locked, the number can be seen but not changed; only the user name can then be sent.
    ext_->setReadOnly(!o_.pbxUnlocked);
    // A fresh validator is parented to ext_ on every show, using the number plan's pattern.
    ext_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(MaskPattern(Q(model_.NumberMask()))), ext_));
    if (o_.offline)
        QTimer::singleShot(100, this, [this] {
            QPalette p = palette();
            p.setColor(QPalette::Window, kOfflineColour);
            setPalette(p);
            setAutoFillBackground(true);
        });
    LoadPort(port_);
    SetListButtons();
}

void TFormExt::LoadPort(int port) {
    // If the port cannot be loaded, port_ and every field keep their previous values, so in list
    // mode the last port stays shown.
    if (!model_.Load(port)) return;
    port_ = port;
    // While loading_ is set, FieldChanged and GradeChosen return at once, so filling the fields
    // neither checks the number nor marks the port dirty.
    loading_ = true;
    const ExtDialogRow& r = model_.Row();
    edit1_->setText(QString::number(port));
    ext_->setText(Q(r.extNo));
    user_->setText(Q(r.userName));
    rec_->setChecked(r.recording);
    listen_->setChecked(r.listen);
    shortDial_->setChecked(r.shortDial);
    TComboBox_Ext::SelectItemText(group_, Q(r.group));
    TComboBox_Ext::SelectItemText(dialMode_, Q(r.dialMode));
    TComboBox_Ext::SelectItemText(lineLimit_, Q(r.lineLimit));
    TComboBox_Ext::SelectItemText(grade1_, Q(r.grade1));
    TComboBox_Ext::SelectItemText(grade2_, Q(r.grade2));
    // A previous GradeChosen may have disabled the second grade, so each load re-enables it.
    grade2_->setEnabled(true);
    if (timeLimit_->isEditable())
        timeLimit_->setEditText(Q(r.timeLimit));
    else
        TComboBox_Ext::SelectItemText(timeLimit_, Q(r.timeLimit));
    setWindowTitle(Q(model_.Caption(o_.offline)));
    loading_ = false;
    dirty_ = false;
    timeTyped_ = false;
    // With dirty_ now false, this leaves "设置" disabled until the operator changes something.
    UpdateSetButton();
    ext_->setFocus();
}

void TFormExt::SetListButtons() {
    // Each button needs list mode and its callback. "上一个" is enabled only off the first row and
    // "下一个" only off the last; outside list mode both stay disabled.
    prior_->setEnabled(o_.listMode && o_.atFirstRow && !o_.atFirstRow());
    next_->setEnabled(o_.listMode && o_.atLastRow && !o_.atLastRow());
}

void TFormExt::UpdateSetButton() {
    // While locked, the dirty flag alone decides.
    bool ok = dirty_;
    if (o_.pbxUnlocked) {
        // The minutes must be known ("设置" with an empty time limit once typed into stays
        // disabled), and the number must be a whole extension number.
        ok = ok && FormExtModel::TimeLimitMinutes(S(timeLimit_->currentText()), timeTyped_).has_value() &&
             ext_->hasAcceptableInput() && !ext_->text().isEmpty();
    }
    set_->setEnabled(ok);
}

void TFormExt::CheckNumber() {
    // A refused number is replaced by the number the port was loaded with, not by the text before
    // the edit.
    if (auto warning = model_.CheckNumber(S(ext_->text()))) {
        s_.prompts->Warning(*warning);
        ext_->setText(Q(model_.LoadedNumber()));
    }
}

void TFormExt::FieldChanged() {
    if (loading_) return;
    // Every change, including a checkbox click, re-checks the number first, so a refused number is
    // reverted before the port is marked dirty.
    CheckNumber();
    dirty_ = true;
    UpdateSetButton();
}

void TFormExt::GradeChosen() {
    if (loading_) return;
    // Empty selections count as item 0. The model may change either grade and decides whether the
    // second one stays available for this port.
    ClassPair p = FormExtModel::ApplyClassRules(port_, std::max(0, grade1_->currentIndex()),
                                                std::max(0, grade2_->currentIndex()));
    grade1_->setCurrentIndex(p.grade1);
    grade2_->setCurrentIndex(p.grade2);
    grade2_->setEnabled(p.secondEnabled);
    dirty_ = true;
    UpdateSetButton();
}

void TFormExt::TimeLimitEdited(const QString& text) {
    timeTyped_ = true;
    dirty_ = true;
    // A refused entry empties the editor. Because timeTyped_ is now set, an empty time limit keeps
    // "设置" disabled.
    if (FormExtModel::TimeLimitRefused(S(text))) timeLimit_->setEditText(QString());
    UpdateSetButton();
}

void TFormExt::TimeLimitLeft() {
    const QString text = timeLimit_->currentText();
    const QString left = Q(FormExtModel::TimeLimitLeft(S(text)));
    // The editor is rewritten only when the model changes the text, so an unchanged entry keeps
    // its cursor.
    if (left != text) timeLimit_->setEditText(left);
    UpdateSetButton();
}

bool TFormExt::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Leaving the number or the user name counts as a change.
        if (watched == ext_ || watched == user_)
            FieldChanged();
        else if (watched == timeLimit_->lineEdit())
            TimeLimitLeft();
    }
    return QDialog::eventFilter(watched, event);
}

void TFormExt::RzBitBtn_SetClick() {
    if (!set_->isEnabled()) return;
    if (!o_.pbxUnlocked) {
        // While locked, only the user name is sent. A failure keeps dirty_ set so "设置" stays
        // enabled for another try.
        const FormExtModel::SetResult r = model_.SetLocked(S(user_->text()));
        if (!r.ok) {
            s_.prompts->Warning(r.message);
            return;
        }
        dirty_ = false;
        UpdateSetButton();
        return;
    }
    // A typed number is taken as the list shows it.
    TimeLimitLeft();
    const auto minutes = FormExtModel::TimeLimitMinutes(S(timeLimit_->currentText()), timeTyped_);
    if (!minutes) return;
    set_->setEnabled(false);
    ExtParams p;
    p.port = port_;
    p.extNo = S(ext_->text());
    p.userName = S(user_->text());
    p.recording = rec_->isChecked();
    p.listen = listen_->isChecked();
    p.shortDial = shortDial_->isChecked();
    // Every list index is clamped to 0, so an empty selection is sent as item 0.
    p.group = std::max(0, group_->currentIndex());
    p.dialMode = std::max(0, dialMode_->currentIndex());
    p.lineLimit = std::max(0, lineLimit_->currentIndex());
    p.timeLimit = *minutes;
    p.grade1 = std::max(0, grade1_->currentIndex());
    p.grade2 = std::max(0, grade2_->currentIndex());
    FormExtModel::SetResult r;
    {
        TShowProgressMsg progress(frame_, true, QStringLiteral("正在设置分机参数,请稍候..."), s_.ProgramFolder());
        // The PBX window's failed-command list is emptied so that after the sequence it holds only
        // this setting's failures.
        if (o_.failedList) o_.failedList->Clear();
        r = model_.SetUnlocked(p, o_.failedList, o_.offline);
    }
    // afterChange runs whether the setting succeeded or not. extNumbersChanged runs only when the
    // model reports a new extension number.
    if (o_.afterChange) o_.afterChange();
    if (r.numberChanged && o_.extNumbersChanged) o_.extNumbersChanged();
    // The flags are cleared even on failure, so "设置" stays disabled until the next change.
    dirty_ = false;
    timeTyped_ = false;
    if (r.ok) {
        s_.prompts->Information(r.message);
    } else {
        s_.prompts->Warning(r.message);
        if (o_.showFailedSheet) o_.showFailedSheet();
    }
    UpdateSetButton();
}

void TFormExt::RzBitBtn_PriorClick() {
    if (!o_.listMode || !o_.moveRow) return;
    // moveRow returns 0 when no row is reached; the current port then stays loaded, and the
    // buttons are refreshed in every case.
    if (int port = o_.moveRow(-1); port > 0) LoadPort(port);
    SetListButtons();
}

void TFormExt::RzBitBtn_NextClick() {
    if (!o_.listMode || !o_.moveRow) return;
    if (int port = o_.moveRow(1); port > 0) LoadPort(port);
    SetListButtons();
}

void ShowExtDialog(GuiSession& session, QWidget* owner, int portIndex, const ExtDialogOptions& options) {
    // A missing runner or board, or a port index outside 0..kExtPorts-1, opens nothing, because
    // the model's constructor dereferences both pointers.
    if (!options.runner || !options.board || portIndex < 0 || portIndex >= kExtPorts) return;
    // The options are copied into the dialog, so the caller's callbacks stay in use for as long as
    // it is open.
    TFormExt dialog(session, portIndex, options, owner);
    dialog.exec();
}

}  // namespace halvern::gui
