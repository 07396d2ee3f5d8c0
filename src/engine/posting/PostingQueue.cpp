#include "PostingQueue.h"

#include "core/EventLoop.h"
#include "core/Settings.h"
#include "link/CommLibrary.h"

namespace halvern {

namespace {
// A removal the database refused is tried again this often.
constexpr std::uint32_t kRetryMs = 1000;
// A removal that waits for a batch of writes looks again this often.
constexpr std::uint32_t kBatchWaitMs = 10;
}  // namespace

int HostChannel(HostMode mode) {
    switch (mode) {
        case HostMode::Tcp:
            return kChannelHostTcp;
        case HostMode::Serial:
            return kChannelHostCom;
        case HostMode::Files:
            return kChannelHostFolder;
        default:
            return 0;
    }
}

std::string ReleaseHeldLinesStatement() {
    return "update t_hostpost set state = 1 where state = 2";
}

std::string DropUploadedLinesStatement(int state) {
    return "delete from t_hostpost where state = " + std::to_string(state);
}

std::string MarkHeldLinesStatement() {
    return "update t_hostpost set state = 2 where state = 0";
}

Result<HeldLinesAtHead> CompareHeldLines(TMyAccess& db) {
    auto rows = db.Read(
        "select (select count(*) from t_hostpost where state=2) as marked, "
        "(select count(*) from "
        "(select row_number() over (order by pid) as rn, text from t_hostpost where state=2) o join "
        "(select row_number() over (order by pid) as rn, text from t_hostpost where state=0) n "
        "on n.rn=o.rn and n.text=o.text) as same");
    if (!rows) return rows.failure();
    HeldLinesAtHead h;
    h.marked = rows->Field(0).AsInt64();
    h.same = rows->Field(1).AsInt64();
    return h;
}

Result<std::int64_t> CountDueLines(TMyAccess& db) {
    auto rows = db.Read("select count(*) from t_hostpost where state = 1");
    if (!rows) return rows.failure();
    return rows->Field(0).AsInt64();
}

PostingQueue::PostingQueue(EventLoop& loop, TMyAccess& db) : db_(db) {
    // An accepted line that no call record took along leaves the outbox on its own.
    removal_ = loop.CreateTimer(kRemovalDelayMs, false, [this] {
        removal_->SetEnabled(false);
        const Result<bool> removed = RemoveAccepted();
        EndRemovals();
        if (removed && *removed) return;
        // Inside a batch of writes it waits for the batch's commit; a database that refused
        // it (reported) is tried again.
        removal_->SetInterval(removed ? kBatchWaitMs : kRetryMs);
        removal_->SetEnabled(true);
    });
}

PostingQueue::~PostingQueue() {
    removal_.reset();
}

void PostingQueue::Append(std::vector<BoundStatement>& batch, int state, const std::string& calltime,
                          const std::string& text, bool ofRecord) const {
    batch.push_back({ofRecord ? "insert into t_hostpost (bid,state,calltime,created,text) "
                                "values (last_insert_rowid(),?,?,datetime('now','localtime'),?)"
                              : "insert into t_hostpost (bid,state,calltime,created,text) "
                                "values (NULL,?,?,datetime('now','localtime'),?)",
                     {state, calltime, text}});
}

std::int64_t PostingQueue::TakeRemoval(std::vector<BoundStatement>& batch) const {
    if (accepted_ == 0 || db_.InTransaction()) return 0;
    batch.push_back({"delete from t_hostpost where pid = ?", {accepted_}});
    return accepted_;
}

Result<std::int64_t> PostingQueue::RecordOfLine(std::int64_t pid) {
    auto rows = db_.Read("select bid from t_hostpost where pid = ?", {pid});
    if (!rows) return rows.failure();
    if (rows->Eof()) return Fail("话单转发队列中没有第" + std::to_string(pid) + "条");
    return rows->Field(0).AsInt64();
}

void PostingQueue::Committed(std::int64_t removal) {
    if (removal == 0 || removal != accepted_) return;
    accepted_ = 0;
    removal_->SetEnabled(false);
}

void PostingQueue::LinesDue() {
    if (onDue) onDue();
}

void PostingQueue::Accepted(std::int64_t pid) {
    accepted_ = pid;
    // It goes with the next call record, or on its own shortly.
    if (!removal_->Enabled()) {
        removal_->SetInterval(kRemovalDelayMs);
        removal_->SetEnabled(true);
    }
}

void PostingQueue::Relax(bool on) {
    if (relaxed_ == on) return;
    // The removal of a line the channel took need not wait for the disk: a kill keeps it
    // (it is in the system's cache), a power cut may send a few lines again, never lose one.
    // (A pragma takes effect when it is prepared: it is run afresh each time.)
    const std::string pragma = on ? "PRAGMA synchronous=NORMAL;" : "PRAGMA synchronous=FULL;";
    if (Status done = db_.Connection().RunScript(pragma); !done)
        db_.Connection().ReportError(pragma, done.error());
    relaxed_ = on;
}

Result<bool> PostingQueue::RemoveAccepted() {
    if (accepted_ == 0) return true;
    if (db_.InTransaction()) return false;  // a batch of writes that may still be rolled back
    Relax(true);
    if (!db_.ExecParams("delete from t_hostpost where pid = ?", {accepted_})) return db_.LastFailure();
    accepted_ = 0;
    removal_->SetEnabled(false);
    return true;
}

void PostingQueue::EndRemovals() {
    Relax(false);
}

Result<std::vector<PostingLine>> PostingQueue::ReadLines(const std::string& sql, const DbParams& params) {
    auto rows = db_.Read(sql, params);
    if (!rows) return rows.failure();
    std::vector<PostingLine> lines;
    lines.reserve(rows->RecordCount());
    for (; !rows->Eof(); rows->Next())
        lines.push_back({rows->Field(0).AsInt64(), rows->Field(1).AsString(), rows->Field(2).AsString()});
    return lines;
}

Result<std::vector<PostingLine>> PostingQueue::NextDue(int limit) {
    auto rows = db_.Read("select pid, text from t_hostpost where state = 1 order by pid limit ?", {limit});
    if (!rows) return rows.failure();
    std::vector<PostingLine> lines;
    lines.reserve(rows->RecordCount());
    for (; !rows->Eof(); rows->Next())
        lines.push_back({rows->Field(0).AsInt64(), {}, rows->Field(1).AsString()});
    return lines;
}

Result<std::int64_t> PostingQueue::CountDue() {
    auto rows = db_.Read("select count(*) from t_hostpost where state = 1 and pid <> ?", {accepted_});
    if (!rows) return rows.failure();
    return rows->Field(0).AsInt64();
}

Result<std::vector<PostingLine>> PostingQueue::DueMadeBefore(const std::string& cutoff) {
    return ReadLines(
        "select pid, created, text from t_hostpost where state = 1 and pid <> ? and created < ? "
        "order by pid",
        {accepted_, cutoff});
}

Result<std::vector<PostingLine>> PostingQueue::OldestDue(std::int64_t count) {
    if (count <= 0) return std::vector<PostingLine>{};
    return ReadLines(
        "select pid, created, text from t_hostpost where state = 1 and pid <> ? order by pid limit ?",
        {accepted_, count});
}

Status PostingQueue::DropDueMadeBefore(const std::string& cutoff, std::int64_t lastPid) {
    if (!db_.ExecParams("delete from t_hostpost where pid <= ? and state = 1 and pid <> ? and created < ?",
                        {lastPid, accepted_, cutoff}))
        return db_.LastFailure();
    return {};
}

Status PostingQueue::DropOldestDue(std::int64_t lastPid) {
    if (!db_.ExecParams("delete from t_hostpost where pid <= ? and state = 1 and pid <> ?",
                        {lastPid, accepted_}))
        return db_.LastFailure();
    return {};
}

}  // namespace halvern
