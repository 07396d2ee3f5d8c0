#include "StoredRecordUpload.h"

#include <fmt/format.h>

#include <fstream>
#include <string>
#include <vector>

#include "CallRecords.h"
#include "NumberRating.h"
#include "board/BoardModel.h"
#include "board/StatusPanes.h"
#include "core/Settings.h"
#include "core/DateTime.h"
#include "core/EventLoop.h"
#include "core/FileWriter.h"
#include "core/UnitMyAccess.h"
#include "link/PbxDialogue.h"
#include "link/PbxMessages.h"
#include "link/UnitCommAPI.h"
#include "tables/CoTable.h"

namespace halvern {

namespace {
// An upload that brings neither a record nor its end for this long has stalled (its end, or
// records, lost on the way): it is asked for again from the start.
constexpr std::uint32_t kUploadSilenceMs = 5000;
constexpr std::uint32_t kUploadWatchMs = 1000;
const std::string kUploadAgainTip = "话单上传中断,正在重新上传,请稍候...";
}  // namespace

StoredRecordUpload::StoredRecordUpload(EventLoop& loop, TMyAccess& db, const TDbSetting& settings,
                                       PbxDialogue& dialogue, TCommAPI& comm, BoardModel& board, StatusPanes& panes,
                                       NumberRating& rating, CallRecords& records)
    : loop_(loop),
      db_(db),
      settings_(settings),
      dialogue_(dialogue),
      comm_(comm),
      board_(board),
      panes_(panes),
      rating_(rating),
      records_(records) {
    timerLoadBill_ = loop_.CreateTimer(500, false, [this] { AdvanceUpload(); });
    watch_ = loop_.CreateTimer(kUploadWatchMs, false, [this] { WatchTick(); });
}

StoredRecordUpload::~StoredRecordUpload() {
    EndRecordBatch();
    timerLoadBill_.reset();
    watch_.reset();
}

void StoredRecordUpload::Start() {
    if (!stopped_) timerLoadBill_->SetEnabled(true);
}

bool StoredRecordUpload::KeepAskedReleases() { return Finalize({}, {}); }

bool StoredRecordUpload::Finalize(std::vector<std::string> before, const std::vector<std::string>& after) {
    // The one place where uploaded records become final (see ReleaseStatements).
    std::vector<std::string> batch = std::move(before);
    for (std::string& st : ReleaseStatements()) batch.push_back(std::move(st));
    batch.insert(batch.end(), after.begin(), after.end());
    if (!db_.ExecBatch(batch)) return false;
    // The bill lines of the released records are due for the host now.
    records_.Postings().LinesDue();
    return true;
}

void StoredRecordUpload::Stop() {
    EndRecordBatch();
    stopped_ = true;
    timerLoadBill_->SetEnabled(false);
    watch_->SetEnabled(false);
}

void StoredRecordUpload::Retry(Phase phase, std::uint32_t ms) {
    phase_ = phase;
    timerLoadBill_->SetInterval(ms);
    timerLoadBill_->SetEnabled(true);
}

void StoredRecordUpload::AdvanceUpload() {
    timerLoadBill_->SetEnabled(false);
    if (stopped_) return;
    switch (phase_) {
        case Phase::Request:
            panes_.SetText(Pane::Tips, restarted_ ? kUploadAgainTip : "正在上传话单,请稍候...");
            // Records of an upload that was never confirmed are dropped, stored or still
            // waiting to be stored; the exchange sends them again.
            records_.DropPendingUploads();
            if (!db_.ExecBatch(DropUploadedStatements(0))) {
                Retry(Phase::Request, 1000);
                break;
            }
            requested_ = true;
            droppedAtRequest_ = comm_.UploadDroppedFrames();
            if (!dialogue_.RequestBillUpload()) {
                Retry(phase_, 1000);
            } else if (phase_ == Phase::Request && !stopped_) {
                // Records are coming: watch for the upload to stall.
                Activity();
                watch_->SetEnabled(true);
            }
            break;
        case Phase::Release:
            // The exchange forgets the records it releases: none is released while a
            // record of this upload still waits to be stored.
            if (!records_.RetryPending()) {
                Retry(Phase::Release, 1000);
                break;
            }
            if (!releaseMarked_) {
                // A record lost on the way (the receive ring was full) must not be released
                // by the exchange: the upload starts again instead.
                // Only frames of the upload itself count: a full send or host ring, or live
                // frames lost, are reported where they happen and do not touch the records.
                if (!requested_ || comm_.UploadDroppedFrames() != droppedAtRequest_) {
                    if (requested_) {
                        Restart("话单上传丢失" + std::to_string(comm_.UploadDroppedFrames() - droppedAtRequest_) +
                                "帧,重新上传");
                        break;
                    }
                    Retry(Phase::Request, 500);
                    break;
                }
                // Before the release is asked for, the received records are marked "release
                // asked" (valid 2): a console stopped after the exchange released them, but
                // before it heard so, keeps them on its next start instead of deleting them
                // as unconfirmed (see SettleAskedReleases).
                if (!SettleAskedReleases()) {
                    Retry(Phase::Release, 1000);
                    break;
                }
                releaseMarked_ = true;
            }
            if (dialogue_.ConfirmBillUpload()) {
                // Should this fail, the records stay "release asked" and are kept at the
                // next upload; it is said so.
                if (!KeepAskedReleases() && onEvent) onEvent("上传的话单未能入账,下次上传时补入");
                releaseMarked_ = false;
                // The next upload asks for the records first; confirming without asking
                // would let the exchange forget records the console never received.
                phase_ = Phase::Request;
                requested_ = false;
                restarted_ = false;
                if (onDone) onDone();
            } else {
                Retry(Phase::Release, 1000);
            }
            break;
    }
}

bool StoredRecordUpload::SettleAskedReleases() {
    // Rows whose release was asked for before (valid 2) were either released, or are still
    // held by the exchange. The exchange sends its records oldest first and forgets them
    // only when it releases them, so a release that did not happen shows as every marked
    // row coming again, in the same order, at the head of this upload (valid 0): then the
    // marked rows are the old copies and go. Anything else means the release went through:
    // the marked rows are kept, and a call in this upload identical to one of them is a
    // new call (two genuine identical calls are not merged).
    // With storing of outgoing calls off only their held bill lines tell.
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
    const Result<HeldLinesAtHead> posts = CompareHeldLines(db_);
    if (!posts) return false;
    const std::int64_t marked = ds.FieldByName("marked").AsInteger();
    const std::int64_t same = ds.FieldByName("same").AsInteger();
    const bool notReleased = marked > 0 ? same == marked : posts->marked > 0 && posts->same == posts->marked;
    std::vector<std::string> batch;
    if (notReleased) batch = DropUploadedStatements(2);  // the old copies: nothing was debited for them
    // What stays of the rows marked earlier is final; the records of this upload become
    // "release asked".
    return Finalize(std::move(batch), MarkReleaseAskedStatements());
}

void StoredRecordUpload::Activity() { lastFrame_ = loop_.TickCount(); }

// The stored records of an upload arrive in bursts of thousands; one write transaction per
// turn of the loop (instead of one per record, each waiting for the disk) keeps the upload
// at the link's pace. The batch is committed at the next turn, long before the release is
// asked for; should the commit fail, the upload is asked for again (the exchange still
// holds every record).
void StoredRecordUpload::BeginRecordBatch() {
    if (recordBatch_ || db_.InTransaction() || stopped_) return;
    if (!db_.Exec("BEGIN IMMEDIATE")) return;  // the records are then written one by one
    recordBatch_ = true;
    loop_.Post([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) EndRecordBatch();
    });
}

void StoredRecordUpload::EndRecordBatch() {
    if (!recordBatch_) return;
    recordBatch_ = false;
    if (db_.InTransaction() && db_.Exec("COMMIT")) return;
    // A batch that cannot be rolled back either stays open: the upload starts again all the same.
    const bool undone = !db_.InTransaction() || db_.Exec("ROLLBACK");
    if (requested_ || phase_ == Phase::Release) Restart(undone ? "话单写入失败,重新上传" : "话单写入失败且未能撤销,重新上传");
}

void StoredRecordUpload::WatchTick() {
    if (stopped_ || !requested_ || phase_ != Phase::Request) {
        watch_->SetEnabled(false);
        return;
    }
    if (loop_.TickCount() - lastFrame_ < kUploadSilenceMs) return;
    Restart("话单上传" + std::to_string(kUploadSilenceMs / 1000) + "秒无响应,重新上传");
}

void StoredRecordUpload::Restart(const std::string& why) {
    // As after an interruption: the records of this upload are dropped when it is asked for
    // again and the exchange sends them all again; rows whose release was asked for earlier
    // are settled when this upload ends.
    watch_->SetEnabled(false);
    ++restarts_;
    restarted_ = true;
    requested_ = false;
    panes_.SetText(Pane::Tips, kUploadAgainTip);
    if (onEvent) onEvent(why);
    if (stopped_) return;
    Retry(Phase::Request, 500);
}

void StoredRecordUpload::RejectRecord(const StoredRecordMsg& m, const std::string& fault) {
    ++rejectedRecords_;
    std::string hex;
    for (std::size_t i = 0; i < m.raw.size(); ++i) hex += fmt::format("{}{:02X}", i ? " " : "", m.raw[i]);
    const std::string path = rejectedRecordsPath ? rejectedRecordsPath() : std::string();
    bool logged = false;
    if (!path.empty()) {
        logged = AppendToFile(path, FormatDateTime(loop_.Now()) + " " + fault + ": " + hex + "\n").ok();
    }
    if (onEvent)
        onEvent("话单无效(" + fault + "),未保存" + (logged ? ",原始数据已记入" + path : ",且无法写入" + path) +
                ": " + hex);
}

void StoredRecordUpload::RecordsEnd() {
    // Only the end of an upload this console asked for leads to the release of the
    // records (the end of one another console asked for, before it stopped, does not).
    if (!requested_) return;
    watch_->SetEnabled(false);
    Retry(Phase::Release, 10);
}

CallRecord StoredRecordUpload::RecordOf(const StoredRecordMsg& m, int year) {
    CallRecord r;
    r.incoming = false;
    r.coIndex = m.line - 1;
    bool filterCallerId = false;
    std::string accessCode;
    // A failed read has been shown through the database's error report; the record keeps
    // no carrier and its number as the exchange sent it.
    if (const Result<std::optional<CoRow>> line = CoTable(db_).Line(m.line); line && *line) {
        r.spId = static_cast<std::uint8_t>((*line)->spId);
        accessCode = (*line)->accessCode;
        filterCallerId = (*line)->filter;
    }
    r.extIndex = m.first - 1;
    r.account = m.account;
    if (!m.account) {
        r.extNo = board_.ExtNumberText(m.first - 1);
        r.userName = board_.ExtNameText(m.first - 1);
    } else {
        r.extNo = fmt::format("账号{:02}", m.first);
    }
    r.durationText = fmt::format("{:02}:00", m.minutes);
    r.seconds = m.minutes * 60;
    r.callTime = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:00", year, m.month, m.day, m.hour, m.minute);
    std::string number = m.number;
    if (filterCallerId && !number.empty() && accessCode.size() == 1 && number[0] == accessCode[0])
        number.erase(0, 1);
    r.number = number;
    NumberClass c = rating_.Classify(r.number);
    r.ipPrefix = std::move(c.ipPrefix);
    r.isMobile = c.isMobile;
    r.numType = c.numType;
    r.city = std::move(c.city);
    return r;
}

void StoredRecordUpload::Record(const StoredRecordMsg& m) {
    Activity();
    // A record that fails its checks is not a bill; the upload goes on.
    if (!m.wellFormed) {
        RejectRecord(m, m.fault);
        return;
    }
    BeginRecordBatch();
    const int year = StoredRecordYear(loop_.Now(), m.month, m.day);
    if (year == 0) {  // 29 February, and no year around today has one
        RejectRecord(m, "day " + std::to_string(m.day) + " of month " + std::to_string(m.month) + " in " +
                            std::to_string(loop_.Now().Year()));
        return;
    }
    // A record without a number makes no bill.
    CallRecord r = RecordOf(m, year);
    if (!r.number.empty()) records_.RecordCall(r, false);
}

int StoredRecordYear(const DateTime& today, int month, int day) {
    // The exchange reports month and day only. The record belongs to the latest year that
    // puts it no more than one day after today: a call of December uploaded in January is
    // of last year, while an exchange clock a few minutes ahead of the PC at midnight
    // (tomorrow's date, or 1 January on 31 December) keeps this year, or takes the next.
    const DateTime tomorrow = today.DateOnly().AddDays(1);
    for (int year = today.Year() + 1; year >= today.Year() - 1; --year) {
        if (!IsValidDate(year, month, day)) continue;  // 29 February of a year that has none
        if (DateTime::FromParts(year, month, day) <= tomorrow) return year;
    }
    return 0;
}

void StoredRecordUpload::RecordsWaiting() {
    if (settings_.uploadBills == 1) dialogue_.AnswerBillNotice();
}

void StoredRecordUpload::NewRecords() {
    if (!dialogue_.AwaitingParamUpload()) Start();
}

}  // namespace halvern
