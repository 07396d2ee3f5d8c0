/*
 * Runs the login window: a clock, a user list, a password edit and OK and Cancel buttons. A
 * FormLoginModel holds the chosen user and password, decides whether OK is enabled and performs
 * the login. The first show fills the user list from the model. Every change of user or password
 * is pushed into the model, which then sets OK's state. A successful login hides the window, stops
 * the clock and calls onLogin_; closing runs FormClose once.
 */
#include "UnitFormLogin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "core/DateTime.h"

namespace halvern::gui {

TFormLogin::TFormLogin(GuiSession& session, std::function<void(TFormLogin&)> onLogin, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint),
      s_(session),
      model_(session.db, session.ProgramFolder(), session.inst.ini, session.user, *session.prompts),
      onLogin_(std::move(onLogin)) {
    setObjectName("FormLogin");
    setWindowTitle(QStringLiteral("用户登录"));

    label1_ = new QLabel(QStringLiteral("2011-09-06 12:00:00"), this);
    label1_->setObjectName("Label1");
    label1_->setAlignment(Qt::AlignCenter);
    QFont bold = label1_->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    label1_->setFont(bold);

    user_ = new QComboBox(this);
    user_->setObjectName("RzComboBox_User");
    user_->setEditable(false);
    user_->setMinimumWidth(180);
    passw_ = new QLineEdit(this);
    passw_->setObjectName("RzEdit_Passw");
    passw_->setEchoMode(QLineEdit::Password);
    ok_ = new QPushButton(QStringLiteral("确认"), this);
    ok_->setObjectName("RzBitBtn_OK");
    ok_->setDefault(true);
    ok_->setEnabled(false);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName("RzBitBtn_Cancel");

    firstStart_ = new QLabel(this);
    firstStart_->setObjectName("LabelFirstStart");
    firstStart_->setWordWrap(true);
    firstStart_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    std::string first = FormLoginModel::FirstStartText(s_.inst);
    firstStart_->setText(QString::fromStdString(first));
    // The first-start note is hidden when the model gives no text for this installation.
    firstStart_->setVisible(!first.empty());
    firstStart_->setStyleSheet(QStringLiteral("color: #a04000;"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("用户名："), this), 0, 0);
    grid->addWidget(user_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("密     码："), this), 1, 0);
    grid->addWidget(passw_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(label1_);
    lay->addSpacing(6);
    lay->addLayout(grid);
    lay->addWidget(firstStart_);
    lay->addLayout(buttons);
    firstStart_->setMaximumWidth(320);
    setFixedWidth(340);

    connect(passw_, &QLineEdit::textChanged, this, &TFormLogin::RzEdit_PasswChange);
    // A user change and a password change go to the same handler, since the model is always given
    // both.
    connect(user_, qOverload<int>(&QComboBox::currentIndexChanged), this, &TFormLogin::RzEdit_PasswChange);
    connect(passw_, &QLineEdit::returnPressed, this, [this] {
        // Enter in the password edit logs in only when OK would be clickable.
        if (ok_->isEnabled()) RzBitBtn_OKClick();
    });
    connect(ok_, &QPushButton::clicked, this, &TFormLogin::RzBitBtn_OKClick);
    connect(cancel_, &QPushButton::clicked, this, &TFormLogin::RzBitBtn_CancelClick);

    // FormCreate: the drop-down colours of the user list; the clock.
    s_.comboExt.AttachDropColours(user_);
    timer1_ = new QTimer(this);
    timer1_->setObjectName("Timer1");
    // The first tick comes after 10 ms so the clock replaces the label's initial text almost at
    // once. Timer1Timer then slows the timer to once a second.
    timer1_->setInterval(10);
    connect(timer1_, &QTimer::timeout, this, &TFormLogin::Timer1Timer);
    timer1_->start();
}

TFormLogin::~TFormLogin() = default;

void TFormLogin::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The list is filled on the first show. If the model gives no names it stays empty, and
    // FormShow runs again on each later show.
    if (user_->count() == 0) FormShow();
}

void TFormLogin::FormShow() {
    model_.FormShow();
    // Blocking signals keeps clear and addItem from firing the change handler mid-fill. It is then
    // called once, explicitly, after the selection is set.
    QSignalBlocker block(user_);
    user_->clear();
    for (const auto& n : model_.UserNames()) user_->addItem(QString::fromStdString(n));
    user_->setCurrentIndex(model_.SelectedIndex());
    RzEdit_PasswChange();
    raise();
    activateWindow();
    passw_->setFocus();
}

void TFormLogin::RzEdit_PasswChange() {
    model_.SelectUser(user_->currentIndex());
    model_.SetPassword(passw_->text().toStdString());
    ok_->setEnabled(model_.OkEnabled());
}

void TFormLogin::Timer1Timer() {
    timer1_->setInterval(1000);
    label1_->setText(QString::fromStdString(FormLoginModel::ClockText(SystemNow())));
}

void TFormLogin::RzBitBtn_OKClick() {
    // The widgets are re-read into the model first, so a click and Enter both act on the current
    // entry.
    RzEdit_PasswChange();
    if (!model_.OkEnabled()) return;
    bool ok = model_.Login();
    // The password is cleared after every attempt, successful or not.
    passw_->clear();
    if (!ok) {
        passw_->setFocus();
        return;
    }
    hide();
    timer1_->stop();
    // By now the window is hidden and its clock stopped; the callback gets this window.
    if (onLogin_) onLogin_(*this);
}

void TFormLogin::RzBitBtn_CancelClick() { close(); }

void TFormLogin::closeEvent(QCloseEvent* e) {
    FormClose();
    e->accept();
}

void TFormLogin::FormClose() {
    // closed_ makes onClosed run only once, even if closeEvent arrives again.
    if (closed_) return;
    closed_ = true;
    timer1_->stop();
    if (onClosed) onClosed();
}

}  // namespace halvern::gui
