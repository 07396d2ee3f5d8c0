#pragma once
// The upload of the call records the exchange stored while no console listened, and their
// release. The console asks for them (FE 66 FB); the exchange sends each record, then the
// end of the upload; once every record is stored the console asks the exchange to release
// them (FE 67 FB), and the exchange forgets them. Records of an upload are stored "not
// valid" (valid 0) until their release is asked for (valid 2, "release asked") and become
// valid (1) when the exchange confirms it. An upload that stalls, loses frames on the way or
// cannot be written is asked for again from the start; the exchange still holds every record.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallRecord.h"

namespace halvern {

class BoardModel;
class CallRecords;
class EventLoop;
class NumberRating;
class PbxDialogue;
class StatusPanes;
class TCommAPI;
class TMyAccess;
class Timer;
struct StoredRecordMsg;
struct TDbSetting;

struct DateTime;

// The year of a stored record made on `month`/`day` (the exchange reports no year), seen
// `today`: the latest year that puts it no later than tomorrow. 0 when no year around today
// has that day (29 February).
int StoredRecordYear(const DateTime& today, int month, int day);

class StoredRecordUpload {
public:
    // The upload's two phases: asking for the records (and receiving them), then asking
    // for their release.
    enum class Phase { Request, Release };

    StoredRecordUpload(EventLoop& loop, TMyAccess& db, const TDbSetting& settings, PbxDialogue& dialogue,
                       TCommAPI& comm, BoardModel& board, StatusPanes& panes, NumberRating& rating,
                       CallRecords& records);
    ~StoredRecordUpload();
    StoredRecordUpload(const StoredRecordUpload&) = delete;
    StoredRecordUpload& operator=(const StoredRecordUpload&) = delete;

    // Starts (or resumes) the upload in its current phase.
    void Start();
    // No upload is done at this start-up: rows whose release was asked for by an earlier
    // run are kept rather than hidden.
    bool KeepAskedReleases();
    // The console shuts down: nothing more is asked for; a batch in progress is committed.
    void Stop();

    // Messages of the exchange about its stored records.
    void RecordsEnd();                      // 0x60: the end of an upload
    void Record(const StoredRecordMsg& m);  // 0x62: one stored record
    void RecordsWaiting();                  // 0x63: records wait to be uploaded
    void NewRecords();                      // 0x76: a new record was stored

    // Commits the records of this decode turn (one transaction per turn of the loop). A
    // message that is not a stored record ends the batch first, so that whatever it writes
    // is committed on its own.
    void EndRecordBatch();

    // The record of a stored record message, dated with `year`.
    CallRecord RecordOf(const StoredRecordMsg& m, int year);

    Phase CurrentPhase() const { return phase_; }
    Timer& LoadBillTimer() { return *timerLoadBill_; }
    std::uint64_t RejectedRecords() const { return rejectedRecords_; }
    std::uint64_t Restarts() const { return restarts_; }

    // The upload ended with the release confirmed: normal operation begins.
    std::function<void()> onDone;
    // Told why an upload is asked for again, and of each record rejected.
    std::function<void(const std::string&)> onEvent;
    // The file that keeps the raw bytes of every stored record that failed its checks (one
    // line each); empty when there is none.
    std::function<std::string()> rejectedRecordsPath;

private:
    // The tick of Timer_LoadBill: the next step of the upload and release of stored records.
    void AdvanceUpload();
    bool SettleAskedReleases();
    // Makes the records whose release was asked for final, between `before` and `after`,
    // in one transaction.
    bool Finalize(std::vector<std::string> before, const std::vector<std::string>& after);
    void RejectRecord(const StoredRecordMsg& m, const std::string& fault);
    void Activity();
    void WatchTick();
    void Restart(const std::string& why);
    void BeginRecordBatch();
    void Retry(Phase phase, std::uint32_t ms);

    EventLoop& loop_;
    TMyAccess& db_;
    const TDbSetting& settings_;
    PbxDialogue& dialogue_;
    TCommAPI& comm_;
    BoardModel& board_;
    StatusPanes& panes_;
    NumberRating& rating_;
    CallRecords& records_;
    std::unique_ptr<Timer> timerLoadBill_, watch_;
    Phase phase_ = Phase::Request;
    bool stopped_ = false;
    bool requested_ = false;      // this console asked for the records of this upload
    bool releaseMarked_ = false;  // the records of this upload are marked "release asked"
    bool restarted_ = false;
    bool recordBatch_ = false;    // a transaction holds the stored records of this decode turn
    std::uint64_t droppedAtRequest_ = 0;
    std::uint32_t lastFrame_ = 0;  // tick count of the last record (or request) of an upload
    std::uint64_t rejectedRecords_ = 0;
    std::uint64_t restarts_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for tasks posted to the loop
};

}  // namespace halvern
