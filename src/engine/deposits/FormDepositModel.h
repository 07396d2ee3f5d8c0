#pragma once
// The deposit window (TFormDeposit "押金管理") without its widgets: the grid of extensions
// with a telephone, the rules of its context menu and the four deposit commands.
#include <functional>
#include <string>
#include <vector>

#include "core/Money.h"
#include "core/Rights.h"
#include "core/UnitMyAccess.h"

namespace halvern {

class TMyAccess;
class UserPrompts;

struct DepositRow {  // one row of the grid
    int eid = 0;
    std::string extNo;
    std::string userName;
    bool deposited = false;
    Money balance;
};

// One item of PopupMenu1.
struct DepositMenuItem {
    bool enabled = false;
    bool checked = false;
};

struct DepositMenuState {
    DepositMenuItem on;     // PM_Deposit_On "押金控制"
    DepositMenuItem off;    // PM_Deposit_Off "取消控制"
    DepositMenuItem clear;  // PM_Deposit_Clear "押金清零"
    DepositMenuItem add;    // PM_Deposit_Add "续缴押金"
};

class FormDepositModel {
public:
    // `user` is the logged-in user, read at every command (it changes with a user switch).
    FormDepositModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user);

    // Around every command that writes: the window lays its progress message over the grid.
    std::function<void()> onProgressBegin;
    std::function<void()> onProgressEnd;

    // Reads the grid again; the selection is cleared.
    bool Refresh();
    const std::vector<DepositRow>& Rows() const { return rows_; }

    // The grid's current row (-1 none) and the selected rows (indexes into Rows()).
    void SetSelection(int current, std::vector<int> selected);
    int CurrentRow() const { return current_; }
    const std::vector<int>& SelectedRows() const { return selected_; }

    // The context menu: the state of the four items for the present selection; all disabled
    // without DEPOSIT_MGR.
    DepositMenuState MenuState() const;

    // The commands; false when cancelled, refused or failed (nothing changed). Each needs
    // DEPOSIT_MGR of the user logged in now.
    bool SetDepositOn();
    bool SetDepositOff();
    bool ClearDeposit();
    bool AddDeposit();

    // "￥12.50", "￥-3.50".
    static std::string BalanceText(Money m);
    // The amount of a top-up: digits with no, one or two decimals; anything else is none.
    static bool ParseAmount(const std::string& text, Money& amount);

private:
    std::vector<int> SelectedEids() const;
    // One write per port, all in one transaction.
    bool UpdateEach(const std::function<BoundStatement(int eid)>& write, const std::vector<int>& eids);

    TMyAccess& db_;
    UserPrompts& prompts_;
    const TUserInfo& user_;
    std::vector<DepositRow> rows_;
    int current_ = -1;
    std::vector<int> selected_;
};

}  // namespace halvern
