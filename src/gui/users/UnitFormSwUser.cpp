/*
 * Shows the user-switch dialog on a FormSwUserModel: a user list, a password edit and an OK
 * button, with no cancel button. The first show fills the list, syncs OK's state and centres the
 * dialog on the primary screen; later shows only focus the password. OK accepts the dialog only
 * after the model's SwitchUser succeeds. Escape and the close box close it only when the model's
 * CanClose allows; otherwise they just hide it.
 */
#include "UnitFormSwUser.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "GuiSession.h"

namespace halvern::gui {

TFormSwUser::TFormSwUser(GuiSession& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      s_(session),
      model_(session.db, session.ProgramFolder(), session.inst.ini, session.user, *session.prompts) {
    setObjectName("FormSwUser");
    setWindowTitle(QStringLiteral("用户登录"));
    user_ = new QComboBox(this);
    user_->setObjectName("RzComboBox_User");
    user_->setMinimumWidth(180);
    passw_ = new QLineEdit(this);
    passw_->setObjectName("RzEdit_Passw");
    passw_->setEchoMode(QLineEdit::Password);
    ok_ = new QPushButton(QStringLiteral("确认"), this);
    ok_->setObjectName("RzBitBtn_OK");
    ok_->setDefault(true);
    ok_->setEnabled(false);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("用户名："), this), 0, 0);
    grid->addWidget(user_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("密     码："), this), 1, 0);
    grid->addWidget(passw_, 1, 1);
    auto* b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(ok_);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addLayout(b);
    // At least 300 px wide, or wider if the layout needs it.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));

    connect(passw_, &QLineEdit::textChanged, this, &TFormSwUser::RzEdit_PasswChange);
    connect(user_, qOverload<int>(&QComboBox::currentIndexChanged), this, &TFormSwUser::RzEdit_PasswChange);
    connect(ok_, &QPushButton::clicked, this, &TFormSwUser::RzBitBtn_OKClick);
    s_.comboExt.AttachDropColours(user_);
}

void TFormSwUser::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // filled_, not the item count, makes filling happen once even when the model gives no names.
    if (!filled_) {
        filled_ = true;
        model_.FormShow();
        // Blocking signals keeps the fill from calling the handler repeatedly; it is called once
        // below.
        QSignalBlocker block(user_);
        for (const auto& n : model_.UserNames()) user_->addItem(QString::fromStdString(n));
        user_->setCurrentIndex(model_.SelectedIndex());
        RzEdit_PasswChange();
        // The dialog's centre is moved onto the primary screen's centre; without a screen the
        // position is left as is.
        if (QScreen* sc = QGuiApplication::primaryScreen()) move(sc->geometry().center() - rect().center());
    }
    passw_->setFocus();
}

void TFormSwUser::RzEdit_PasswChange() {
    model_.SelectUser(user_->currentIndex());
    model_.SetPassword(passw_->text().toStdString());
    ok_->setEnabled(model_.OkEnabled());
}

void TFormSwUser::RzBitBtn_OKClick() {
    RzEdit_PasswChange();
    if (!model_.OkEnabled()) return;
    // A wrong password changes nothing in the dialog: the entry stays for correction.
    if (!model_.SwitchUser()) return;
    passw_->clear();  // the secret is not kept once it has served
    accept();
}

void TFormSwUser::reject() {
    // QDialog routes Escape here, so this check covers the keyboard as well as direct reject
    // calls.
    if (model_.CanClose())
        QDialog::reject();
    else
        hide();  // the console stays locked
}

void TFormSwUser::closeEvent(QCloseEvent* e) {
    if (model_.CanClose()) {
        QDialog::closeEvent(e);
        return;
    }
    // Ignoring the event keeps the base class from closing the dialog; it is only hidden.
    e->ignore();
    hide();
}

}  // namespace halvern::gui
