#pragma once
// Programming the exchange: every operation of the PBX parameter window without its
// widgets. Each operation sends the catalogue's commands through SendPbxCommand, writes to
// the database (values bound as parameters) only what the exchange accepted, collects the
// refused commands in the failed-command list, and tells an observer (the window) its
// progress texts, its result message and which sheet to bring to the front.
//
// Offline mode: commands are validated and reported accepted without being sent (except
// those marked always sent), so the same operations only edit the database; the one-key
// download later sends what the database holds.
//
// Confirmations (yes/no questions) and the enabling of buttons stay with the window: it
// asks before it calls an operation here.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ConfigCheck.h"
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

// The values of one extension port as SetExtensionParams sends them.
struct ExtParams {
    int port = 0;  // 1..240
    std::string extNo;
    std::string userName;
    bool recording = false;
    bool listen = false;
    bool shortDial = false;
    int group = 0;      // 0..9
    int dialMode = 0;   // 0 "非直拨", 1 "直拨"
    int lineLimit = 0;  // 0 no restriction, else the CO line 1..16
    int timeLimit = 0;  // 0 no limit, else minutes 1..60
    int grade1 = 0;     // 0..12
    int grade2 = 0;
};

// The values of one CO line as SetCoLineParams sends them.
struct CoLineParams {
    int index = 0;  // 0..15
    int spId = 1;   // carrier code 1..5
    std::string accessCode;
    bool filter = false;
    bool inService = true;
    bool recording = false;
    int group = 0;
    std::string ipPrefix;
    std::array<std::string, 4> dedicated;
    int dutyMode = 0;  // 0 manual, 1 computer duty
    bool queue = false;
    std::array<std::string, 8> ring;
};

// The automatic duty switching of the CO lines. Mode and weekday choices are the item
// indexes of the window's lists: 0 the empty item (switch not set), modes 1 "人工值班",
// 2 "电脑值班", weekdays 1 Monday .. 7 Sunday.
struct DutySwitching {
    std::string start1, end1;  // "hh:mm"
    int mode1 = 0;
    std::string start2, end2;
    int mode2 = 0;
    int weekday1 = 0, dayMode1 = 0;
    int weekday2 = 0, dayMode2 = 0;
};

// The commands of the number plan, taken from the working columns of t_number.
struct NumberPlanChoice {
    std::string firstDigit;     // header of the "第一出局码" row
    std::string oneKeyDigit;    // header of the "一键呼叫" row, or the first-code digit
    std::string secondCommand;  // "*971..#" or empty
    std::string thirdCommand;   // "*972..#" or empty
};

// A row of the number-plan grid: its function, its parameter and the parameter's list.
struct NumberPlanRow {
    std::string function;
    std::string param;
    std::vector<std::string> params;
};
// The parameter list of a function: "2 位长度" .. "4 位长度" for "分机号码", the sixteen
// "01外线开始" .. "16外线开始" for the second and third outgoing codes, none otherwise.
std::vector<std::string> NumberPlanParams(const std::string& function);
// A row after its function was chosen: digit 0 holds only "第一出局码", "一键呼叫" or
// "暂停使用"; digit 9 anything but "暂停使用"; 1..8 anything but "第一出局码" and "暂停使用".
NumberPlanRow NumberPlanRowAfterEdit(const std::string& header, const std::string& function);

// What the extension fields of the CO sheet, its attendant fields and the fax field show.
struct ExtNumberFields {
    std::array<std::array<std::string, 4>, 16> dedicated;
    std::array<std::array<std::string, 8>, 16> ring;
    std::string attendant1, attendant2;
    std::string fax;
};

// ---- texts of the extension grid and their values
// The second class box of the all-extension classes after a choice: grades 0 and 1 force
// the second grade to the first; 2..7 keep a second grade of 2..7; 8..10 keep 8 or 9.
int AdjustSecondGrade(int grade1, int grade2);
// The function text of prefix group 0..9 ("设置第1组限拨字头", "设置第1组特许字头", "设置保密字头").
std::string PrefixGroupText(int index);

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

class ProgramRunner {
public:
    using SendFunction = SendCommandFunction;

    ProgramRunner(EventLoop& loop, TMyAccess& db, TDbSetting& settings, BoardModel& board, SendFunction send);
    // Over a running console.
    ProgramRunner(const ProgramTarget& target, EventLoop& loop, TMyAccess& db);

    void SetObserver(ProgramObserver* o) { observer_ = o; }

    // ---- the operation pattern
    bool offlineMode = false;  // OfflineMode
    bool commandFailed = false;  // CommandFailed
    // True once the link is being closed: a one-key download then stops as if cancelled.
    std::function<bool()> linkClosing;
    FailedCommandList& FailedList() { return failed_; }
    // Appends a row to the window's list and sets CommandFailed.
    void AddFailedCommand(const std::string& function, const std::string& command);
    // Sends one command: in offline mode it is only validated, unless it is always sent.
    bool Send(const PbxCommand& c, bool offline);
    // "重新执行未成功执行的指令": every listed command again, in list order, online; those
    // refused again are listed again. Nothing is written to the database.
    void RetryFailedCommands();

    // ---- extension numbers
    // The port (1..240) of the connected extension with this number, 0 when there is none.
    int PortOfExtension(const std::string& ext);
    // The check of an extension field of the CO sheet and of the fax field: the message to
    // show (and the field to empty), or nothing when the field may stay.
    std::optional<std::string> CheckExtField(const std::string& ext);
    // The same check for a cell of the navigation-key grid.
    std::optional<std::string> CheckNavigationCell(const std::string& ext);
    // The input pattern of extension-number fields, from the number plan.
    std::string ExtNumberMask();
    // Copies the stored navigation-key extensions into their working columns and returns
    // what the extension fields of the CO sheet, the attendants and the fax field show.
    ExtNumberFields ReloadExtNumbers();

    // ---- extensions
    // Programs one port and mirrors every accepted value into its t_ext row; a refused
    // renumbering stops at once. True when no command failed.
    bool SetExtensionParams(FailedCommandList* list, const ExtParams& p, bool renumber, bool& numberAccepted,
                            bool offline);
    // Rewrites every stored reference of an extension number in one transaction.
    bool RenumberExtension(const std::string& oldNo, const std::string& newNo);
    // The connected ports in port order, from t_ext (the extension grid).
    std::vector<ExtParams> ConnectedExtensions();
    // The all-extension operations; each reports "设置成功!" or "设置失败!".
    bool SetAllExtRecording(bool on);
    bool SetAllExtGroup(int group);
    bool SetAllExtDialMode(int mode);
    bool ClearAllExtLineLimit();
    bool SetAllExtTimeLimit(int minutes);
    bool SetAllExtClasses(int grade1, int grade2);
    // "恢复": numbers back to 8000 + port, references moved along in one pass.
    bool RestoreExtNumbers();
    // "清空": every user name emptied (no command).
    void ClearUserNames();

    // ---- CO lines
    bool SetCoLineParams(FailedCommandList* list, const CoLineParams& p, bool offline);
    // A queued line reports its first ring port with the top bit set (0x35), so the
    // extension of port 128 cannot ring first in a queue: the message for such a line, or
    // nothing when it may be sent.
    std::optional<std::string> CheckQueuedRing(const CoLineParams& p);
    // One line from its row: the failed list emptied, progress shown, the line programmed.
    bool SendCoLine(const CoLineParams& p, bool offline);
    // The row's "设置": SendCoLine in the window's mode, the board's CO cell when online,
    // the result message.
    bool RunCoLine(const CoLineParams& p);
    CoLineParams CoLineFromDatabase(int index);
    bool SetAllLinesInService(bool on);
    bool SetAllCoRecording(bool on);
    bool SetAllCoGroup(int group);
    bool SetAllCoIpPrefix(const std::string& prefix);
    bool SetAllCoDuty(int mode);
    void SetAllCoCarrier(int spId);
    void SetAllCoAccessDigit(const std::string& digit);
    void SetAllCoFilter(bool on);
    bool ClearAllDedicated();
    // Copies the source row's ring extensions (sourceIndex 0..15) to line targetIndex, or to
    // every line when targetIndex is -1.
    bool CopyRingExtensions(int sourceIndex, int targetIndex, const std::array<std::string, 8>& ring);
    bool SetAttendants(const std::string& ext1, const std::string& ext2);
    // The computer-duty attendants: "*25" with the first, "*26" with the second (an empty
    // one sends nothing); both accepted: stored in "AUTO_DUTY"; else both listed.
    bool SendAttendants(const std::string& ext1, const std::string& ext2, bool offline);

    // ---- number plan and navigation keys
    // The pre-check of the number-plan "设置": the commands, or nothing with the message
    // given to the observer.
    std::optional<NumberPlanChoice> CheckNumberPlan();
    bool SendNumberPlan(const NumberPlanChoice& plan, bool offline);
    bool RunNumberPlan();
    // Applies the rules of a function choice to a number-plan row and posts the result to
    // its working columns at once.
    NumberPlanRow EditNumberPlanRow(const std::string& header, const std::string& function);
    bool SendNavigationKeys(bool on, bool ringInTurn, bool offline);
    bool RunNavigationKeys(bool on, bool ringInTurn);

    // ---- prefix groups
    bool SendPrefixGroup(int index, const std::vector<std::string>& prefixes, bool offline);
    bool RunPrefixGroup(int index, const std::vector<std::string>& prefixes);
    std::vector<std::string> StoredPrefixes(int index);

    // ---- other parameters and maintenance
    bool SendChargeMode(bool delayed, const std::string& delaySeconds, bool offline);
    bool SendFlashTime(const std::string& ms, bool offline);
    bool SendDutySwitching(const DutySwitching& d, bool offline);
    bool SendFaxExtension(const std::string& ext, bool offline);
    bool RunChargeMode(bool delayed, const std::string& delaySeconds);
    bool RunFlashTime(const std::string& ms);
    bool RunDutySwitching(const DutySwitching& d);
    bool RunFaxExtension(const std::string& ext);
    DutySwitching StoredDutySwitching();
    bool ResetPassword(const std::string& ext);  // an empty field sends nothing
    bool ResetAllPasswords();
    bool ClearStoredRecords();
    bool CancelSecretaryTransfer();
    bool FactoryReset();

    // ---- one-key download
    // How a download ended.
    enum class DownloadEnd {
        Completed,  // every step accepted
        Refused,    // the configuration check found faults: nothing was sent
        Stopped,    // "取消设置" or the link closing
        GaveUp,     // a step still refused after downloadAttempts attempts
    };
    // Attempts of each step before the download gives up; 0: until stopped (the window).
    int downloadAttempts = 0;
    // Checks the whole configuration first (CheckConfiguration): with faults, nothing is
    // sent, the observer is told the list and the run ends Refused. Then sends everything
    // the database and the settings hold, stage by stage, each step repeated until accepted
    // (or downloadAttempts); the loop keeps running during waits and pauses. Returns true
    // when the run was completed. Offline (the installer's dry run) every command is only
    // checked; the first attempt that fails ends the run.
    bool OneKeyDownload(bool offline = false);
    DownloadEnd LastDownloadEnd() const { return downloadEnd_; }
    // The faults of the last download's configuration check.
    const std::vector<ConfigFault>& DownloadFaults() const { return downloadFaults_; }
    // "取消设置": the attempt in progress finishes, the rest is skipped.
    void StopOneKeyDownload() { oneKeyStop_ = true; }
    bool OneKeyStop() const { return oneKeyStop_; }

private:
    void Progress(const std::string& text);
    void CloseProgress();
    void Report(bool ok, const std::string& success, const std::string& failure, bool failedSheet,
                bool warnOnFailure = true);
    void Record(FailedCommandList* list, const std::string& function, const std::string& command);
    void ClearFailed();
    void PausePumping(std::uint32_t ms);
    std::string SettingStr(const std::string& item, size_t index);
    bool Exec(const std::string& sql, const DbParams& params = {});

    EventLoop& loop_;
    TMyAccess& db_;
    TDbSetting& settings_;
    BoardModel& board_;
    SendFunction send_;
    ProgramObserver* observer_ = nullptr;
    ProgramObserver silent_;
    FailedCommandList failed_;
    bool oneKeyStop_ = true;
    DownloadEnd downloadEnd_ = DownloadEnd::Completed;
    std::vector<ConfigFault> downloadFaults_;
};

}  // namespace halvern
