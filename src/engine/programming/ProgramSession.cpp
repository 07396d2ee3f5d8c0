/*
 * Runs the parameter window's command steps and keeps their failures. A step shows its progress,
 * sends every command through send_, lists the refused ones in failed_, runs its store only when
 * all were accepted, and closes the progress. Report then shows the result. A database failure met
 * along the way is kept in dbFailure_, and only the first one is kept. Report shows it ahead of
 * the failure text. Step, Report and ClearFailed each empty it. With no observer set, calls go to
 * a silent one.
 */
#include "ProgramSession.h"

#include <utility>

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
    // The kept reason is taken out here, so it is shown at most once and is dropped even when the
    // step succeeded.
    const std::string dbFailure = std::exchange(dbFailure_, {});  // shown here
    if (ok) {
        if (!report.success.empty()) o.Message(MessageKind::Information, report.success);
        return;
    }
    if (!dbFailure.empty()) o.Message(MessageKind::Warning, dbFailure);  // the reason, then the result
    if (!report.failure.empty())
        o.Message(report.warnOnFailure ? MessageKind::Warning : MessageKind::Information, report.failure);
    // Only a failed step can bring the failed-command sheet to the front.
    if (report.failedSheet) o.BringSheetToFront(kSheetFailed);
}

void ProgramSession::ClearFailed() {
    failed_.Clear();
    dbFailure_.clear();
    commandFailed = false;
    Observer().FailedCommandsChanged();
}

void ProgramSession::AddFailedCommand(const std::string& function, const std::string& command) {
    Record(&failed_, function, command);
}

void ProgramSession::Record(FailedCommandList* list, const std::string& function, const std::string& command) {
    commandFailed = true;
    // A null list still marks the operation as failed, even though nothing is listed.
    if (!list) return;
    list->Add(function, command);
    // Only rows added to the window's own list notify the observer.
    if (list == &failed_) Observer().FailedCommandsChanged();
}

bool ProgramSession::Send(const PbxCommand& c, bool offline) {
    if (!c.Valid()) return false;  // the catalogue refused to build it: never sent
    // In offline mode the command is only checked, unless it is marked as always sent.
    return send_(c.text, offline && !c.alwaysSent, c.firstWait, c.secondWait);
}

bool ProgramSession::Step(const ProgramStep& step, bool offline) {
    dbFailure_.clear();
    if (step.clearFailed) ClearFailed();
    Progress(step.progress);
    // A step with no commands counts as failed, and its store never runs.
    bool ok = !step.commands.empty();
    std::vector<const PbxCommand*> refused;
    // The loop keeps sending after a refusal, so one refused command does not hold back the rest.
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
    // The store runs only when every command was accepted, and a refused store makes the whole
    // step fail.
    if (ok && step.store) ok = step.store();
    CloseProgress();
    return ok;
}

bool ProgramSession::RunStep(const ProgramStep& step, const StepReport& report) {
    const bool ok = Step(step, offlineMode);
    Report(ok, report);
    return ok;
}

// The predicate never becomes true, so this always waits the full `ms` while the loop keeps
// handling events.
void ProgramSession::PausePumping(std::uint32_t ms) { (void)loop_.WaitFor([] { return false; }, ms); }

bool ProgramSession::Write(const std::vector<BoundStatement>& statements) {
    // An empty batch succeeds without touching the database.
    if (statements.empty() || db_.ExecBatchParams(statements)) return true;
    DbFailed(db_.LastFailure().text);
    return false;
}

void ProgramSession::DbFailed(const std::string& reason) {
    commandFailed = true;
    // A later failure does not replace the first reason.
    if (dbFailure_.empty()) dbFailure_ = reason;
}

Result<std::vector<std::string>> ReadSettingValues(TMyAccess& db, const std::string& item) {
    Result<DataSet> ds =
        db.Read("select str1,str2,str3,str4,str5,str6 from t_setting where itemname=?", {item});
    if (!ds) return ds.failure();
    std::vector<std::string> v;
    // An item with no row gives an empty vector, not six empty strings.
    if (!ds->Eof())
        for (std::size_t i = 0; i < 6; ++i) v.push_back(ds->Field(i).AsString());
    return v;
}

bool ProgramSession::WriteSetting(const std::string& item, const std::vector<std::string>& values) {
    return Write(SettingStatement(item, values));
}

Result<std::vector<std::string>> ProgramSession::SettingValues(const std::string& item) {
    return ReadSettingValues(db_, item);
}

std::string ProgramSession::SettingStr(const std::string& item, size_t index) {
    auto v = SettingValues(item);
    if (!Read(v)) return {};
    // An index past the sixth value, or an item with no row, gives "".
    return index < v->size() ? (*v)[index] : std::string();
}

void ProgramSession::RetryFailedCommands() {
    Progress("正在设置参数,请稍候...");
    // The rows are copied before ClearFailed empties the list. Each one is resent online with
    // fixed waits of 2000 and 5000, and only those refused again come back into the list.
    std::vector<FailedCommand> rows = failed_.Rows();
    ClearFailed();
    for (const auto& r : rows)
        if (!send_(r.command, false, 2000, 5000)) AddFailedCommand(r.function, r.command);
    CloseProgress();
}

}  // namespace halvern
