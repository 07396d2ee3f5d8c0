// The CO line operations: one line from its row, the all-line row, copying ring
// extensions and the computer-duty attendants.
#include "CoProgramming.h"

#include "ExtProgramming.h"
#include "board/BoardModel.h"
#include "board/LineInfo.h"
#include "core/ExchangeLimits.h"
#include "core/Settings.h"

namespace halvern {
namespace {
constexpr int kCoFree = 1;
constexpr int kCoNotConnected = 0;
}  // namespace

bool CoProgramming::SetCoLineParams(FailedCommandList* list, const CoLineParams& p, bool offline) {
    s_.commandFailed = false;
    const int line = p.index + 1;
    DataSet row;
    if (p.index < 0 || p.index >= kCoLines ||
        !s_.Db().OpenSnapshot("select cid,telno from t_co where cid=?", &row, {line}) || row.Eof())
        return true;

    // Console-only values: stored whatever the exchange says.
    (void)s_.Exec("update t_co set sp_id=?,cnt_code=?,fliter_en=? where cid=?", {p.spId, p.accessCode, p.filter, line});
    LineConfig config = s_.Board().Config(p.index);
    config.spId = static_cast<std::uint8_t>(p.spId);
    config.accessCode = p.accessCode;
    config.filterCallerId = p.filter;
    s_.Board().SetConfig(p.index, config);
    s_.Board().SetCoNameText(p.index, row.FieldByName("telno").AsString(), p.spId);

    std::array<bool, kCoLines> inService{};
    for (int i = 0; i < kCoLines; ++i) inService[static_cast<size_t>(i)] = s_.Board().Config(i).inService;
    PbxCommand bank = CmdBankInService(line, p.inService, inService);
    bool bankAccepted = s_.Send(bank, offline);
    if (bankAccepted) {
        (void)s_.Exec("update t_co set coon=? where cid=?", {p.inService, line});
        config.inService = p.inService;
        s_.Board().SetConfig(p.index, config);
    } else {
        s_.Record(list, "设置外线开通状态", bank.text);
    }
    if (!p.inService || !bankAccepted) return !s_.commandFailed;

    auto step = [&](const PbxCommand& c, const std::string& function, const std::string& sql, const DbParams& v) {
        bool ok = s_.Send(c, offline);
        if (ok)
            (void)s_.Exec(sql, v);
        else
            s_.Record(list, function, c.text);
        return ok;
    };
    step(CmdCoRecording(line, p.recording), "设置外线监录状态", "update t_co set recon=? where cid=?",
         {p.recording, line});
    step(CmdCoGroup(line, p.group), "设置外线群组", "update t_co set groupidx=? where cid=?", {p.group, line});
    step(CmdCoIpPrefix(line, p.ipPrefix), "设置外线IP前缀", "update t_co set ipprefix=? where cid=?",
         {p.ipPrefix, line});

    if (step(CmdCoClearDedicated(line), "设置外线专线分机",
             "update t_co set zx_ext1='',zx_ext2='',zx_ext3='',zx_ext4='' where cid=?", {line})) {
        for (int i = 1; i <= 4; ++i) {
            const std::string& ext = p.dedicated[static_cast<size_t>(i - 1)];
            if (ext.empty()) continue;
            step(CmdCoAddDedicated(line, ext), "设置外线专线分机", "update t_co set " + Col("zx_ext", i) + "=? where cid=?",
                 {ext, line});
        }
    }

    step(CmdCoDuty(line, p.dutyMode), "设置外线值班模式", "update t_co set dutymode=? where cid=?", {p.dutyMode, line});

    const std::string ringText = p.queue ? "设置外线排队响铃分机" : "设置外线人工值班分机";
    if (!step(CmdCoClearRing(line), ringText,
              "update t_co set r_ext1='',r_ext2='',r_ext3='',r_ext4='',r_ext5='',r_ext6='',r_ext7='',r_ext8='',"
              "queueon=? where cid=?",
              {p.queue, line}))
        return !s_.commandFailed;
    for (int i = 1; i <= 8; ++i) {
        const std::string& ext = p.ring[static_cast<size_t>(i - 1)];
        if (ext.empty()) continue;
        step(CmdCoAddRing(line, ext, p.queue), ringText, "update t_co set " + Col("r_ext", i) + "=? where cid=?",
             {ext, line});
    }
    return !s_.commandFailed;
}

std::optional<std::string> CoProgramming::CheckQueuedRing(const CoLineParams& p) {
    if (!p.queue) return std::nullopt;
    for (const std::string& ext : p.ring) {
        if (ext.empty()) continue;
        if (ConnectedPortOf(s_.Db(), ext) == 128) return "排队响铃的第一个响铃分机不能是128端口的分机 " + ext;
        break;
    }
    return std::nullopt;
}

bool CoProgramming::SendCoLine(const CoLineParams& p, bool offline) {
    s_.Progress("正在设置外线" + std::to_string(p.index + 1) + "参数,请稍候...");
    s_.ClearFailed();
    bool ok = SetCoLineParams(&s_.FailedList(), p, offline);
    s_.CloseProgress();
    return ok;
}

bool CoProgramming::RunCoLine(const CoLineParams& p) {
    if (auto why = CheckQueuedRing(p)) {
        s_.Warn(*why);
        return false;  // nothing sent
    }
    bool ok = SendCoLine(p, s_.offlineMode);
    std::string line = std::to_string(p.index + 1);
    if (ok && !s_.offlineMode) s_.Board().SetCoState(p.index, p.inService ? kCoFree : kCoNotConnected, "");
    s_.Report(ok, {"外线" + line + "参数设置成功", "外线" + line + "参数设置失败", true});
    return ok;
}

CoLineParams CoProgramming::CoLineFromDatabase(int index) {
    CoLineParams p;
    p.index = index;
    DataSet ds;
    if (!s_.Db().OpenSnapshot("select * from t_co where cid=?", &ds, {index + 1}) || ds.Eof()) return p;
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

bool CoProgramming::SetAllLinesInService(bool on) {
    ProgramStep step{"正在设置参数,请稍候...", CmdAllLinesInService(on), [&] {
                         const bool stored = s_.Exec("update t_co set coon=?", {on});
                         for (int i = 0; i < kCoLines; ++i) {
                             LineConfig config = s_.Board().Config(i);
                             config.inService = on;
                             s_.Board().SetConfig(i, config);
                             if (s_.offlineMode) continue;
                             if (!on)
                                 s_.Board().SetCoState(i, kCoNotConnected, "");
                             else if (s_.Board().Co(i).state == kCoNotConnected)
                                 s_.Board().SetCoState(i, kCoFree, "");
                         }
                         return stored;
                     }};
    step.function = "设置外线开通状态";
    step.listAll = true;  // the lines' states are stored together
    return s_.RunStep(step, {"外线开通状态设置成功", "外线开通状态设置失败"});
}

namespace {
// A button of the all-line row: one command, the t_co columns it sets for every line.
ProgramStep AllLineStep(ProgramSession& s, PbxCommand c, const std::string& function, std::string sql,
                        DbParams values) {
    return {"正在设置参数,请稍候...", {std::move(c)},
            [&s, sql = std::move(sql), values = std::move(values)] { return s.Exec(sql, values); }, function};
}
}  // namespace

bool CoProgramming::SetAllCoRecording(bool on) {
    return s_.RunStep(AllLineStep(s_, CmdAllCoRecording(on), "设置全部外线监录状态", "update t_co set recon=?", {on}),
                      {"设置全部外线为监录状态成功", "设置全部外线为监录状态失败"});
}

bool CoProgramming::SetAllCoGroup(int group) {
    return s_.RunStep(AllLineStep(s_, CmdAllCoGroup(group), "设置全部外线群组", "update t_co set groupidx=?", {group}),
                      {"设置全部外线群组成功", "设置全部外线群组失败", false, false});
}

bool CoProgramming::SetAllCoIpPrefix(const std::string& prefix) {
    return s_.RunStep(
        AllLineStep(s_, CmdAllCoIpPrefix(prefix), "设置全部外线IP前缀", "update t_co set ipprefix=?", {prefix}),
        {"设置全部外线IP前缀成功", "设置全部外线IP前缀失败", false, false});
}

bool CoProgramming::SetAllCoDuty(int mode) {
    return s_.RunStep(AllLineStep(s_, CmdAllCoDuty(mode), "设置全部外线值班模式", "update t_co set dutymode=?", {mode}),
                      {"设置全部外线值班模式成功", "设置全部外线值班模式失败", false, false});
}

void CoProgramming::SetAllCoCarrier(int spId) {
    (void)s_.Exec("update t_co set sp_id=?", {spId});
    DataSet ds;
    (void)s_.Db().OpenSnapshot("select cid,telno from t_co order by cid", &ds);
    for (; !ds.Eof(); ds.Next()) {
        int i = ds.FieldByName("cid").AsInteger() - 1;
        if (i < 0 || i >= kCoLines) continue;
        LineConfig config = s_.Board().Config(i);
        config.spId = static_cast<std::uint8_t>(spId);
        s_.Board().SetConfig(i, config);
        s_.Board().SetCoNameText(i, ds.FieldByName("telno").AsString(), spId);
    }
}

void CoProgramming::SetAllCoAccessDigit(const std::string& digit) {
    (void)s_.Exec("update t_co set cnt_code=?", {digit});
    for (int i = 0; i < kCoLines; ++i) {
        LineConfig config = s_.Board().Config(i);
        config.accessCode = digit;
        s_.Board().SetConfig(i, config);
    }
}

void CoProgramming::SetAllCoFilter(bool on) {
    (void)s_.Exec("update t_co set fliter_en=?", {on});
    for (int i = 0; i < kCoLines; ++i) {
        LineConfig config = s_.Board().Config(i);
        config.filterCallerId = on;
        s_.Board().SetConfig(i, config);
    }
}

bool CoProgramming::ClearAllDedicated() {
    return s_.RunStep(AllLineStep(s_, CmdAllCoClearDedicated(), "清空全部的专线分机",
                                  "update t_co set zx_ext1='',zx_ext2='',zx_ext3='',zx_ext4=''", {}),
                      {"外线的专线分机已清空", ""});
}

bool CoProgramming::CopyRingExtensions(int sourceIndex, int targetIndex, const std::array<std::string, 8>& ring) {
    std::string sql = "update t_co set r_ext1=?,r_ext2=?,r_ext3=?,r_ext4=?,r_ext5=?,r_ext6=?,r_ext7=?,r_ext8=?";
    DbParams v(ring.begin(), ring.end());
    if (targetIndex >= 0) {
        sql += " where cid=?";
        v.emplace_back(targetIndex + 1);
    }
    PbxCommand c = targetIndex < 0 ? CmdCopyRingToAll(sourceIndex + 1) : CmdCopyRing(sourceIndex + 1, targetIndex + 1);
    return s_.RunStep(AllLineStep(s_, c, "拷贝响铃分机参数", sql, v),
                      {"响铃分机参数拷贝成功", "响铃分机参数拷贝失败", false, false});
}

bool CoProgramming::SendAttendants(const std::string& ext1, const std::string& ext2, bool offline) {
    s_.ClearFailed();
    // The second is sent even when the first is refused; an empty field sends nothing.
    bool ok = true;
    std::vector<PbxCommand> sent;
    for (const auto& [which, ext] : {std::pair{1, ext1}, std::pair{2, ext2}}) {
        if (ext.empty()) continue;
        PbxCommand c = CmdAttendant(which, ext);
        sent.push_back(c);
        ok = s_.Send(c, offline) && ok;
    }
    if (ok) {
        (void)WriteSettingItem(s_.Db(), "AUTO_DUTY", {ext1, ext2});
    } else {
        for (const auto& c : sent) s_.AddFailedCommand("设置电脑值班分机", c.text);
    }
    return ok;
}

bool CoProgramming::SetAttendants(const std::string& ext1, const std::string& ext2) {
    if (ext1.empty() || ext2.empty()) {
        s_.Warn("电脑值班分机不允许为空值!");
        return false;
    }
    s_.Progress("正在设置参数,请稍候...");
    bool ok = SendAttendants(ext1, ext2, s_.offlineMode);
    s_.CloseProgress();
    s_.Report(ok, {"设置电脑值班分机成功!", "设置电脑值班分机失败!", true});
    return ok;
}

}  // namespace halvern
