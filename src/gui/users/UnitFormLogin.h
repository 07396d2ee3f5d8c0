#pragma once
// TFormLogin: the first window and, for the whole run, the application's main window. It
// is hidden, not closed, after a successful login; closing it ends the program.
#include <QWidget>
#include <functional>

#include "users/FormLoginModel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace halvern::gui {

struct GuiSession;

class TFormLogin : public QWidget {
    Q_OBJECT
public:
    // `onLogin` runs after a successful login (the login window is hidden by then); it
    // creates and shows the main window.
    TFormLogin(GuiSession& session, std::function<void(TFormLogin&)> onLogin, QWidget* parent = nullptr);
    ~TFormLogin() override;

    FormLoginModel& Model() { return model_; }
    QComboBox* RzComboBox_User() const { return user_; }
    QLineEdit* RzEdit_Passw() const { return passw_; }
    QPushButton* RzBitBtn_OK() const { return ok_; }
    QPushButton* RzBitBtn_Cancel() const { return cancel_; }
    QLabel* Label1() const { return label1_; }
    QLabel* FirstStartLabel() const { return firstStart_; }
    QTimer* Timer1() const { return timer1_; }
    bool Closed() const { return closed_; }
    // Runs once when the window closes (the program's end: database closed, loop left).
    std::function<void()> onClosed;

public slots:
    void RzEdit_PasswChange();
    void Timer1Timer();
    void RzBitBtn_OKClick();
    void RzBitBtn_CancelClick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormShow();
    void FormClose();
    GuiSession& s_;
    FormLoginModel model_;
    std::function<void(TFormLogin&)> onLogin_;
    QComboBox* user_;
    QLineEdit* passw_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QLabel* label1_;
    QLabel* firstStart_;
    QTimer* timer1_;
    bool closed_ = false;
};

}  // namespace halvern::gui
