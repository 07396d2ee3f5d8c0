#pragma once
// TFormStat "话务统计": traffic statistics of a period and a filter (as the bill window
// filters), grouped as chosen, with charts (calls and charge per day, traffic by hour of
// day, share by number type, the busy-hour curve of the line capacity panel), printing
// through the report preview and export to xlsx, CSV or PDF. One instance, not modal.
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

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
    QDateEdit* DateEdit_Start() const { return from_; }
    QDateEdit* DateEdit_End() const { return to_; }
    QCheckBox* CheckBox_Missed() const { return missed_; }
    QCheckBox* CheckBox_Answered() const { return answered_; }
    QCheckBox* CheckBox_Outgoing() const { return outgoing_; }
    QCheckBox* CheckBox_NumType(int box) const { return types_[static_cast<std::size_t>(box)]; }
    QComboBox* ComboBox_Join() const { return join_; }
    QLineEdit* Edit_Prefix() const { return prefix_; }
    QListWidget* ListBox_Prefix() const { return prefixes_; }
    QComboBox* ComboBox_Line() const { return line_; }
    QCheckBox* CheckBox_Ext() const { return byExt_; }
    QLineEdit* Edit_Ext() const { return ext_; }
    QCheckBox* CheckBox_Account() const { return byAccount_; }
    QLineEdit* Edit_Account() const { return account_; }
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
    void Button_AddPrefixClick();
    void ListBox_PrefixDblClick();
    void CheckBox_ExtAccountClick();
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
    QDateEdit *from_, *to_;
    QCheckBox *missed_, *answered_, *outgoing_;
    std::vector<QCheckBox*> types_;
    QComboBox* join_;
    QLineEdit* prefix_;
    QToolButton* addPrefix_;
    QListWidget* prefixes_;
    QComboBox* line_;
    QCheckBox *byExt_, *byAccount_;
    QLineEdit *ext_, *account_;
    QComboBox* groupBy_;
    QSpinBox* setup_;
    QPushButton* search_;
    QTabWidget* pages_;
    QTableView* grid_;
    QChartView *dayCalls_, *dayCharge_, *hour_, *type_, *busy_;
    QLabel* capacity_;
};

}  // namespace halvern::gui
