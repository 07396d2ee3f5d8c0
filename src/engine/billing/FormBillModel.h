#pragma once
// The bill window (TFormBill "通话话单") without its widgets: the filter controls, the prefix
// list, the coupling of "分机" and "账号", the search with its caption, the toolbar's rules
// by rights, the confirmations and deletes, and what printing needs (the last search's
// condition over the period the pickers show now, and the title).
#include <string>
#include <vector>

#include "BillFilterControls.h"
#include "BillQuery.h"
#include "core/Rights.h"

namespace halvern {

class TMyAccess;
class UserPrompts;

// The filter controls (BillFilterControls) are the window's panel, as in the statistics
// window.
class FormBillModel : public BillFilterControls {
public:
    FormBillModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user);

    // Creation: both dates today ("yyyy-MM-dd"), "所有线路", and a search at once.
    void FormCreate(const std::string& today);

    // "查找". False when the filter is refused (the warning names why) or cannot be read.
    bool Search();
    const BillList& List() const { return list_; }
    BillList& List() { return list_; }

    // The caption "通话话单: (共 N 个)" of the last search (or delete).
    std::string Caption() const;
    // The toolbar and the grid's row deletion.
    bool PrintEnabled() const { return printEnabled_; }
    bool ExportEnabled() const { return printEnabled_; }
    bool DeleteEnabled() const { return deleteEnabled_; }
    bool RowDeletionEnabled() const { return rowDeletion_; }
    // Another user logged in (screen lock): the buttons whose right the new user lacks are
    // disabled at once; they come back with a later search by a user who holds it.
    void UserChanged();
    // "删除选中行" for `selected` rows.
    bool DeleteSelectedEnabled(int selected) const;

    // "删除" and "删除选中行" need BILL_DEL of the user logged in now.
    // "删除": asks, then deletes every record of the last search. The three buttons stay
    // disabled until a later search finds records. False when not asked for or failed.
    bool DeleteAll();
    // "删除选中行": asks, then deletes those records (the caption is not recounted).
    bool DeleteSelected(const std::vector<std::int64_t>& bids);

    // "打印" and "导出" need BILL_PRINT of the user logged in now: false, with the warning
    // shown, without it.
    bool PrintAllowed() const;
    // Printing: the last search's condition over the period the pickers show now, and
    // the report's title ("2026-12-01至2026-12-31话单").
    BillCondition PrintCondition() const;
    std::string PrintTitle() const;

private:
    void ApplyRights();

    UserPrompts& prompts_;
    const TUserInfo& user_;
    BillList list_;
    bool printEnabled_ = false;
    bool deleteEnabled_ = false;
    bool rowDeletion_ = false;
};

}  // namespace halvern
