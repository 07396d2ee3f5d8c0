// The sheet "分机参数": one port at a time, the all-extension row, renumbering and "恢复".
#include "ExtProgramming.h"

#include <algorithm>
#include <map>

#include "ExtParamTexts.h"
#include "ParamDefaults.h"
#include "board/BoardModel.h"
#include "board/LineInfo.h"
#include "core/ExchangeLimits.h"
#include "core/Settings.h"

namespace halvern {

int AdjustSecondGrade(int grade1, int grade2) {
    if (grade1 == 0 || grade1 == 1) return grade1;
    if (grade1 >= 2 && grade1 <= 7) return grade2 >= 2 && grade2 <= 7 ? grade2 : grade1;
    if (grade1 >= 8 && grade1 <= 10) return grade2 == 8 || grade2 == 9 ? grade2 : grade1;
    return grade2;
}

// ---------------------------------------------------------------- extension numbers

int ConnectedPortOf(TMyAccess& db, const std::string& ext) {
    DataSet ds;
    if (!db.OpenSnapshot("select eid from t_ext where connected=1 and extno=? order by eid", &ds, {ext}) || ds.Eof())
        return 0;
    return ds.FieldByName("eid").AsInteger();
}

namespace {
// A ringing extension must exist and sit on port 1..128; the two fields word the second
// message differently.
std::optional<std::string> CheckRingingExt(TMyAccess& db, const std::string& ext, const char* beyond128) {
    if (ext.empty()) return std::nullopt;
    const int port = ConnectedPortOf(db, ext);
    if (port == 0) return "分机号码 " + ext + " 不存在";
    if (port > 128) return std::string(beyond128);
    return std::nullopt;
}
}  // namespace

std::optional<std::string> ExtProgramming::CheckExtField(const std::string& ext) {
    return CheckRingingExt(s_.Db(), ext, "响铃分机必须是1--128之间端口的分机");
}

std::optional<std::string> ExtProgramming::CheckNavigationCell(const std::string& ext) {
    return CheckRingingExt(s_.Db(), ext, "响铃分机必须为1--128之间端口的分机");
}

std::string ExtProgramming::ExtNumberMask() {
    DataSet ds;
    (void)s_.Db().OpenSnapshot("select header,len from t_number where funcode=0 order by header", &ds);
    std::string out;
    for (; !ds.Eof(); ds.Next()) {
        std::string len = ds.FieldByName("len").AsString();
        int n = !len.empty() && len[0] >= '0' && len[0] <= '9' ? len[0] - '0' : 0;
        std::string row = ds.FieldByName("header").AsString();
        for (int i = 1; i < n; ++i) row += "\\d";
        if (!out.empty()) out += " | ";
        out += row;
    }
    return "(" + out + ")";
}

namespace {

// Empties every stored reference that holds no extension number of t_ext.
void AddOrphanStatements(std::vector<std::pair<std::string, DbParams>>& out) {
    for (int i = 1; i <= 4; ++i) {
        std::string c = Col("zx_ext", i);
        out.push_back({"update t_co set " + c + "='' where " + c + " not in (select extno from t_ext)", {}});
    }
    for (int i = 1; i <= 8; ++i) {
        std::string c = Col("r_ext", i);
        out.push_back({"update t_co set " + c + "='' where " + c + " not in (select extno from t_ext)", {}});
    }
    for (const char* s : {"str1", "str2"})
        out.push_back({std::string("update t_setting set ") + s + "='' where itemname='AUTO_DUTY' and " + s +
                           " not in (select extno from t_ext)",
                       {}});
    out.push_back(
        {"update t_setting set str1='' where itemname='AUTO_FAX' and str1 not in (select extno from t_ext)", {}});
    for (int i = 1; i <= 8; ++i) {
        std::string c = Col("r_ext", i);
        out.push_back({"update t_bindkey set " + c + "='' where " + c + " not in (select extno from t_ext)", {}});
    }
}
}  // namespace

ExtNumberFields ExtProgramming::ReloadExtNumbers() {
    ExtNumberFields f;
    DataSet ds;
    (void)s_.Db().OpenSnapshot(
        "select cid,zx_ext1,zx_ext2,zx_ext3,zx_ext4,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,r_ext7,r_ext8 "
        "from t_co order by cid",
        &ds);
    for (; !ds.Eof(); ds.Next()) {
        int cid = ds.FieldByName("cid").AsInteger();
        if (cid < 1 || cid > kCoLines) continue;
        auto line = static_cast<size_t>(cid - 1);
        for (int i = 1; i <= 4; ++i)
            f.dedicated[line][static_cast<size_t>(i - 1)] = ds.FieldByName(Col("zx_ext", i)).AsString();
        for (int i = 1; i <= 8; ++i)
            f.ring[line][static_cast<size_t>(i - 1)] = ds.FieldByName(Col("r_ext", i)).AsString();
    }
    f.attendant1 = s_.SettingStr("AUTO_DUTY", 0);
    f.attendant2 = s_.SettingStr("AUTO_DUTY", 1);
    f.fax = s_.SettingStr("AUTO_FAX", 0);
    (void)s_.Db().Exec(kNavigationWorkingFromStored);
    return f;
}

// ---------------------------------------------------------------- extensions

bool ExtProgramming::SetExtensionParams(FailedCommandList* list, const ExtParams& p, bool renumber,
                                       bool& numberAccepted, bool offline) {
    s_.commandFailed = false;
    DataSet row;
    if (!s_.Db().OpenSnapshot("select eid from t_ext where eid=?", &row, {p.port}) || row.Eof()) return true;
    const std::string& ext = p.extNo;
    if (renumber) {
        PbxCommand c = CmdExtNumber(p.port, ext);
        if (!s_.Send(c, offline)) {
            numberAccepted = false;
            s_.Record(list, "设置分机号码", c.text);
            return false;
        }
        numberAccepted = true;
        (void)s_.Exec("update t_ext set extno=? where eid=?", {ext, p.port});
    } else {
        numberAccepted = true;
    }
    (void)s_.Exec("update t_ext set username=? where eid=?", {p.userName, p.port});
    s_.Board().SetExtNameText(p.port - 1, p.userName);

    auto step = [&](const PbxCommand& c, const std::string& function, const std::string& sql, const DbParams& v) {
        if (s_.Send(c, offline))
            (void)s_.Exec(sql, v);
        else
            s_.Record(list, function, c.text);
    };
    step(CmdExtRecording(ext, p.recording), "设置分机监录", "update t_ext set recon=? where eid=?",
         {p.recording, p.port});
    step(CmdExtListen(ext, p.listen), "设置分机监听", "update t_ext set listenon=? where eid=?", {p.listen, p.port});
    step(CmdExtShortDial(ext, p.shortDial), "设置分机缩位拨号权限", "update t_ext set shortdial=? where eid=?",
         {p.shortDial, p.port});
    step(CmdExtGroup(ext, p.group), "设置分机群组", "update t_ext set groupidx=? where eid=?",
         {GroupText(p.group), p.port});
    step(CmdExtDialMode(ext, p.dialMode), "设置分机出局模式", "update t_ext set dialmode=? where eid=?",
         {DialModeText(p.dialMode), p.port});
    step(CmdExtLineLimit(ext, p.lineLimit), "设置分机限定呼出线路", "update t_ext set linelimit=? where eid=?",
         {LineLimitText(p.lineLimit), p.port});
    step(CmdExtTimeLimit(ext, p.timeLimit), "设置分机呼出限时", "update t_ext set timelimit=? where eid=?",
         {TimeLimitText(p.timeLimit), p.port});
    if (auto first = CmdFirstClass(ext, p.grade1)) {
        bool single = p.grade1 == 0 || p.grade1 == 11 || p.grade1 == 12;
        if (single)
            step(*first, "设置分机呼出等级", "update t_ext set grade1=?,grade2=? where eid=?",
                 {GradeText(p.grade1), GradeText(p.grade1), p.port});
        else
            step(*first, "设置分机呼出等级", "update t_ext set grade1=? where eid=?", {GradeText(p.grade1), p.port});
    }
    if (auto second = CmdSecondClass(ext, p.grade2))
        step(*second, "设置分机呼出等级", "update t_ext set grade2=? where eid=?", {GradeText(p.grade2), p.port});
    return !s_.commandFailed;
}

bool ExtProgramming::RenumberExtension(const std::string& oldNo, const std::string& newNo) {
    if (oldNo.empty() || newNo.empty() || oldNo == newNo) return true;
    std::vector<std::pair<std::string, DbParams>> s;
    s.push_back({"update t_ext set extno=? where extno=?", {newNo, oldNo}});
    for (int i = 1; i <= 4; ++i) {
        std::string c = Col("zx_ext", i);
        s.push_back({"update t_co set " + c + "=? where " + c + "=?", {newNo, oldNo}});
    }
    for (int i = 1; i <= 8; ++i) {
        std::string c = Col("r_ext", i);
        s.push_back({"update t_co set " + c + "=? where " + c + "=?", {newNo, oldNo}});
    }
    for (const char* c : {"str1", "str2"})
        s.push_back({std::string("update t_setting set ") + c + "=? where itemname='AUTO_DUTY' and " + c + "=?",
                     {newNo, oldNo}});
    s.push_back({"update t_setting set str1=? where itemname='AUTO_FAX' and str1=?", {newNo, oldNo}});
    for (int i = 1; i <= 8; ++i) {
        std::string c = Col("r_ext", i);
        s.push_back({"update t_bindkey set " + c + "=? where " + c + "=?", {newNo, oldNo}});
    }
    AddOrphanStatements(s);
    return s_.Db().ExecBatchParams(s);
}

std::vector<ExtParams> ExtProgramming::ConnectedExtensions() {
    std::vector<ExtParams> out;
    DataSet ds;
    (void)s_.Db().OpenSnapshot(
        "select eid,extno,username,recon,listenon,shortdial,groupidx,dialmode,linelimit,timelimit,grade1,grade2 "
        "from t_ext where connected=1 order by eid",
        &ds);
    for (; !ds.Eof(); ds.Next()) {
        ExtParams p;
        p.port = ds.FieldByName("eid").AsInteger();
        p.extNo = ds.FieldByName("extno").AsString();
        p.userName = ds.FieldByName("username").AsString();
        p.recording = ds.FieldByName("recon").AsBoolean();
        p.listen = ds.FieldByName("listenon").AsBoolean();
        p.shortDial = ds.FieldByName("shortdial").AsBoolean();
        p.group = GroupOfText(ds.FieldByName("groupidx").AsString());
        p.dialMode = DialModeOfText(ds.FieldByName("dialmode").AsString());
        p.lineLimit = LineLimitOfText(ds.FieldByName("linelimit").AsString());
        p.timeLimit = TimeLimitOfText(ds.FieldByName("timelimit").AsString());
        p.grade1 = std::max(0, GradeOfText(ds.FieldByName("grade1").AsString()));
        p.grade2 = std::max(0, GradeOfText(ds.FieldByName("grade2").AsString()));
        out.push_back(p);
    }
    return out;
}

bool ExtProgramming::AllExtStep(const std::string& progress, std::vector<PbxCommand> commands,
                                const std::string& sql, const DbParams& values) {
    ProgramStep step{progress, std::move(commands), [&] { return s_.Exec(sql, values); }};
    return s_.RunStep(step, {"设置成功!", "设置失败!"});
}

bool ExtProgramming::SetAllExtRecording(bool on) {
    return AllExtStep("正在设置分机监录,请稍候...", {CmdAllExtRecording(on)}, "update t_ext set recon=?", {on});
}

bool ExtProgramming::SetAllExtGroup(int group) {
    return AllExtStep("正在设置分机群组,请稍候...", {CmdAllExtGroup(group)}, "update t_ext set groupidx=?",
                      {GroupText(group)});
}

bool ExtProgramming::SetAllExtDialMode(int mode) {
    return AllExtStep("正在设置分机出局模式,请稍候...", {CmdAllExtDialMode(mode)}, "update t_ext set dialmode=?",
                      {DialModeText(mode)});
}

bool ExtProgramming::ClearAllExtLineLimit() {
    return AllExtStep("正在取消分机限定外线,请稍候...", {CmdAllExtNoLineLimit()},
                      "update t_ext set linelimit='无限制'", {});
}

bool ExtProgramming::SetAllExtTimeLimit(int minutes) {
    return AllExtStep("正在设置分机呼出等级,请稍候...", {CmdAllExtTimeLimit(minutes)}, "update t_ext set timelimit=?",
                      {TimeLimitText(minutes)});
}

bool ExtProgramming::SetAllExtClasses(int grade1, int grade2) {
    grade2 = AdjustSecondGrade(grade1, grade2);
    return AllExtStep("正在设置分机呼出等级,请稍候...", CmdAllExtClasses(grade1, grade2),
                      "update t_ext set grade1=?,grade2=?",
                      {GradeText(grade1), GradeText(grade1 == 0 ? grade1 : grade2)});
}

bool ExtProgramming::RestoreExtNumbers() {
    s_.Progress("正在恢复分机号,请稍候...");
    if (!s_.Send(CmdRestoreExtNumbers(), s_.offlineMode)) {
        s_.CloseProgress();
        s_.Report(false, {"", "恢复分机号码失败!"});
        return false;
    }
    // One mapping from each port's previous number to 8000 + port, applied to every
    // reference at once, so that swapped numbers stay swapped. The previous number is the
    // stored one, which the references follow (offline renumbering changes only the
    // database); a board number that differs from it maps too, unless a stored number
    // claims it.
    std::map<std::string, std::string> moved;
    std::vector<std::string> storedNo(kExtPorts + 1);
    {
        DataSet ext;
        (void)s_.Db().OpenSnapshot("select eid,extno from t_ext", &ext);
        for (; !ext.Eof(); ext.Next()) {
            const int eid = ext.FieldByName("eid").AsInteger();
            if (eid >= 1 && eid <= kExtPorts)
                storedNo[static_cast<size_t>(eid)] = ext.FieldByName("extno").AsString();
        }
    }
    for (int port = 1; port <= kExtPorts; ++port) {
        s_.Progress("正在处理 " + std::to_string(port) + "/" + std::to_string(kExtPorts));
        const std::string& previous = storedNo[static_cast<size_t>(port)];
        if (!previous.empty()) moved.emplace(previous, std::to_string(8000 + port));
    }
    for (int port = 1; port <= kExtPorts; ++port) {
        std::string shown = s_.Board().ExtNumberText(port - 1);
        if (!shown.empty()) moved.emplace(shown, std::to_string(8000 + port));
    }
    auto map = [&](const std::string& v) {
        auto it = moved.find(v);
        return it == moved.end() ? v : it->second;
    };
    std::vector<std::pair<std::string, DbParams>> s;
    s.push_back({"update t_ext set extno=eid+8000", {}});
    s.push_back({"update t_number set funcode=0,funtxt='分机号码',len='4 位长度',funtxt_s='分机号码',"
                 "len_s='4 位长度' where header='8'",
                 {}});
    DataSet ds;
    (void)s_.Db().OpenSnapshot(
        "select cid,zx_ext1,zx_ext2,zx_ext3,zx_ext4,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,r_ext7,r_ext8 from t_co",
        &ds);
    for (; !ds.Eof(); ds.Next()) {
        std::string sql = "update t_co set ";
        DbParams v;
        for (int i = 1; i <= 4; ++i) {
            sql += Col("zx_ext", i) + "=?,";
            v.emplace_back(map(ds.FieldByName(Col("zx_ext", i)).AsString()));
        }
        for (int i = 1; i <= 8; ++i) {
            sql += Col("r_ext", i) + (i < 8 ? "=?," : "=?");
            v.emplace_back(map(ds.FieldByName(Col("r_ext", i)).AsString()));
        }
        v.emplace_back(ds.FieldByName("cid").AsInteger());
        s.push_back({sql + " where cid=?", v});
    }
    s.push_back({"update t_setting set str1=?,str2=? where itemname='AUTO_DUTY'",
                 {map(s_.SettingStr("AUTO_DUTY", 0)), map(s_.SettingStr("AUTO_DUTY", 1))}});
    s.push_back({"update t_setting set str1=? where itemname='AUTO_FAX'", {map(s_.SettingStr("AUTO_FAX", 0))}});
    (void)s_.Db().OpenSnapshot("select keyid,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,r_ext7,r_ext8 from t_bindkey", &ds);
    for (; !ds.Eof(); ds.Next()) {
        std::string sql = "update t_bindkey set ";
        DbParams v;
        for (int i = 1; i <= 8; ++i) {
            sql += Col("r_ext", i) + (i < 8 ? "=?," : "=?");
            v.emplace_back(map(ds.FieldByName(Col("r_ext", i)).AsString()));
        }
        v.emplace_back(ds.FieldByName("keyid").AsInteger());
        s.push_back({sql + " where keyid=?", v});
    }
    AddOrphanStatements(s);
    bool stored = s_.Db().ExecBatchParams(s);
    if (stored)
        for (int port = 1; port <= kExtPorts; ++port) s_.Board().SetExtNumberText(port - 1, std::to_string(8000 + port));
    s_.Observer().ExtNumbersChanged();
    s_.CloseProgress();
    s_.Report(stored, {"分机已成功恢复!", "恢复分机号码失败!"});
    return stored;
}

void ExtProgramming::ClearUserNames() {
    (void)s_.Db().Exec("update t_ext set username=''");
    for (int port = 0; port < kExtPorts; ++port) s_.Board().SetExtNameText(port, "");
}

}  // namespace halvern
