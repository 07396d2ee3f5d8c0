#pragma once
// TFormBill "通话话单": the stored call records of a period and a filter, with printing,
// export to a spreadsheet, CSV or PDF file, and deletion. One instance, not modal.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "BillFilterPanel.h"
#include "billing/FormBillModel.h"
#include "ui/RightsView.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTableView;
class QToolBar;
class QToolButton;

namespace halvern::gui {

struct GuiSession;
class BillTableModel;

class TFormBill : public QWidget, public RightsView {
    Q_OBJECT
public:
    // Print, export and delete follow the rights of the user logged in now.
    void ApplyRights() override;
    explicit TFormBill(GuiSession& session, QWidget* parent = nullptr);
    ~TFormBill() override;
    FormBillModel& Model() { return model_; }
    BillTableModel* Rows() const { return rows_; }

    // Asks for the export file (the save dialog); tests answer it. An empty name cancels.
    std::function<QString(const QString& suggested)> askExportFile;
    // Told of the export's progress (rows written, rows in all); returns false to cancel.
    // Without it a progress dialog with a cancel button shows for long exports.
    std::function<bool(std::int64_t done, std::int64_t total)> exportProgress;

    QTableView* cxGrid1() const { return grid_; }
    QToolBar* ToolBar1() const { return toolbar_; }
    QAction* ToolBtn_Print() const { return print_; }
    QAction* ToolBtn_Export() const { return export_; }
    QAction* ToolBtn_Delete() const { return delete_; }
    QAction* ToolBtn_Close() const { return close_; }
    QMenu* PopupMenu1() const { return menu_; }
    QAction* PM_DeleteRows() const { return deleteRows_; }
    // The filter panel and its controls.
    BillFilterPanel* Panel_Filter() const { return filter_; }
    QDateEdit* DateEdit_Start() const { return filter_->DateEdit_Start(); }
    QDateEdit* DateEdit_End() const { return filter_->DateEdit_End(); }
    QCheckBox* CheckBox_Missed() const { return filter_->CheckBox_Missed(); }
    QCheckBox* CheckBox_Answered() const { return filter_->CheckBox_Answered(); }
    QCheckBox* CheckBox_Outgoing() const { return filter_->CheckBox_Outgoing(); }
    QCheckBox* CheckBox_NumType(int box) const { return filter_->CheckBox_NumType(box); }
    QComboBox* ComboBox_Join() const { return filter_->ComboBox_Join(); }
    QLineEdit* Edit_Prefix() const { return filter_->Edit_Prefix(); }
    QToolButton* Button_AddPrefix() const { return filter_->Button_AddPrefix(); }
    QListWidget* ListBox_Prefix() const { return filter_->ListBox_Prefix(); }
    QComboBox* ComboBox_Line() const { return filter_->ComboBox_Line(); }
    QCheckBox* CheckBox_Ext() const { return filter_->CheckBox_Ext(); }
    QLineEdit* Edit_Ext() const { return filter_->Edit_Ext(); }
    QCheckBox* CheckBox_Account() const { return filter_->CheckBox_Account(); }
    QLineEdit* Edit_Account() const { return filter_->Edit_Account(); }
    QPushButton* Button_Search() const { return search_; }

    // The rows selected in the grid, as record keys.
    std::vector<std::int64_t> SelectedBids() const;

public slots:
    void Button_SearchClick();
    void ToolBtn_PrintClick();
    void ToolBtn_ExportClick();
    void ToolBtn_DeleteClick();
    void ToolBtn_CloseClick();
    void PopupMenu1Popup();
    void PM_DeleteRowsClick();

private:
    void ShowResult(bool recaption);
    void ApplyToolbar();

    GuiSession& s_;
    FormBillModel model_;
    BillTableModel* rows_;
    QTableView* grid_;
    QToolBar* toolbar_;
    QAction *print_, *export_, *delete_, *close_;
    QMenu* menu_;
    QAction* deleteRows_;
    BillFilterPanel* filter_;
    QPushButton* search_;
    bool busy_ = false;  // a print or export runs (it lets window events run meanwhile)
};

}  // namespace halvern::gui
