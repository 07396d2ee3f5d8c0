/*
 * Asks for one value in a modal dialog. Its line edit is constrained either by a Qt input mask
 * (kind 0) or by a regular-expression validator built from the mask with its blanks removed (any
 * other kind). Each change of text re-checks it and enables OK only for an acceptable value.
 * Result gives the text only when the dialog was accepted and the text is still acceptable.
 * InputMasked runs the whole sequence: build, optionally hide the echo, run modally, read Result.
 */
#include "UnitFormInput.h"

#include "GuiPrompts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace halvern::gui {

QString MaskPattern(const QString& mask) {
    QString p = mask;
    // For example, a mask "[0-9] +" becomes the pattern "[0-9]+".
    p.remove(QLatin1Char(' '));
    return p;
}

TFormInput::TFormInput(QWidget* owner, const QString& mask, int maskKind, const QString& initial,
                       const QString& prompt, const QString& caption)
    : QDialog(owner) {
    setObjectName("FormInput");
    setWindowTitle(BoxCaption(caption));
    setModal(true);
    labelTips_ = new QLabel(prompt, this);
    labelTips_->setObjectName("LabelTips");
    maskEdit_ = new QLineEdit(this);
    maskEdit_->setObjectName("MaskEdit");
    maskEdit_->setMinimumWidth(220);
    if (maskKind == 0) {
        maskEdit_->setInputMask(mask);
    } else {
        auto* v = new QRegularExpressionValidator(QRegularExpression(MaskPattern(mask)), maskEdit_);
        maskEdit_->setValidator(v);
    }
    maskEdit_->setText(initial);
    maskEdit_->selectAll();
    ok_ = new QPushButton(QStringLiteral("确认"), this);
    ok_->setObjectName("BitBtn_OK");
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName("BitBtn_Cancel");
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(maskEdit_, &QLineEdit::textChanged, this, &TFormInput::MaskEditChange);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(labelTips_);
    lay->addWidget(maskEdit_);
    lay->addLayout(buttons);
    setFixedSize(sizeHint());
    // Run once after the initial text is set, so OK starts in the state that text warrants.
    MaskEditChange();
}

bool TFormInput::TextAcceptable() const {
    const QString t = maskEdit_->text();
    // An empty field counts as acceptable, so OK can confirm an empty answer.
    if (t.isEmpty()) return true;
    if (const QValidator* v = maskEdit_->validator()) {
        QString copy = t;
        int pos = 0;
        // validate takes non-const arguments, hence the copy. An Intermediate result, such as a
        // partial match, does not count.
        return v->validate(copy, pos) == QValidator::Acceptable;
    }
    // With no validator, the input mask's own completeness check decides.
    return maskEdit_->hasAcceptableInput();
}

void TFormInput::MaskEditChange() {
    // A half-typed value (for example "12." of an amount) cannot be confirmed.
    ok_->setEnabled(TextAcceptable());
}

QString TFormInput::Result() const {
    // A rejected dialog gives an empty text even if something was typed.
    return result() == QDialog::Accepted && TextAcceptable() ? maskEdit_->text() : QString();
}

QString InputMasked(QWidget* owner, const QString& caption, const QString& prompt, const QString& initial,
                    int maskKind, const QString& mask, bool secret) {
    TFormInput dlg(owner, mask, maskKind, initial, prompt, caption);
    if (secret) dlg.MaskEdit()->setEchoMode(QLineEdit::Password);
    dlg.exec();
    return dlg.Result();
}

}  // namespace halvern::gui
