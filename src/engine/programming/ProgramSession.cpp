#include "ProgramSession.h"

#include "core/EventLoop.h"
#include "core/Settings.h"

namespace halvern {

ProgramSession::ProgramSession(EventLoop& loop, TMyAccess& db, TDbSetting& settings, BoardModel& board,
                               SendFunction send)
    : loop_(loop), db_(db), settings_(settings), board_(board), send_(std::move(send)) {}

void ProgramSession::Progress(const std::string& text) { Observer().ProgressShown(text); }

void ProgramSession::CloseProgress() { Observer().ProgressClosed(); }

void ProgramSession::Warn(const std::string& text) { Observer().Message(MessageKind::Warning, text); }

void ProgramSession::Report(bool ok, const StepReport& report) {
    ProgramObserver& o = Observer();
    if (ok) {
        if (!report.success.empty()) o.Message(MessageKind::Information, report.success);
        return;
    }
    if (!report.failure.empty())
        o.Message(report.warnOnFailure ? MessageKind::Warning : MessageKind::Information, report.failure);
    if (report.failedSheet) o.BringSheetToFront(kSheetFailed);
}

void ProgramSession::ClearFailed() {
    failed_.Clear();
    commandFailed = false;
    Observer().FailedCommandsChanged();
}

void ProgramSession::AddFailedCommand(const std::string& function, const std::string& command) {
    Record(&failed_, function, command);
}

void ProgramSession::Record(FailedCommandList* list, const std::string& function, const std::string& command) {
    commandFailed = true;
    if (!list) return;
    list->Add(function, command);
    if (list == &failed_) Observer().FailedCommandsChanged();
}

bool ProgramSession::Send(const PbxCommand& c, bool offline) {
    if (!c.Valid()) return false;  // the catalogue refused to build it: never sent
    return send_(c.text, offline && !c.alwaysSent, c.firstWait, c.secondWait);
}

bool ProgramSession::Step(const ProgramStep& step, bool offline) {
    if (step.clearFailed) ClearFailed();
    Progress(step.progress);
    bool ok = !step.commands.empty();
    std::vector<const PbxCommand*> refused;
    for (const PbxCommand& c : step.commands)
        if (!Send(c, offline)) {
            ok = false;
            refused.push_back(&c);
        }
    if (!ok && !step.function.empty()) {
        if (step.listAll)
            for (const PbxCommand& c : step.commands) AddFailedCommand(step.function, c.text);
        else
            for (const PbxCommand* c : refused) AddFailedCommand(step.function, c->text);
    }
    if (ok && step.store) ok = step.store();
    CloseProgress();
    return ok;
}

bool ProgramSession::RunStep(const ProgramStep& step, const StepReport& report) {
    const bool ok = Step(step, offlineMode);
    Report(ok, report);
    return ok;
}

void ProgramSession::PausePumping(std::uint32_t ms) { (void)loop_.WaitFor([] { return false; }, ms); }

bool ProgramSession::Exec(const std::string& sql, const DbParams& params) { return db_.ExecParams(sql, params); }

std::string ProgramSession::SettingStr(const std::string& item, size_t index) {
    std::vector<std::string> v;
    if (auto read = ReadSettingItem(db_, item)) v = std::move(*read); else v.clear();
    return index < v.size() ? v[index] : std::string();
}

void ProgramSession::RetryFailedCommands() {
    Progress("正在设置参数,请稍候...");
    std::vector<FailedCommand> rows = failed_.Rows();
    ClearFailed();
    for (const auto& r : rows)
        if (!send_(r.command, false, 2000, 5000)) AddFailedCommand(r.function, r.command);
    CloseProgress();
}

}  // namespace halvern
