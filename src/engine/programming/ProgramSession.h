#pragma once
// One command session of the PBX parameter window: what every sheet's operation shares. It
// sends the catalogue's commands through SendPbxCommand (in offline mode only validated,
// unless always sent), collects the refused ones in the failed-command list, and tells an
// observer (the window) its progress texts, its result message and which sheet to bring
// to the front. The sheets (ExtProgramming, CoProgramming, ...) run over one session.
//
// Most buttons of the sheets are one ProgramStep: progress shown, commands sent, the
// accepted values stored, the progress closed, the result reported.
//
// Confirmations (yes/no questions) and the enabling of buttons stay with the window: it
// asks before it calls an operation.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PbxCommands.h"
#include "core/UnitMyAccess.h"

namespace halvern {

class BoardModel;
class EventLoop;
struct TDbSetting;

// The sheets of the parameter window, in tab order.
enum PbxSheet {
    kSheetNumbers = 0,  // "号码及导航键"
    kSheetExt = 1,      // "分机参数"
    kSheetCo = 2,       // "外线参数"
    kSheetPrefix = 3,   // "字头参数"
    kSheetOther = 4,    // "其他参数"
    kSheetFailed = 5,   // "未成功指令"
};

enum class MessageKind { Information, Warning };

// One row of the failed-command list: what the command was for, its text, "失败".
struct FailedCommand {
    std::string function;
    std::string command;
    std::string result;
    bool operator==(const FailedCommand&) const = default;
};

class FailedCommandList {
public:
    void Add(const std::string& function, const std::string& command) {
        rows_.push_back({function, command, "失败"});
    }
    void Clear() { rows_.clear(); }
    const std::vector<FailedCommand>& Rows() const { return rows_; }
    bool Empty() const { return rows_.empty(); }

private:
    std::vector<FailedCommand> rows_;
};

// What the window shows of a running operation. Every call has an empty default.
class ProgramObserver {
public:
    virtual ~ProgramObserver() = default;
    // The progress window is shown with this text, or its text changes.
    virtual void ProgressShown(const std::string& /*text*/) {}
    virtual void ProgressClosed() {}
    // The result of an operation: a message box with an information or warning icon.
    virtual void Message(MessageKind /*kind*/, const std::string& /*text*/) {}
    virtual void BringSheetToFront(int /*sheet*/) {}
    // The failed-command list was emptied or a row was added.
    virtual void FailedCommandsChanged() {}
    // Extension numbers changed in the database: the window reloads its extension fields
    // (ReloadExtNumbers) and its extension grid.
    virtual void ExtNumbersChanged() {}
    // Every parameter may have changed (factory reset): the window reloads every sheet.
    virtual void ReloadAll() {}
};

using SendCommandFunction =
    std::function<bool(const std::string& command, bool checkOnly, std::uint32_t firstWait, std::uint32_t secondWait)>;

// What a running console lends to programming: its settings, its board, its way of sending a
// command and waiting for the acknowledgement, and whether its link is being closed.
struct ProgramTarget {
    TDbSetting& settings;
    BoardModel& board;
    SendCommandFunction send;
    std::function<bool()> linkClosing;
};

// The body of most buttons: "progress → send → store".
struct ProgramStep {
    ProgramStep(std::string progressText, std::vector<PbxCommand> stepCommands, std::function<bool()> storeValues = {},
                std::string listedFunction = {})
        : progress(std::move(progressText)),
          commands(std::move(stepCommands)),
          store(std::move(storeValues)),
          function(std::move(listedFunction)) {}

    std::string progress;              // the progress window's text
    std::vector<PbxCommand> commands;  // each one sent, also after one was refused
    // Runs once every command was accepted and stores what the exchange took; its result is
    // the step's (a value the exchange took but the database refused is no success).
    std::function<bool()> store;
    std::string function;      // refused commands are listed under this text; empty: not listed
    bool listAll = false;      // a refusal lists every command of the step (stored together)
    bool clearFailed = false;  // the failed-command list is emptied first
};

// How a button reports a step's result.
struct StepReport {
    StepReport(std::string successText, std::string failureText, bool toFailedSheet = false, bool warn = true)
        : success(std::move(successText)),
          failure(std::move(failureText)),
          failedSheet(toFailedSheet),
          warnOnFailure(warn) {}

    std::string success;  // shown as information; empty: nothing shown
    std::string failure;  // shown as a warning (or information); empty: nothing shown
    bool failedSheet = false;  // a failure brings "未成功指令" to the front
    bool warnOnFailure = true;
};

class ProgramSession {
public:
    using SendFunction = SendCommandFunction;

    ProgramSession(EventLoop& loop, TMyAccess& db, TDbSetting& settings, BoardModel& board, SendFunction send);
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    EventLoop& Loop() { return loop_; }
    TMyAccess& Db() { return db_; }
    TDbSetting& Settings() { return settings_; }
    BoardModel& Board() { return board_; }

    void SetObserver(ProgramObserver* o) { observer_ = o; }
    // The window, or an observer that shows nothing.
    ProgramObserver& Observer() { return observer_ ? *observer_ : silent_; }

    bool offlineMode = false;    // OfflineMode
    bool commandFailed = false;  // CommandFailed
    // True once the link is being closed: a one-key download then stops as if cancelled.
    std::function<bool()> linkClosing;

    FailedCommandList& FailedList() { return failed_; }
    // Appends a row to the window's list and sets CommandFailed.
    void AddFailedCommand(const std::string& function, const std::string& command);
    // Sets CommandFailed and appends a row to `list` (none: nothing listed).
    void Record(FailedCommandList* list, const std::string& function, const std::string& command);
    // Empties the window's list and clears CommandFailed.
    void ClearFailed();
    // "重新执行未成功执行的指令": every listed command again, in list order, online; those
    // refused again are listed again. Nothing is written to the database.
    void RetryFailedCommands();

    // Sends one command: in offline mode it is only validated, unless it is always sent. A
    // command the catalogue refused to build is never sent.
    bool Send(const PbxCommand& c, bool offline);
    // A step in the given mode: its progress, its commands, its store; true when every
    // command was accepted and stored.
    bool Step(const ProgramStep& step, bool offline);
    // A button: the step in the window's mode, then its result reported.
    bool RunStep(const ProgramStep& step, const StepReport& report);

    void Progress(const std::string& text);
    void CloseProgress();
    // A failed result is shown after the reason of the database failure the operation met
    // (a warning of its own).
    void Report(bool ok, const StepReport& report);
    void Warn(const std::string& text);
    // The loop keeps running for `ms` (a pause between attempts).
    void PausePumping(std::uint32_t ms);
    // Runs the statements in one transaction (all or nothing). A refused write is the
    // operation's failure: false, its reason kept (DbFailure) and CommandFailed set.
    bool Write(const std::vector<BoundStatement>& statements);
    bool Write(const BoundStatement& statement) { return Write(std::vector<BoundStatement>{statement}); }
    // A read or write of the operation failed: its reason is kept for the report and the
    // operation counts as failed. The first failure is kept until ClearDbFailure.
    void DbFailed(const std::string& reason);
    // Looks at a read: its failure is the operation's (DbFailed); true when it gave rows.
    template <class T>
    bool Read(const Result<T>& r) {
        if (!r) DbFailed(r.error());
        return r.ok();
    }
    // The value of a read for a window that shows what it gets: a failure is shown as a
    // warning, and the window gets an empty value.
    template <class T>
    T ShownOrWarned(Result<T> r) {
        if (r) return std::move(*r);
        Warn(r.error());
        return T{};
    }
    // The reason of the database failure the current operation met ("数据库错误:..."), or "".
    const std::string& DbFailure() const { return dbFailure_; }
    void ClearDbFailure() { dbFailure_.clear(); }
    // Stores the values of a settings item (Write).
    bool WriteSetting(const std::string& item, const std::vector<std::string>& values);
    // The values of a settings item, or the failure of its read.
    Result<std::vector<std::string>> SettingValues(const std::string& item);
    // Value `index` of a settings item, empty when it has none; a failed read is kept
    // (DbFailed) and gives "".
    std::string SettingStr(const std::string& item, size_t index);

private:
    EventLoop& loop_;
    TMyAccess& db_;
    TDbSetting& settings_;
    BoardModel& board_;
    SendFunction send_;
    ProgramObserver* observer_ = nullptr;
    ProgramObserver silent_;
    FailedCommandList failed_;
    std::string dbFailure_;
};

// The values str1..str6 of a settings item (none when the item has no row), or the failure.
Result<std::vector<std::string>> ReadSettingValues(TMyAccess& db, const std::string& item);

// The working columns of the navigation-key grid set back to the stored ones (those of the
// number plan: NumberPlanTable::WorkingFromStored).
inline constexpr const char* kNavigationWorkingFromStored =
    "update t_bindkey set r_ext1_s=r_ext1,r_ext2_s=r_ext2,r_ext3_s=r_ext3,r_ext4_s=r_ext4,r_ext5_s=r_ext5,"
    "r_ext6_s=r_ext6,r_ext7_s=r_ext7,r_ext8_s=r_ext8";

// The column `base` + n ("r_ext3").
inline std::string Col(const char* base, int n) { return std::string(base) + std::to_string(n); }

}  // namespace halvern
