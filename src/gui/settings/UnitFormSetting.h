#pragma once
// TFormSetting "话务台参数设置": the console settings window with its three sheets, a thin
// view over FormSettingModel. Widgets carry the control names of the design as object
// names, so that window texts (Forms.GUI) find them.
#include <QWidget>

#include "settings/FormSettingModel.h"
#include "ui/RightsView.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QToolButton;

namespace halvern::gui {

struct GuiSession;

class TFormSetting : public QWidget, public RightsView {
    Q_OBJECT
public:
    // Without SYS_PARAM of the user logged in now the sheets are shown but cannot be used.
    void ApplyRights() override;
    static constexpr int kDesignWidth = 800, kDesignHeight = 660;
    // `settings` is the console's current settings record; `actions` restarts its links.
    TFormSetting(GuiSession& session, TDbSetting& settings, ISettingActions& actions, QWidget* parent = nullptr);
    ~TFormSetting() override;
    FormSettingModel& Model() { return model_; }

    QTabWidget* PageControl() const { return pages_; }
    QTableView* cxGrid1() const { return grid_; }
    QStandardItemModel* GridItems() const { return items_; }
    QMenu* PopupMenu1() const { return menu_; }
    template <class W>
    W* Control(const char* name) const {
        return findChild<W*>(QString::fromUtf8(name));
    }

signals:
    // The billing sheet was saved: the main window's "押金" follows the switch again.
    void BillingSaved();

public slots:
    void RzComboBox_SckTypeClick();
    void RzButtonEdit_FolderButtonClick();
    void CheckBox1Click();
    void RzBitBtn1Click();
    void Edit_AreaCodeChange();
    void RzToolButton_NewClick();
    void RzToolButton_DelClick();
    void RzToolButton_PrintClick();
    void RzBitBtn3Click();
    void Edit_HeaderChange();
    void RzBitBtn2Click();
    void RzBitBtn4Click();
    // The grid shows the model's rows again.
    void RefreshGrid();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* BuildCommSheet();
    QWidget* BuildBillingSheet();
    QWidget* BuildHostSheet();
    void FillControls();
    void TakeComm();
    void TakeBilling();
    void TakeHost();
    void GridRowChanged(int row);
    void CellEdited(int row, int column, const QString& text);
    friend class RateDelegate;

    GuiSession& s_;
    FormSettingModel model_;
    QTabWidget* pages_ = nullptr;
    QTableView* grid_ = nullptr;
    QStandardItemModel* items_ = nullptr;
    QMenu* menu_ = nullptr;
    bool filling_ = false;
    bool refreshing_ = false;
};

}  // namespace halvern::gui
