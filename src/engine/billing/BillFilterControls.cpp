/*
 * Turns the window's control state into a BillFilter and applies the prefix list's add and remove
 * and the "分机"/"账号" coupling to that state; Filter only reads it.
 */
#include "BillFilterControls.h"

namespace halvern {

BillFilter BillFilterControls::Filter() const {
    BillFilter f = controls;
    // Indexes -1 and 0 both give no join, so the prefixes are then ignored.
    f.join = combinator == 1 ? PrefixJoin::And : combinator == 2 ? PrefixJoin::Or : PrefixJoin::None;
    // A number typed beside an unchecked box is not part of the filter.
    if (!f.byExtension) f.extension.clear();
    if (!f.byAccount) f.account.clear();
    return f;
}

std::string BillFilterControls::AddPrefix(const std::string& edit) {
    if (edit.empty()) return edit;
    controls.prefixes.push_back(edit);
    return {};
}

void BillFilterControls::RemovePrefix(int index) {
    if (index >= 0 && index < static_cast<int>(controls.prefixes.size()))
        controls.prefixes.erase(controls.prefixes.begin() + index);
}

void BillFilterControls::ExtAccountClicked() {
    // With both boxes unchecked, "账号" is turned back on.
    if (!controls.byExtension) controls.byAccount = true;
    if (!controls.byAccount) controls.byExtension = true;
}

}  // namespace halvern
