#pragma once
// TFormClockLog "闹钟日志": the alarm log of a period of days.
#include <QWidget>

#include "alarms/FormClockLogModel.h"
#include "ui/RightsView.h"

class QDateEdit;
class QStandardItemModel;
class QTableView;
class QToolButton;

namespace halvern::gui {

struct GuiSession;

class TFormClockLog : public QWidget, public RightsView {
    Q_OBJECT
public:
    // "删除" follows ALARM_LOG of the user logged in now.
    void ApplyRights() override;
    explicit TFormClockLog(GuiSession& session, QWidget* parent = nullptr);
    FormClockLogModel& Model() { return model_; }
    QTableView* cxGrid1() const { return grid_; }
    QDateEdit* DateEdit_Start() const { return from_; }
    QDateEdit* DateEdit_End() const { return to_; }
    QToolButton* RzToolButton_Find() const { return find_; }
    QToolButton* RzToolButton_Delete() const { return delete_; }

public slots:
    void RzToolButton_FindClick();
    void DeleteClick();

private:
    void ShowRows();

    FormClockLogModel model_;
    QStandardItemModel* items_;
    QTableView* grid_;
    QDateEdit* from_;
    QDateEdit* to_;
    QToolButton* find_;
    QToolButton* delete_;
};

}  // namespace halvern::gui
