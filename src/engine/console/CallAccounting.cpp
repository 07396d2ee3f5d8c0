#include "CallAccounting.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "BoardModel.h"
#include "core/DateTime.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "core/UnitPublic.h"

namespace halvern {

namespace {

// The candidate lists are padded to a multiple of this size with nulls (which match no
// row and cost no index probe), so that a handful of statement texts serve numbers of every length and stay in
// the statement cache.
constexpr std::size_t kListStep = 8;

// The candidates of a number as the table c(p) of a statement, longest pattern first:
// "with c(p) as (values (?1),(?2),...)". Each candidate is joined to the pattern column
// by an index probe; the CROSS JOIN keeps c as the outer loop, so rows come out in the
// order of the candidates and, for one pattern, in the order of the table's key: the
// first row is the longest matching pattern with the lowest key. No sorting, no
// temporary table.
struct Candidates {
    TParams params;
    std::string cte;
};

Candidates MakeCandidates(std::string_view number, const char* materialized = "") {
    std::vector<std::string> patterns = PrefixPatterns(number);
    const std::size_t count = (patterns.size() + kListStep - 1) / kListStep * kListStep;
    Candidates c;
    c.params.reserve(count + 1);
    for (auto& p : patterns) c.params.emplace_back(std::move(p));
    while (c.params.size() < count) c.params.emplace_back(nullptr);
    c.cte = std::string("with c(p) as ") + materialized + "(values ";
    for (std::size_t i = 1; i <= count; ++i) c.cte += (i > 1 ? ",(?" : "(?") + std::to_string(i) + ")";
    c.cte += ") ";
    return c;
}

std::string WithoutPercent(const std::string& pattern) {
    return !pattern.empty() && pattern.back() == '%' ? pattern.substr(0, pattern.size() - 1) : pattern;
}

// The reads of one operation share one read transaction. Outside a transaction every
// statement on a file database in WAL mode takes and drops the file's read locks on its
// own (several system calls each); inside one, the locks are taken once. Nothing is
// begun when the caller already has a transaction open.
class ReadTransaction {
public:
    explicit ReadTransaction(TMyAccess& db) : db_(db) {
        sqlite3* h = db.Connection().Handle();
        if (h && sqlite3_get_autocommit(h)) began_ = db.Exec("BEGIN");
    }
    ~ReadTransaction() {
        if (began_) db_.Exec("COMMIT");
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    TMyAccess& db_;
    bool began_ = false;
};

}  // namespace

std::vector<std::string> PrefixPatterns(std::string_view number) {
    std::vector<std::string> out;
    out.reserve(number.size() + 2);
    out.push_back(std::string(number) + "%");
    out.emplace_back(number);  // a pattern without "%" matches only the equal number
    for (std::size_t k = number.size(); k-- > 0;) {
        std::string p(number.substr(0, k));
        p += '%';
        out.push_back(std::move(p));
    }
    return out;
}

Money CallCharge(const RateRow& rate, std::int64_t seconds) {
    if (seconds <= rate.base_s || rate.time_s <= 0) return rate.base_f;
    std::int64_t over = seconds - rate.base_s;
    std::int64_t steps = over / rate.time_s + (over % rate.time_s > 0 ? 1 : 0);
    return rate.base_f + rate.time_f * steps;
}

std::vector<std::uint8_t> CallAccounting::CutOffFrame(int port) {
    return {0xFE, 0x24, static_cast<std::uint8_t>(port), 0xFB};
}

CallAccounting::CallAccounting(TMyAccess& db, const TDbSetting& settings, BoardModel& board)
    : db_(db), settings_(settings), board_(board) {}

bool CallAccounting::LoadReference() {
    if (ref_.loaded) return true;
    ReferenceCache c;
    auto loadSet = [this](const char* table, std::unordered_set<std::string>& out) {
        TDataSet ds;
        if (!db_.OpenSnapshot(std::string("select prefix from ") + table, &ds)) return false;
        for (; !ds.Eof(); ds.Next()) out.insert(ds.Field(0).AsString());
        return true;
    };
    bool ok = loadSet("t_ipprefix", c.ip) && loadSet("t_internalprefix", c.domestic) &&
              loadSet("t_mobileprefix", c.mobile);
    TDataSet ds;
    // Several rows of one pattern: the first one (lowest key) answers, as the index would.
    ok = ok && db_.OpenSnapshot("select areacode, area, city from t_areacode order by rowid", &ds);
    for (; ok && !ds.Eof(); ds.Next())
        c.areas.emplace(ds.Field(0).AsString(), AreaRow{ds.Field(1).AsString(), ds.Field(2).AsString(),
                                                        ds.Field(0).AsString()});
    if (!ok) return false;  // a failed read counts as finding nothing; tried again next time
    c.loaded = true;
    ref_ = std::move(c);
    return true;
}

CallAccounting::PrefixFacts CallAccounting::MatchPrefixes(std::string_view number) {
    // The number's own patterns, longest first, against the three prefix tables.
    PrefixFacts f;
    if (!LoadReference()) return f;
    for (const auto& p : PrefixPatterns(number)) {
        if (!f.ipPrefix && ref_.ip.count(p)) f.ipPrefix = p;
        f.domestic = f.domestic || ref_.domestic.count(p) > 0;
        f.mobile = f.mobile || ref_.mobile.count(p) > 0;
    }
    return f;
}

std::optional<CallAccounting::AreaRow> CallAccounting::FindArea(std::string_view number) {
    if (!LoadReference()) return std::nullopt;
    for (const auto& p : PrefixPatterns(number)) {
        auto it = ref_.areas.find(p);
        if (it != ref_.areas.end()) return it->second;
    }
    return std::nullopt;
}

std::optional<CallAccounting::AreaRow> CallAccounting::FindMobileArea(std::string_view number) {
    Candidates c = MakeCandidates(number);
    std::string sql = c.cte +
                      "select a.area, a.city, a.areacode from c cross join t_mobilearea m on m.prefix = c.p"
                      " cross join t_areacode a on a.areacode = m.areacodem limit 1";
    TDataSet ds;
    if (!db_.OpenSnapshot(sql, &ds, c.params) || ds.Eof()) return std::nullopt;
    return AreaRow{ds.Field(0).AsString(), ds.Field(1).AsString(), ds.Field(2).AsString()};
}

void CallAccounting::ClassifyNumber(int line) {
    if (line < 0 || line >= kLineRecords) return;
    TLineInfo& r = board_.Line(line);
    const std::string n = r.number;
    const std::string& local = settings_.localArea;

    // 1-2. IP-call prefix: m is the number behind it.
    PrefixFacts facts = MatchPrefixes(n);
    std::size_t k = 0;
    const bool ip = facts.ipPrefix.has_value();
    if (ip) {
        r.ipPrefix = *facts.ipPrefix;
        k = std::min(WithoutPercent(r.ipPrefix).size(), n.size());
        facts = MatchPrefixes(n.substr(k));  // the domestic and mobile tests are of m
    }
    std::string m = n.substr(k);

    // 3-4. International, domestic long distance or local; mobile or not.
    std::uint8_t type;
    bool mobile = false;
    if (StartsWith(m, "00")) {
        type = ip ? 7 : 6;  // no mobile test; isMobile keeps its value
    } else {
        type = facts.domestic ? (ip ? 5 : 4) : 3;
        mobile = facts.mobile;
        r.isMobile = mobile;
    }

    // 5. Area lookup.
    std::optional<AreaRow> row;
    if (mobile) {
        std::string_view mm = m;
        if (!mm.empty() && mm.front() == '0') mm.remove_prefix(1);
        row = FindMobileArea(mm);
    } else {
        row = FindArea(type == 3 ? local + m : m);
    }

    if (row) {
        // 6. The area decides local or long distance, whatever the steps before gave.
        r.city = row->area + row->city;
        if (!local.empty()) type = row->areacode == local + "%" ? 3 : 4;
    } else {
        // 7. Unknown area: the console's own area is shown.
        r.city.clear();
        if (!local.empty()) {
            if (auto own = FindArea(local)) r.city = own->area + own->city;
        }
    }
    r.numType = type;
}

std::optional<RateRow> CallAccounting::FindRate(std::string_view number, int spId) {
    // The line's own carrier first, then any carrier (the two parts of the union run in
    // this order); within one, the longest pattern, then the lowest fid (the order of the
    // candidates and of the prefix index).
    Candidates c = MakeCandidates(number, "not materialized ");
    const std::string marker = "?" + std::to_string(c.params.size() + 1);
    const char* part =
        "select r.fid, r.spcode, r.prefix, r.base_s, r.base_f, r.time_s, r.time_f, r.plus"
        " from c cross join t_rate r on r.prefix = c.p where r.spcode = ";
    std::string sql = c.cte + "select * from (" + part + marker + " limit 1) union all select * from (" + part +
                      "0 limit 1) limit 1";
    c.params.emplace_back(spId);
    TDataSet ds;
    if (!db_.OpenSnapshot(sql, &ds, c.params) || ds.Eof()) return std::nullopt;
    RateRow r;
    r.fid = ds.Field(0).AsInt64();
    r.spcode = ds.Field(1).AsInteger();
    r.prefix = ds.Field(2).AsString();
    r.base_s = ds.Field(3).AsInteger();
    r.base_f = ds.Field(4).AsMoney();
    r.time_s = ds.Field(5).AsInteger();
    r.time_f = ds.Field(6).AsMoney();
    r.plus = ds.Field(7).AsMoney();
    return r;
}

void CallAccounting::RecordCall(int a, bool valid) {
    if (a < 0 || a >= kLineRecords) return;
    TLineInfo& r = board_.Line(a);
    // 1-3. At most one record per call, and none without a number.
    if (!r.billDue) return;
    r.billDue = false;
    r.billArmed = false;
    if (r.number.empty()) return;
    if (a < kCoLines) r.coIndex = a;

    // 4. Store and forward by the call's direction; host mode 0 never forwards.
    const bool store = r.incoming ? settings_.storeIncoming : settings_.storeOutgoing;
    const int mode = settings_.hostMode;
    const bool forward =
        mode >= 1 && mode <= 3 && (r.incoming ? settings_.forwardIncoming : settings_.forwardOutgoing);
    if (!store && !forward) return;

    // 5. Price: incoming calls are free.
    Money cost, plus;
    if (!r.incoming) {
        if (auto rate = FindRate(r.number, r.spId)) {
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
            b.noanswerextno = idx >= 0 && idx < kExtPorts ? board_.ExtNumberText(idx) + "无接听" : "未拨号";
        }
        std::vector<std::pair<std::string, TParams>> batch;
        batch.push_back({"insert into t_callbill (valid,account,co,ext,extno,username,telno,city,numtype,calltype,"
                         "calltime,calllen,cost,plus,noansweridx,noanswerextno)"
                         " values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                         {b.valid, b.account, b.co, b.ext, b.extno, b.username, b.telno, b.city, b.numtype,
                          b.calltype, b.calltime, b.calllen, b.cost, b.plus, b.noansweridx, b.noanswerextno}});
        // Account calls are never debited; the statement runs even for an amount of 0.
        if (!r.isAccount)
            batch.push_back({"update t_ext set balance = balance - ? where eid = ? and deposited = 1",
                             {cost + plus, r.extIndex + 1}});
        if (db_.ExecBatchParams(batch)) {
            b.bid = db_.LastInsertId();
            if (onStored) onStored(b);
        } else {
            ++storeFailures_;
        }
    }

    // 7. The host gets the text whether or not the row was stored.
    if (forward && forwardBill) forwardBill(mode + 2, r, cost, plus);

    // 8.
    r.number.clear();
}

bool CallAccounting::CheckDeposit(int i) {
    if (i < 0 || i >= kCoLines) return false;
    if (!settings_.depositOn) return false;
    const TLineInfo& r = board_.Line(i);
    // Incoming calls are never checked; account calls are never debited, and their
    // extIndex holds the account number, not a port, so they are not checked either.
    if (r.incoming || r.isAccount) return false;
    ReadTransaction snapshot(db_);
    TDataSet ds;
    if (!db_.OpenSnapshot("select deposited, balance from t_ext where eid = ?", &ds, {r.extIndex + 1}) || ds.Eof())
        return false;
    if (!ds.Field(0).AsBoolean()) return false;
    const Money balance = ds.Field(1).AsMoney();
    bool isShort;
    if (balance.units <= 0) {
        isShort = true;
    } else if (r.number.empty()) {
        return false;
    } else {
        Money cost, plus;
        if (auto rate = FindRate(r.number, r.spId)) {
            cost = CallCharge(*rate, static_cast<std::int64_t>(r.seconds) + 35);
            plus = rate->plus;
        }
        isShort = balance < cost + plus;
    }
    if (isShort && queueFrame) queueFrame(settings_.SerialLink() ? 2 : 1, CutOffFrame(r.extIndex + 1));
    return isShort;
}

}  // namespace halvern
