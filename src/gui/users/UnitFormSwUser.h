#pragma once
// TFormSwUser: the user-switch dialog that unlocks the locked console. It cannot be
// closed before a successful switch; an attempt hides it.
#include <QDialog>

#include "users/FormLoginModel.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace halvern::gui {

struct GuiSession;

class TFormSwUser : public QDialog {
    Q_OBJECT
public:
    explicit TFormSwUser(GuiSession& session, QWidget* parent = nullptr);
    FormSwUserModel& Model() { return model_; }
    QComboBox* RzComboBox_User() const { return user_; }
    QLineEdit* RzEdit_Passw() const { return passw_; }
    QPushButton* RzBitBtn_OK() const { return ok_; }

public slots:
    void RzEdit_PasswChange();
    void RzBitBtn_OKClick();
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    GuiSession& s_;
    FormSwUserModel model_;
    QComboBox* user_;
    QLineEdit* passw_;
    QPushButton* ok_;
    bool filled_ = false;
};

}  // namespace halvern::gui
