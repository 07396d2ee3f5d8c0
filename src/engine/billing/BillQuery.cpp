/*
 * Turns the bill window's filter into one where clause over t_callbill with every value bound, and
 * runs it through BillList. BuildBillCondition binds the period's two values first and appends
 * each later value in the order its placeholder appears, so WithPeriod and After can rewrite or
 * extend the parameters by position. Search checks the filter, builds the condition and bounds it
 * by the newest bid stored. Page, PageAfter, Recount and DeleteAll then all run that bounded
 * condition, while Read and ForEach take any condition.
 */
#include "BillQuery.h"

#include <fmt/format.h>

#include "core/DateTime.h"
#include "core/ExchangeLimits.h"
#include "core/TextUtil.h"

namespace halvern {

namespace {

// Length within lo..hi and digits only; with lo at least 1, an empty text always fails.
bool DigitsBetween(const std::string& s, std::size_t lo, std::size_t hi) {
    return s.size() >= lo && s.size() <= hi && AllDigits(s);
}

// The OR of terms[begin, end) as a balanced tree: a long list of prefixes nests only as deep
// as its logarithm (a chain of a thousand ORs is deeper than the database parses).
std::string BalancedOr(const std::vector<std::string>& terms, std::size_t begin, std::size_t end) {
    // Needs at least one term; the caller builds it only for a non-empty prefix list. Three terms
    // split at mid 1 and give "(t0 or (t1 or t2))".
    if (end - begin == 1) return terms[begin];
    const std::size_t mid = begin + (end - begin) / 2;
    return "(" + BalancedOr(terms, begin, mid) + " or " + BalancedOr(terms, mid, end) + ")";
}

// The numtype of each box of the filter.
constexpr int kTypeOfBox[kBillNumTypes] = {1, 3, 4, 5, 6, 7};

}  // namespace

// The column order here is the index order ReadBillRow reads, 0 bid through 13 noanswerextno; a
// column added or moved must change both.
const char* const kBillSelect =
    "bid, '线路 ' || co as coline, telno, city, "
    "case numtype when 1 then '免费' when 2 then '特殊' when 3 then '本地' when 4 then '国内' "
    "when 5 then '国内IP' when 6 then '国际' else '国际IP' end as numflag, "
    "case when calltype then '来电' else '去电' end as callflag, "
    "extno, username, calltime, calllen, cost, plus, noansweridx, noanswerextno";

std::optional<std::string> BillFilter::Problem() const {
    // Besides parsing, the text must be exactly ten characters, the "yyyy-MM-dd" form to which the
    // condition appends a time of day.
    if (!ParseDateTime(from) || from.size() != 10) return "起始日期不是有效的日期: " + from;
    if (!ParseDateTime(to) || to.size() != 10) return "终止日期不是有效的日期: " + to;
    for (const auto& p : prefixes)
        if (!DigitsBetween(p, 1, 11)) return "字头必须是1到11位数字: " + p;
    // 0 passes and means every line; BuildBillCondition adds no line term for it.
    if (line < 0 || line > kCoLines) return "外线必须是1到16: " + std::to_string(line);
    if (!extension.empty() && !DigitsBetween(extension, 2, 4)) return "分机号必须是2到4位数字: " + extension;
    if (!account.empty() && !DigitsBetween(account, 2, 2)) return "账号必须是2位数字: " + account;
    return std::nullopt;
}

BillCondition BillCondition::WithPeriod(const std::string& f, const std::string& t) const {
    BillCondition c = *this;
    // Positions 0 and 1 hold the period because BuildBillCondition binds it first and every later
    // value is appended after it.
    c.params[0] = f + " 00:00:00";
    c.params[1] = t + " 23:59:59";
    return c;
}

BillCondition BuildBillCondition(const BillFilter& f) {
    BillCondition c;
    c.params = {f.from + " 00:00:00", f.to + " 23:59:59"};
    std::string w = "calltime between ? and ?";
    auto add = [&w](const std::string& cond) { w += " and " + cond; };

    // Extension and account.
    const bool ext = !f.extension.empty(), acc = !f.account.empty();
    // With both boxes checked, an empty number stands for its whole side: extension "801" with no
    // account gives "(extno = ? or account = 1)", that extension's records or any account record.
    // Both numbers empty add no term.
    if (f.byExtension && f.byAccount) {
        if (ext || acc) {
            std::string a = ext ? "extno = ?" : "account = 0";
            if (ext) c.params.emplace_back(f.extension);
            std::string b = acc ? "extno = ?" : "account = 1";
            if (acc) c.params.emplace_back("账号" + f.account);
            add("(" + a + " or " + b + ")");
        }
    } else if (f.byExtension) {
        // Only extensions: account records are left out, and a typed number narrows further. With
        // neither box checked, no term is added at all.
        add("account = 0");
        if (ext) {
            add("extno = ?");
            c.params.emplace_back(f.extension);
        }
    } else if (f.byAccount) {
        add("account = 1");
        if (acc) {
            add("extno = ?");
            c.params.emplace_back("账号" + f.account);
        }
    }

    // Line.
    if (f.line >= 1 && f.line <= kCoLines) {
        add("co = ?");
        c.params.emplace_back(f.line);
    }

    // Call type.
    if (!(f.missed && f.answered && f.outgoing)) {
        std::vector<std::string> parts;
        if (f.missed) parts.push_back("(calltype = 1 and ext = 0)");
        if (f.answered) parts.push_back("(calltype = 1 and ext > 0)");
        if (f.outgoing) parts.push_back("(calltype = 0)");
        // No box checked gives "1 = 0", which matches no record, instead of empty brackets.
        std::string any = parts.empty() ? "1 = 0" : parts[0];
        for (std::size_t i = 1; i < parts.size(); ++i) any += " or " + parts[i];
        add("(" + any + ")");
    }

    // Number type: special numbers (2) and unknown types only when every box is checked.
    bool all = true;
    for (bool b : f.types) all = all && b;
    if (!all) {
        std::string any;
        for (int i = 0; i < kBillNumTypes; ++i)
            if (f.types[static_cast<std::size_t>(i)])
                any += fmt::format("{}(numtype = {})", any.empty() ? "" : " or ", kTypeOfBox[i]);
        add("(" + (any.empty() ? std::string("1 = 0") : any) + ")");
    }

    // Prefixes: with "且" one more condition; with "或" an alternative to everything else,
    // the period included. Either way only valid records: an upload still in progress is
    // not a bill.
    if (f.join != PrefixJoin::None && !f.prefixes.empty()) {
        std::vector<std::string> terms;
        for (const auto& p : f.prefixes) {
            // Each term binds the prefix length, then the prefix. These are the last values and
            // their placeholders are the last in the text, even when "或" wraps the earlier text in
            // brackets.
            terms.emplace_back("substr(telno, 1, ?) = ?");
            c.params.emplace_back(static_cast<int>(p.size()));
            c.params.emplace_back(p);
        }
        const std::string any = BalancedOr(terms, 0, terms.size());
        if (f.join == PrefixJoin::And)
            add("(" + any + ")");
        else
            w = "(" + w + ") or (" + any + ")";
    }
    // valid = 1 stays outside the brackets, so an alternative joined with "或" cannot bring in a
    // record of an unfinished upload.
    c.where = "valid = 1 and (" + w + ")";
    return c;
}

std::string BillMoneyText(Money m) { return "￥" + m.ToString(2); }

BillRow ReadBillRow(const DataSet& ds) {
    BillRow r;
    r.bid = ds.Field(0).AsInt64();
    r.coline = ds.Field(1).AsString();
    r.telno = ds.Field(2).AsString();
    r.city = ds.Field(3).AsString();
    r.numflag = ds.Field(4).AsString();
    r.callflag = ds.Field(5).AsString();
    r.extno = ds.Field(6).AsString();
    r.username = ds.Field(7).AsString();
    r.calltime = ds.Field(8).AsString();
    r.calllen = ds.Field(9).AsString();
    r.cost = ds.Field(10).AsMoney();
    r.plus = ds.Field(11).AsMoney();
    // A null index reads as -1, the value BillRow starts with.
    r.noansweridx = ds.Field(12).IsNull() ? -1 : ds.Field(12).AsInteger();
    r.noanswerextno = ds.Field(13).AsString();
    return r;
}

std::vector<BillRow> BillList::Read(TMyAccess& db, const BillCondition& c, std::int64_t offset, int limit) {
    std::vector<BillRow> rows;
    DataSet ds;
    // Offset paging: the database still steps over every row before `offset`; PageAfter avoids
    // that.
    if (!db.OpenSnapshot(std::string("select ") + kBillSelect + " from t_callbill where " + c.where +
                             " order by calltime, bid limit " + std::to_string(limit) + " offset " +
                             std::to_string(offset),
                         &ds, c.params))
        return rows;
    for (; !ds.Eof(); ds.Next()) rows.push_back(ReadBillRow(ds));
    return rows;
}

bool BillList::ForEach(const BillCondition& c, const std::function<bool(const std::vector<BillRow>&)>& each) {
    constexpr int kPage = 5000;
    // Keyset paging: each page starts after the last row of the page before, so that a
    // long export costs the same per row at its end as at its start.
    std::string lastTime;
    std::int64_t lastBid = -1;
    for (;;) {
        // The first page runs `c` unchanged. Each later page starts after the last (calltime, bid)
        // seen, which the order by calltime, bid makes a strict position.
        const BillCondition p = lastBid >= 0 ? After(c, lastTime, lastBid) : c;
        DataSet ds;
        if (!db_.OpenSnapshot(std::string("select ") + kBillSelect + " from t_callbill where " + p.where +
                                  " order by calltime, bid limit " + std::to_string(kPage),
                              &ds, p.params))
            return false;
        int n = 0;
        std::vector<BillRow> rows;
        rows.reserve(kPage);
        for (; !ds.Eof(); ds.Next(), ++n) {
            rows.push_back(ReadBillRow(ds));
        }
        if (!rows.empty()) {
            lastTime = rows.back().calltime;
            lastBid = rows.back().bid;
        }
        if (!each(rows)) return true;
        // A page shorter than kPage is the last. When the rows fill whole pages exactly, one more
        // query runs and `each` receives an empty page.
        if (n < kPage) return true;
    }
}

bool BillList::Search(const BillFilter& f) {
    if (f.Problem()) return false;
    BillCondition c = BuildBillCondition(f);
    // The count and the newest key in one statement: one snapshot of the table.
    DataSet ds;
    // coalesce gives 0 on an empty table, so the bound is then bid <= 0. The inner max covers the
    // whole table, not only the filter's rows.
    if (!db_.OpenSnapshot("select count(*), (select coalesce(max(bid), 0) from t_callbill) from t_callbill where " +
                              c.where,
                          &ds, c.params))
        return false;
    // State is kept only after the query succeeds, so a failed search leaves the previous one in
    // place.
    filter_ = f;
    last_ = std::move(c);
    shown_ = last_;
    // shown_ is last_ plus this bound as its final value; last_ stays unbounded for printing over
    // another period.
    shown_.where = "(" + shown_.where + ") and bid <= ?";
    shown_.params.emplace_back(ds.Field(1).AsInt64());
    count_ = ds.Field(0).AsInt64();
    searched_ = true;
    return true;
}

bool BillList::Recount() {
    if (!searched_) return false;
    DataSet ds;
    // Counts shown_: records stored after the search stay out of the count, while deleted ones
    // drop from it.
    if (!db_.OpenSnapshot("select count(*) from t_callbill where " + shown_.where, &ds, shown_.params)) return false;
    count_ = ds.Field(0).AsInt64();
    return true;
}

BillCondition BillList::After(const BillCondition& c, const std::string& calltime, std::int64_t bid) {
    // A row-value comparison, so that the page starts with a seek in the index.
    BillCondition p = c;
    p.where = "(" + p.where + ") and (calltime, bid) > (?, ?)";
    // The two values go after all the others, since their placeholders come last in the text.
    p.params.insert(p.params.end(), {DbValue(calltime), DbValue(bid)});
    return p;
}

std::vector<BillRow> BillList::PageAfter(const std::string& calltime, std::int64_t bid, int limit) {
    if (!searched_) return {};
    return Read(db_, After(shown_, calltime, bid), 0, limit);
}

std::vector<BillRow> BillList::Page(std::int64_t offset, int limit) {
    if (!searched_) return {};
    return Read(db_, shown_, offset, limit);
}

bool BillList::DeleteAll() {
    if (!searched_) return false;
    // Exactly the records shown; the list is then opened again on what is left.
    if (!db_.ExecParams("delete from t_callbill where " + shown_.where, shown_.params)) return false;
    // The search runs again with a fresh bound, so records stored since the previous search now
    // join the list. A copy of filter_ is passed because Search assigns to filter_.
    return Search(BillFilter(filter_));
}

bool BillList::DeleteSelected(const std::vector<std::int64_t>& bids) {
    // An empty key list succeeds without touching the database.
    if (bids.empty()) return true;
    std::vector<std::pair<std::string, DbParams>> batch;
    batch.reserve(bids.size());
    // The valid = 1 in each statement keeps a key of an unfinished upload from being deleted.
    for (std::int64_t b : bids) batch.push_back({"delete from t_callbill where bid = ? and valid = 1", {b}});
    return db_.ExecBatchParams(batch);
}

}  // namespace halvern
