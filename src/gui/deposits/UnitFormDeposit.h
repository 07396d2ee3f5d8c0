#pragma once
// TFormDeposit "押金管理": deposit control and balances of the extensions with a telephone.
#include <QWidget>
#include <memory>

#include "deposits/FormDepositModel.h"
#include "ui/RightsView.h"

class QAction;
class QLabel;
class QMenu;
class QStandardItemModel;
class QTableView;

namespace halvern::gui {

struct GuiSession;
class TShowProgressMsg;

class TFormDeposit : public QWidget, public RightsView {
    Q_OBJECT
public:
    explicit TFormDeposit(GuiSession& session, QWidget* parent = nullptr);
    ~TFormDeposit() override;
    FormDepositModel& Model() { return model_; }

    QTableView* cxGrid1() const { return grid_; }
    QMenu* PopupMenu1() const { return menu_; }
    QAction* PM_Deposit_On() const { return on_; }
    QAction* PM_Deposit_Off() const { return off_; }
    QAction* PM_Deposit_Clear() const { return clear_; }
    QAction* PM_Deposit_Add() const { return add_; }
    QLabel* HintLabel() const { return hint_; }

public slots:
    // Takes the grid's selection into the model and sets the menu items by its rules.
    void PopupMenu1Popup();
    void PM_Deposit_OnClick();
    void PM_Deposit_OffClick();
    void PM_Deposit_ClearClick();
    void PM_Deposit_AddClick();
    // Shows the model's rows in the grid.
    void Refresh();

public:
    // The menu's items follow DEPOSIT_MGR of the user logged in now.
    void ApplyRights() override { PopupMenu1Popup(); }

private:
    void SyncSelection();

    GuiSession& s_;
    FormDepositModel model_;
    QStandardItemModel* items_;
    QTableView* grid_;
    QLabel* hint_;
    QMenu* menu_;
    QAction *on_, *off_, *clear_, *add_;
    std::unique_ptr<TShowProgressMsg> progress_;
};

}  // namespace halvern::gui
