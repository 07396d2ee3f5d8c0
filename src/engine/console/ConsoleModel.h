#pragma once
// The console behind the main window: creation, opening the links to the exchange and the
// host, the start-up sequence (link check, clock, line states, upload of stored call
// records), the periodic link check, the exchange's stored-record and clock messages, and
// the orderly shutdown. The windows show its board and status panes; the headless console
// runs it alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "alarms/AlarmScheduler.h"
#include "board/BoardModel.h"
#include "CallTracker.h"
#include "billing/CallRecords.h"
#include "billing/NumberRating.h"
#include "deposits/CheckDeposit.h"
#include "host/HostInterpreter.h"
#include "board/StatusPanes.h"
#include "core/Installation.h"
#include "core/Rights.h"
#include "core/Settings.h"
#include "link/PbxDialogue.h"
#include "link/UnitCommAPI.h"
#include "programming/ProgramRunner.h"

namespace halvern {

class EventLoop;
class HostOutbox;
class ICommLibrary;
class ParamReadBack;
class StoredRecordUpload;
class TMyAccess;
class Timer;

class ConsoleModel {
public:
    ConsoleModel(EventLoop& loop, TMyAccess& db, ICommLibrary& lib, const InstallSettings& install,
                 const TUserInfo& user);
    ~ConsoleModel();
    ConsoleModel(const ConsoleModel&) = delete;
    ConsoleModel& operator=(const ConsoleModel&) = delete;

    // Before the first start: board, user pane, alarms re-armed, line names, settings,
    // receiver. A read (or the alarms' reset) that fails stops the start with its reason:
    // nothing is started.
    Status Prepare();
    // (Re)opens both links from the current settings and (re)starts the start-up sequence
    // (the main window's first show, the headless console's start, a settings save).
    void StartLinks();
    // Shutdown: timers stopped, the exchange told that the console goes offline, links
    // closed. The console does nothing afterwards.
    void Shutdown();
    // The desktop session ends: the offline notice once, then a short pause.
    void EndSession();

    // The next step of the start-up sequence (link check, clock, line states, upload of
    // stored records), run by the start-up timer Timer_Init.
    void AdvanceStartUp();
    bool CheckLink();
    void SyncClock();
    void SendDelayCharging();
    bool SendPbxCommand(const std::string& command, bool checkOnly = false, std::uint32_t firstWait = 2000,
                        std::uint32_t secondWait = 5000) {
        return dialogue_->SendPbxCommand(command, checkOnly, firstWait, secondWait);
    }

    // A message from the exchange: the answers to the console's requests go to the
    // dialogue first; call progress goes to the call tracker; stored records, the clock and
    // alarm results are handled here.
    void OnPbxMessage(const PbxMessage& m);
    void ExchangeClock(const ExchangeClockMsg& m);

    BoardModel& Board() { return board_; }
    StatusPanes& Panes() { return panes_; }
    TDbSetting& Settings() { return settings_; }
    const TDbSetting& SettingsConst() const { return settings_; }
    TCommAPI& Comm() { return *comm_; }
    PbxDialogue& Dialogue() { return *dialogue_; }
    NumberRating& Rating() { return *rating_; }
    CallRecords& Records() { return *records_; }
    DepositCheck& Deposits() { return *deposits_; }
    AlarmScheduler& Alarms() { return *alarms_; }
    HostInterpreter& Host() { return *host_; }
    // The bill lines waiting for the hotel's host.
    HostOutbox& Outbox() { return *outbox_; }
    // What programming the exchange needs of this console.
    ProgramTarget ForProgramming();
    StoredRecordUpload& Upload() { return *upload_; }
    // The exchange's parameter read-back (uploads of its parameters).
    ParamReadBack& ReadBack() { return *readBack_; }
    const TUserInfo& User() const { return user_; }
    Timer& InitTimer() { return *timerInit_; }
    Timer& AlarmTimer() { return *timerAlarm_; }
    Timer& RetryTimer() { return *timerRetry_; }
    // The installation folder (ends with '/'); when empty, the one that holds the database.
    std::string installationFolder;
    // The file in the installation folder that keeps the raw bytes of every stored record
    // that failed its checks (one line each); empty when there is no folder.
    std::string RejectedRecordsPath() const;
    // Where the records of calls waiting to be stored are kept across a restart.
    std::string PendingRecordsPath() const;
    std::uint64_t RejectedRecords() const;
    std::uint64_t UploadRestarts() const;
    bool Closing() const { return closing_; }
    bool Creating() const { return creating_; }
    int LinkFailures() const { return linkFailures_; }

    // Told of each call record stored (the headless console prints it).
    std::function<void(const StoredBill&)> onBillStored;
    // Told of diagnostic events of the links (refused host connections ...) and of the
    // database (an error, call records waiting to be stored).
    std::function<void(const std::string&)> onEvent;
    // Told each time the start-up (or the upload of stored records) is over and normal
    // operation begins (the headless console then tells the service manager it is ready).
    std::function<void()> onNormalOperation;
    // Told after each tick of the alarm scheduler (every Timer_Alarm interval in normal operation).
    std::function<void()> onAlarmTick;
    // Told of each host frame interpreted (its text in UTF-8) and what it did.
    std::function<void(const std::string& text, const HostInterpreter::Outcome&)> onHostFrame;
    // The host text of a call record, sent on the host channel.
    std::function<std::string(const CallRecord& r, Money cost, Money plus)> makeBillText;

private:
    void OnTcpConnectResult(bool connected);
    std::string Folder() const;  // the installation folder, ending with '/'; empty when unknown
    void OnDatabaseError(const std::string& error, const std::string& statement);
    void OnPendingRecords(std::size_t waiting);
    void OnWaitingPostings(std::int64_t waiting);
    // The start-up (or the upload of stored records) is over: alarms and the board's clock run.
    void EnterNormalOperation();
    std::string ComText() const;

    EventLoop& loop_;
    TMyAccess& db_;
    ICommLibrary& lib_;
    const InstallSettings& install_;
    TUserInfo user_;
    TDbSetting settings_;
    BoardModel board_;
    StatusPanes panes_;
    std::unique_ptr<TCommAPI> comm_;
    std::unique_ptr<PbxDialogue> dialogue_;
    std::unique_ptr<NumberRating> rating_;
    std::unique_ptr<PostingQueue> postings_;
    std::unique_ptr<CallRecords> records_;
    std::unique_ptr<DepositCheck> deposits_;
    std::unique_ptr<AlarmScheduler> alarms_;
    std::unique_ptr<CallTracker> tracker_;
    std::unique_ptr<HostInterpreter> host_;
    std::unique_ptr<HostOutbox> outbox_;
    std::unique_ptr<ParamReadBack> readBack_;
    std::unique_ptr<StoredRecordUpload> upload_;
    std::unique_ptr<Timer> timerInit_, timerAlarm_, tcpRetry_, timerRetry_;
    bool creating_ = false;
    bool closing_ = false;
    bool linkOpen_ = false;
    int linkFailures_ = 0;
};

// How a wait for a shown console's start-up ended.
enum class StartupWait {
    Ready,     // normal operation reached
    NoAnswer,  // the exchange sent nothing at all within the answer limit
    NotReady,  // it answered, but the start-up did not end within the ready limit
    Stopped,   // `stop` became true first
};
// Runs the loop until the console reaches normal operation, giving up when the exchange
// has sent no sign of life within answerLimitMs or the start-up has not ended within
// readyLimitMs (both counted from the call).
StartupWait WaitForNormalOperation(ConsoleModel& console, EventLoop& loop, const std::function<bool()>& stop,
                                   std::uint32_t answerLimitMs, std::uint32_t readyLimitMs);
// The reason of a wait that did not end Ready, in words.
std::string StartupWaitText(StartupWait w, std::uint32_t answerLimitMs, std::uint32_t readyLimitMs);

}  // namespace halvern
