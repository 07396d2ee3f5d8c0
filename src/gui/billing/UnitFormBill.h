#pragma once
// TFormBill "通话话单": the stored call records of a period and a filter, with printing,
// export to a spreadsheet, CSV or PDF file, and deletion. One instance, not modal.
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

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
    QDateEdit* DateEdit_Start() const { return from_; }
    QDateEdit* DateEdit_End() const { return to_; }
    QCheckBox* CheckBox_Missed() const { return missed_; }
    QCheckBox* CheckBox_Answered() const { return answered_; }
    QCheckBox* CheckBox_Outgoing() const { return outgoing_; }
    QCheckBox* CheckBox_NumType(int box) const { return types_[static_cast<std::size_t>(box)]; }
    QComboBox* ComboBox_Join() const { return join_; }
    QLineEdit* Edit_Prefix() const { return prefix_; }
    QToolButton* Button_AddPrefix() const { return addPrefix_; }
    QListWidget* ListBox_Prefix() const { return prefixes_; }
    QComboBox* ComboBox_Line() const { return line_; }
    QCheckBox* CheckBox_Ext() const { return byExt_; }
    QLineEdit* Edit_Ext() const { return ext_; }
    QCheckBox* CheckBox_Account() const { return byAccount_; }
    QLineEdit* Edit_Account() const { return account_; }
    QPushButton* Button_Search() const { return search_; }

    // The rows selected in the grid, as record keys.
    std::vector<std::int64_t> SelectedBids() const;

public slots:
    void Button_SearchClick();
    void Button_AddPrefixClick();
    void ListBox_PrefixDblClick();
    void CheckBox_ExtAccountClick();
    void ToolBtn_PrintClick();
    void ToolBtn_ExportClick();
    void ToolBtn_DeleteClick();
    void ToolBtn_CloseClick();
    void PopupMenu1Popup();
    void PM_DeleteRowsClick();

private:
    void ReadControls();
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
    QPushButton* search_;
    bool busy_ = false;  // a print or export runs (it lets window events run meanwhile)
};

}  // namespace halvern::gui
