/*
 * Counts the records that match the condition and refuses the report when there are more than
 * `limit` of them. Otherwise it reads them in batches through BillList and turns each record into
 * one report row. It also sums cost and plus as raw money units for the total fields. One read
 * transaction covers both the count and the rows.
 */
#include "BillReport.h"

#include <fmt/format.h>

namespace halvern {

BillReportResult BillReportData(TMyAccess& db, const BillCondition& c, const std::string& title,
                                const std::string& printTime, ReportData& out, std::int64_t limit) {
    BillReportResult r;
    ReadTransaction read(db);  // the count and the rows see the same records
    DataSet ds;
    if (!db.OpenSnapshot("select count(*) from t_callbill where " + c.where, &ds, c.params)) {
        r.error = "读取话单失败: " + db.LastFailure().text;
        return r;
    }
    r.count = ds.Field(0).AsInt64();
    // The report is refused before any row is read, so `out` is left untouched on this path and
    // when the count query fails.
    if (r.count > limit) {
        r.error = fmt::format("共 {} 条话单, 超过打印上限 {} 条。请缩小查询范围后再打印, 或导出为表格文件。", r.count,
                              limit);
        return r;
    }
    // `out` is reset only after the count passes. If the row read below fails, the function
    // returns with the rows read so far still in `out`.
    out = ReportData{};
    out.columns = {"telno",    "city",     "callflag", "numflag", "coline", "extno",
                   "username", "calltime", "calllen",  "cost",    "plus",   "noanswerextno"};
    out.rows.reserve(static_cast<std::size_t>(r.count));
    Money cost, plus;
    BillList list(db);
    const bool read_ok = list.ForEach(c, [&](const std::vector<BillRow>& rows) {
        for (const auto& row : rows) {
            // Returning false asks ForEach to stop once `limit` rows are held.
            if (static_cast<std::int64_t>(out.rows.size()) >= limit) return false;
            out.rows.push_back({row.telno, row.city, row.callflag, row.numflag, row.coline, row.extno, row.username,
                                row.calltime, row.calllen, BillMoneyText(row.cost), BillMoneyText(row.plus),
                                row.noanswerextno});
            // The totals are summed in raw units and formatted once at the end, not built from the
            // per-row texts.
            cost.units += row.cost.units;
            plus.units += row.plus.units;
        }
        return true;
    });
    if (!read_ok) {
        r.error = "读取话单失败: " + db.LastFailure().text;
        return r;
    }
    // The count is set to the rows actually collected, so the "count" field matches the rows
    // shown.
    r.count = static_cast<std::int64_t>(out.rows.size());
    out.fields = {{"memo1", title},
                  {"printtime", printTime},
                  {"count", std::to_string(r.count)},
                  {"totalcost", BillMoneyText(cost)},
                  {"totalplus", BillMoneyText(plus)}};
    r.ok = true;
    return r;
}

}  // namespace halvern
