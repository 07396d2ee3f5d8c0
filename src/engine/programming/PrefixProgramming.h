#pragma once
// The sheet "字头参数": the restricted and privileged prefix groups and the secret prefixes.
#include <string>
#include <vector>

#include "ProgramSession.h"

namespace halvern {

// The function text of prefix group 0..9 ("设置第1组限拨字头", "设置第1组特许字头", "设置保密字头").
std::string PrefixGroupText(int index);

class PrefixProgramming {
public:
    explicit PrefixProgramming(ProgramSession& session) : s_(session) {}

    // Group 0..8 (ptype 1..9) or 9, the secret prefixes (ptype 10): cleared, then each
    // prefix added; the clear and the accepted prefixes are stored together.
    bool SendPrefixGroup(int index, const std::vector<std::string>& prefixes, bool offline);
    bool RunPrefixGroup(int index, const std::vector<std::string>& prefixes);
    // The stored prefixes of a group, or the failure of the read.
    Result<std::vector<std::string>> ReadPrefixes(int index);
    // The same for a window: a failed read is shown as a warning and gives none.
    std::vector<std::string> StoredPrefixes(int index) { return s_.ShownOrWarned(ReadPrefixes(index)); }

private:
    ProgramSession& s_;
};

}  // namespace halvern
