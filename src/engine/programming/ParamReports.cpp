/*
 * Builds the printable data of the three parameter reports from the database. Each builder sets
 * the title and print-time fields first and then reads its table. A failed read returns that
 * failure and drops what was built. The extension and prefix reports fill a grid with columns and
 * one text row per record, plus a "count" field. The CO report writes each line's values into
 * numbered memo fields through CoReportField.
 */
#include "ParamReports.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "ExtParamTexts.h"
#include "ProgramSession.h"
#include "board/BoardModel.h"
#include "core/Settings.h"
#include "tables/CoTable.h"
#include "tables/ExtTable.h"

namespace halvern {

namespace {
std::string YesNo(bool b) { return b ? "是" : "否"; }

std::string Check(bool b) {
    return b ? "√" : "";
}

template <std::size_t N>
std::string Joined(const std::array<std::string, N>& values) {
    std::string out;
    // A separator goes before every element but the first, and empty elements keep their slot:
    // {"801","","803","804"} gives "801;;803;804".
    for (std::size_t i = 0; i < N; ++i) out += (i > 0 ? ";" : "") + values[i];
    return out;
}
}  // namespace

Result<ReportData> ExtParamsReport(TMyAccess& db, DateTime now) {
    ReportData data;
    data.fields["memo1"] = "分机参数";
    data.fields["printtime"] = FormatDateTime(now);
    auto rows = ExtTable(db).Connected();
    if (!rows) return rows.failure();
    // The grid's columns; the flags as its check boxes read.
    data.columns = {"eid",      "extno",    "username",  "recon",     "listenon", "shortdial",
                    "groupidx", "dialmode", "linelimit", "timelimit", "grade1",   "grade2"};
    for (const ExtRow& r : *rows)
        data.rows.push_back({std::to_string(r.port), r.extNo, r.userName, Check(r.recording), Check(r.listen),
                             Check(r.shortDial), r.group, r.dialMode, r.lineLimit, r.timeLimit, r.grade1,
                             r.grade2});
    data.fields["count"] = std::to_string(data.rows.size());
    return data;
}

Result<ReportData> PrefixParamsReport(TMyAccess& db, DateTime now) {
    ReportData data;
    data.fields["memo1"] = "字头参数";
    data.fields["printtime"] = FormatDateTime(now);
    Result<DataSet> ds = db.Read("select ptype,prefix from t_limitprefix order by ptype");
    if (!ds) return ds.failure();
    data.columns = {"ptype", "prefix"};
    for (; !ds->Eof(); ds->Next()) data.rows.push_back({ds->Field(0).AsString(), ds->Field(1).AsString()});
    // The count is taken before the groupname column is added; it counts rows, so the extra column
    // does not change it.
    data.fields["count"] = std::to_string(data.rows.size());
    // The group's caption beside its number.
    data.columns.push_back("groupname");
    for (auto& row : data.rows) {
        // atoi gives 0 for a non-numeric ptype, which falls to the last branch like any value
        // outside 1..9.
        int t = std::atoi(row[0].c_str());
        // ptype 4 gives "第4组限拨", ptype 8 gives "第2组特许" (8 - 6), and 0 or 10 give "保密字头".
        std::string name = t >= 1 && t <= 6   ? "第" + std::to_string(t) + "组限拨"
                           : t >= 7 && t <= 9 ? "第" + std::to_string(t - 6) + "组特许"
                                              : std::string("保密字头");
        row.push_back(name);
    }
    return data;
}

std::string CoReportField(int line, int k) { return "memo" + std::to_string((line - 1) * 12 + 74 + k); }

Result<ReportData> CoParamsReport(TMyAccess& db, DateTime now) {
    ReportData data;
    data.fields["memo1"] = "外线参数";
    data.fields["printtime"] = FormatDateTime(now);
    auto lines = CoTable(db).All();
    if (!lines) return lines.failure();
    for (const CoRow& r : *lines) {
        const int c = r.line;
        // Rows outside 1..kCoLines are skipped, so no field outside the lines' blocks is written.
        if (c < 1 || c > kCoLines) continue;
        const std::string values[11] = {
            CarrierName(r.spId), r.accessCode,        YesNo(r.filter),
            YesNo(r.inService),  YesNo(r.recording),  GroupText(r.group),
            r.ipPrefix,          Joined(r.dedicated), r.dutyMode == 1 ? "电脑值班" : "人工值班",
            Joined(r.ring),      YesNo(r.queue),
        };
        for (int k = 0; k <= 10; ++k) data.fields[CoReportField(c, k)] = values[k];
    }
    auto duty = ReadSettingValues(db, "AUTO_DUTY");
    if (!duty) return duty.failure();
    // Padding to two makes both indexes valid: with one stored value "801" the text ends in
    // "801;", and with none both sides are empty.
    duty->resize(2);
    data.fields["memo19"] = "电脑值班分机：" + (*duty)[0] + ";" + (*duty)[1];
    return data;
}

}  // namespace halvern
