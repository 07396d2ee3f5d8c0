#include "ProgramRunner.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "ExtParamTexts.h"
#include "ParamDefaults.h"
#include "board/BoardModel.h"
#include "core/EventLoop.h"
#include "core/Settings.h"

namespace halvern {

// ---------------------------------------------------------------- texts of the grids

int AdjustSecondGrade(int grade1, int grade2) {
    if (grade1 == 0 || grade1 == 1) return grade1;
    if (grade1 >= 2 && grade1 <= 7) return grade2 >= 2 && grade2 <= 7 ? grade2 : grade1;
    if (grade1 >= 8 && grade1 <= 10) return grade2 == 8 || grade2 == 9 ? grade2 : grade1;
    return grade2;
}

std::string PrefixGroupText(int index) {
    if (index >= 0 && index <= 5) return "设置第" + std::to_string(index + 1) + "组限拨字头";
    if (index >= 6 && index <= 8) return "设置第" + std::to_string(index - 5) + "组特许字头";
    return "设置保密字头";
}

// ---------------------------------------------------------------- the operation pattern

ProgramRunner::ProgramRunner(EventLoop& loop, TMyAccess& db, TDbSetting& settings, BoardModel& board,
                             SendFunction send)
    : loop_(loop), db_(db), settings_(settings), board_(board), send_(std::move(send)) {}

ProgramRunner::ProgramRunner(const ProgramTarget& target, EventLoop& loop, TMyAccess& db)
    : ProgramRunner(loop, db, target.settings, target.board, target.send) {
    linkClosing = target.linkClosing;
}

void ProgramRunner::Progress(const std::string& text) {
    if (observer_) observer_->ProgressShown(text);
}

void ProgramRunner::CloseProgress() {
    if (observer_) observer_->ProgressClosed();
}

void ProgramRunner::Report(bool ok, const std::string& success, const std::string& failure, bool failedSheet,
                           bool warnOnFailure) {
    if (!observer_) return;
    if (ok) {
        if (!success.empty()) observer_->Message(MessageKind::Information, success);
        return;
    }
    if (!failure.empty())
        observer_->Message(warnOnFailure ? MessageKind::Warning : MessageKind::Information, failure);
    if (failedSheet) observer_->BringSheetToFront(kSheetFailed);
}

void ProgramRunner::ClearFailed() {
    failed_.Clear();
    commandFailed = false;
    if (observer_) observer_->FailedCommandsChanged();
}

void ProgramRunner::AddFailedCommand(const std::string& function, const std::string& command) {
    Record(&failed_, function, command);
}

void ProgramRunner::Record(FailedCommandList* list, const std::string& function, const std::string& command) {
    commandFailed = true;
    if (!list) return;
    list->Add(function, command);
    if (list == &failed_ && observer_) observer_->FailedCommandsChanged();
}

bool ProgramRunner::Send(const PbxCommand& c, bool offline) {
    if (!c.Valid()) return false;  // the catalogue refused to build it: never sent
    return send_(c.text, offline && !c.alwaysSent, c.firstWait, c.secondWait);
}

void ProgramRunner::PausePumping(std::uint32_t ms) {
    (void)loop_.WaitFor([] { return false; }, ms);
}

bool ProgramRunner::Exec(const std::string& sql, const DbParams& params) { return db_.ExecParams(sql, params); }

std::string ProgramRunner::SettingStr(const std::string& item, size_t index) {
    std::vector<std::string> v;
    ReadSettingItem(db_, item, v);
    return index < v.size() ? v[index] : std::string();
}

void ProgramRunner::RetryFailedCommands() {
    Progress("正在设置参数,请稍候...");
    std::vector<FailedCommand> rows = failed_.Rows();
    ClearFailed();
    for (const auto& r : rows)
        if (!send_(r.command, false, 2000, 5000)) AddFailedCommand(r.function, r.command);
    CloseProgress();
}

// ---------------------------------------------------------------- extension numbers

int ProgramRunner::PortOfExtension(const std::string& ext) {
    DataSet ds;
    if (!db_.OpenSnapshot("select eid from t_ext where connected=1 and extno=? order by eid", &ds, {ext}) || ds.Eof())
        return 0;
    return ds.FieldByName("eid").AsInteger();
}

std::optional<std::string> ProgramRunner::CheckExtField(const std::string& ext) {
    if (ext.empty()) return std::nullopt;
    int port = PortOfExtension(ext);
    if (port == 0) return "分机号码 " + ext + " 不存在";
    if (port > 128) return std::string("响铃分机必须是1--128之间端口的分机");
    return std::nullopt;
}

std::optional<std::string> ProgramRunner::CheckNavigationCell(const std::string& ext) {
    if (ext.empty()) return std::nullopt;
    int port = PortOfExtension(ext);
    if (port == 0) return "分机号码 " + ext + " 不存在";
    if (port > 128) return std::string("响铃分机必须为1--128之间端口的分机");
    return std::nullopt;
}

std::string ProgramRunner::ExtNumberMask() {
    DataSet ds;
    (void)db_.OpenSnapshot("select header,len from t_number where funcode=0 order by header", &ds);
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
const char* const kBindkeyCopy =
    "update t_bindkey set r_ext1_s=r_ext1,r_ext2_s=r_ext2,r_ext3_s=r_ext3,r_ext4_s=r_ext4,r_ext5_s=r_ext5,"
    "r_ext6_s=r_ext6,r_ext7_s=r_ext7,r_ext8_s=r_ext8";

std::string Col(const char* base, int n) { return std::string(base) + std::to_string(n); }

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

ExtNumberFields ProgramRunner::ReloadExtNumbers() {
    ExtNumberFields f;
    DataSet ds;
    (void)db_.OpenSnapshot(
        "select cid,zx_ext1,zx_ext2,zx_ext3,zx_ext4,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,r_ext7,r_ext8 "
        "from t_co order by cid",
        &ds);
    for (; !ds.Eof(); ds.Next()) {
        int cid = ds.FieldByName("cid").AsInteger();
        if (cid < 1 || cid > 16) continue;
        auto line = static_cast<size_t>(cid - 1);
        for (int i = 1; i <= 4; ++i)
            f.dedicated[line][static_cast<size_t>(i - 1)] = ds.FieldByName(Col("zx_ext", i)).AsString();
        for (int i = 1; i <= 8; ++i)
            f.ring[line][static_cast<size_t>(i - 1)] = ds.FieldByName(Col("r_ext", i)).AsString();
    }
    f.attendant1 = SettingStr("AUTO_DUTY", 0);
    f.attendant2 = SettingStr("AUTO_DUTY", 1);
    f.fax = SettingStr("AUTO_FAX", 0);
    (void)db_.Exec(kBindkeyCopy);
    return f;
}

// ---------------------------------------------------------------- extensions

bool ProgramRunner::SetExtensionParams(FailedCommandList* list, const ExtParams& p, bool renumber,
                                       bool& numberAccepted, bool offline) {
    commandFailed = false;
    DataSet row;
    if (!db_.OpenSnapshot("select eid from t_ext where eid=?", &row, {p.port}) || row.Eof()) return true;
    const std::string& ext = p.extNo;
    if (renumber) {
        PbxCommand c = CmdExtNumber(p.port, ext);
        if (!Send(c, offline)) {
            numberAccepted = false;
            Record(list, "设置分机号码", c.text);
            return false;
        }
        numberAccepted = true;
        (void)Exec("update t_ext set extno=? where eid=?", {ext, p.port});
    } else {
        numberAccepted = true;
    }
    (void)Exec("update t_ext set username=? where eid=?", {p.userName, p.port});
    board_.SetExtNameText(p.port - 1, p.userName);

    auto step = [&](const PbxCommand& c, const std::string& function, const std::string& sql, const DbParams& v) {
        if (Send(c, offline))
            (void)Exec(sql, v);
        else
            Record(list, function, c.text);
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
    return !commandFailed;
}

bool ProgramRunner::RenumberExtension(const std::string& oldNo, const std::string& newNo) {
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
    return db_.ExecBatchParams(s);
}

std::vector<ExtParams> ProgramRunner::ConnectedExtensions() {
    std::vector<ExtParams> out;
    DataSet ds;
    (void)db_.OpenSnapshot(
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

bool ProgramRunner::SetAllExtRecording(bool on) {
    Progress("正在设置分机监录,请稍候...");
    bool ok = Send(CmdAllExtRecording(on), offlineMode);
    if (ok) (void)Exec("update t_ext set recon=?", {on});
    CloseProgress();
    Report(ok, "设置成功!", "设置失败!", false);
    return ok;
}

bool ProgramRunner::SetAllExtGroup(int group) {
    Progress("正在设置分机群组,请稍候...");
    bool ok = Send(CmdAllExtGroup(group), offlineMode);
    if (ok) (void)Exec("update t_ext set groupidx=?", {GroupText(group)});
    CloseProgress();
    Report(ok, "设置成功!", "设置失败!", false);
    return ok;
}

bool ProgramRunner::SetAllExtDialMode(int mode) {
    Progress("正在设置分机出局模式,请稍候...");
    bool ok = Send(CmdAllExtDialMode(mode), offlineMode);
    if (ok) (void)Exec("update t_ext set dialmode=?", {DialModeText(mode)});
    CloseProgress();
    Report(ok, "设置成功!", "设置失败!", false);
    return ok;
}

bool ProgramRunner::ClearAllExtLineLimit() {
    Progress("正在取消分机限定外线,请稍候...");
    bool ok = Send(CmdAllExtNoLineLimit(), offlineMode);
    if (ok) (void)Exec("update t_ext set linelimit='无限制'");
    CloseProgress();
    Report(ok, "设置成功!", "设置失败!", false);
    return ok;
}

bool ProgramRunner::SetAllExtTimeLimit(int minutes) {
    Progress("正在设置分机呼出等级,请稍候...");
    bool ok = Send(CmdAllExtTimeLimit(minutes), offlineMode);
    if (ok) (void)Exec("update t_ext set timelimit=?", {TimeLimitText(minutes)});
    CloseProgress();
    Report(ok, "设置成功!", "设置失败!", false);
    return ok;
}

bool ProgramRunner::SetAllExtClasses(int grade1, int grade2) {
    grade2 = AdjustSecondGrade(grade1, grade2);
    auto cmds = CmdAllExtClasses(grade1, grade2);
    bool ok = !cmds.empty();
    Progress("正在设置分机呼出等级,请稍候...");
    for (const auto& c : cmds) ok = Send(c, offlineMode) && ok;
    if (ok)
        (void)Exec("update t_ext set grade1=?,grade2=?",
                   {GradeText(grade1), GradeText(grade1 == 0 ? grade1 : grade2)});
    CloseProgress();
    Report(ok, "设置成功!", "设置失败!", false);
    return ok;
}

bool ProgramRunner::RestoreExtNumbers() {
    Progress("正在恢复分机号,请稍候...");
    if (!Send(CmdRestoreExtNumbers(), offlineMode)) {
        CloseProgress();
        Report(false, "", "恢复分机号码失败!", false);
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
        (void)db_.OpenSnapshot("select eid,extno from t_ext", &ext);
        for (; !ext.Eof(); ext.Next()) {
            const int eid = ext.FieldByName("eid").AsInteger();
            if (eid >= 1 && eid <= kExtPorts)
                storedNo[static_cast<size_t>(eid)] = ext.FieldByName("extno").AsString();
        }
    }
    for (int port = 1; port <= kExtPorts; ++port) {
        Progress("正在处理 " + std::to_string(port) + "/240");
        const std::string& previous = storedNo[static_cast<size_t>(port)];
        if (!previous.empty()) moved.emplace(previous, std::to_string(8000 + port));
    }
    for (int port = 1; port <= kExtPorts; ++port) {
        std::string shown = board_.ExtNumberText(port - 1);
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
    (void)db_.OpenSnapshot(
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
                 {map(SettingStr("AUTO_DUTY", 0)), map(SettingStr("AUTO_DUTY", 1))}});
    s.push_back({"update t_setting set str1=? where itemname='AUTO_FAX'", {map(SettingStr("AUTO_FAX", 0))}});
    (void)db_.OpenSnapshot("select keyid,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,r_ext7,r_ext8 from t_bindkey", &ds);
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
    bool stored = db_.ExecBatchParams(s);
    if (stored)
        for (int port = 1; port <= kExtPorts; ++port) board_.SetExtNumberText(port - 1, std::to_string(8000 + port));
    if (observer_) observer_->ExtNumbersChanged();
    CloseProgress();
    Report(stored, "分机已成功恢复!", "恢复分机号码失败!", false);
    return stored;
}

void ProgramRunner::ClearUserNames() {
    (void)db_.Exec("update t_ext set username=''");
    for (int port = 0; port < kExtPorts; ++port) board_.SetExtNameText(port, "");
}

}  // namespace halvern
