#pragma once
// The check of the whole configuration the database holds, made before anything of it is
// sent to the exchange (the one-key download, its dry run, the window's download): every
// connected port needs a well-formed extension number that fits the number plan and that
// no other connected port holds; every class, group, dial-mode and limit text must be one
// the console knows; every extension a CO line, an attendant, the fax or a navigation key
// names must be well-formed and fit the number plan. Nothing is written.
#include <string>
#include <vector>

#include "core/Result.h"
#include "core/UnitMyAccess.h"

namespace halvern {

// One fault: where ("端口005", "外线03", "电脑值班分机", "导航键2"), the field (the grid's
// caption: "分机", "等级1", "响铃分机2"...) and why.
struct ConfigFault {
    std::string where;
    std::string field;
    std::string reason;
    bool operator==(const ConfigFault&) const = default;
};

// "端口005 分机: 为空" — one line of the refusal.
std::string ConfigFaultText(const ConfigFault& f);
// Every fault as one text, one line each (at most `maxLines`, then "...共N处").
std::string ConfigFaultsText(const std::vector<ConfigFault>& faults, std::size_t maxLines = 20);

// A well-formed extension number: 2 to 4 decimal digits.
bool WellFormedExtNumber(const std::string& ext);

// Every fault of the configuration, in port order, then CO lines, attendants, fax and
// navigation keys. Empty when the configuration may be sent; the failure of a read
// ("数据库错误:...") when it could not be checked, which must stop whatever was to be sent.
Result<std::vector<ConfigFault>> CheckConfiguration(TMyAccess& db);

// A configuration waiting to be sent (an imported parameter file): its connected ports and
// the lines' in-service choice are the installer's, so the start-up's report of the
// exchange's cards and line states must not replace them until a download has sent them.
// The mark is the row "configuration" of t_pending.
BoundStatement MarkConfigurationPending();  // for the import's transaction
Result<bool> ConfigurationPending(TMyAccess& db);
BoundStatement ConfigurationSentStatement();  // the mark removed, for a batch
bool ClearConfigurationPending(TMyAccess& db);

}  // namespace halvern
