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
// The states passed to SetCoState: in service shows free (1), out of service shows not connected
// (0).
constexpr int kCoFree = 1;
constexpr int kCoNotConnected = 0;
}  // namespace

// Unlike the console-only outcome of a missing row, a failed read or a refused write returns false
// straight away. A refusal by the exchange is recorded and the line goes on.
bool CoProgramming::SetCoLineParams(FailedCommandList* list, const CoLineParams& p, bool offline) {
    s_.commandFailed = false;
    const int line = p.index + 1;
    if (p.index < 0 || p.index >= kCoLines) return true;
    const auto row = CoTable(s_.Db()).Line(line);
    // A failed read returns false. A missing row (no cid = index+1) returns true with nothing
    // sent.
    if (!s_.Read(row)) return false;
    if (!*row) return true;

    // Console-only values: stored whatever the exchange says.
    if (!s_.Write(CoTable::Update(line, {.spId = p.spId, .accessCode = p.accessCode, .filter = p.filter})))
        return false;
    // A copy, changed and put back with SetConfig. The same copy later takes the in-service flag,
    // so the console values set here are kept.
    LineConfig config = s_.Board().Config(p.index);
    config.spId = static_cast<std::uint8_t>(p.spId);
    config.accessCode = p.accessCode;
    config.filterCallerId = p.filter;
    s_.Board().SetConfig(p.index, config);
    s_.Board().SetCoNameText(p.index, (*row)->telNo, p.spId);

    std::array<bool, kCoLines> inService{};
    for (int i = 0; i < kCoLines; ++i) inService[static_cast<size_t>(i)] = s_.Board().Config(i).inService;
    PbxCommand bank = CmdBankInService(line, p.inService, inService);
    bool bankAccepted = s_.Send(bank, offline);
    if (bankAccepted) {
        // A refused write returns false before the board takes the new in-service flag.
        if (!s_.Write(CoTable::Update(line, {.inService = p.inService}))) return false;
        config.inService = p.inService;
        s_.Board().SetConfig(p.index, config);
    } else {
        s_.Record(list, "设置外线开通状态", bank.text);
    }
    if (!p.inService || !bankAccepted) return !s_.commandFailed;

    // Each accepted value is stored at once; a refused write ends the line.
    bool stored = true;
    // Once any write fails, stored stays false: every later step sends nothing and returns false.
    // That also blocks the dedicated and ring additions, which depend on their clear step.
    auto step = [&](const PbxCommand& c, const std::string& function, const CoChange& change) {
        if (!stored) return false;
        bool ok = s_.Send(c, offline);
        if (ok)
            ok = stored = s_.Write(CoTable::Update(line, change));
        else
            s_.Record(list, function, c.text);
        return ok;
    };
    step(CmdCoRecording(line, p.recording), "设置外线监录状态", {.recording = p.recording});
    step(CmdCoGroup(line, p.group), "设置外线群组", {.group = p.group});
    step(CmdCoIpPrefix(line, p.ipPrefix), "设置外线IP前缀", {.ipPrefix = p.ipPrefix});

    if (step(CmdCoClearDedicated(line), "设置外线专线分机", CoTable::NoDedicated())) {
        for (size_t i = 0; i < 4; ++i) {
            const std::string& ext = p.dedicated[i];
            if (ext.empty()) continue;
            // A change with only slot i set, so the update touches that one column. For example, i
            // = 2 sets only the third dedicated extension.
            CoChange one;
            one.dedicated[i] = ext;
            step(CmdCoAddDedicated(line, ext), "设置外线专线分机", one);
        }
    }

    step(CmdCoDuty(line, p.dutyMode), "设置外线值班模式", {.dutyMode = p.dutyMode});

    const std::string ringText = p.queue ? "设置外线排队响铃分机" : "设置外线人工值班分机";
    // The clear of all eight ring slots and the queue flag are stored in one write after the one
    // clear command.
    CoChange clearRing = CoTable::NoRing();
    clearRing.queue = p.queue;
    if (!step(CmdCoClearRing(line), ringText, clearRing)) return !s_.commandFailed;
    for (size_t i = 0; i < 8; ++i) {
        const std::string& ext = p.ring[i];
        if (ext.empty()) continue;
        CoChange one;
        one.ring[i] = ext;
        step(CmdCoAddRing(line, ext, p.queue), ringText, one);
    }
    return !s_.commandFailed;
}

// A failed port lookup returns its error as the warning, so RunCoLine sends nothing for that line
// either.
std::optional<std::string> CoProgramming::CheckQueuedRing(const CoLineParams& p) {
    if (!p.queue) return std::nullopt;
    for (const std::string& ext : p.ring) {
        if (ext.empty()) continue;
        const Result<int> port = ConnectedPortOf(s_.Db(), ext);
        if (!port) return port.error();
        if (*port == 128) return "排队响铃的第一个响铃分机不能是128端口的分机 " + ext;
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
    // The result comes from SetCoLineParams. The board's CO state is then set only when it
    // succeeded online.
    bool ok = SendCoLine(p, s_.offlineMode);
    std::string line = std::to_string(p.index + 1);
    if (ok && !s_.offlineMode) s_.Board().SetCoState(p.index, p.inService ? kCoFree : kCoNotConnected, "");
    s_.Report(ok, {"外线" + line + "参数设置成功", "外线" + line + "参数设置失败", true});
    return ok;
}

// A read failure is passed on. A missing row gives defaults that carry only the index.
Result<CoLineParams> CoProgramming::ReadCoLine(int index) {
    CoLineParams p;
    p.index = index;
    const auto row = CoTable(s_.Db()).Line(index + 1);
    if (!row) return row.failure();
    if (!*row) return p;
    const CoRow& r = **row;
    p.spId = r.spId;
    p.accessCode = r.accessCode;
    p.filter = r.filter;
    p.inService = r.inService;
    p.recording = r.recording;
    p.group = r.group;
    p.ipPrefix = r.ipPrefix;
    p.dedicated = r.dedicated;
    p.dutyMode = r.dutyMode;
    p.queue = r.queue;
    p.ring = r.ring;
    return p;
}

// Only a read failure raises a warning; a missing row returns the defaults silently.
CoLineParams CoProgramming::CoLineFromDatabase(int index) {
    Result<CoLineParams> p = ReadCoLine(index);
    if (p) return *p;
    s_.Warn(p.error());
    CoLineParams defaults;
    defaults.index = index;
    return defaults;
}

bool CoProgramming::SetAllLinesInService(bool on) {
    // The lambda writes inService for all lines and updates every board line whatever the write
    // did. Its result is the write's outcome.
    ProgramStep step{"正在设置参数,请稍候...", CmdAllLinesInService(on), [&] {
                         const bool stored = s_.Write(CoTable::UpdateAll({.inService = on}));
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
ProgramStep AllLineStep(ProgramSession& s, PbxCommand c, const std::string& function, BoundStatement write) {
    // The store lambda holds s by reference, so the step must not outlive the session. The write
    // is moved into the lambda.
    return {"正在设置参数,请稍候...",
            {std::move(c)},
            [&s, write = std::move(write)] { return s.Write(write); },
            function};
}
}  // namespace

bool CoProgramming::SetAllCoRecording(bool on) {
    return s_.RunStep(
        AllLineStep(s_, CmdAllCoRecording(on), "设置全部外线监录状态", CoTable::UpdateAll({.recording = on})),
        {"设置全部外线为监录状态成功", "设置全部外线为监录状态失败"});
}

bool CoProgramming::SetAllCoGroup(int group) {
    return s_.RunStep(
        AllLineStep(s_, CmdAllCoGroup(group), "设置全部外线群组", CoTable::UpdateAll({.group = group})),
        {"设置全部外线群组成功", "设置全部外线群组失败", false, false});
}

bool CoProgramming::SetAllCoIpPrefix(const std::string& prefix) {
    return s_.RunStep(AllLineStep(s_, CmdAllCoIpPrefix(prefix), "设置全部外线IP前缀",
                                  CoTable::UpdateAll({.ipPrefix = prefix})),
                      {"设置全部外线IP前缀成功", "设置全部外线IP前缀失败", false, false});
}

bool CoProgramming::SetAllCoDuty(int mode) {
    return s_.RunStep(
        AllLineStep(s_, CmdAllCoDuty(mode), "设置全部外线值班模式", CoTable::UpdateAll({.dutyMode = mode})),
        {"设置全部外线值班模式成功", "设置全部外线值班模式失败", false, false});
}

namespace {
// A console-only value of every line stored; a refusal is shown.
bool StoreAllLines(ProgramSession& s, const CoChange& change) {
    // The old failure is cleared first, so the warning shows this write's refusal and not an
    // earlier one.
    s.ClearDbFailure();
    if (s.Write(CoTable::UpdateAll(change))) return true;
    s.Warn(s.DbFailure());
    return false;
}
}  // namespace

bool CoProgramming::SetAllCoCarrier(int spId) {
    // Nothing is sent. The rows are read again after the store to rebuild each line's name text
    // from telNo; rows whose line is outside 1..kCoLines are skipped.
    if (!StoreAllLines(s_, {.spId = spId})) return false;
    const auto lines = CoTable(s_.Db()).All();
    if (!lines) {
        s_.Warn(lines.error());
        return false;
    }
    for (const CoRow& r : *lines) {
        int i = r.line - 1;
        if (i < 0 || i >= kCoLines) continue;
        LineConfig config = s_.Board().Config(i);
        config.spId = static_cast<std::uint8_t>(spId);
        s_.Board().SetConfig(i, config);
        s_.Board().SetCoNameText(i, r.telNo, spId);
    }
    return true;
}

bool CoProgramming::SetAllCoAccessDigit(const std::string& digit) {
    // The board changes only after the column is stored for every line.
    if (!StoreAllLines(s_, {.accessCode = digit})) return false;
    for (int i = 0; i < kCoLines; ++i) {
        LineConfig config = s_.Board().Config(i);
        config.accessCode = digit;
        s_.Board().SetConfig(i, config);
    }
    return true;
}

bool CoProgramming::SetAllCoFilter(bool on) {
    if (!StoreAllLines(s_, {.filter = on})) return false;
    for (int i = 0; i < kCoLines; ++i) {
        LineConfig config = s_.Board().Config(i);
        config.filterCallerId = on;
        s_.Board().SetConfig(i, config);
    }
    return true;
}

// The failure text is empty, as in the single-runner version.
bool CoProgramming::ClearAllDedicated() {
    return s_.RunStep(AllLineStep(s_, CmdAllCoClearDedicated(), "清空全部的专线分机",
                                  CoTable::UpdateAll(CoTable::NoDedicated())),
                      {"外线的专线分机已清空", ""});
}

// All eight ring slots go into one change. Target 2 writes cid 3 only, while a negative target
// writes every row. The command copies from source cid index+1.
bool CoProgramming::CopyRingExtensions(int sourceIndex, int targetIndex, const std::array<std::string, 8>& ring) {
    CoChange change;
    for (size_t i = 0; i < 8; ++i) change.ring[i] = ring[i];
    BoundStatement write =
        targetIndex >= 0 ? CoTable::Update(targetIndex + 1, change) : CoTable::UpdateAll(change);
    PbxCommand c = targetIndex < 0 ? CmdCopyRingToAll(sourceIndex + 1) : CmdCopyRing(sourceIndex + 1, targetIndex + 1);
    return s_.RunStep(AllLineStep(s_, c, "拷贝响铃分机参数", std::move(write)),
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
        // Unlike the single-runner version, a failed write of the AUTO_DUTY setting also makes the
        // result false.
        ok = s_.WriteSetting("AUTO_DUTY", {ext1, ext2});
    } else {
        for (const auto& c : sent) s_.AddFailedCommand("设置电脑值班分机", c.text);
    }
    return ok;
}

bool CoProgramming::SetAttendants(const std::string& ext1, const std::string& ext2) {
    // Both fields must be non-empty here, so the empty-field skip in SendAttendants does not apply
    // on this path.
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
