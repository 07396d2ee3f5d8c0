#include "CheckDeposit.h"

#include <utility>

#include "billing/NumberRating.h"
#include "board/LineInfo.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"
#include "link/CommLibrary.h"
#include "link/PbxMessages.h"
#include "tables/ExtTable.h"

namespace halvern {

DepositCheck::DepositCheck(TMyAccess& db, const TDbSetting& settings, CallOfLineFn callOfLine,
                           NumberRating& rating)
    : db_(db), settings_(settings), callOfLine_(std::move(callOfLine)), rating_(rating) {}

std::vector<std::uint8_t> DepositCheck::CutOffFrame(int port) {
    return ConsoleFrame(ReqCode::DepositBlock, {static_cast<std::uint8_t>(port)});
}

bool DepositCheck::CheckDeposit(int i) {
    if (i < 0 || i >= kCoLines) return false;
    if (!settings_.depositOn || !callOfLine_) return false;
    const CallRecord r = callOfLine_(i);
    // Incoming calls are never checked; account calls are never debited, and their
    // extIndex holds the account number, not a port, so they are not checked either.
    if (r.incoming || r.account) return false;
    ReadTransaction snapshot(db_);
    // A failed read has been shown through the database's error report: no cut-off on it.
    const Result<std::optional<ExtRow>> port = ExtTable(db_).Port(r.extIndex + 1);
    if (!port || !*port || !(*port)->deposited) return false;
    const Money balance = (*port)->balance;
    bool isShort;
    if (balance.units <= 0) {
        isShort = true;
    } else if (r.number.empty()) {
        return false;
    } else {
        Money cost, plus;
        if (auto rate = rating_.FindRate(r.number, r.spId)) {
            cost = CallCharge(*rate, static_cast<std::int64_t>(r.seconds) + 35);
            plus = rate->plus;
        }
        isShort = balance < cost + plus;
    }
    if (isShort && queueFrame) queueFrame(settings_.SerialLink() ? kChannelPbxCom : kChannelPbxNet, CutOffFrame(r.extIndex + 1));
    return isShort;
}

}  // namespace halvern
