/*
 * Runs the console behind the main window and the headless console. It builds the exchange link,
 * dialogue, rating, call records, host outbox, alarms, tracker and stored-record upload, and wires
 * their callbacks back into itself in the constructor. StartLinks opens the exchange and host
 * links. The timer timerInit_ then steps through the start-up by its tag (link check, clock and
 * charging mode, line states, upload), and EnterNormalOperation starts alarms and the board's
 * clock. Shutdown stops everything in a fixed order. WaitForNormalOperation lets a caller run the
 * loop until that point is reached.
 */
#include "ConsoleModel.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "billing/BillText.h"
#include "billing/StoredRecordUpload.h"
#include "core/Encoding.h"
#include "core/EventLoop.h"
#include "core/UnitMyAccess.h"
#include "host/HostOutbox.h"
#include "programming/ParamReadBack.h"
#include "programming/PbxCommands.h"

namespace halvern {

namespace {
// Picture indexes passed to panes_.Set next to link status texts: kPictureOk for a link that
// opened, kPictureFailed for one that did not.
constexpr int kPictureOk = 3;
constexpr int kPictureFailed = 4;
// Call records that could not be stored are tried again this often.
constexpr std::uint32_t kRecordRetryMs = 2000;
// The database-error tip is a prefix and the two count tips are suffixes; OnPendingRecords and
// OnWaitingPostings test the Tips pane against them to tell whether the text there is their own
// before clearing or replacing it.
const std::string kDbErrorTip = "数据库错误:";
const std::string kPendingTip = "条话单未能保存,正在重试...";
const std::string kPostingTip = "条话单等待转发到酒店系统";
}  // namespace

ConsoleModel::ConsoleModel(EventLoop& loop, TMyAccess& db, ICommLibrary& lib, const InstallSettings& install,
                           const TUserInfo& user)
    : loop_(loop), db_(db), lib_(lib), install_(install), user_(user) {
    // Members are created in dependency order: the dialogue needs comm_, records need rating_ and
    // postings_, and upload_ needs almost all of them, so reordering these lines would hand out
    // references to null objects.
    comm_ = std::make_unique<TCommAPI>(loop_, lib_, settings_);
    dialogue_ = std::make_unique<PbxDialogue>(loop_, *comm_);
    rating_ = std::make_unique<NumberRating>(db_, settings_);
    postings_ = std::make_unique<PostingQueue>(loop_, db_);
    records_ = std::make_unique<CallRecords>(db_, settings_, *rating_, *postings_,
                                             [this](int port) { return board_.ExtNumberText(port); });
    records_->onPendingChanged = [this](std::size_t n) { OnPendingRecords(n); };
    records_->onEvent = [this](const std::string& e) {
        panes_.SetText(Pane::Tips, e);
        if (onEvent) onEvent(e);
    };
    // The retry timer switches itself off once RetryPending reports success; OnPendingRecords
    // switches it back on while records still wait.
    timerRetry_ = loop_.CreateTimer(kRecordRetryMs, false, [this] {
        if (records_->RetryPending()) timerRetry_->SetEnabled(false);
    });
    // db_ outlives this object and the handler captures this, so the destructor clears it again.
    db_.Connection().onError = [this](const std::string& e, const std::string& sql) { OnDatabaseError(e, sql); };
    tracker_ = std::make_unique<CallTracker>(loop_, db_, settings_, board_);
    deposits_ = std::make_unique<DepositCheck>(
        db_, settings_, [this](int line) { return tracker_->CallSoFar(line); }, *rating_);
    timerInit_ = loop_.CreateTimer(1000, false, [this] { AdvanceStartUp(); });
    upload_ = std::make_unique<StoredRecordUpload>(loop_, db_, settings_, *dialogue_, *comm_, board_, panes_, *rating_,
                                                   *records_);
    upload_->onDone = [this] { EnterNormalOperation(); };
    upload_->onEvent = [this](const std::string& t) {
        if (onEvent) onEvent(t);
    };
    upload_->rejectedRecordsPath = [this] { return RejectedRecordsPath(); };
    // The alarm timer is created before alarms_ because AlarmScheduler takes a reference to it;
    // the callback reads alarms_ only when it fires, after alarms_ is set.
    timerAlarm_ = loop_.CreateTimer(100, false, [this] {
        alarms_->CheckAlarms();
        if (onAlarmTick) onAlarmTick();
    });
    alarms_ = std::make_unique<AlarmScheduler>(loop_, db_, board_, *dialogue_, *timerAlarm_);
    alarms_->onEvent = [this](const std::string& e) {
        if (onEvent) onEvent(e);
    };
    board_.AttachClock(loop_);
    board_.onCheckLink = [this] { CheckLink(); };
    board_.onSecond = [this](int counter) { tracker_->Second(counter); };

    tracker_->classifyNumber = [this](int, const std::string& number) { return rating_->Classify(number); };
    tracker_->checkDeposit = [this](int l) { return deposits_->CheckDeposit(l); };
    tracker_->recordCall = [this](const CallRecord& r) { return records_->RecordCall(r, true); };
    tracker_->onStatesNotStored = [this](const std::string& e) {
        if (onEvent) onEvent(e);
    };
    // Once the line states are applied, the start-up timer moves to tag 2 and fires after 10 ms,
    // so AdvanceStartUp goes on to the upload step.
    tracker_->onStatesApplied = [this] {
        timerInit_->tag = 2;
        timerInit_->SetInterval(10);
        timerInit_->SetEnabled(true);
    };
    comm_->onMessage = [this](const PbxMessage& m) { OnPbxMessage(m); };
    deposits_->queueFrame = [this](int channel, std::vector<std::uint8_t> frame) { comm_->QueueFrame(channel, frame); };
    // Bill lines go into the host outbox with their records and leave it as the host
    // channel takes them.
    records_->hostEncoding = install_.hostEncoding;
    outbox_ = std::make_unique<HostOutbox>(loop_, *postings_, settings_, *comm_, install_.hostEncoding);
    outbox_->onWaitingChanged = [this](std::int64_t n) { OnWaitingPostings(n); };
    outbox_->onEvent = [this](const std::string& t) {
        if (onEvent) onEvent(t);
    };
    outbox_->droppedLogPath = [this] {
        const std::string folder = Folder();
        return folder.empty() ? std::string() : folder + "DroppedPostings.log";
    };
    records_->onStored = [this](const StoredBill& b) {
        if (onBillStored) onBillStored(b);
    };
    comm_->onTcpConnectResult = [this](bool c) { OnTcpConnectResult(c); };
    comm_->onEvent = [this](const std::string& t) {
        if (onEvent) onEvent(t);
    };

    // The host link: bill lines and replies leave in the host encoding, host frames are
    // read from it.
    makeBillText = [this](const CallRecord& r, Money cost, Money plus) {
        // The bill text is built in UTF-8 and then converted to the host encoding, so the bytes
        // queued for the host are already in the form the host reads.
        return FromUtf8(MakeBillText(settings_, r, cost, plus, install_.hostEncoding), install_.hostEncoding);
    };
    host_ = std::make_unique<HostInterpreter>(db_, settings_, install_.hostEncoding);
    readBack_ = std::make_unique<ParamReadBack>(db_, settings_, *dialogue_, &board_);
    host_->sendPbxCommand = [this](const std::string& c) { return dialogue_->SendPbxCommand(c, false, 2000, 5000); };
    // A host alarm rings now through the alarm sender, with its log entry.
    host_->sendAlarm = [this](const std::string& extno) { return alarms_->SendAlarm(extno, true); };
    host_->findPort = [this](const std::string& extno) { return board_.FindPort(extno); };
    // The re-ring is armed with 180 passed unchanged to ArmReRing.
    host_->armReRing = [this](int port, const std::string& extno) { alarms_->ArmReRing(port, extno, 180); };
    host_->queueFrame = [this](int channel, const std::vector<std::uint8_t>& f) { return comm_->QueueFrame(channel, f); };
    comm_->hostInterpreter = [this](const std::uint8_t* d, int n) {
        host_->InterpretHostFrame(d, n);
        // The raw host bytes are converted back to UTF-8 only for the onHostFrame listener; the
        // interpreter itself was given the undecoded bytes.
        if (onHostFrame) onHostFrame(ToUtf8(std::string(reinterpret_cast<const char*>(d), static_cast<size_t>(n)),
                                            install_.hostEncoding),
                                     host_->Last());
    };

}

// Upload and outbox go first, and the database error handler is cleared before the timers, so no
// callback can reach this object while its members are being destroyed.
ConsoleModel::~ConsoleModel() {
    upload_.reset();
    outbox_.reset();
    db_.Connection().onError = nullptr;
    timerRetry_.reset();
    timerInit_.reset();
    timerAlarm_.reset();
    tcpRetry_.reset();
    board_.StopClock();
}

// creating_ is true only while this runs, on the failure return as well as the success return.
// Reads stop at the first failure: a failed alarm reset skips the line names and settings.
Status ConsoleModel::Prepare() {
    creating_ = true;
    board_.BuildBoard();
    panes_.SetText(Pane::User, "用户：" + user_.userName);
    // A start that cannot read its settings, lines or alarms stops here with the reason:
    // it would otherwise run on defaults taken for the stored ones.
    Status read = alarms_->ResetNotified();
    // Status converts to true on success, so each later read runs only if every earlier one
    // succeeded.
    if (read) read = board_.LoadLineNames(db_);
    if (read) read = LoadSettings(db_, settings_);
    if (!read) {
        creating_ = false;
        panes_.SetText(Pane::Tips, "启动失败: " + read.error());
        return Fail("启动失败: " + read.error());
    }
    // Call records that an earlier run could not store wait first in the queue.
    if (const std::string journal = PendingRecordsPath(); !journal.empty()) records_->SetJournal(journal);
    comm_->RegisterReceiver();
    creating_ = false;
    return {};
}

// The COM port number as decimal text, e.g. port 3 gives "3", which callers put after "COM".
std::string ConsoleModel::ComText() const { return std::to_string(settings_.pbxComPort); }

// Every call first resets the start-up timer to tag 0 at 1 s and closes all four links, so a
// settings save restarts the sequence from the link check.
void ConsoleModel::StartLinks() {
    timerInit_->tag = 0;
    timerInit_->SetInterval(1000);
    timerInit_->SetEnabled(false);
    tcpRetry_.reset();
    comm_->SRV_CloseSocket_PBX();
    comm_->SRV_CloseSocket_Ex();
    comm_->SRV_CloseCOM_PBX();
    comm_->SRV_CloseCOM_Ex();
    linkOpen_ = false;

    if (settings_.SerialLink()) {
        comm_->SetPbxComFormat();
        // The exchange's serial link is always opened at 1200 baud, whatever the host baud setting
        // says.
        comm_->SRV_SetComParam_PBX(settings_.pbxComPort, 1200);
        if (comm_->SRV_OpenCOM_PBX()) {
            panes_.Set(Pane::Com, "设备:COM" + ComText() + "启动中...", kPictureOk);
            linkOpen_ = true;
            timerInit_->SetEnabled(true);
        } else {
            panes_.Set(Pane::Com, "设备:COM" + ComText() + "启动失败", kPictureFailed);
        }
    } else {
        comm_->SetPbxNetFormat();
        comm_->SRV_SetPBXIPAddr(settings_.pbxAddress);
        std::string port = std::to_string(settings_.netPort);
        // netProtocol 0 is UDP and starts the start-up timer at once. Any other value takes the
        // TCP branch, where OnTcpConnectResult enables the timer once the connection is made.
        if (settings_.netProtocol == 0) {
            if (comm_->SRV_OpenSocket_PBX(1, static_cast<std::uint16_t>(settings_.netPort))) {
                panes_.Set(Pane::Com, "设备:UDP网络模式启动中...", kPictureOk);
                linkOpen_ = true;
                timerInit_->SetEnabled(true);
            } else {
                panes_.Set(Pane::Com, "设备:UDP绑定" + port + "端口失败", kPictureFailed);
            }
        } else {
            if (comm_->SRV_OpenSocket_PBX(2, 0)) {
                linkOpen_ = true;
                comm_->SRV_TCPConnect_PBX();
                panes_.Set(Pane::Com, "设备:TCP网络模式连接中...", kPictureOk);
            } else {
                panes_.Set(Pane::Com, "设备:TCP绑定" + port + "端口失败", kPictureFailed);
            }
        }
    }

    std::string hostPort = std::to_string(settings_.hostTcpPort);
    std::string hostCom = std::to_string(settings_.hostComPort);
    switch (settings_.hostMode) {
        case HostMode::Tcp:
            comm_->SetHostNetFormat(FromUtf8(settings_.hostHead, install_.hostEncoding),
                                    FromUtf8(settings_.hostTail, install_.hostEncoding));
            if (comm_->SRV_OpenSocket_Ex(static_cast<std::uint16_t>(settings_.hostTcpPort)))
                panes_.Set(Pane::Interface, "接口:TCP Port=" + hostPort, kPictureOk);
            else
                panes_.Set(Pane::Interface, "接口:TCP Port=" + hostPort + "启动失败", kPictureFailed);
            break;
        case HostMode::Serial:
            comm_->SetHostComFormat(FromUtf8(settings_.hostHead, install_.hostEncoding),
                                    FromUtf8(settings_.hostTail, install_.hostEncoding));
            comm_->SRV_SetComParam_Ex(settings_.hostComPort, settings_.hostBaud);
            if (comm_->SRV_OpenCOM_Ex())
                panes_.Set(Pane::Interface,
                           "接口:COM" + hostCom + "(" + std::to_string(settings_.hostBaud) + ",n,8,1)", kPictureOk);
            else
                panes_.Set(Pane::Interface, "接口:COM" + hostCom + "启动失败", kPictureFailed);
            break;
        case HostMode::Files:
            comm_->SRV_SetFileFolder(settings_.hostFolder);
            panes_.Set(Pane::Interface, "接口:文件(" + settings_.hostFolder + ")", kPictureOk);
            break;
        default:
            panes_.SetText(Pane::Interface, "接口:停用");
            break;
    }
    // Lines an earlier run left waiting go first.
    outbox_->Start();
}

void ConsoleModel::OnDatabaseError(const std::string& error, const std::string& statement) {
    panes_.SetText(Pane::Tips, kDbErrorTip + error);
    // The event carries at most the first 80 characters of the failing statement; the pane shows
    // only the error.
    if (onEvent) onEvent(kDbErrorTip + error + " (" + statement.substr(0, 80) + ")");
}

void ConsoleModel::OnPendingRecords(std::size_t waiting) {
    if (waiting > 0) {
        panes_.SetText(Pane::Tips, std::to_string(waiting) + kPendingTip);
        if (onEvent) onEvent(std::to_string(waiting) + kPendingTip);
        // The retry timer is not re-armed once shutdown has begun, because Shutdown makes its own
        // last attempt.
        if (!closing_) timerRetry_->SetEnabled(true);
        return;
    }
    const std::string& tip = panes_.Text(Pane::Tips);
    // When nothing is pending, the tip is cleared only if it is the database-error or pending
    // text; any other text stays.
    if (tip.starts_with(kDbErrorTip) || tip.ends_with(kPendingTip)) panes_.SetText(Pane::Tips, "");
    if (onEvent) onEvent("话单已全部保存");
}

void ConsoleModel::OnWaitingPostings(std::int64_t waiting) {
    const std::string& tip = panes_.Text(Pane::Tips);
    const bool ours = tip.ends_with(kPostingTip);
    if (waiting > 0) {
        // Start-up and upload texts keep the pane while they last.
        if (tip.empty() || ours) panes_.SetText(Pane::Tips, std::to_string(waiting) + kPostingTip);
        return;
    }
    if (ours) panes_.SetText(Pane::Tips, "");
    if (onEvent) onEvent("话单已全部转发到酒店系统");
}

// Ignored during shutdown, so a late connect result cannot restart the start-up timer.
void ConsoleModel::OnTcpConnectResult(bool connected) {
    if (closing_) return;
    if (connected) {
        tcpRetry_.reset();
        panes_.SetText(Pane::Com, "设备:TCP网络模式工作中...");
        timerInit_->SetEnabled(true);
        return;
    }
    panes_.SetText(Pane::Com, "设备:TCP连接失败!");
    // An exchange that is not reachable yet is tried again every five seconds.
    if (!tcpRetry_)
        tcpRetry_ = loop_.CreateTimer(5000, true, [this] {
            tcpRetry_->SetEnabled(false);
            if (!closing_ && linkOpen_) comm_->SRV_TCPConnect_PBX();
        });
    else
        tcpRetry_->SetEnabled(true);
}

// The timer is one-shot in effect: it is disabled on entry, and each branch re-enables it only
// when it wants another tick.
void ConsoleModel::AdvanceStartUp() {
    timerInit_->SetEnabled(false);
    if (closing_) return;
    switch (timerInit_->tag) {
        case 0:
            // Tag 0 retries every 5 s until the link answers. Then it programs the clock, pauses
            // 100 ms, sends the charging mode and moves to tag 1 at 200 ms.
            if (CheckLink()) {
                panes_.SetText(Pane::Tips, "正在初始化相关参数,请稍候...");
                timerInit_->tag = 1;
                timerInit_->SetInterval(200);
                SyncClock();
                loop_.Pause(100);
                SendDelayCharging();
                timerInit_->SetEnabled(true);
            } else {
                timerInit_->SetInterval(5000);
                timerInit_->SetEnabled(true);
            }
            break;
        case 1:
            panes_.SetText(Pane::Tips, "正在上传状态参数,请稍候...");
            // On a refused request the timer retries in 1 s; on success it stays off until
            // onStatesApplied moves it to tag 2.
            if (!dialogue_->RequestStates()) {
                timerInit_->SetInterval(1000);
                timerInit_->SetEnabled(true);
            }
            break;
        case 2:
            if (settings_.uploadBills == 1) {
                // Normal operation begins from upload_'s onDone callback, not from here.
                upload_->Start();
            } else {
                // No upload will tell whether an earlier release went through: the records
                // are kept rather than hidden.
                if (!upload_->KeepAskedReleases() && onEvent) onEvent("上传的话单未能入账,下次启动时补入");
                EnterNormalOperation();
            }
            break;
        default:
            break;
    }
}

void ConsoleModel::EnterNormalOperation() {
    // The tip shows the postings still waiting, e.g. 2 waiting gives "2" plus the posting tip, or
    // it is cleared when none wait.
    panes_.SetText(Pane::Tips, outbox_->Waiting() > 0 ? std::to_string(outbox_->Waiting()) + kPostingTip : "");
    timerAlarm_->SetEnabled(true);
    board_.StartClock();
    if (onNormalOperation) onNormalOperation();
}

// With no folder set, the folder is derived from the database path: "/srv/app/Data/SYSTEM.db"
// gives "/srv/app/". A database outside a folder named Data gives an empty result.
std::string ConsoleModel::Folder() const {
    std::string folder = installationFolder;
    if (folder.empty()) {
        // <folder>/Data/SYSTEM.db
        const std::filesystem::path db(db_.Connection().Path());
        if (db.has_parent_path() && db.parent_path().filename() == "Data")
            folder = db.parent_path().parent_path().string() + "/";
    }
    return folder;
}

std::string ConsoleModel::RejectedRecordsPath() const {
    const std::string folder = Folder();
    return folder.empty() ? std::string() : folder + "RejectedRecords.log";
}

// Bundles the settings, the board, a command sender and a link-closing check so that programming
// code can talk to the exchange through this console.
ProgramTarget ConsoleModel::ForProgramming() {
    return {settings_, board_,
            [this](const std::string& c, bool checkOnly, std::uint32_t first, std::uint32_t second) {
                return dialogue_->SendPbxCommand(c, checkOnly, first, second);
            },
            [this] { return comm_->LinkClosing(); }};
}

std::uint64_t ConsoleModel::RejectedRecords() const { return upload_->RejectedRecords(); }
std::uint64_t ConsoleModel::UploadRestarts() const { return upload_->Restarts(); }

std::string ConsoleModel::PendingRecordsPath() const {
    const std::string folder = Folder();
    return folder.empty() ? std::string() : folder + "Data/PendingRecords.txt";
}

// The closing check is repeated after the probe because the probe can run while Shutdown starts; a
// probe that spans closing then counts as neither success nor failure.
bool ConsoleModel::CheckLink() {
    if (comm_->LinkClosing()) return false;
    bool alive = dialogue_->ProbeLink();
    if (comm_->LinkClosing()) return false;
    if (alive) {
        linkFailures_ = 0;
        if (settings_.SerialLink())
            panes_.SetText(Pane::Com, "设备:COM" + ComText() + "工作中...");
        else if (settings_.netProtocol == 1)
            panes_.SetText(Pane::Com, "设备:TCP网络模式工作中...");
        else
            panes_.SetText(Pane::Com, "设备:UDP网络模式工作中...");
        return true;
    }
    // A fault is shown only on every third failure in a row: failures 1 and 2 show nothing, and
    // the third resets the count and, over TCP, disconnects and reconnects.
    if (++linkFailures_ > 2) {
        linkFailures_ = 0;
        if (settings_.SerialLink()) {
            panes_.SetText(Pane::Com, "设备:COM" + ComText() + "线路故障");
        } else {
            panes_.SetText(Pane::Com, "设备:网络模式线路故障");
            if (settings_.netProtocol == 1) {
                comm_->SRV_TCPDisconnect_PBX();
                comm_->SRV_TCPConnect_PBX();
            }
        }
    }
    return false;
}

void ConsoleModel::SyncClock() {
    DateTime now = loop_.Now();
    int wd = now.DayOfWeek();
    // A day of week of 0 is sent as 7, so the exchange gets values 1..7.
    if (wd == 0) wd = 7;
    for (const PbxCommand& c : {CmdSetDate(now.Year(), now.Month(), now.Day(), wd), CmdSetTime(now.Hour(), now.Minute())})
        dialogue_->SendPbxCommand(c.text, false, c.firstWait, c.secondWait);
}

void ConsoleModel::SendDelayCharging() {
    // Delayed charging sends the configured delay as text; otherwise reverse charging is sent,
    // with no delay.
    PbxCommand c = settings_.delayedCharging ? CmdDelayedCharging(std::to_string(settings_.chargingDelay))
                                             : CmdReverseCharging();
    dialogue_->SendPbxCommand(c.text, false, c.firstWait, c.secondWait);
}

// Calling it twice does nothing. Upload and outbox stop before closing_ is set, and the last store
// attempt runs with the retry timer already off.
void ConsoleModel::Shutdown() {
    if (closing_) return;
    upload_->Stop();
    outbox_->Stop();
    closing_ = true;
    timerRetry_->SetEnabled(false);
    // A last try for records waiting to be stored.
    if (!records_->RetryPending() && onEvent)
        onEvent(std::to_string(records_->Pending()) + "条话单未能保存");
    timerInit_->SetEnabled(false);
    timerAlarm_->SetEnabled(false);
    board_.StopClock();
    tcpRetry_.reset();
    // The exchange is told of the offline state before the links are marked closing and closed,
    // while the dialogue can still send.
    dialogue_->GoOffline();
    comm_->SetLinkClosing();
    comm_->SRV_CloseCOM_PBX();
    comm_->SRV_CloseCOM_Ex();
    // Only a TCP exchange link is disconnected before its socket is closed; serial and UDP links
    // have no connection to end.
    if (!settings_.SerialLink() && settings_.netProtocol == 1) comm_->SRV_TCPDisconnect_PBX();
    comm_->SRV_CloseSocket_PBX();
    comm_->SRV_CloseSocket_Ex();
}

// Sends the offline notice and then pauses the loop for 200 ms before returning.
void ConsoleModel::EndSession() {
    dialogue_->NotifyOffline();
    loop_.Pause(200);
}

// ---------------------------------------------------------------- stored records, clock, alarms

void ConsoleModel::OnPbxMessage(const PbxMessage& m) {
    const auto& b = m.body;
    // Only the exchange's stored records share the batch transaction of an upload: the
    // record of a live call, or anything else a message writes, is committed on its own,
    // so that a batch that fails to commit (and is uploaded again) takes nothing else along.
    if (m.code != MsgCode::StoredRecord && m.code != MsgCode::StoredRecordsEnd) upload_->EndRecordBatch();
    // Answers to the console's own requests go to the dialogue first and are not handled again
    // below.
    if (dialogue_->OnAnswer(m)) return;
    switch (m.code) {
        case MsgCode::ExchangeClock: ExchangeClock(std::get<ExchangeClockMsg>(b)); break;
        case MsgCode::StoredRecordsEnd: upload_->RecordsEnd(); break;
        case MsgCode::StoredRecord: upload_->Record(std::get<StoredRecordMsg>(b)); break;
        case MsgCode::StoredRecordsWaiting: upload_->RecordsWaiting(); break;
        case MsgCode::AlarmReachedUser: alarms_->AlarmReachedUser(std::get<PortByteMsg>(b).port); break;
        case MsgCode::NewStoredRecords: upload_->NewRecords(); break;
        default:
            // Messages not listed above go first to the parameter read-back and reach the call
            // tracker only if the read-back does not take them.
            if (!readBack_->Apply(m)) tracker_->Apply(m);
            break;
    }
}

void ConsoleModel::ExchangeClock(const ExchangeClockMsg& m) {
    // A request for the clock is answered by posting SyncClock to the loop; it is skipped if
    // shutdown began in between.
    if (m.askForClock) {
        // The clock is programmed after this decode tick: waiting for the exchange's
        // acknowledgements inside the tick would stall the decoder that decodes them.
        loop_.Post([this] {
            if (!closing_) SyncClock();
        });
        return;
    }
    // Shown as reported, each field through its packed digits, with an empty weekday for a
    // day number outside 1..7; an impossible date or time is reported as well, never silently.
    if (!m.fault.empty() && onEvent) onEvent("交换机时钟无效(" + m.fault + ")");
    static const char* const kDays[] = {"一", "二", "三", "四", "五", "六", "日"};
    // Weekday 3 selects kDays[2]; 0 or 8 gives an empty day.
    std::string day = m.weekday >= 1 && m.weekday <= 7 ? kDays[m.weekday - 1] : "";
    // Each field is printed zero-padded to two digits after a literal "20" for the century, so
    // month 3 shows as "03".
    panes_.SetText(Pane::Clock, fmt::format("20{:02}年{:02}月{:02}日 {:02}:{:02}  {}", m.year, m.month, m.day, m.hour,
                                            m.minute, day));
}

// Readiness is judged by the alarm timer being enabled, which only EnterNormalOperation does here.
// With limits 10000 and 60000, the first wait lasts up to 10 s for any sign of life; signs at 3 s
// leave up to 57 s more for readiness.
StartupWait WaitForNormalOperation(ConsoleModel& console, EventLoop& loop, const std::function<bool()>& stop,
                                   std::uint32_t answerLimitMs, std::uint32_t readyLimitMs) {
    const std::uint32_t start = loop.TickCount();
    auto ready = [&] { return console.AlarmTimer().Enabled(); };
    auto stopped = [&] { return stop && stop(); };
    // The first wait is capped by the smaller limit, so a ready limit below the answer limit also
    // ends the first phase early.
    const std::uint32_t first = std::min(answerLimitMs, readyLimitMs);
    (void)loop.WaitFor([&] { return ready() || stopped() || console.Dialogue().SignsOfLife() > 0; }, first);
    if (stopped()) return StartupWait::Stopped;
    if (ready()) return StartupWait::Ready;
    if (console.Dialogue().SignsOfLife() == 0) return StartupWait::NoAnswer;
    // Unsigned subtraction gives the elapsed time across a counter wrap: a start of 0xFFFFFF00 and
    // a now of 0x100 give 0x200, 512 ms.
    const std::uint32_t spent = loop.TickCount() - start;  // wraps safely
    if (spent < readyLimitMs) (void)loop.WaitFor([&] { return ready() || stopped(); }, readyLimitMs - spent);
    if (stopped()) return StartupWait::Stopped;
    return ready() ? StartupWait::Ready : StartupWait::NotReady;
}

// Limits are shown in whole seconds by integer division, so 9500 ms reads as 9 s. Ready yields
// empty text.
std::string StartupWaitText(StartupWait w, std::uint32_t answerLimitMs, std::uint32_t readyLimitMs) {
    switch (w) {
        case StartupWait::Ready:
            return {};
        case StartupWait::NoAnswer:
            return fmt::format(
                "the exchange did not answer within {} s; check that it is switched on and the link "
                "settings (the console's settings window or --link/--address/--port)",
                answerLimitMs / 1000);
        case StartupWait::NotReady:
            return fmt::format("the exchange answered, but the console's start-up did not end within {} s",
                               readyLimitMs / 1000);
        case StartupWait::Stopped:
            return "stopped before the console was ready";
    }
    return {};
}

}  // namespace halvern
