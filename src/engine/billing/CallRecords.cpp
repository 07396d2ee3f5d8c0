#include "CallRecords.h"

#include <utility>
#include <vector>

#include "NumberRating.h"
#include "core/DateTime.h"
#include "core/UnitMyAccess.h"
#include "core/UnitPublic.h"
#include "link/CommLibrary.h"

namespace halvern {

CallRecords::CallRecords(TMyAccess& db, const TDbSetting& settings, LineRecords& lines, NumberRating& rating,
                         ExtNumberFn extNumberText)
    : db_(db), settings_(settings), lines_(lines), rating_(rating), extNumberText_(std::move(extNumberText)) {}

void CallRecords::RecordCall(int a, bool valid) {
    if (a < 0 || a >= kLineRecords) return;
    TLineInfo& r = lines_[static_cast<size_t>(a)];
    // 1-3. At most one record per call, and none without a number.
    if (!r.billDue) return;
    r.billDue = false;
    r.billArmed = false;
    if (r.number.empty()) return;
    if (a < kCoLines) r.coIndex = a;

    // 4. Store and forward by the call's direction; host mode 0 never forwards.
    const bool store = r.incoming ? settings_.storeIncoming : settings_.storeOutgoing;
    int channel = 0;
    switch (settings_.hostMode) {
        case HostMode::Tcp: channel = kChannelHostTcp; break;
        case HostMode::Serial: channel = kChannelHostCom; break;
        case HostMode::Files: channel = kChannelHostFolder; break;
        default: break;
    }
    const bool forward = channel != 0 && (r.incoming ? settings_.forwardIncoming : settings_.forwardOutgoing);
    if (!store && !forward) return;

    // 5. Price: incoming calls are free.
    Money cost, plus;
    if (!r.incoming) {
        if (auto rate = rating_.FindRate(r.number, r.spId)) {
            cost = CallCharge(*rate, r.seconds);
            plus = rate->plus;
        }
    }

    // 6. The row and the debit are written together or not at all.
    if (store) {
        StoredBill b;
        b.valid = valid;
        b.account = r.isAccount;
        b.co = r.coIndex + 1;
        b.ext = r.extIndex + 1;
        b.extno = r.extNo;
        b.username = r.userName;
        b.telno = r.number;
        b.city = r.city;
        b.numtype = r.numType;
        b.calltype = r.incoming;
        auto when = ParseDateTime(r.callTime);
        b.calltime = when ? FormatDateTime(*when) : r.callTime;
        b.calllen = r.durationText;
        b.cost = cost;
        b.plus = plus;
        if (r.incoming && r.unanswered) {
            int idx = r.rungPorts[0];
            b.noansweridx = idx;
            b.noanswerextno = idx >= 0 && idx < kExtPorts ? extNumberText_(idx) + "无接听" : "未拨号";
        }
        // Account calls are never debited; the statement runs even for an amount of 0.
        PendingBill p{std::move(b), !r.isAccount, cost + plus, r.extIndex + 1};
        // Records wait behind those already queued, so that they are stored in call order.
        if (pending_.empty() && Store(p)) {
            if (onStored) onStored(p.bill);
        } else {
            ++storeFailures_;
            pending_.push_back(std::move(p));
            RetryPending();
            if (!pending_.empty() && onPendingChanged) onPendingChanged(pending_.size());
        }
    }

    // 7. The host gets the text whether or not the row was stored.
    if (forward && forwardBill) forwardBill(channel, r, cost, plus);

    // 8.
    r.number.clear();
}

bool CallRecords::Store(PendingBill& p) {
    StoredBill& b = p.bill;
    std::vector<std::pair<std::string, DbParams>> batch;
    batch.push_back({"insert into t_callbill (valid,account,co,ext,extno,username,telno,city,numtype,calltype,"
                     "calltime,calllen,cost,plus,noansweridx,noanswerextno)"
                     " values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     {b.valid, b.account, b.co, b.ext, b.extno, b.username, b.telno, b.city, b.numtype, b.calltype,
                      b.calltime, b.calllen, b.cost, b.plus, b.noansweridx, b.noanswerextno}});
    if (p.debit)
        batch.push_back({"update t_ext set balance = balance - ? where eid = ? and deposited = 1", {p.amount, p.eid}});
    if (!db_.ExecBatchParams(batch)) return false;
    b.bid = db_.LastInsertId();
    return true;
}

bool CallRecords::RetryPending() {
    if (pending_.empty()) return true;
    while (!pending_.empty()) {
        if (!Store(pending_.front())) return false;
        StoredBill stored = std::move(pending_.front().bill);
        pending_.pop_front();
        if (onStored) onStored(stored);
    }
    if (onPendingChanged) onPendingChanged(0);
    return true;
}

std::size_t CallRecords::DropPendingUploads() {
    const std::size_t before = pending_.size();
    std::erase_if(pending_, [](const PendingBill& p) { return !p.bill.valid; });
    const std::size_t dropped = before - pending_.size();
    if (dropped && onPendingChanged) onPendingChanged(pending_.size());
    return dropped;
}

}  // namespace halvern
