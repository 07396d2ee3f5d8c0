#pragma once
// The call record made at the release of a call: priced from the rate table, stored in
// t_callbill, debited from the extension's deposit and its bill line put in the outbox of
// the hotel's host (the posting queue, posting/PostingQueue.h), all in one transaction. The
// outbox is emptied by the host delivery (host/HostOutbox.h) as the host channel takes the
// lines.
//
// A record uploaded from the exchange is not final until the exchange has released it: it
// is stored "not valid", undebited, with its bill line held. ReleaseStatements() is the one
// place where such records become final: debited once, valid, their lines due.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "CallRecord.h"
#include "core/Money.h"
#include "posting/PostingQueue.h"

namespace halvern {

class NumberRating;
class TMyAccess;
struct TDbSetting;

// A row as stored in t_callbill, with its key.
struct StoredBill {
    std::int64_t bid = 0;
    bool valid = true;
    bool account = false;
    int co = 0;
    int ext = 0;
    std::string extno;
    std::string username;
    std::string telno;
    std::string city;
    int numtype = 0;
    bool calltype = false;  // true incoming ("来电"), false outgoing ("去电")
    std::string calltime;   // "yyyy-MM-dd HH:mm:ss"
    std::string calllen;
    Money cost;
    Money plus;
    int noansweridx = -1;
    std::string noanswerextno;
};

// The statements that make the uploaded records whose release was asked for (valid 2) final
// in one transaction: each debited once from its extension's deposit (account calls never),
// its bill line due for the host, the row valid.
std::vector<std::string> ReleaseStatements();
// The statements that drop the uploaded records in state `valid` (0 received, 2 release
// asked) with their held bill lines, in one transaction; nothing was debited for them.
std::vector<std::string> DropUploadedStatements(int valid);
// The statements that mark the received records of an upload (valid 0) and their held lines
// "release asked" (2).
std::vector<std::string> MarkReleaseAskedStatements();

class CallRecords {
public:
    // The host mode TCP, RS232 or files forwards on the host channel of that kind.
    using ForwardBillFn = std::function<void(int channel, const CallRecord& r, Money cost, Money plus)>;
    using StoredFn = std::function<void(const StoredBill&)>;

    // `extNumberText` gives the number shown on the board for port index 0..239 (named in
    // the record of an unanswered incoming call).
    using ExtNumberFn = std::function<std::string(int port)>;
    // The bill lines go into `postings` with their records.
    CallRecords(TMyAccess& db, const TDbSetting& settings, NumberRating& rating, PostingQueue& postings,
                ExtNumberFn extNumberText);

    // Makes the call record of a finished call: priced, stored, debited and its bill line
    // queued for the host (one transaction). `valid` is false for a record uploaded from the
    // exchange: stored not valid, not debited, its line held until the release. False when
    // the settings neither store nor forward calls of its direction (nothing was done).
    bool RecordCall(const CallRecord& r, bool valid);

    // Told when a forwarded call's bill line has gone into the outbox with its record (held
    // for an uploaded record).
    ForwardBillFn forwardBill;
    // The outbox. Whenever a due bill line has gone into it (also one that waited with its
    // record for the database) it is told, and the host delivery sends what is due. The
    // removal of the line the host channel accepted last is written in the transaction of
    // the next record, which saves it a commit of its own.
    PostingQueue& Postings() { return postings_; }
    // The encoding of the host link, in which the widths of the bill template count.
    std::string hostEncoding = "GBK";
    StoredFn onStored;          // told of each row stored in t_callbill

    // A record that cannot be stored (disk full, database locked, read-only file) is never
    // dropped: it waits in a queue, in the order of the calls, and is stored with its debit
    // by the next RecordCall or RetryPending that finds the database writable again.
    // Returns true when the queue is empty afterwards.
    bool RetryPending();
    std::size_t Pending() const { return pending_.size(); }
    // Drops the queued records of an upload that was never confirmed (the exchange still
    // holds them and sends them again); returns how many.
    std::size_t DropPendingUploads();
    // A file that keeps the records of calls waiting to be stored (not those of an upload,
    // which the exchange still holds), rewritten whenever the queue changes: a console
    // stopped or killed while the database refuses them stores them at its next start.
    // Setting it takes in what an earlier run left there (ahead of anything queued since,
    // and leaving out a record that reached the database just before that run stopped).
    void SetJournal(const std::string& path);
    // Told when a record could not be stored and waits (the number waiting), and when the
    // queue has been stored (0).
    std::function<void(std::size_t waiting)> onPendingChanged;
    // Told when the file of waiting records cannot be written (or emptied), with the reason.
    std::function<void(const std::string&)> onEvent;

    // Counters for the headless console and the tests.
    std::uint64_t StoreFailures() const { return storeFailures_; }

private:
    struct PendingBill {
        StoredBill bill;
        bool store = true;
        bool debit = false;
        Money amount;
        int eid = 0;
        bool post = false;     // a bill line for the host goes with it
        int postState = kPostDue;
        std::string postText;  // UTF-8
    };
    bool Store(PendingBill& p);
    void SaveJournal();
    bool AlreadyStored(const StoredBill& b);
    std::string journal_;
    bool journalStale_ = false;  // the journal's last write failed: written again at the next retry

    TMyAccess& db_;
    const TDbSetting& settings_;
    NumberRating& rating_;
    PostingQueue& postings_;
    ExtNumberFn extNumberText_;
    std::uint64_t storeFailures_ = 0;
    std::deque<PendingBill> pending_;
};

}  // namespace halvern
