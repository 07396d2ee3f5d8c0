/*
 * Runs the bill window's logic without its widgets. FormCreate sets both dates to today and
 * searches at once. Search checks the filter, queries the list, and then ApplyRights sets the
 * print, delete and row-deletion flags from the result and the rights of the user logged in. Each
 * delete asks the user first, and printing reuses the last search's condition with the dates the
 * pickers show now.
 */
#include "FormBillModel.h"

#include "core/UserPrompts.h"

namespace halvern {

FormBillModel::FormBillModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user)
    : prompts_(prompts), user_(user), list_(db) {}

void FormBillModel::FormCreate(const std::string& today) {
    controls.from = controls.to = today;
    controls.line = 0;
    Search();
}

bool FormBillModel::Search() {
    const BillFilter f = Filter();
    // A refused filter never reaches the list: the warning gives the reason, and the earlier
    // results and flags stay.
    if (auto problem = f.Problem()) {
        prompts_.Warning(*problem);
        return false;
    }
    // A failed read skips ApplyRights, so the flags keep their previous state.
    if (!list_.Search(f)) return false;
    ApplyRights();
    return true;
}

void FormBillModel::ApplyRights() {
    // An empty result only switches row deletion off; the buttons keep their state.
    if (list_.Count() == 0) {
        rowDeletion_ = false;
    } else {
        if (user_.Has(BILL_PRINT)) printEnabled_ = true;
        if (user_.Has(BILL_DEL)) deleteEnabled_ = rowDeletion_ = true;
    }
    // Runs last so that a flag an earlier search set for a user who lacks the right now is cleared
    // again.
    UserChanged();
}

void FormBillModel::UserChanged() {
    // What the user logged in now does not hold is switched off at once.
    if (!user_.Has(BILL_PRINT)) printEnabled_ = false;
    if (!user_.Has(BILL_DEL)) deleteEnabled_ = rowDeletion_ = false;
}

std::string FormBillModel::Caption() const {
    return "通话话单: (共 " + std::to_string(list_.Count()) + " 个)";
}

bool FormBillModel::DeleteSelectedEnabled(int selected) const {
    return list_.Count() > 0 && selected > 0 && user_.Has(BILL_DEL);
}

bool FormBillModel::DeleteAll() {
    if (!list_.HasSearched() || !CheckRight(user_, BILL_DEL, prompts_)) return false;
    if (!prompts_.Question("是否删除当前显示的全部话单数据?")) return false;
    // Print and delete go off before the delete is attempted and come back only through a later
    // search.
    printEnabled_ = deleteEnabled_ = false;
    const bool ok = list_.DeleteAll();
    // Row deletion follows the count the list reports after the attempt, together with BILL_DEL.
    rowDeletion_ = list_.Count() > 0 && user_.Has(BILL_DEL);
    return ok;
}

bool FormBillModel::DeleteSelected(const std::vector<std::int64_t>& bids) {
    if (bids.empty() || list_.Count() == 0 || !CheckRight(user_, BILL_DEL, prompts_)) return false;
    if (!prompts_.Question("是否删除列表中选中的记录行?")) return false;
    return list_.DeleteSelected(bids);
}

bool FormBillModel::PrintAllowed() const { return CheckRight(user_, BILL_PRINT, prompts_); }

BillCondition FormBillModel::PrintCondition() const {
    return list_.Last().WithPeriod(controls.from, controls.to);
}

std::string FormBillModel::PrintTitle() const { return controls.from + "至" + controls.to + "话单"; }

}  // namespace halvern
