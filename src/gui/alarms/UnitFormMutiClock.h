#pragma once
// TFormMutiClock "设置闹钟": a new alarm for the checked extensions, or one alarm edited.
#include <QDialog>

#include "alarms/FormMutiClockModel.h"

class QComboBox;
class QDateEdit;
class QMenu;
class QPushButton;
class QTimeEdit;
class QTreeWidget;

namespace halvern::gui {

struct GuiSession;

class TFormMutiClock : public QDialog {
    Q_OBJECT
public:
    // cid 0: a new alarm.
    TFormMutiClock(GuiSession& session, int cid, QWidget* parent = nullptr);
    FormMutiClockModel& Model() { return model_; }

    QTreeWidget* ListView_Ext() const { return list_; }
    QDateEdit* DateEdit_Day() const { return date_; }
    QTimeEdit* TimeEdit_Time() const { return time_; }
    QComboBox* ComboBox_Cycle() const { return cycle_; }
    QPushButton* RzBitBtn_OK() const { return ok_; }
    QPushButton* RzBitBtn_Cancel() const { return cancel_; }
    QMenu* PopupMenu1() const { return menu_; }

public slots:
    void RzBitBtn_OKClick();
    void SelectAllClick();
    void UnselectAllClick();
    // The editors into the model; "确定" by the checks.
    void UpdateOk();

private:
    void FormShow();
    void ShowChecks();

    FormMutiClockModel model_;
    QTreeWidget* list_;
    QDateEdit* date_;
    QTimeEdit* time_;
    QComboBox* cycle_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QMenu* menu_;
    bool filling_ = false;
};

}  // namespace halvern::gui
