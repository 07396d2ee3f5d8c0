#pragma once
// The filter controls of the bill and statistics windows, as the windows show them: the
// period, call kinds, number types, CO line, extension and account (each with its box),
// the prefix list and its combinator; the filter they make, the prefix list's add and
// remove, and the coupling of "分机" and "账号".
#include <string>

#include "BillQuery.h"

namespace halvern {

class BillFilterControls {
public:
    // The controls, as the window shows them. `combinator` is the drop-down's index:
    // -1 nothing selected, 0 "", 1 "且", 2 "或".
    BillFilter controls;
    int combinator = -1;

    // The filter of the controls: the combinator as the prefixes' join; a number typed
    // beside an unchecked box is not part of it.
    BillFilter Filter() const;

    // The prefix list: the add button or Enter appends the edit's text when it is not
    // empty (the edit is then cleared: the returned text is what the edit shows after);
    // double-clicking removes the prefix at `index`.
    std::string AddPrefix(const std::string& edit);
    void RemovePrefix(int index);

    // A click on "分机" or "账号": at least one of the two stays checked.
    void ExtAccountClicked();
};

}  // namespace halvern
