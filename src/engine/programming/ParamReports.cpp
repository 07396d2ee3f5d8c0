#include "ParamReports.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ExtParamTexts.h"
#include "board/BoardModel.h"
#include "core/Settings.h"

namespace halvern {

namespace {
std::string YesNo(bool b) { return b ? "是" : "否"; }

// The rows of a statement as texts, its columns named as they come; the columns named in
// `flags` are shown as check marks, as the grid's check boxes read.
void AddRows(TMyAccess& db, const std::string& sql, ReportData& data, const std::vector<std::string>& flags = {}) {
    DataSet ds;
    (void)db.OpenSnapshot(sql, &ds);
    data.columns = ds.FieldNames();
    for (; !ds.Eof(); ds.Next()) {
        std::vector<std::string> row;
        for (size_t i = 0; i < data.columns.size(); ++i) {
            const bool flag = std::find(flags.begin(), flags.end(), data.columns[i]) != flags.end();
            row.push_back(flag ? (ds.Field(i).AsBoolean() ? "√" : "") : ds.Field(i).AsString());
        }
        data.rows.push_back(std::move(row));
    }
    data.fields["count"] = std::to_string(data.rows.size());
}

std::string Joined(const DataSet& ds, const char* base, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) out += ";";
        out += ds.FieldByName(base + std::to_string(i)).AsString();
    }
    return out;
}
}  // namespace

ReportData ExtParamsReport(TMyAccess& db, DateTime now) {
    ReportData data;
    data.fields["memo1"] = "分机参数";
    data.fields["printtime"] = FormatDateTime(now);
    AddRows(db,
            "select eid,extno,username,recon,listenon,shortdial,groupidx,dialmode,linelimit,timelimit,grade1,grade2 "
            "from t_ext where connected=1 order by eid",
            data, {"recon", "listenon", "shortdial"});
    return data;
}

ReportData PrefixParamsReport(TMyAccess& db, DateTime now) {
    ReportData data;
    data.fields["memo1"] = "字头参数";
    data.fields["printtime"] = FormatDateTime(now);
    AddRows(db, "select ptype,prefix from t_limitprefix order by ptype", data);
    // The group's caption beside its number.
    data.columns.push_back("groupname");
    for (auto& row : data.rows) {
        int t = std::atoi(row[0].c_str());
        std::string name = t >= 1 && t <= 6   ? "第" + std::to_string(t) + "组限拨"
                           : t >= 7 && t <= 9 ? "第" + std::to_string(t - 6) + "组特许"
                                              : std::string("保密字头");
        row.push_back(name);
    }
    return data;
}

std::string CoReportField(int line, int k) { return "memo" + std::to_string((line - 1) * 12 + 74 + k); }

ReportData CoParamsReport(TMyAccess& db, DateTime now) {
    ReportData data;
    data.fields["memo1"] = "外线参数";
    data.fields["printtime"] = FormatDateTime(now);
    DataSet ds;
    (void)db.OpenSnapshot(
        "select cid,sp_id,cnt_code,fliter_en,coon,recon,groupidx,ipprefix,zx_ext1,zx_ext2,zx_ext3,zx_ext4,dutymode,"
        "queueon,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,r_ext7,r_ext8 FROM T_CO order by cid",
        &ds);
    for (; !ds.Eof(); ds.Next()) {
        const int c = ds.FieldByName("cid").AsInteger();
        if (c < 1 || c > kCoLines) continue;
        const std::string values[11] = {
            CarrierName(ds.FieldByName("sp_id").AsInteger()),
            ds.FieldByName("cnt_code").AsString(),
            YesNo(ds.FieldByName("fliter_en").AsBoolean()),
            YesNo(ds.FieldByName("coon").AsBoolean()),
            YesNo(ds.FieldByName("recon").AsBoolean()),
            GroupText(ds.FieldByName("groupidx").AsInteger()),
            ds.FieldByName("ipprefix").AsString(),
            Joined(ds, "zx_ext", 4),
            ds.FieldByName("dutymode").AsInteger() == 1 ? "电脑值班" : "人工值班",
            Joined(ds, "r_ext", 8),
            YesNo(ds.FieldByName("queueon").AsBoolean()),
        };
        for (int k = 0; k <= 10; ++k) data.fields[CoReportField(c, k)] = values[k];
    }
    std::vector<std::string> duty;
    if (auto read = ReadSettingItem(db, "AUTO_DUTY")) duty = std::move(*read); else duty.clear();
    duty.resize(2);
    data.fields["memo19"] = "电脑值班分机：" + duty[0] + ";" + duty[1];
    return data;
}

}  // namespace halvern
