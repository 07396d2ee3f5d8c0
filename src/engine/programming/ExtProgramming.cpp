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
#include "tables/CoTable.h"
#include "tables/ExtTable.h"
#include "tables/NumberPlanTable.h"

namespace halvern {

// Makes the second class agree with the first. A first class of 0 or 1 replaces the second with
// the first. A first class of 2..7 keeps a second in 2..7, otherwise uses the first. A first class
// of 8..10 keeps only 8 or 9. Any other first class leaves the second as given. Examples: (5, 9)
// gives 5; (9, 8) gives 8; (1, 6) gives 1.
int AdjustSecondGrade(int grade1, int grade2) {
    if (grade1 == 0 || grade1 == 1) return grade1;
    if (grade1 >= 2 && grade1 <= 7) return grade2 >= 2 && grade2 <= 7 ? grade2 : grade1;
    if (grade1 >= 8 && grade1 <= 10) return grade2 == 8 || grade2 == 9 ? grade2 : grade1;
    return grade2;
}

// ---------------------------------------------------------------- extension numbers

Result<int> ConnectedPortOf(TMyAccess& db, const std::string& ext) {
    return ExtTable(db).ConnectedPortOf(ext);
}

// Uses the lenient readers, so an unreadable group, dial-mode or limit text becomes 0. An unknown
// grade text, which GradeOfText gives as a negative value, is clamped to 0.
ExtParams ExtParamsOf(const ExtRow& row) {
    ExtParams p;
    p.port = row.port;
    p.extNo = row.extNo;
    p.userName = row.userName;
    p.recording = row.recording;
    p.listen = row.listen;
    p.shortDial = row.shortDial;
    p.group = GroupOfText(row.group);
    p.dialMode = DialModeOfText(row.dialMode);
    p.lineLimit = LineLimitOfText(row.lineLimit);
    p.timeLimit = TimeLimitOfText(row.timeLimit);
    p.grade1 = std::max(0, GradeOfText(row.grade1));
    p.grade2 = std::max(0, GradeOfText(row.grade2));
    return p;
}

namespace {
// A ringing extension must exist and sit on port 1..128; the two fields word the second
// message differently. A failed read is the message.
std::optional<std::string> CheckRingingExt(TMyAccess& db, const std::string& ext, const char* beyond128) {
    // An empty field names no extension and is accepted. Port 0 from ConnectedPortOf means no
    // connected port holds the number.
    if (ext.empty()) return std::nullopt;
    const Result<int> port = ConnectedPortOf(db, ext);
    if (!port) return port.error();
    if (*port == 0) return "分机号码 " + ext + " 不存在";
    if (*port > 128) return std::string(beyond128);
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
    // Each plan row becomes its header followed by one "\d" for every digit after the first, as
    // given by the first character of its length. Example: header "8" with length "4 位长度" gives
    // "8\d\d\d", and two rows give "(8\d\d\d | 6\d\d)". A length of 0 or 1, or one that is not a
    // digit, leaves the header alone.
    const auto rows = s_.ShownOrWarned(NumberPlanTable(s_.Db()).WithStoredCode(0));
    std::string out;
    for (const NumberPlanEntry& e : rows) {
        const std::string& len = e.length;
        int n = !len.empty() && len[0] >= '0' && len[0] <= '9' ? len[0] - '0' : 0;
        std::string row = e.header;
        for (int i = 1; i < n; ++i) row += "\\d";
        if (!out.empty()) out += " | ";
        out += row;
    }
    return "(" + out + ")";
}

namespace {

// Empties every stored reference that holds no extension number of t_ext.
void AddOrphanStatements(std::vector<BoundStatement>& out) {
    // Each statement compares a reference with the numbers in t_ext at the time it runs. Callers
    // therefore append these after their renumbering statements, so a reference that was just
    // renamed is kept.
    for (BoundStatement& b : CoTable::DropMissingReferences()) out.push_back(std::move(b));
    for (const char* s : {"str1", "str2"})
        out.push_back({std::string("update t_setting set ") + s + "='' where itemname='AUTO_DUTY' and " + s +
                           " not in (" + ExtTable::kNumbersQuery + ")",
                       {}});
    out.push_back({std::string("update t_setting set str1='' where itemname='AUTO_FAX' and str1 not in (") +
                       ExtTable::kNumbersQuery + ")",
                   {}});
    for (int i = 1; i <= 8; ++i) {
        std::string c = Col("r_ext", i);
        out.push_back({"update t_bindkey set " + c + "='' where " + c + " not in (" + ExtTable::kNumbersQuery + ")", {}});
    }
}
}  // namespace

ExtNumberFields ExtProgramming::ReloadExtNumbers() {
    ExtNumberFields f;
    for (const CoRow& r : s_.ShownOrWarned(CoTable(s_.Db()).All())) {
        // Rows whose line falls outside 1..kCoLines are skipped so the index into the fixed arrays
        // stays in range.
        if (r.line < 1 || r.line > kCoLines) continue;
        auto line = static_cast<size_t>(r.line - 1);
        f.dedicated[line] = r.dedicated;
        f.ring[line] = r.ring;
    }
    auto duty = s_.ShownOrWarned(s_.SettingValues("AUTO_DUTY"));
    // Padding makes a missing attendant or fax value read as empty.
    duty.resize(2);
    f.attendant1 = duty[0];
    f.attendant2 = duty[1];
    auto fax = s_.ShownOrWarned(s_.SettingValues("AUTO_FAX"));
    fax.resize(1);
    f.fax = fax[0];
    // The fields are returned even when this write fails; the failure is only shown as a warning.
    if (!s_.Write(BoundStatement{kNavigationWorkingFromStored, {}})) s_.Warn(s_.DbFailure());
    return f;
}

// ---------------------------------------------------------------- extensions

bool ExtProgramming::SetExtensionParams(FailedCommandList* list, const ExtParams& p, bool renumber,
                                       bool& numberAccepted, bool offline) {
    // Reset here so that the result reflects only this port's commands.
    s_.commandFailed = false;
    const auto row = ExtTable(s_.Db()).Port(p.port);
    if (!s_.Read(row)) return false;
    // A port without a row sends nothing and counts as success.
    if (!*row) return true;
    const std::string& ext = p.extNo;
    // The number is sent first, because every later command addresses the extension by ext. When
    // the exchange refuses it, the port stops with numberAccepted false and nothing further is
    // sent.
    if (renumber) {
        PbxCommand c = CmdExtNumber(p.port, ext);
        if (!s_.Send(c, offline)) {
            numberAccepted = false;
            s_.Record(list, "设置分机号码", c.text);
            return false;
        }
        numberAccepted = true;
        if (!s_.Write(ExtTable::Update(p.port, {.extNo = ext}))) return false;
    } else {
        numberAccepted = true;
    }
    if (!s_.Write(ExtTable::Update(p.port, {.userName = p.userName}))) return false;
    // The board's name is updated only after the name has been stored.
    s_.Board().SetExtNameText(p.port - 1, p.userName);

    // Each accepted value is stored at once; a refused write ends the port.
    bool stored = true;
    // A refused command is recorded in the list and the later steps still run. A failed database
    // write sets stored to false, so every remaining step does nothing.
    auto step = [&](const PbxCommand& c, const std::string& function, const ExtChange& change) {
        if (!stored) return;
        if (s_.Send(c, offline))
            stored = s_.Write(ExtTable::Update(p.port, change));
        else
            s_.Record(list, function, c.text);
    };
    step(CmdExtRecording(ext, p.recording), "设置分机监录", {.recording = p.recording});
    step(CmdExtListen(ext, p.listen), "设置分机监听", {.listen = p.listen});
    step(CmdExtShortDial(ext, p.shortDial), "设置分机缩位拨号权限", {.shortDial = p.shortDial});
    step(CmdExtGroup(ext, p.group), "设置分机群组", {.group = GroupText(p.group)});
    step(CmdExtDialMode(ext, p.dialMode), "设置分机出局模式", {.dialMode = DialModeText(p.dialMode)});
    step(CmdExtLineLimit(ext, p.lineLimit), "设置分机限定呼出线路",
         {.lineLimit = LineLimitText(p.lineLimit)});
    step(CmdExtTimeLimit(ext, p.timeLimit), "设置分机呼出限时", {.timeLimit = TimeLimitText(p.timeLimit)});
    if (auto first = CmdFirstClass(ext, p.grade1)) {
        // Grades 0, 11 and 12 are stored as both classes at once, and the second-class step then
        // records the same value.
        bool single = p.grade1 == 0 || p.grade1 == 11 || p.grade1 == 12;
        if (single)
            step(*first, "设置分机呼出等级", {.grade1 = GradeText(p.grade1), .grade2 = GradeText(p.grade1)});
        else
            step(*first, "设置分机呼出等级", {.grade1 = GradeText(p.grade1)});
    }
    // The second class is sent only when CmdSecondClass gives a command for this grade.
    if (auto second = CmdSecondClass(ext, p.grade2))
        step(*second, "设置分机呼出等级", {.grade2 = GradeText(p.grade2)});
    return !s_.commandFailed;
}

bool ExtProgramming::RenumberExtension(const std::string& oldNo, const std::string& newNo) {
    // Changes only the database. Empty or identical numbers are a no-op that counts as success.
    if (oldNo.empty() || newNo.empty() || oldNo == newNo) return true;
    std::vector<BoundStatement> s;
    // The number and every reference to it are changed in one batch: dedicated and ring
    // extensions, both attendants, the fax and the eight navigation-key columns. The orphan
    // statements come after them.
    s.push_back(ExtTable::UpdateNumber(oldNo, {.extNo = newNo}));
    for (BoundStatement& b : CoTable::RenumberReferences(oldNo, newNo)) s.push_back(std::move(b));
    for (const char* c : {"str1", "str2"})
        s.push_back({std::string("update t_setting set ") + c + "=? where itemname='AUTO_DUTY' and " + c + "=?",
                     {newNo, oldNo}});
    s.push_back({"update t_setting set str1=? where itemname='AUTO_FAX' and str1=?", {newNo, oldNo}});
    for (int i = 1; i <= 8; ++i) {
        std::string c = Col("r_ext", i);
        s.push_back({"update t_bindkey set " + c + "=? where " + c + "=?", {newNo, oldNo}});
    }
    AddOrphanStatements(s);
    return s_.Write(s);
}

Result<std::vector<ExtParams>> ExtProgramming::ReadConnectedExtensions() {
    auto rows = ExtTable(s_.Db()).Connected();
    if (!rows) return rows.failure();
    std::vector<ExtParams> out;
    for (const ExtRow& r : *rows) out.push_back(ExtParamsOf(r));
    return out;
}

bool ExtProgramming::AllExtStep(const std::string& progress, std::vector<PbxCommand> commands,
                                const ExtChange& change) {
    // The lambda captures change by reference, so the step must run before AllExtStep returns. The
    // database write is the step's store action, with the success and failure texts given next.
    ProgramStep step{progress, std::move(commands), [&] { return s_.Write(ExtTable::UpdateAll(change)); }};
    return s_.RunStep(step, {"设置成功!", "设置失败!"});
}

bool ExtProgramming::SetAllExtRecording(bool on) {
    return AllExtStep("正在设置分机监录,请稍候...", {CmdAllExtRecording(on)}, {.recording = on});
}

bool ExtProgramming::SetAllExtGroup(int group) {
    return AllExtStep("正在设置分机群组,请稍候...", {CmdAllExtGroup(group)}, {.group = GroupText(group)});
}

bool ExtProgramming::SetAllExtDialMode(int mode) {
    return AllExtStep("正在设置分机出局模式,请稍候...", {CmdAllExtDialMode(mode)},
                      {.dialMode = DialModeText(mode)});
}

bool ExtProgramming::ClearAllExtLineLimit() {
    return AllExtStep("正在取消分机限定外线,请稍候...", {CmdAllExtNoLineLimit()},
                      {.lineLimit = std::string("无限制")});
}

bool ExtProgramming::SetAllExtTimeLimit(int minutes) {
    return AllExtStep("正在设置分机呼出等级,请稍候...", {CmdAllExtTimeLimit(minutes)},
                      {.timeLimit = TimeLimitText(minutes)});
}

bool ExtProgramming::SetAllExtClasses(int grade1, int grade2) {
    // The second class is adjusted first, so the exchange and the database receive the same pair.
    grade2 = AdjustSecondGrade(grade1, grade2);
    return AllExtStep("正在设置分机呼出等级,请稍候...", CmdAllExtClasses(grade1, grade2),
                      {.grade1 = GradeText(grade1), .grade2 = GradeText(grade1 == 0 ? grade1 : grade2)});
}

bool ExtProgramming::RestoreExtNumbers() {
    s_.ClearDbFailure();
    s_.Progress("正在恢复分机号,请稍候...");
    // The exchange is restored first. When it refuses, nothing in the database changes.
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
    // The stored numbers and references; a failed read ends it (the exchange has restored
    // its numbers, the database is left as it was and the failure is shown).
    auto failed = [this](const std::string& reason) {
        s_.DbFailed(reason);
        s_.CloseProgress();
        s_.Report(false, {"", "恢复分机号码失败!"});
        return false;
    };
    auto exts = ExtTable(s_.Db()).All();
    // Any failed read from here on leaves the database unchanged while the exchange already holds
    // the factory numbers; only the failure is shown.
    if (!exts) return failed(exts.error());
    for (const ExtRow& r : *exts)
        if (r.port >= 1 && r.port <= kExtPorts) storedNo[static_cast<size_t>(r.port)] = r.extNo;
    auto lines = CoTable(s_.Db()).All();
    if (!lines) return failed(lines.error());
    auto duty = s_.SettingValues("AUTO_DUTY");
    if (!duty) return failed(duty.error());
    auto fax = s_.SettingValues("AUTO_FAX");
    if (!fax) return failed(fax.error());
    auto keys =
        s_.Db().Read("select keyid,r_ext1,r_ext2,r_ext3,r_ext4,r_ext5,r_ext6,r_ext7,r_ext8 from t_bindkey");
    if (!keys) return failed(keys.error());
    duty->resize(2);
    fax->resize(1);
    for (int port = 1; port <= kExtPorts; ++port) {
        s_.Progress("正在处理 " + std::to_string(port) + "/" + std::to_string(kExtPorts));
        const std::string& previous = storedNo[static_cast<size_t>(port)];
        // Stored numbers go in first, and emplace never replaces an entry, so a stored number wins
        // over a board text equal to it. Example: port 1 stored "201" and port 2 stored "202" map
        // to "8001" and "8002". If the board shows "202" on port 1, that entry is ignored. A board
        // "205" on port 4 with "204" stored also maps to "8004".
        if (!previous.empty()) moved.emplace(previous, std::to_string(8000 + port));
    }
    for (int port = 1; port <= kExtPorts; ++port) {
        std::string shown = s_.Board().ExtNumberText(port - 1);
        if (!shown.empty()) moved.emplace(shown, std::to_string(8000 + port));
    }
    auto map = [&](const std::string& v) {
        // A value that is not in the mapping, including an empty one, is kept as it is.
        auto it = moved.find(v);
        return it == moved.end() ? v : it->second;
    };
    std::vector<BoundStatement> s;
    // Factory numbers are written together with a plan entry making '8' a four-digit extension
    // digit, so every 800x number fits the plan.
    s.push_back(ExtTable::FactoryNumbers());
    s.push_back(NumberPlanTable::Set("8", 0, "分机号码", "4 位长度"));
    for (const CoRow& r : *lines) {
        CoChange c;
        for (size_t i = 0; i < 4; ++i) c.dedicated[i] = map(r.dedicated[i]);
        for (size_t i = 0; i < 8; ++i) c.ring[i] = map(r.ring[i]);
        s.push_back(CoTable::Update(r.line, c));
    }
    s.push_back({"update t_setting set str1=?,str2=? where itemname='AUTO_DUTY'",
                 {map((*duty)[0]), map((*duty)[1])}});
    s.push_back({"update t_setting set str1=? where itemname='AUTO_FAX'", {map((*fax)[0])}});
    DataSet& ds = *keys;
    for (; !ds.Eof(); ds.Next()) {
        std::string sql = "update t_bindkey set ";
        DbParams v;
        for (int i = 1; i <= 8; ++i) {
            sql += Col("r_ext", i) + (i < 8 ? "=?," : "=?");
            v.emplace_back(map(ds.FieldByName(Col("r_ext", i)).AsString()));
        }
        // The keyid is added after the eight mapped values, so the parameters line up with the
        // placeholders, the "where keyid=?" last.
        v.emplace_back(ds.FieldByName("keyid").AsInteger());
        s.push_back({sql + " where keyid=?", v});
    }
    // Orphans are emptied after mapping. A reference to a number that no port had is therefore
    // cleared rather than left pointing at nothing.
    AddOrphanStatements(s);
    bool stored = s_.Write(s);
    // The board is renumbered only when the batch was stored. The observer is notified and the
    // result reported either way.
    if (stored)
        for (int port = 1; port <= kExtPorts; ++port) s_.Board().SetExtNumberText(port - 1, std::to_string(8000 + port));
    s_.Observer().ExtNumbersChanged();
    s_.CloseProgress();
    s_.Report(stored, {"分机已成功恢复!", "恢复分机号码失败!"});
    return stored;
}

bool ExtProgramming::ClearUserNames() {
    s_.ClearDbFailure();
    // The board is cleared only after the database write succeeds. Board ports are 0-based, so
    // port 0 is the first extension.
    if (!s_.Write(ExtTable::UpdateAll({.userName = std::string()}))) {
        s_.Warn(s_.DbFailure());
        return false;
    }
    for (int port = 0; port < kExtPorts; ++port) s_.Board().SetExtNameText(port, "");
    return true;
}

}  // namespace halvern
