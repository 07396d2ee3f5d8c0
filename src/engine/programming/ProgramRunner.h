#pragma once
// Programming the exchange: every operation of the PBX parameter window without its
// widgets, sheet by sheet over one command session. Each operation sends the catalogue's
// commands (ProgramSession::Send), writes to the database (values bound as parameters) only
// what the exchange accepted, collects the refused commands in the failed-command list, and
// tells an observer (the window) its progress texts, its result message and which sheet to
// bring to the front.
//
// Offline mode: commands are validated and reported accepted without being sent (except
// those marked always sent), so the same operations only edit the database; the one-key
// download later sends what the database holds.
#include <string>
#include <vector>

#include "CoProgramming.h"
#include "ConfigCheck.h"
#include "ExtProgramming.h"
#include "NumberPlanProgramming.h"
#include "OtherProgramming.h"
#include "PrefixProgramming.h"
#include "ProgramSession.h"

namespace halvern {

class ProgramRunner : public ProgramSession {
public:
    ProgramRunner(EventLoop& loop, TMyAccess& db, TDbSetting& settings, BoardModel& board, SendFunction send);
    // Over a running console.
    ProgramRunner(const ProgramTarget& target, EventLoop& loop, TMyAccess& db);

    // ---- the sheets
    ExtProgramming& Ext() { return ext_; }              // "分机参数" and extension numbers
    CoProgramming& Co() { return co_; }                 // "外线参数"
    NumberPlanProgramming& Numbers() { return numbers_; }  // "号码及导航键"
    PrefixProgramming& Prefixes() { return prefixes_; }    // "字头参数"
    OtherProgramming& Other() { return other_; }           // "其他参数"

    // ---- one-key download
    // How a download ended.
    enum class DownloadEnd {
        Completed,  // every step accepted
        Refused,    // the configuration check found faults: nothing was sent
        Stopped,    // "取消设置" or the link closing
        GaveUp,     // a step still refused after downloadAttempts attempts
        Failed,     // a read or write of the database failed (DownloadFailure says why)
    };
    // Attempts of each step before the download gives up; 0: until stopped (the window).
    int downloadAttempts = 0;
    // Checks the whole configuration first (CheckConfiguration): with faults, nothing is
    // sent, the observer is told the list and the run ends Refused. Then reads everything it
    // is to send (a failed read: nothing is sent, the run ends Failed with the reason shown)
    // and sends it stage by stage, each step repeated until accepted (or downloadAttempts);
    // the loop keeps running during waits and pauses. A write the database refuses ends the
    // run Failed as well. Returns true when the run was completed. Offline (the installer's
    // dry run) every command is only checked; the first attempt that fails ends the run.
    bool OneKeyDownload(bool offline = false);
    DownloadEnd LastDownloadEnd() const { return downloadEnd_; }
    // The faults of the last download's configuration check.
    const std::vector<ConfigFault>& DownloadFaults() const { return downloadFaults_; }
    // Why the last download ended Failed ("数据库错误:...", and whether anything was sent).
    const std::string& DownloadFailure() const { return downloadFailure_; }
    // "取消设置": the attempt in progress finishes, the rest is skipped.
    void StopOneKeyDownload() { oneKeyStop_ = true; }
    bool OneKeyStop() const { return oneKeyStop_; }

private:
    ExtProgramming ext_{*this};
    CoProgramming co_{*this};
    NumberPlanProgramming numbers_{*this};
    PrefixProgramming prefixes_{*this};
    OtherProgramming other_{*this};
    bool oneKeyStop_ = true;
    DownloadEnd downloadEnd_ = DownloadEnd::Completed;
    std::vector<ConfigFault> downloadFaults_;
    std::string downloadFailure_;
};

}  // namespace halvern
