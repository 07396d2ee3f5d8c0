#pragma once
// TFormStat "话务统计": traffic statistics of a period and a filter (as the bill window
// filters), grouped as chosen, with charts (calls and charge per day, traffic by hour of
// day, share by number type, the busy-hour curve of the line capacity panel), printing
// through the report preview and export to xlsx, CSV or PDF. One instance, not modal.
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "billing/BillFilterPanel.h"
#include "statistics/FormStatModel.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;

QT_BEGIN_NAMESPACE
class QChartView;
QT_END_NAMESPACE

namespace halvern::gui {

struct GuiSession;
class StatTableModel;

class TFormStat : public QWidget {
    Q_OBJECT
public:
    explicit TFormStat(GuiSession& session, QWidget* parent = nullptr);
    ~TFormStat() override;
    FormStatModel& Model() { return model_; }

    // Asks for the export file (the save dialog); tests answer it. An empty name cancels.
    std::function<QString(const QString& suggested)> askExportFile;

    QToolBar* ToolBar1() const { return toolbar_; }
    QAction* ToolBtn_Print() const { return print_; }
    QAction* ToolBtn_Export() const { return export_; }
    QAction* ToolBtn_Close() const { return close_; }
    // The filter panel (the bill window's) and its controls.
    BillFilterPanel* Panel_Filter() const { return filter_; }
    QDateEdit* DateEdit_Start() const { return filter_->DateEdit_Start(); }
    QDateEdit* DateEdit_End() const { return filter_->DateEdit_End(); }
    QCheckBox* CheckBox_Missed() const { return filter_->CheckBox_Missed(); }
    QCheckBox* CheckBox_Answered() const { return filter_->CheckBox_Answered(); }
    QCheckBox* CheckBox_Outgoing() const { return filter_->CheckBox_Outgoing(); }
    QCheckBox* CheckBox_NumType(int box) const { return filter_->CheckBox_NumType(box); }
    QComboBox* ComboBox_Join() const { return filter_->ComboBox_Join(); }
    QLineEdit* Edit_Prefix() const { return filter_->Edit_Prefix(); }
    QListWidget* ListBox_Prefix() const { return filter_->ListBox_Prefix(); }
    QComboBox* ComboBox_Line() const { return filter_->ComboBox_Line(); }
    QCheckBox* CheckBox_Ext() const { return filter_->CheckBox_Ext(); }
    QLineEdit* Edit_Ext() const { return filter_->Edit_Ext(); }
    QCheckBox* CheckBox_Account() const { return filter_->CheckBox_Account(); }
    QLineEdit* Edit_Account() const { return filter_->Edit_Account(); }
    QComboBox* ComboBox_GroupBy() const { return groupBy_; }
    QSpinBox* SpinEdit_Setup() const { return setup_; }
    QPushButton* Button_Search() const { return search_; }
    QTabWidget* PageControl_Charts() const { return pages_; }
    QTableView* Grid_Stat() const { return grid_; }
    QChartView* Chart_DayCalls() const { return dayCalls_; }
    QChartView* Chart_DayCharge() const { return dayCharge_; }
    QChartView* Chart_Hour() const { return hour_; }
    QChartView* Chart_Type() const { return type_; }
    QChartView* Chart_Busy() const { return busy_; }
    QLabel* Label_Capacity() const { return capacity_; }

public slots:
    void Button_SearchClick();
    void ToolBtn_PrintClick();
    void ToolBtn_ExportClick();
    void ToolBtn_CloseClick();

private:
    void ReadControls();
    void ShowResult();

    GuiSession& s_;
    FormStatModel model_;
    StatTableModel* rows_;
    QToolBar* toolbar_;
    QAction *print_, *export_, *close_;
    BillFilterPanel* filter_;
    QComboBox* groupBy_;
    QSpinBox* setup_;
    QPushButton* search_;
    QTabWidget* pages_;
    QTableView* grid_;
    QChartView *dayCalls_, *dayCharge_, *hour_, *type_, *busy_;
    QLabel* capacity_;
};

}  // namespace halvern::gui
