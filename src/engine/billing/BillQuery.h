#pragma once
// The bill query: the filter of the bill window (period, call types, number types, line,
// extension and account, number prefixes) turned into one condition over t_callbill with
// every value bound as a parameter, the fixed result columns with their words ("线路 3",
// "本地", "来电", ...), and the list that keeps its last search for printing, exporting and
// deleting. Only valid records are ever listed or deleted: records of an upload that is
// still in progress are not bills yet.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Money.h"
#include "core/UnitMyAccess.h"

namespace halvern {

enum class PrefixJoin { None, And, Or };

// The number types that have a box in the filter, in the order of the boxes.
enum class BillNumType { Free = 0, Local, Domestic, DomesticIp, International, InternationalIp };
inline constexpr int kBillNumTypes = 6;

struct BillFilter {
    std::string from;  // "yyyy-MM-dd": records from 00:00:00 of this day
    std::string to;    // "yyyy-MM-dd": records to 23:59:59 of this day
    bool missed = true;    // "未接来电"
    bool answered = true;  // "已接来电"
    bool outgoing = true;  // "去电"
    std::array<bool, kBillNumTypes> types{true, true, true, true, true, true};
    PrefixJoin join = PrefixJoin::None;
    std::vector<std::string> prefixes;  // one to eleven digits each
    int line = 0;                       // 0 all lines, else 1..16
    bool byExtension = true;            // "分机"
    std::string extension;              // two to four digits, or empty
    bool byAccount = true;              // "账号"
    std::string account;                // exactly two digits, or empty

    // What is wrong with the filter in words (a date that is no date, a prefix that is not
    // one to eleven digits, ...); nothing when it can be searched.
    std::optional<std::string> Problem() const;
};

// A condition over t_callbill and its bound values. The first two values are the period
// (TimeStart, TimeEnd), so that the same condition can be run again over another period.
struct BillCondition {
    std::string where;
    DbParams params;
    BillCondition WithPeriod(const std::string& from, const std::string& to) const;
};
BillCondition BuildBillCondition(const BillFilter& f);

// The select list of the bill query (the result columns, in order) and one row of it.
extern const char* const kBillSelect;
struct BillRow {
    std::int64_t bid = 0;
    std::string coline;    // "线路 3"
    std::string telno;
    std::string city;
    std::string numflag;   // "免费", "特殊", "本地", "国内", "国内IP", "国际", "国际IP"
    std::string callflag;  // "来电" or "去电"
    std::string extno;     // the extension number, or "账号12"
    std::string username;
    std::string calltime;
    std::string calllen;
    Money cost;
    Money plus;
    int noansweridx = -1;
    std::string noanswerextno;
};
// The row at the data set's current position (a query on kBillSelect).
BillRow ReadBillRow(const DataSet& ds);
// Money as the list shows it: "￥0.40", "￥-1.20".
std::string BillMoneyText(Money m);

// The rows of a condition, read page by page in calltime order (a list of a million rows is
// never loaded whole).
class BillList {
public:
    explicit BillList(TMyAccess& db) : db_(db) {}

    // Runs the filter and keeps it as the last search. False (nothing kept) when the filter
    // has a problem or the database cannot be read.
    bool Search(const BillFilter& f);
    bool HasSearched() const { return searched_; }
    // The last search's condition, as printing runs it again (over another period).
    const BillCondition& Last() const { return last_; }
    // The records the search found: its condition up to the newest record stored when it ran.
    // A call stored meanwhile neither doubles nor hides a row of the list; the list's pages,
    // its count, its export and "删除" all work on these records.
    const BillCondition& Shown() const { return shown_; }
    const BillFilter& LastFilter() const { return filter_; }

    // The number of records of the last search (counted at the search; recounted by Recount).
    std::int64_t Count() const { return count_; }
    bool Recount();
    // Rows `offset` .. `offset + limit - 1` of the records shown.
    std::vector<BillRow> Page(std::int64_t offset, int limit);
    // Up to `limit` rows of the last search that follow the row (`calltime`, `bid`) in the
    // list's order: the next page after one already read, found by a seek in the index
    // rather than by stepping over every row before it.
    std::vector<BillRow> PageAfter(const std::string& calltime, std::int64_t bid, int limit);
    // Every row of `c` in order, handed to `each` in pages; `each` returns false to stop.
    // False when the database cannot be read.
    bool ForEach(const BillCondition& c, const std::function<bool(const std::vector<BillRow>&)>& each);

    // Deletes every record the last search shows (its condition with its period and values),
    // in one transaction, and runs the search again.
    bool DeleteAll();
    // Deletes the records with these keys (valid records only), in one transaction.
    bool DeleteSelected(const std::vector<std::int64_t>& bids);

    static std::vector<BillRow> Read(TMyAccess& db, const BillCondition& c, std::int64_t offset, int limit);
    // `c` narrowed to the rows after (`calltime`, `bid`) in the list's order.
    static BillCondition After(const BillCondition& c, const std::string& calltime, std::int64_t bid);

private:
    TMyAccess& db_;
    BillFilter filter_;
    BillCondition last_, shown_;
    std::int64_t count_ = 0;
    bool searched_ = false;
};

}  // namespace halvern
