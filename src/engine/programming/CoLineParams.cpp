// The CO line operations: one line from its row, the all-line row, copying ring
// extensions and the computer-duty attendants.
#include "ProgramRunner.h"

#include "board/BoardModel.h"
#include "core/Settings.h"

namespace halvern {
namespace {
// Appends the number to the column stem, so Col("r_ext", 3) gives "r_ext3" and Col("zx_ext", 1)
// gives "zx_ext1".
std::string Col(const char* base, int n) { return std::string(base) + std::to_string(n); }
// The CO states handed to SetCoState: a line put in service is shown free (1), one taken out is
// shown not connected (0).
constexpr int kCoFree = 1;
constexpr int kCoNotConnected = 0;
}  // namespace

// Resets commandFailed first, so the result reflects only this call, returned as !commandFailed.
// The console-only columns are written without asking the exchange. Next comes the bank in-service
// command. If that is refused, or the line is being taken out of service, the call ends there.
// Otherwise each remaining setting is sent one command at a time, and its column is written only
// when the exchange accepts it.
bool ProgramRunner::SetCoLineParams(FailedCommandList* list, const CoLineParams& p, bool offline) {
    commandFailed = false;
    const int line = p.index + 1;
    // The index is checked before the query. An out-of-range index, a failed snapshot or a missing
    // row for cid = index+1 returns true with nothing sent or stored.
    DataSet row;
    if (p.index < 0 || p.index >= kCoLines ||
        !db_.OpenSnapshot("select cid,telno from t_co where cid=?", &row, {line}) || row.Eof())
        return true;

    // Console-only values: stored whatever the exchange says.
    (void)Exec("update t_co set sp_id=?,cnt_code=?,fliter_en=? where cid=?", {p.spId, p.accessCode, p.filter, line});
    // A reference into the board, so these assignments change the board's line directly.
    TLineInfo& info = board_.Line(p.index);
    info.spId = static_cast<std::uint8_t>(p.spId);
    info.accessCode = p.accessCode;
    info.filterCallerId = p.filter;
    board_.SetCoNameText(p.index, row.FieldByName("telno").AsString(), p.spId);

    // The bank command takes every line's current in-service flag, not only this line's, so all of
    // them are gathered from the board.
    std::array<bool, 16> inService{};
    for (int i = 0; i < kCoLines; ++i) inService[static_cast<size_t>(i)] = board_.Line(i).inService;
    PbxCommand bank = CmdBankInService(line, p.inService, inService);
    bool bankAccepted = Send(bank, offline);
    // coon and the board flag change only after the exchange accepts, so both keep the state the
    // exchange holds.
    if (bankAccepted) {
        (void)Exec("update t_co set coon=? where cid=?", {p.inService, line});
        info.inService = p.inService;
    } else {
        Record(list, "设置外线开通状态", bank.text);
    }
    // For example, p.inService false with the bank accepted: the line is switched off, and
    // recording, group, prefix, dedicated, duty and ring are left as they were.
    if (!p.inService || !bankAccepted) return !commandFailed;

    // Returns whether the exchange accepted, so a clear command can gate the additions that follow
    // it.
    auto step = [&](const PbxCommand& c, const std::string& function, const std::string& sql, const DbParams& v) {
        bool ok = Send(c, offline);
        if (ok)
            (void)Exec(sql, v);
        else
            Record(list, function, c.text);
        return ok;
    };
    step(CmdCoRecording(line, p.recording), "设置外线监录状态", "update t_co set recon=? where cid=?",
         {p.recording, line});
    step(CmdCoGroup(line, p.group), "设置外线群组", "update t_co set groupidx=? where cid=?", {p.group, line});
    step(CmdCoIpPrefix(line, p.ipPrefix), "设置外线IP前缀", "update t_co set ipprefix=? where cid=?",
         {p.ipPrefix, line});

    // The four dedicated slots are cleared first, and additions are sent only when the clear was
    // accepted. Otherwise new extensions would be added on top of the old ones.
    if (step(CmdCoClearDedicated(line), "设置外线专线分机",
             "update t_co set zx_ext1='',zx_ext2='',zx_ext3='',zx_ext4='' where cid=?", {line})) {
        for (int i = 1; i <= 4; ++i) {
            const std::string& ext = p.dedicated[static_cast<size_t>(i - 1)];
            // An empty slot sends nothing; its column stays '' from the clear. For example,
            // dedicated[1] = "8005" sets zx_ext2 only.
            if (ext.empty()) continue;
            step(CmdCoAddDedicated(line, ext), "设置外线专线分机", "update t_co set " + Col("zx_ext", i) + "=? where cid=?",
                 {ext, line});
        }
    }

    step(CmdCoDuty(line, p.dutyMode), "设置外线值班模式", "update t_co set dutymode=? where cid=?", {p.dutyMode, line});

    // One label serves both the clear and the additions, chosen by whether the ring is a queue.
    const std::string ringText = p.queue ? "设置外线排队响铃分机" : "设置外线人工值班分机";
    // The clear also stores queueon. If it is refused, no ring extension is sent.
    if (!step(CmdCoClearRing(line), ringText,
              "update t_co set r_ext1='',r_ext2='',r_ext3='',r_ext4='',r_ext5='',r_ext6='',r_ext7='',r_ext8='',"
              "queueon=? where cid=?",
              {p.queue, line}))
        return !commandFailed;
    for (int i = 1; i <= 8; ++i) {
        const std::string& ext = p.ring[static_cast<size_t>(i - 1)];
        if (ext.empty()) continue;
        step(CmdCoAddRing(line, ext, p.queue), ringText, "update t_co set " + Col("r_ext", i) + "=? where cid=?",
             {ext, line});
    }
    return !commandFailed;
}

// Looks only at the first non-empty ring extension. With ring {"", "8012", "8013", …}, only 8012
// is checked, and the loop stops after it whatever its port.
std::optional<std::string> ProgramRunner::CheckQueuedRing(const CoLineParams& p) {
    if (!p.queue) return std::nullopt;
    for (const std::string& ext : p.ring) {
        if (ext.empty()) continue;
        if (PortOfExtension(ext) == 128) return "排队响铃的第一个响铃分机不能是128端口的分机 " + ext;
        break;
    }
    return std::nullopt;
}

// Empties the failed-command list before sending, so afterwards it holds only this line's
// refusals.
bool ProgramRunner::SendCoLine(const CoLineParams& p, bool offline) {
    Progress("正在设置外线" + std::to_string(p.index + 1) + "参数,请稍候...");
    ClearFailed();
    bool ok = SetCoLineParams(&failed_, p, offline);
    CloseProgress();
    return ok;
}

// The queue check runs before anything is sent. A rejected line only raises a warning.
bool ProgramRunner::RunCoLine(const CoLineParams& p) {
    if (auto why = CheckQueuedRing(p)) {
        if (observer_) observer_->Message(MessageKind::Warning, *why);
        return false;  // nothing sent
    }
    bool ok = SendCoLine(p, offlineMode);
    std::string line = std::to_string(p.index + 1);
    // Online only: in offline mode the board's CO state is left alone.
    if (ok && !offlineMode) board_.SetCoState(p.index, p.inService ? kCoFree : kCoNotConnected, "");
    Report(ok, "外线" + line + "参数设置成功", "外线" + line + "参数设置失败", true);
    return ok;
}

// A failed snapshot or a missing row returns defaults that carry only the index.
CoLineParams ProgramRunner::CoLineFromDatabase(int index) {
    CoLineParams p;
    p.index = index;
    DataSet ds;
    if (!db_.OpenSnapshot("select * from t_co where cid=?", &ds, {index + 1}) || ds.Eof()) return p;
    p.spId = ds.FieldByName("sp_id").AsInteger();
    p.accessCode = ds.FieldByName("cnt_code").AsString();
    p.filter = ds.FieldByName("fliter_en").AsBoolean();
    p.inService = ds.FieldByName("coon").AsBoolean();
    p.recording = ds.FieldByName("recon").AsBoolean();
    p.group = ds.FieldByName("groupidx").AsInteger();
    p.ipPrefix = ds.FieldByName("ipprefix").AsString();
    for (int i = 1; i <= 4; ++i) p.dedicated[static_cast<size_t>(i - 1)] = ds.FieldByName(Col("zx_ext", i)).AsString();
    p.dutyMode = ds.FieldByName("dutymode").AsInteger();
    p.queue = ds.FieldByName("queueon").AsBoolean();
    for (int i = 1; i <= 8; ++i) p.ring[static_cast<size_t>(i - 1)] = ds.FieldByName(Col("r_ext", i)).AsString();
    return p;
}

// Written as Send(...) && ok, so every command is still sent after one is refused. The database
// and board change only when all of them are accepted. On a refusal, every command is listed,
// including the accepted ones.
bool ProgramRunner::SetAllLinesInService(bool on) {
    Progress("正在设置参数,请稍候...");
    auto cmds = CmdAllLinesInService(on);
    bool ok = true;
    for (const auto& c : cmds) ok = Send(c, offlineMode) && ok;
    if (ok) {
        (void)Exec("update t_co set coon=?", {on});
        // Offline, only the in-service flag changes. Online, switching on moves only not-connected
        // lines to free, so a line in another state keeps it.
        for (int i = 0; i < kCoLines; ++i) {
            board_.Line(i).inService = on;
            if (offlineMode) continue;
            if (!on)
                board_.SetCoState(i, kCoNotConnected, "");
            else if (board_.Co(i).state == kCoNotConnected)
                board_.SetCoState(i, kCoFree, "");
        }
    } else {
        for (const auto& c : cmds) AddFailedCommand("设置外线开通状态", c.text);
    }
    CloseProgress();
    Report(ok, "外线开通状态设置成功", "外线开通状态设置失败", false);
    return ok;
}

// One command for all lines; recon is written for every row only when it is accepted.
bool ProgramRunner::SetAllCoRecording(bool on) {
    Progress("正在设置参数,请稍候...");
    PbxCommand c = CmdAllCoRecording(on);
    bool ok = Send(c, offlineMode);
    if (ok)
        (void)Exec("update t_co set recon=?", {on});
    else
        AddFailedCommand("设置全部外线监录状态", c.text);
    CloseProgress();
    Report(ok, "设置全部外线为监录状态成功", "设置全部外线为监录状态失败", false);
    return ok;
}

bool ProgramRunner::SetAllCoGroup(int group) {
    Progress("正在设置参数,请稍候...");
    PbxCommand c = CmdAllCoGroup(group);
    bool ok = Send(c, offlineMode);
    if (ok)
        (void)Exec("update t_co set groupidx=?", {group});
    else
        AddFailedCommand("设置全部外线群组", c.text);
    CloseProgress();
    Report(ok, "设置全部外线群组成功", "设置全部外线群组失败", false, false);
    return ok;
}

bool ProgramRunner::SetAllCoIpPrefix(const std::string& prefix) {
    Progress("正在设置参数,请稍候...");
    PbxCommand c = CmdAllCoIpPrefix(prefix);
    bool ok = Send(c, offlineMode);
    if (ok)
        (void)Exec("update t_co set ipprefix=?", {prefix});
    else
        AddFailedCommand("设置全部外线IP前缀", c.text);
    CloseProgress();
    Report(ok, "设置全部外线IP前缀成功", "设置全部外线IP前缀失败", false, false);
    return ok;
}

bool ProgramRunner::SetAllCoDuty(int mode) {
    Progress("正在设置参数,请稍候...");
    PbxCommand c = CmdAllCoDuty(mode);
    bool ok = Send(c, offlineMode);
    if (ok)
        (void)Exec("update t_co set dutymode=?", {mode});
    else
        AddFailedCommand("设置全部外线值班模式", c.text);
    CloseProgress();
    Report(ok, "设置全部外线值班模式成功", "设置全部外线值班模式失败", false, false);
    return ok;
}

// Console-only, so no command is sent. The rows are read again to rebuild each line's name text
// from its telno with the new carrier, and a cid outside 1..kCoLines is skipped.
void ProgramRunner::SetAllCoCarrier(int spId) {
    (void)Exec("update t_co set sp_id=?", {spId});
    DataSet ds;
    (void)db_.OpenSnapshot("select cid,telno from t_co order by cid", &ds);
    for (; !ds.Eof(); ds.Next()) {
        int i = ds.FieldByName("cid").AsInteger() - 1;
        if (i < 0 || i >= kCoLines) continue;
        board_.Line(i).spId = static_cast<std::uint8_t>(spId);
        board_.SetCoNameText(i, ds.FieldByName("telno").AsString(), spId);
    }
}

// Console-only: the column is stored and every board line takes the digit, with nothing sent.
void ProgramRunner::SetAllCoAccessDigit(const std::string& digit) {
    (void)Exec("update t_co set cnt_code=?", {digit});
    for (int i = 0; i < kCoLines; ++i) board_.Line(i).accessCode = digit;
}

// Console-only, the same pattern as the access digit.
void ProgramRunner::SetAllCoFilter(bool on) {
    (void)Exec("update t_co set fliter_en=?", {on});
    for (int i = 0; i < kCoLines; ++i) board_.Line(i).filterCallerId = on;
}

// The failure text given to Report is empty.
bool ProgramRunner::ClearAllDedicated() {
    Progress("正在设置参数,请稍候...");
    PbxCommand c = CmdAllCoClearDedicated();
    bool ok = Send(c, offlineMode);
    if (ok)
        (void)db_.Exec("update t_co set zx_ext1='',zx_ext2='',zx_ext3='',zx_ext4=''");
    else
        AddFailedCommand("清空全部的专线分机", c.text);
    CloseProgress();
    Report(ok, "外线的专线分机已清空", "", false);
    return ok;
}

// A targetIndex below 0 means every line. The ring values are written from `ring`, not read back
// from the source row. For example, source 0 and target 2 send CmdCopyRing(1, 3) and write where
// cid=3.
bool ProgramRunner::CopyRingExtensions(int sourceIndex, int targetIndex, const std::array<std::string, 8>& ring) {
    Progress("正在设置参数,请稍候...");
    PbxCommand c = targetIndex < 0 ? CmdCopyRingToAll(sourceIndex + 1) : CmdCopyRing(sourceIndex + 1, targetIndex + 1);
    bool ok = Send(c, offlineMode);
    if (ok) {
        std::string sql = "update t_co set r_ext1=?,r_ext2=?,r_ext3=?,r_ext4=?,r_ext5=?,r_ext6=?,r_ext7=?,r_ext8=?";
        // The eight ring strings are the first eight parameters. The target cid, when there is
        // one, is appended as the ninth for the where clause.
        DbParams v(ring.begin(), ring.end());
        if (targetIndex >= 0) {
            sql += " where cid=?";
            v.emplace_back(targetIndex + 1);
        }
        (void)Exec(sql, v);
    } else {
        AddFailedCommand("拷贝响铃分机参数", c.text);
    }
    CloseProgress();
    Report(ok, "响铃分机参数拷贝成功", "响铃分机参数拷贝失败", false, false);
    return ok;
}

// AUTO_DUTY is written with both fields only when every non-empty one was accepted. On a refusal,
// every sent command is listed, even an accepted one.
bool ProgramRunner::SendAttendants(const std::string& ext1, const std::string& ext2, bool offline) {
    ClearFailed();
    // The second is sent even when the first is refused; an empty field sends nothing.
    bool ok = true;
    std::vector<PbxCommand> sent;
    // Attendant 1 is sent before attendant 2.
    for (const auto& [which, ext] : {std::pair{1, ext1}, std::pair{2, ext2}}) {
        if (ext.empty()) continue;
        PbxCommand c = CmdAttendant(which, ext);
        sent.push_back(c);
        ok = Send(c, offline) && ok;
    }
    if (ok) {
        (void)WriteSettingItem(db_, "AUTO_DUTY", {ext1, ext2});
    } else {
        for (const auto& c : sent) AddFailedCommand("设置电脑值班分机", c.text);
    }
    return ok;
}

// Both fields are required here, so SendAttendants' skipping of empty fields never applies on this
// path.
bool ProgramRunner::SetAttendants(const std::string& ext1, const std::string& ext2) {
    if (ext1.empty() || ext2.empty()) {
        if (observer_) observer_->Message(MessageKind::Warning, "电脑值班分机不允许为空值!");
        return false;
    }
    Progress("正在设置参数,请稍候...");
    bool ok = SendAttendants(ext1, ext2, offlineMode);
    CloseProgress();
    Report(ok, "设置电脑值班分机成功!", "设置电脑值班分机失败!", true);
    return ok;
}

}  // namespace halvern
