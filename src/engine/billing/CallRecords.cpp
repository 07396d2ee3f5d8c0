#include "CallRecords.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "BillText.h"
#include "NumberRating.h"
#include "board/LineInfo.h"
#include "core/DateTime.h"
#include "core/FileWriter.h"
#include "core/Settings.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "link/CommLibrary.h"
#include "tables/ExtTable.h"

namespace halvern {

CallRecords::CallRecords(TMyAccess& db, const TDbSetting& settings, NumberRating& rating,
                         PostingQueue& postings, ExtNumberFn extNumberText)
    : db_(db),
      settings_(settings),
      rating_(rating),
      postings_(postings),
      extNumberText_(std::move(extNumberText)) {}

bool CallRecords::RecordCall(const CallRecord& r, bool valid) {
    // Store and forward by the call's direction; host mode 0 never forwards.
    const bool store = r.incoming ? settings_.storeIncoming : settings_.storeOutgoing;
    const int channel = HostChannel(settings_.hostMode);
    const bool forward = channel != 0 && (r.incoming ? settings_.forwardIncoming : settings_.forwardOutgoing);
    if (!store && !forward) return false;

    // Price: incoming calls are free.
    Money cost, plus;
    if (!r.incoming) {
        if (auto rate = rating_.FindRate(r.number, r.spId)) {
            cost = CallCharge(*rate, r.seconds);
            plus = rate->plus;
        }
    }

    StoredBill b;
    b.valid = valid;
    b.account = r.account;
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
    // The row, the debit and the bill line are written together or not at all. Account
    // calls are never debited; the statement runs even for an amount of 0. A record of an
    // upload is debited, and its line becomes due, only at its release.
    PendingBill p;
    p.bill = std::move(b);
    p.store = store;
    p.debit = store && valid && !r.account;
    p.amount = cost + plus;
    p.eid = r.extIndex + 1;
    p.post = forward;
    p.postState = valid ? kPostDue : kPostHeld;
    // The line is made with the template in force now; a later change of the template does
    // not touch lines already waiting.
    if (forward) p.postText = MakeBillText(settings_, r, cost, plus, hostEncoding);
    // Records wait behind those already queued, so that they are stored in call order.
    if (pending_.empty() && Store(p)) {
        if (store && onStored) onStored(p.bill);
        if (forward && forwardBill) forwardBill(channel, r, cost, plus);
        if (forward && valid) postings_.LinesDue();
    } else {
        ++storeFailures_;
        pending_.push_back(std::move(p));
        SaveJournal();
        RetryPending();
        if (!pending_.empty() && onPendingChanged) onPendingChanged(pending_.size());
    }
    return true;
}

bool CallRecords::Store(PendingBill& p) {
    StoredBill& b = p.bill;
    std::vector<std::pair<std::string, DbParams>> batch;
    if (p.store) {
        batch.push_back({"insert into t_callbill (valid,account,co,ext,extno,username,telno,city,numtype,calltype,"
                         "calltime,calllen,cost,plus,noansweridx,noanswerextno)"
                         " values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                         {b.valid, b.account, b.co, b.ext, b.extno, b.username, b.telno, b.city, b.numtype,
                          b.calltype, b.calltime, b.calllen, b.cost, b.plus, b.noansweridx, b.noanswerextno}});
        if (p.debit) batch.push_back(ExtTable::Debit(p.eid, p.amount));
    }
    if (p.post) postings_.Append(batch, p.postState, b.calltime, p.postText, p.store);
    if (batch.empty()) return true;
    const std::int64_t removal = postings_.TakeRemoval(batch);
    if (!db_.ExecBatchParams(batch)) return false;
    postings_.Committed(removal);
    if (p.store) {
        // The last row inserted is the record's, or its bill line's, which names the record
        // (0 when that cannot be read: the error is reported as the database's errors are).
        b.bid = db_.LastInsertId();
        if (p.post) {
            const Result<std::int64_t> bid = postings_.RecordOfLine(b.bid);
            b.bid = bid ? *bid : 0;
        }
    }
    return true;
}

bool CallRecords::RetryPending() {
    if (journalStale_) SaveJournal();
    if (pending_.empty()) return true;
    bool due = false;
    while (!pending_.empty()) {
        if (!Store(pending_.front())) {
            if (due) postings_.LinesDue();
            return false;
        }
        PendingBill done = std::move(pending_.front());
        pending_.pop_front();
        SaveJournal();
        if (done.store && onStored) onStored(done.bill);
        due = due || (done.post && done.postState == kPostDue);
    }
    if (due) postings_.LinesDue();
    if (onPendingChanged) onPendingChanged(0);
    return true;
}

std::vector<std::string> ReleaseStatements() {
    return {// Each released record is debited once, here: never when it is received, so that an
            // upload asked for again (whose records the exchange sends again) debits nothing twice.
            ExtTable::DebitReleasedRecordsStatement(), ReleaseHeldLinesStatement(),
            "update t_callbill set valid = 1 where valid = 2"};
}

std::vector<std::string> DropUploadedStatements(int valid) {
    const std::string v = std::to_string(valid);
    return {"delete from t_callbill where valid = " + v, DropUploadedLinesStatement(valid)};
}

std::vector<std::string> MarkReleaseAskedStatements() {
    return {"update t_callbill set valid = 2 where valid = 0", MarkHeldLinesStatement()};
}

std::size_t CallRecords::DropPendingUploads() {
    const std::size_t before = pending_.size();
    std::erase_if(pending_, [](const PendingBill& p) { return !p.bill.valid; });
    const std::size_t dropped = before - pending_.size();
    if (dropped) SaveJournal();
    if (dropped && onPendingChanged) onPendingChanged(pending_.size());
    return dropped;
}

namespace {

// One journal line: "v1" and the fields, separated by tabs; a tab, a line break or a
// backslash inside a field is written as \t, \n, \r or \\.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::vector<std::string> SplitEscaped(const std::string& line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

void CallRecords::SaveJournal() {
    if (journal_.empty()) return;
    std::string text;
    for (const auto& p : pending_) {
        if (!p.bill.valid) continue;
        const StoredBill& b = p.bill;
        const std::vector<std::string> f = {
            "v2", std::to_string(b.account), std::to_string(b.co), std::to_string(b.ext), b.extno, b.username,
            b.telno, b.city, std::to_string(b.numtype), std::to_string(b.calltype), b.calltime, b.calllen,
            std::to_string(b.cost.units), std::to_string(b.plus.units), std::to_string(b.noansweridx),
            b.noanswerextno, std::to_string(p.debit), std::to_string(p.amount.units), std::to_string(p.eid),
            std::to_string(p.store), std::to_string(p.post), p.postText};
        for (std::size_t i = 0; i < f.size(); ++i) text += (i ? "\t" : "") + Escape(f[i]);
        text += '\n';
    }
    std::error_code ec;
    if (text.empty()) {
        std::filesystem::remove(journal_, ec);
        // A journal left behind only holds records stored since: the next start finds them
        // stored and leaves them out.
        if (ec && onEvent) onEvent("待存话单文件无法删除: " + journal_ + ": " + ec.message());
        journalStale_ = static_cast<bool>(ec);
        return;
    }
    // Always whole; nothing planted beside it is followed. A journal that cannot be written
    // is said so and written again at the next retry: the records wait in memory meanwhile.
    const Status written = WriteFileWhole(journal_, text);
    journalStale_ = !written;
    if (journalStale_ && onEvent) onEvent("待存话单文件写入失败(话单仍在内存中等待): " + written.error());
}

bool CallRecords::AlreadyStored(const StoredBill& b) {
    DataSet ds;
    return db_.OpenSnapshot("select count(*) from t_callbill where valid=1 and calltime=? and telno=? and extno=? "
                            "and co=? and calllen=? and cost=?",
                            &ds, {b.calltime, b.telno, b.extno, b.co, b.calllen, b.cost}) &&
           ds.Field(0).AsInt64() > 0;
}

void CallRecords::SetJournal(const std::string& path) {
    journal_ = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::deque<PendingBill> loaded;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = SplitEscaped(line);
        // v1: a record without its bill line (written before the host outbox existed).
        if (!(f.size() == 19 && f[0] == "v1") && !(f.size() == 22 && f[0] == "v2")) continue;
        auto num = [](const std::string& t) {
            std::int64_t v = 0;
            return ParseInt64(t, v) ? v : 0;
        };
        PendingBill p;
        StoredBill& b = p.bill;
        b.valid = true;
        b.account = num(f[1]) != 0;
        b.co = static_cast<int>(num(f[2]));
        b.ext = static_cast<int>(num(f[3]));
        b.extno = f[4];
        b.username = f[5];
        b.telno = f[6];
        b.city = f[7];
        b.numtype = static_cast<int>(num(f[8]));
        b.calltype = num(f[9]) != 0;
        b.calltime = f[10];
        b.calllen = f[11];
        b.cost = Money{num(f[12])};
        b.plus = Money{num(f[13])};
        b.noansweridx = static_cast<int>(num(f[14]));
        b.noanswerextno = f[15];
        p.debit = num(f[16]) != 0;
        p.amount = Money{num(f[17])};
        p.eid = static_cast<int>(num(f[18]));
        if (f.size() == 22) {
            p.store = num(f[19]) != 0;
            p.post = num(f[20]) != 0;
            p.postText = f[21];
        }
        // A record that reached the database just before the earlier run stopped is not
        // stored again (a line without its record cannot be told apart and is kept: sent
        // twice rather than lost).
        if (!p.store || !AlreadyStored(b)) loaded.push_back(std::move(p));
    }
    pending_.insert(pending_.begin(), std::make_move_iterator(loaded.begin()), std::make_move_iterator(loaded.end()));
    SaveJournal();
    if (!pending_.empty() && onPendingChanged) onPendingChanged(pending_.size());
}

}  // namespace halvern
