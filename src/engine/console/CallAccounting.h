#pragma once
// Call accounting of the console: classification of the number on a line record (type,
// IP prefix, mobile, area and city), rating from t_rate, the call record made at release
// (stored in t_callbill and debited from the extension's deposit in one transaction,
// forwarded to the host), and the deposit check that cuts an extension off when its
// balance would not pay for the call 35 seconds ahead.
//
// Pattern columns of the reference tables and of t_rate hold "like" patterns: digits
// followed by "%". A number matches such a pattern exactly when the pattern without its
// "%" is a prefix of the number, so every lookup asks only for the number's own prefixes
// (an index probe each) instead of testing every pattern of a table. Where several rows
// match, the longest pattern wins (an exact pattern before a "%" pattern of the same
// length), then the lowest key.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "LineInfo.h"
#include "core/Money.h"

namespace halvern {

class TMyAccess;
class BoardModel;
struct TDbSetting;

// The columns of a t_rate row that pricing uses.
struct RateRow {
    std::int64_t fid = 0;
    int spcode = 0;
    std::string prefix;
    int base_s = 0;
    Money base_f;
    int time_s = 0;
    Money time_f;
    Money plus;
};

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

// The charge of a call of `seconds` seconds at `rate`, without the surcharge. A call no
// longer than the basic period pays the basic charge; a rate without a step period
// (time_s 0) charges nothing beyond the basic charge.
Money CallCharge(const RateRow& rate, std::int64_t seconds);

// The patterns a number can match, longest first: the number followed by "%", the number
// itself (a pattern without "%" matches only the equal number), then each shorter prefix
// of it followed by "%", down to "%".
std::vector<std::string> PrefixPatterns(std::string_view number);

class CallAccounting {
public:
    // Host mode 1 (TCP), 2 (RS232), 3 (files) forwards on channel 3, 4, 5.
    using ForwardBillFn = std::function<void(int channel, const TLineInfo& r, Money cost, Money plus)>;
    using QueueFrameFn = std::function<void(int channel, std::vector<std::uint8_t> frame)>;
    using StoredFn = std::function<void(const StoredBill&)>;

    CallAccounting(TMyAccess& db, const TDbSetting& settings, BoardModel& board);

    // Classifies `number` of line record `line` (0..16) and sets its ipPrefix, isMobile,
    // numType and city.
    void ClassifyNumber(int line);

    // The rate row that prices `number` for the carrier `spId`: rows of that carrier before
    // rows of any carrier (spcode 0), then the longest pattern, then the lowest fid.
    std::optional<RateRow> FindRate(std::string_view number, int spId);

    // Makes the call record of line record `line` (0..16) at release: priced, stored and
    // debited (one transaction), forwarded to the host. `valid` is false for a record
    // uploaded from the exchange until the upload is confirmed.
    void RecordCall(int line, bool valid);

    // Deposit check of the outgoing call on CO line `line` (0..15). Returns true when the
    // balance is short; the cut-off frame is then queued for the exchange.
    bool CheckDeposit(int line);

    // The cut-off frame for port 1..240: FE 24 port FB.
    static std::vector<std::uint8_t> CutOffFrame(int port);

    ForwardBillFn forwardBill;  // sends the host text of the call (not checked)
    QueueFrameFn queueFrame;    // puts a frame into the link manager's send ring
    StoredFn onStored;          // told of each row stored in t_callbill

    // Counters for the headless console and the tests.
    std::uint64_t StoreFailures() const { return storeFailures_; }

    // The small reference tables (IP-call, domestic and mobile prefixes, area codes) are
    // read once and kept in memory; they are read-only while the console runs. After a
    // new reference data set was loaded into the database, this reads them again.
    void ReloadReferenceData() { ref_.loaded = false; }

private:
    struct AreaRow {
        std::string area;
        std::string city;
        std::string areacode;
    };
    struct PrefixFacts {
        std::optional<std::string> ipPrefix;  // the longest matching IP-call prefix
        bool domestic = false;                // a domestic long-distance prefix matches
        bool mobile = false;                  // a mobile prefix matches
    };
    struct ReferenceCache {
        bool loaded = false;
        std::unordered_set<std::string> ip, domestic, mobile;
        std::unordered_map<std::string, AreaRow> areas;  // pattern -> its first row
    };
    bool LoadReference();
    PrefixFacts MatchPrefixes(std::string_view number);
    std::optional<AreaRow> FindArea(std::string_view number);
    std::optional<AreaRow> FindMobileArea(std::string_view number);

    TMyAccess& db_;
    const TDbSetting& settings_;
    BoardModel& board_;
    std::uint64_t storeFailures_ = 0;
    ReferenceCache ref_;
};

}  // namespace halvern
