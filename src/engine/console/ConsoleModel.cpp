#include "ConsoleModel.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "billing/BillText.h"
#include "core/Encoding.h"
#include "core/EventLoop.h"
#include "core/UnitMyAccess.h"
#include "programming/PbxCommands.h"
#include "programming/ParamReadBack.h"

namespace halvern {

namespace {
constexpr int kPictureOk = 3;
constexpr int kPictureFailed = 4;
// Call records that could not be stored are tried again this often.
constexpr std::uint32_t kRecordRetryMs = 2000;
const std::string kDbErrorTip = "数据库错误:";
const std::string kPendingTip = "条话单未能保存,正在重试...";
// An upload that brings neither a record nor its end for this long has stalled (its end, or
// records, lost on the way): it is asked for again from the start.
constexpr std::uint32_t kUploadSilenceMs = 5000;
constexpr std::uint32_t kUploadWatchMs = 1000;
const std::string kUploadAgainTip = "话单上传中断,正在重新上传,请稍候...";
}  // namespace

ConsoleModel::ConsoleModel(EventLoop& loop, TMyAccess& db, ICommLibrary& lib, const InstallSettings& install,
                           const TUserInfo& user)
    : loop_(loop), db_(db), lib_(lib), install_(install), user_(user) {
    comm_ = std::make_unique<TCommAPI>(loop_, lib_, settings_);
    dialogue_ = std::make_unique<PbxDialogue>(loop_, *comm_);
    rating_ = std::make_unique<NumberRating>(db_, settings_);
    records_ = std::make_unique<CallRecords>(db_, settings_, board_.Lines(), *rating_,
                                             [this](int port) { return board_.ExtNumberText(port); });
    records_->onPendingChanged = [this](std::size_t n) { OnPendingRecords(n); };
    timerRetry_ = loop_.CreateTimer(kRecordRetryMs, false, [this] {
        if (records_->RetryPending()) timerRetry_->SetEnabled(false);
    });
    db_.Connection().onError = [this](const std::string& e, const std::string& sql) { OnDatabaseError(e, sql); };
    deposits_ = std::make_unique<DepositCheck>(db_, settings_, board_.Lines(), *rating_);
    tracker_ = std::make_unique<CallTracker>(loop_, db_, board_);
    timerInit_ = loop_.CreateTimer(1000, false, [this] { Timer_InitTimer(); });
    timerLoadBill_ = loop_.CreateTimer(500, false, [this] { Timer_LoadBillTimer(); });
    uploadWatch_ = loop_.CreateTimer(kUploadWatchMs, false, [this] { UploadWatchTick(); });
    timerAlarm_ = loop_.CreateTimer(100, false, [this] {
        alarms_->Timer_AlarmTimer();
        if (onAlarmTick) onAlarmTick();
    });
    alarms_ = std::make_unique<AlarmScheduler>(loop_, db_, board_, *dialogue_, *timerAlarm_);
    board_.AttachClock(loop_, settings_);
    board_.onCheckLink = [this] { CheckLink(); };
    board_.onCheckDeposit = [this](int line) { deposits_->CheckDeposit(line); };

    tracker_->classifyNumber = [this](int l) { rating_->ClassifyNumber(board_.Line(l)); };
    tracker_->checkDeposit = [this](int l) { return deposits_->CheckDeposit(l); };
    tracker_->recordCall = [this](int l, bool valid) { records_->RecordCall(l, valid); };
    tracker_->onStatesApplied = [this] {
        timerInit_->tag = 2;
        timerInit_->SetInterval(10);
        timerInit_->SetEnabled(true);
    };
    comm_->onMessage = [this](const PbxMessage& m) { OnPbxMessage(m); };
    deposits_->queueFrame = [this](int channel, std::vector<std::uint8_t> frame) { comm_->QueueFrame(channel, frame); };
    records_->forwardBill = [this](int channel, const TLineInfo& r, Money cost, Money plus) {
        if (!makeBillText) return;
        std::string text = makeBillText(r, cost, plus);
        comm_->SendData(channel, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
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
    makeBillText = [this](const TLineInfo& r, Money cost, Money plus) {
        return FromUtf8(MakeBillText(settings_, r, cost, plus, install_.hostEncoding), install_.hostEncoding);
    };
    host_ = std::make_unique<HostInterpreter>(db_, settings_, install_.hostEncoding);
    readBack_ = std::make_unique<ParamReadBack>(db_, settings_, *dialogue_, &board_);
    host_->sendPbxCommand = [this](const std::string& c) { return dialogue_->SendPbxCommand(c, false, 2000, 5000); };
    // A host alarm rings now through the alarm sender, with its log entry.
    host_->sendAlarm = [this](const std::string& extno) { return alarms_->SendAlarm(extno, true); };
    host_->findPort = [this](const std::string& extno) { return board_.FindPort(extno); };
    host_->armReRing = [this](int port, const std::string& extno) { alarms_->ArmReRing(port, extno, 180); };
    host_->queueFrame = [this](int channel, const std::vector<std::uint8_t>& f) { return comm_->QueueFrame(channel, f); };
    comm_->hostInterpreter = [this](const std::uint8_t* d, int n) {
        host_->InterpretHostFrame(d, n);
        if (onHostFrame) onHostFrame(ToUtf8(std::string(reinterpret_cast<const char*>(d), static_cast<size_t>(n)),
                                            install_.hostEncoding),
                                     host_->Last());
    };

}

ConsoleModel::~ConsoleModel() {
    EndRecordBatch();
    db_.Connection().onError = nullptr;
    timerRetry_.reset();
    timerInit_.reset();
    timerLoadBill_.reset();
    uploadWatch_.reset();
    timerAlarm_.reset();
    tcpRetry_.reset();
    board_.StopClock();
}

void ConsoleModel::FormCreate() {
    creating_ = true;
    board_.BuildBoard();
    panes_.SetText(Pane::User, "用户：" + user_.userName);
    (void)db_.Exec("update t_clock set notified=0");  // a failure is reported by the error hook
    board_.LoadLineNames(db_);
    LoadSettings(db_, settings_);
    // Call records that an earlier run could not store wait first in the queue.
    if (const std::string journal = PendingRecordsPath(); !journal.empty()) records_->SetJournal(journal);
    comm_->RegisterReceiver();
    creating_ = false;
}

void ConsoleModel::FormShow() { StartLinks(); }

std::string ConsoleModel::ComText() const { return std::to_string(settings_.pbxComPort); }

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
}

void ConsoleModel::OnDatabaseError(const std::string& error, const std::string& statement) {
    panes_.SetText(Pane::Tips, kDbErrorTip + error);
    if (onEvent) onEvent(kDbErrorTip + error + " (" + statement.substr(0, 80) + ")");
}

void ConsoleModel::OnPendingRecords(std::size_t waiting) {
    if (waiting > 0) {
        panes_.SetText(Pane::Tips, std::to_string(waiting) + kPendingTip);
        if (onEvent) onEvent(std::to_string(waiting) + kPendingTip);
        if (!closing_) timerRetry_->SetEnabled(true);
        return;
    }
    const std::string& tip = panes_.Text(Pane::Tips);
    if (tip.starts_with(kDbErrorTip) || tip.ends_with(kPendingTip)) panes_.SetText(Pane::Tips, "");
    if (onEvent) onEvent("话单已全部保存");
}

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

void ConsoleModel::Timer_InitTimer() {
    timerInit_->SetEnabled(false);
    if (closing_) return;
    switch (timerInit_->tag) {
        case 0:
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
            if (!dialogue_->RequestStates()) {
                timerInit_->SetInterval(1000);
                timerInit_->SetEnabled(true);
            }
            break;
        case 2:
            if (settings_.uploadBills == 1) {
                timerLoadBill_->SetEnabled(true);
            } else {
                // No upload will tell whether an earlier release went through: the records
                // are kept rather than hidden.
                (void)db_.Exec("update t_callbill set valid=1 where valid=2");
                panes_.SetText(Pane::Tips, "");
                timerAlarm_->SetEnabled(true);
                board_.StartClock();
            }
            break;
        default:
            break;
    }
}

void ConsoleModel::Timer_LoadBillTimer() {
    timerLoadBill_->SetEnabled(false);
    if (closing_) return;
    switch (timerLoadBill_->tag) {
        case 0:
            panes_.SetText(Pane::Tips, uploadRestarted_ ? kUploadAgainTip : "正在上传话单,请稍候...");
            // Records of an upload that was never confirmed are dropped, stored or still
            // waiting to be stored; the exchange sends them again.
            records_->DropPendingUploads();
            if (!db_.Exec("delete from t_callbill where valid=0")) {
                timerLoadBill_->SetInterval(1000);
                timerLoadBill_->SetEnabled(true);
                break;
            }
            uploadRequested_ = true;
            droppedAtRequest_ = comm_->DroppedFrames();
            if (!dialogue_->RequestBillUpload()) {
                timerLoadBill_->SetInterval(1000);
                timerLoadBill_->SetEnabled(true);
            } else if (timerLoadBill_->tag == 0 && !closing_) {
                // Records are coming: watch for the upload to stall.
                UploadActivity();
                uploadWatch_->SetEnabled(true);
            }
            break;
        case 1:
            // The exchange forgets the records it releases: none is released while a
            // record of this upload still waits to be stored.
            if (!records_->RetryPending()) {
                timerLoadBill_->SetInterval(1000);
                timerLoadBill_->SetEnabled(true);
                break;
            }
            if (!releaseMarked_) {
                // A record lost on the way (the receive ring was full) must not be released
                // by the exchange: the upload starts again instead.
                if (!uploadRequested_ || comm_->DroppedFrames() != droppedAtRequest_) {
                    if (uploadRequested_) {
                        RestartUpload("话单上传丢失" + std::to_string(comm_->DroppedFrames() - droppedAtRequest_) +
                                      "帧,重新上传");
                        break;
                    }
                    timerLoadBill_->tag = 0;
                    timerLoadBill_->SetInterval(500);
                    timerLoadBill_->SetEnabled(true);
                    break;
                }
                // Before the release is asked for, the received records are marked "release
                // asked" (valid 2): a console stopped after the exchange released them, but
                // before it heard so, keeps them on its next start instead of deleting them
                // as unconfirmed (see SettleAskedReleases).
                if (!SettleAskedReleases()) {
                    timerLoadBill_->SetInterval(1000);
                    timerLoadBill_->SetEnabled(true);
                    break;
                }
                releaseMarked_ = true;
            }
            if (dialogue_->ConfirmBillUpload()) {
                // Should this fail, the records stay "release asked" and are kept at the
                // next upload.
                (void)db_.Exec("update t_callbill set valid=1 where valid=2");
                releaseMarked_ = false;
                // The next upload asks for the records first; confirming without asking
                // would let the exchange forget records the console never received.
                timerLoadBill_->tag = 0;
                uploadRequested_ = false;
                uploadRestarted_ = false;
                panes_.SetText(Pane::Tips, "");
                timerAlarm_->SetEnabled(true);
                board_.StartClock();
            } else {
                timerLoadBill_->SetInterval(1000);
                timerLoadBill_->SetEnabled(true);
            }
            break;
        default:
            break;
    }
}

bool ConsoleModel::SettleAskedReleases() {
    // Rows whose release was asked for before (valid 2) were either released, or are still
    // held by the exchange. The exchange sends its records oldest first and forgets them
    // only when it releases them, so a release that did not happen shows as every marked
    // row coming again, in the same order, at the head of this upload (valid 0): then the
    // marked rows are the old copies and go. Anything else means the release went through:
    // the marked rows are kept, and a call in this upload identical to one of them is a
    // new call (two genuine identical calls are not merged).
    static const std::string kHeadOfUpload =
        "select (select count(*) from t_callbill where valid=2) as marked, "
        "(select count(*) from "
        "(select row_number() over (order by bid) as rn, account, co, ext, telno, calltime, calllen "
        "from t_callbill where valid=2) o join "
        "(select row_number() over (order by bid) as rn, account, co, ext, telno, calltime, calllen "
        "from t_callbill where valid=0) n "
        "on n.rn=o.rn and n.account=o.account and n.co=o.co and n.ext=o.ext and n.telno=o.telno "
        "and n.calltime=o.calltime and n.calllen=o.calllen) as same";
    DataSet ds;
    if (!db_.OpenSnapshot(kHeadOfUpload, &ds) || ds.Eof()) return false;
    const std::int64_t marked = ds.FieldByName("marked").AsInteger();
    const std::int64_t same = ds.FieldByName("same").AsInteger();
    std::vector<std::string> batch;
    if (marked > 0 && same == marked) batch.push_back("delete from t_callbill where valid=2");
    batch.push_back("update t_callbill set valid=1 where valid=2");
    // ... and the records of this upload become "release asked".
    batch.push_back("update t_callbill set valid=2 where valid=0");
    return db_.ExecBatch(batch);
}

void ConsoleModel::UploadActivity() { lastUploadFrame_ = loop_.TickCount(); }

// The stored records of an upload arrive in bursts of thousands; one write transaction per
// turn of the loop (instead of one per record, each waiting for the disk) keeps the upload
// at the link's pace. The batch is committed at the next turn, long before the release is
// asked for; should the commit fail, the upload is asked for again (the exchange still
// holds every record).
void ConsoleModel::BeginRecordBatch() {
    if (recordBatch_ || db_.InTransaction() || closing_) return;
    if (!db_.Exec("BEGIN IMMEDIATE")) return;  // the records are then written one by one
    recordBatch_ = true;
    loop_.Post([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) EndRecordBatch();
    });
}

void ConsoleModel::EndRecordBatch() {
    if (!recordBatch_) return;
    recordBatch_ = false;
    if (db_.InTransaction() && db_.Exec("COMMIT")) return;
    if (db_.InTransaction()) (void)db_.Exec("ROLLBACK");
    if (uploadRequested_ || timerLoadBill_->tag == 1) RestartUpload("话单写入失败,重新上传");
}

void ConsoleModel::UploadWatchTick() {
    if (closing_ || !uploadRequested_ || timerLoadBill_->tag != 0) {
        uploadWatch_->SetEnabled(false);
        return;
    }
    if (loop_.TickCount() - lastUploadFrame_ < kUploadSilenceMs) return;
    RestartUpload("话单上传" + std::to_string(kUploadSilenceMs / 1000) + "秒无响应,重新上传");
}

void ConsoleModel::RestartUpload(const std::string& why) {
    // As after an interruption: the records of this upload are dropped at phase 0 and the
    // exchange sends them all again; rows whose release was asked for earlier are settled
    // when this upload ends.
    uploadWatch_->SetEnabled(false);
    ++uploadRestarts_;
    uploadRestarted_ = true;
    uploadRequested_ = false;
    panes_.SetText(Pane::Tips, kUploadAgainTip);
    if (onEvent) onEvent(why);
    timerLoadBill_->tag = 0;
    timerLoadBill_->SetInterval(500);
    timerLoadBill_->SetEnabled(true);
}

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

std::string ConsoleModel::PendingRecordsPath() const {
    const std::string folder = Folder();
    return folder.empty() ? std::string() : folder + "Data/PendingRecords.txt";
}

void ConsoleModel::RejectRecord(const StoredRecordMsg& m, const std::string& fault) {
    ++rejectedRecords_;
    std::string hex;
    for (std::size_t i = 0; i < m.raw.size(); ++i) hex += fmt::format("{}{:02X}", i ? " " : "", m.raw[i]);
    const std::string path = RejectedRecordsPath();
    bool logged = false;
    if (!path.empty()) {
        std::ofstream log(path, std::ios::app | std::ios::binary);
        if (log) {
            log << FormatDateTime(loop_.Now()) << " " << fault << ": " << hex << "\n";
            log.flush();
            logged = static_cast<bool>(log);
        }
    }
    if (onEvent)
        onEvent("话单无效(" + fault + "),未保存" + (logged ? ",原始数据已记入" + path : ",且无法写入" + path) +
                ": " + hex);
}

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
    if (wd == 0) wd = 7;
    for (const PbxCommand& c : {CmdSetDate(now.Year(), now.Month(), now.Day(), wd), CmdSetTime(now.Hour(), now.Minute())})
        dialogue_->SendPbxCommand(c.text, false, c.firstWait, c.secondWait);
}

void ConsoleModel::SendDelayCharging() {
    PbxCommand c = settings_.delayedCharging ? CmdDelayedCharging(std::to_string(settings_.chargingDelay))
                                             : CmdReverseCharging();
    dialogue_->SendPbxCommand(c.text, false, c.firstWait, c.secondWait);
}

void ConsoleModel::Shutdown() {
    if (closing_) return;
    EndRecordBatch();
    closing_ = true;
    timerRetry_->SetEnabled(false);
    // A last try for records waiting to be stored.
    if (!records_->RetryPending() && onEvent)
        onEvent(std::to_string(records_->Pending()) + "条话单未能保存");
    timerInit_->SetEnabled(false);
    timerLoadBill_->SetEnabled(false);
    timerAlarm_->SetEnabled(false);
    board_.StopClock();
    tcpRetry_.reset();
    dialogue_->GoOffline();
    comm_->SetLinkClosing();
    comm_->SRV_CloseCOM_PBX();
    comm_->SRV_CloseCOM_Ex();
    if (!settings_.SerialLink() && settings_.netProtocol == 1) comm_->SRV_TCPDisconnect_PBX();
    comm_->SRV_CloseSocket_PBX();
    comm_->SRV_CloseSocket_Ex();
}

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
    if (m.code != MsgCode::StoredRecord && m.code != MsgCode::StoredRecordsEnd) EndRecordBatch();
    if (dialogue_->OnAnswer(m)) return;
    switch (m.code) {
        case MsgCode::ExchangeClock: ExchangeClock(std::get<ExchangeClockMsg>(b)); break;
        case MsgCode::StoredRecordsEnd: StoredRecordsEnd(); break;
        case MsgCode::StoredRecord: StoredRecord(std::get<StoredRecordMsg>(b)); break;
        case MsgCode::StoredRecordsWaiting: StoredRecordsWaiting(); break;
        case MsgCode::AlarmReachedUser: AlarmReachedUser(std::get<PortByteMsg>(b).port); break;
        case MsgCode::NewStoredRecords: NewStoredRecords(); break;
        default:
            if (!readBack_->Apply(m)) tracker_->Apply(m);
            break;
    }
}

void ConsoleModel::ExchangeClock(const ExchangeClockMsg& m) {
    if (m.askForClock) {
        // The clock is programmed after this decode tick: waiting for the exchange's
        // acknowledgements inside the tick would stall the decoder that decodes them.
        loop_.Post([this] {
            if (!closing_) SyncClock();
        });
        return;
    }
    if (!m.fault.empty()) {
        // An impossible date is never shown.
        if (onEvent) onEvent("交换机时钟无效(" + m.fault + ")");
        return;
    }
    static const char* const kDays[] = {"一", "二", "三", "四", "五", "六", "日"};
    std::string day = m.weekday >= 1 && m.weekday <= 7 ? kDays[m.weekday - 1] : "";
    panes_.SetText(Pane::Clock, fmt::format("20{:02}年{:02}月{:02}日 {:02}:{:02}  {}", m.year, m.month, m.day, m.hour,
                                            m.minute, day));
}

void ConsoleModel::StoredRecordsEnd() {
    // Only the end of an upload this console asked for leads to the release of the
    // records (the end of one another console asked for, before it stopped, does not).
    if (!uploadRequested_) return;
    uploadWatch_->SetEnabled(false);
    timerLoadBill_->tag = 1;
    timerLoadBill_->SetInterval(10);
    timerLoadBill_->SetEnabled(true);
}

void ConsoleModel::StoredRecord(const StoredRecordMsg& m) {
    UploadActivity();
    // A record that fails its checks is not a bill; the upload goes on.
    if (!m.wellFormed) {
        RejectRecord(m, m.fault);
        return;
    }
    BeginRecordBatch();
    // The exchange reports month and day only. A record whose month and day lie after
    // today was made last year (uploaded in January for a call in December).
    DateTime now = loop_.Now();
    int year = now.Year();
    if (m.month > now.Month() || (m.month == now.Month() && m.day > now.Day())) --year;
    if (m.day > DaysInMonth(year, m.month)) {  // 29 February of a year that has none
        RejectRecord(m, "day " + std::to_string(m.day) + " of month " + std::to_string(m.month) + " in " +
                            std::to_string(year));
        return;
    }
    TLineInfo& r = board_.Line(kUploadRecord);
    r.billArmed = true;
    r.billDue = true;
    r.incoming = false;
    r.coIndex = m.line - 1;
    LiveDataSet ds;
    if (db_.OpenLive("select sp_id,cnt_code,fliter_en from t_co where cid=?", &ds, {m.line}) && !ds.Eof()) {
        r.spId = static_cast<std::uint8_t>(ds.FieldByName("sp_id").AsInteger());
        r.accessCode = ds.FieldByName("cnt_code").AsString();
        r.filterCallerId = ds.FieldByName("fliter_en").AsBoolean();
    }
    r.extIndex = m.first - 1;
    if (!m.account) {
        r.isAccount = false;
        r.extNo = board_.ExtNumberText(m.first - 1);
        r.userName = board_.ExtNameText(m.first - 1);
    } else {
        r.isAccount = true;
        r.extNo = fmt::format("账号{:02}", m.first);
        r.userName.clear();
    }
    r.durationText = fmt::format("{:02}:00", m.minutes);
    r.seconds = m.minutes * 60;

    r.callTime = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:00", year, m.month, m.day, m.hour, m.minute);
    std::string number = m.number;
    if (r.filterCallerId && !number.empty() && r.accessCode.size() == 1 && number[0] == r.accessCode[0])
        number.erase(0, 1);
    r.number = number;
    rating_->ClassifyNumber(r);
    records_->RecordCall(kUploadRecord, false);
}

void ConsoleModel::StoredRecordsWaiting() {
    if (settings_.uploadBills == 1) dialogue_->AnswerBillNotice();
}

void ConsoleModel::NewStoredRecords() {
    if (!dialogue_->AwaitingParamUpload()) timerLoadBill_->SetEnabled(true);
}

void ConsoleModel::AlarmReachedUser(int port) {
    LiveDataSet ds;
    if (!db_.OpenLive("select lid, result2 from t_clocklog where lid=(select l.lid from t_clocklog l "
                      "join t_ext e on e.extno=l.extno where e.eid=? and l.result2='' "
                      "order by l.alarmtime desc, l.lid desc limit 1)",
                      &ds, {port}) ||
        ds.Eof())
        return;
    ds.Edit();
    ds.SetField("result2", "已通知到用户");
    (void)ds.Post();  // a failure is reported by the error hook
}

}  // namespace halvern
