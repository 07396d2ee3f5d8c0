#pragma once
// TFormClock "闹钟事件管理": the wake-up alarms, with the alarm dialog and the alarm log.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "alarms/FormClockModel.h"
#include "ui/RightsView.h"

class QAction;
class QMenu;
class QStandardItemModel;
class QTableView;
class QToolButton;

namespace halvern::gui {

struct GuiSession;
class TFormClockLog;

class TFormClock : public QWidget, public RightsView {
    Q_OBJECT
public:
    // "新建", "编辑", "删除" and "闹钟日志" follow the rights of the user logged in now.
    void ApplyRights() override;
    explicit TFormClock(GuiSession& session, QWidget* parent = nullptr);
    ~TFormClock() override;
    FormClockModel& Model() { return model_; }

    QTableView* cxGrid1() const { return grid_; }
    QToolButton* RzToolButton_New() const { return new_; }
    QToolButton* RzToolButton_Edit() const { return edit_; }
    QToolButton* RzToolButton_Delete() const { return delete_; }
    QToolButton* RzToolButton_Log() const { return log_; }
    QMenu* PopupMenu1() const { return menu_; }
    TFormClockLog* LogWindow() const;

public slots:
    void N3Click();  // new
    void N2Click();  // edit the focused row
    void N1Click();  // delete the focused row
    void RzToolButton_LogClick();
    // Reads the list again and shows it.
    void Refresh();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool ShowDialog(int cid);
    void FocusChanged();

    GuiSession& s_;
    FormClockModel model_;
    QStandardItemModel* items_;
    QTableView* grid_;
    QToolButton *new_, *edit_, *delete_, *log_;
    QMenu* menu_;
    QAction *menuNew_, *menuEdit_, *menuDelete_;
    QPointer<TFormClockLog> logWindow_;
};

}  // namespace halvern::gui
