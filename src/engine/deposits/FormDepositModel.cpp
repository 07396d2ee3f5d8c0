/*
 * Holds the deposit grid's rows, read from the connected extensions, and the current row and
 * selection as indexes into those rows. The menu state and every command follow from that
 * selection and the user's DEPOSIT_MGR right. Each command checks the right and its menu item, and
 * asks a captioned question when two or more rows are selected. It then builds one statement per
 * selected port, runs them as one batch and reads the grid again. Refresh clears the selection, so
 * the window must call SetSelection again after each command.
 */
#include "deposits/FormDepositModel.h"

#include <algorithm>
#include <regex>
#include <utility>

#include "core/UnitMyAccess.h"
#include "core/UserPrompts.h"
#include "tables/ExtTable.h"

namespace halvern {

namespace {
const char* const kDone = "操作成功";
}  // namespace

FormDepositModel::FormDepositModel(TMyAccess& db, UserPrompts& prompts, const TUserInfo& user)
    : db_(db), prompts_(prompts), user_(user) {}

bool FormDepositModel::Refresh() {
    rows_.clear();
    current_ = -1;
    selected_.clear();
    const auto exts = ExtTable(db_).Connected();
    // On a failed read the rows stay empty with current -1, so MenuState disables every item.
    if (!exts) {
        prompts_.Warning(exts.error());  // the grid stays empty, the reason shown
        return false;
    }
    for (const ExtRow& e : *exts) {
        DepositRow r;
        r.eid = e.port;
        r.extNo = e.extNo;
        r.userName = e.userName;
        r.deposited = e.deposited;
        r.balance = e.balance;
        rows_.push_back(std::move(r));
    }
    return true;
}

void FormDepositModel::SetSelection(int current, std::vector<int> selected) {
    const int n = static_cast<int>(rows_.size());
    // Out-of-range indexes are dropped, and the rest are sorted and deduplicated: with 3 rows, {2,
    // 5, 0, 2} becomes {0, 2}.
    current_ = (current >= 0 && current < n) ? current : -1;
    selected_.clear();
    for (int i : selected)
        if (i >= 0 && i < n) selected_.push_back(i);
    std::sort(selected_.begin(), selected_.end());
    selected_.erase(std::unique(selected_.begin(), selected_.end()), selected_.end());
}

DepositMenuState FormDepositModel::MenuState() const {
    DepositMenuState m;
    if (current_ < 0 || selected_.empty() || !user_.Has(DEPOSIT_MGR)) return m;
    m.clear.enabled = true;
    m.add.enabled = true;
    // With one row, the item matching its state is checked and disabled and the other is enabled.
    // A deposited row gives on {false, true} and off {true, false}. With several rows both items
    // are enabled and unchecked.
    if (selected_.size() == 1) {
        const bool on = rows_[static_cast<std::size_t>(selected_.front())].deposited;
        m.on = {!on, on};
        m.off = {on, !on};
    } else {
        m.on = {true, false};
        m.off = {true, false};
    }
    return m;
}

std::vector<int> FormDepositModel::SelectedEids() const {
    std::vector<int> eids;
    for (int i : selected_) eids.push_back(rows_[static_cast<std::size_t>(i)].eid);
    return eids;
}

bool FormDepositModel::UpdateEach(const std::function<BoundStatement(int eid)>& write,
                                  const std::vector<int>& eids) {
    std::vector<BoundStatement> batch;
    for (int eid : eids) batch.push_back(write(eid));
    if (onProgressBegin) onProgressBegin();
    const bool ok = db_.ExecBatchParams(batch);
    // The grid is read again even when the batch failed, which also clears the selection; the
    // progress end comes after the re-read.
    Refresh();
    if (onProgressEnd) onProgressEnd();
    if (ok) prompts_.Information(kDone);
    return ok;
}

bool FormDepositModel::SetDepositOn() {
    if (!CheckRight(user_, DEPOSIT_MGR, prompts_)) return false;
    const auto m = MenuState();
    // MenuState repeats the right check and also refuses when nothing is current or selected, or
    // when the single row already has this state.
    if (!m.on.enabled) return false;
    if (selected_.size() >= 2 &&
        !prompts_.QuestionCaptioned("当押金余额不足时将不能拨打外线\r\n是否对选定的分机进行押金控制?", "设置确认"))
        return false;
    return UpdateEach([](int eid) { return ExtTable::Update(eid, {.deposited = true}); }, SelectedEids());
}

bool FormDepositModel::SetDepositOff() {
    if (!CheckRight(user_, DEPOSIT_MGR, prompts_)) return false;
    const auto m = MenuState();
    if (!m.off.enabled) return false;
    if (selected_.size() >= 2 && !prompts_.QuestionCaptioned("是否取消对选定的分机的押金控制?", "取消确认"))
        return false;
    return UpdateEach([](int eid) { return ExtTable::Update(eid, {.deposited = false}); }, SelectedEids());
}

bool FormDepositModel::ClearDeposit() {
    if (!CheckRight(user_, DEPOSIT_MGR, prompts_)) return false;
    const auto m = MenuState();
    if (!m.clear.enabled) return false;
    if (selected_.size() >= 2 && !prompts_.QuestionCaptioned("是否对选定的分机的押金清零操作?", "清零确认"))
        return false;
    return UpdateEach([](int eid) { return ExtTable::Update(eid, {.balance = Money{}}); }, SelectedEids());
}

bool FormDepositModel::AddDeposit() {
    if (!CheckRight(user_, DEPOSIT_MGR, prompts_)) return false;
    const auto m = MenuState();
    if (!m.add.enabled) return false;
    if (selected_.size() >= 2 && !prompts_.QuestionCaptioned("是否对选定的分机续缴押金?", "续缴确认")) return false;
    const std::string text =
        prompts_.InputMasked("", "请输入押金金额", "0", 2, "(\\d+\\.\\d | \\d+\\.\\d\\d | \\d+)");
    // A cancelled dialog returns an empty text.
    if (text.empty()) return false;
    Money amount;
    if (!ParseAmount(text, amount)) return false;
    // One statement per row, all in one transaction: the balance as stored plus the amount.
    return UpdateEach([amount](int eid) { return ExtTable::Credit(eid, amount); }, SelectedEids());
}

std::string FormDepositModel::BalanceText(Money m) { return "￥" + m.ToString(2); }

bool FormDepositModel::ParseAmount(const std::string& text, Money& amount) {
    // The whole text must match: "12", "12.5" and "12.50" pass; "12.", ".5", "12.505" and "-3"
    // fail.
    static const std::regex re(R"(\d+(\.\d{1,2})?)");
    if (!std::regex_match(text, re)) return false;
    auto m = Money::Parse(text);
    if (!m) return false;
    amount = *m;
    return true;
}

}  // namespace halvern
