#pragma once
// The sheet "分机参数" and the extension numbers the other sheets name: one port at a time
// (the extension dialog and the download), the all-extension row, renumbering and "恢复".
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ProgramSession.h"
#include "tables/ExtTable.h"

namespace halvern {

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

// What the extension fields of the CO sheet, its attendant fields and the fax field show.
struct ExtNumberFields {
    std::array<std::array<std::string, 4>, kCoLines> dedicated;
    std::array<std::array<std::string, 8>, kCoLines> ring;
    std::string attendant1, attendant2;
    std::string fax;
};

// The second class box of the all-extension classes after a choice: grades 0 and 1 force
// the second grade to the first; 2..7 keep a second grade of 2..7; 8..10 keep 8 or 9.
int AdjustSecondGrade(int grade1, int grade2);

// The port (1..240) of the connected extension with this number, 0 when there is none.
Result<int> ConnectedPortOf(TMyAccess& db, const std::string& ext);
// The values of a port's row as SetExtensionParams sends them.
ExtParams ExtParamsOf(const ExtRow& row);

class ExtProgramming {
public:
    explicit ExtProgramming(ProgramSession& session) : s_(session) {}

    // ---- extension numbers
    // (a failed read is shown as a warning and gives 0)
    int PortOfExtension(const std::string& ext) { return s_.ShownOrWarned(ConnectedPortOf(s_.Db(), ext)); }
    // The check of an extension field of the CO sheet and of the fax field: the message to
    // show (and the field to empty), or nothing when the field may stay. A failed read is
    // the message.
    std::optional<std::string> CheckExtField(const std::string& ext);
    // The same check for a cell of the navigation-key grid.
    std::optional<std::string> CheckNavigationCell(const std::string& ext);
    // The input pattern of extension-number fields, from the number plan (a failed read is
    // shown as a warning and gives "()").
    std::string ExtNumberMask();
    // Copies the stored navigation-key extensions into their working columns and returns
    // what the extension fields of the CO sheet, the attendants and the fax field show (a
    // failed read or write is shown as a warning).
    ExtNumberFields ReloadExtNumbers();

    // ---- extensions
    // Programs one port and mirrors every accepted value into its t_ext row; a refused
    // renumbering stops at once. True when no command failed and every value was stored (a
    // failed read or write: false, the reason in the session's DbFailure).
    bool SetExtensionParams(FailedCommandList* list, const ExtParams& p, bool renumber, bool& numberAccepted,
                            bool offline);
    // Rewrites every stored reference of an extension number in one transaction (a refusal:
    // false, the reason in the session's DbFailure).
    bool RenumberExtension(const std::string& oldNo, const std::string& newNo);
    // The connected ports in port order, from t_ext, or the failure of the read.
    Result<std::vector<ExtParams>> ReadConnectedExtensions();
    // The same for a window (the extension grid): a failed read is shown as a warning.
    std::vector<ExtParams> ConnectedExtensions() { return s_.ShownOrWarned(ReadConnectedExtensions()); }
    // The all-extension operations; each reports "设置成功!" or "设置失败!".
    bool SetAllExtRecording(bool on);
    bool SetAllExtGroup(int group);
    bool SetAllExtDialMode(int mode);
    bool ClearAllExtLineLimit();
    bool SetAllExtTimeLimit(int minutes);
    bool SetAllExtClasses(int grade1, int grade2);
    // "恢复": numbers back to 8000 + port, references moved along in one pass.
    bool RestoreExtNumbers();
    // "清空": every user name emptied (no command); a refused write is shown as a warning.
    bool ClearUserNames();

private:
    // An all-extension button: its command, the t_ext columns it sets, "设置成功!"/"设置失败!".
    bool AllExtStep(const std::string& progress, std::vector<PbxCommand> commands, const ExtChange& change);

    ProgramSession& s_;
};

}  // namespace halvern
