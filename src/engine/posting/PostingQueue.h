#pragma once
// The outbox of the bill lines for the hotel's host (t_hostpost), and its one owner: every
// statement on the table is here. Billing appends a line to the batch of its call record
// (one transaction with the record); the host delivery reads the due lines oldest first and
// tells which one its channel accepted; the queue removes that line.
//
// The removal of an accepted line is not a transaction of its own when a call follows: it
// is taken into the batch of the next call record (TakeRemoval, then Committed), or written
// on its own within kRemovalDelayMs when no record comes, before another line is sent, and
// when the delivery stops. So at most one accepted line is still in the outbox at any time:
// a kill sends that one line again at the next start (a line may come twice, it is never
// lost). A removal on its own is committed without waiting for the disk (it survives a
// kill, not a power cut, after which a few lines may come again); everything else stays
// fully synchronous.
//
// Every failure of the database is reported as the connection reports its errors (the
// console shows them); the operations that read or write say so in their result.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Result.h"
#include "core/UnitMyAccess.h"

namespace halvern {

class EventLoop;
class Timer;
enum class HostMode : std::uint8_t;

// The channel that carries the bill lines and the replies of host mode `mode`: TCP, RS232 or
// the host folder; 0 for host mode 0 (off).
int HostChannel(HostMode mode);

// States of a line in t_hostpost.
inline constexpr int kPostHeld = 0;          // of an uploaded record, not yet released
inline constexpr int kPostDue = 1;           // waits for the host channel
inline constexpr int kPostReleaseAsked = 2;  // of an uploaded record whose release was asked for

// The statements on the lines of uploaded records, for the transaction of their records:
// the lines of the records released now become due; the lines in state `state` go with
// their records; the held lines become "release asked".
std::string ReleaseHeldLinesStatement();
std::string DropUploadedLinesStatement(int state);
std::string MarkHeldLinesStatement();

// The lines whose release was asked for against the held lines of a new upload: whether
// the new upload begins with the marked lines again, text by text, in the same order.
struct HeldLinesAtHead {
    std::int64_t marked = 0;  // lines in state "release asked"
    std::int64_t same = 0;    // of them, the ones the new upload begins with again
};
Result<HeldLinesAtHead> CompareHeldLines(TMyAccess& db);

// The lines due for the host (in the outbox, not yet accepted by a channel), read without
// a queue (the summary of an installation).
Result<std::int64_t> CountDueLines(TMyAccess& db);

// A line of the outbox.
struct PostingLine {
    std::int64_t pid = 0;
    std::string created;  // when the line was made
    std::string text;     // UTF-8
};

class PostingQueue {
public:
    PostingQueue(EventLoop& loop, TMyAccess& db);
    ~PostingQueue();
    PostingQueue(const PostingQueue&) = delete;
    PostingQueue& operator=(const PostingQueue&) = delete;

    // How long an accepted line waits for a call record to take its removal along.
    static constexpr std::uint32_t kRemovalDelayMs = 200;

    // The call record's side. Appends the bill line `text` (UTF-8) of a record made at
    // `calltime` to `batch`, in state `state`; `ofRecord`: the statement just before it
    // inserted the record into t_callbill (the line names it).
    void Append(std::vector<BoundStatement>& batch, int state, const std::string& calltime,
                const std::string& text, bool ofRecord) const;
    // Takes the removal of the line the channel accepted last into `batch` when there is
    // one (not inside a transaction of the caller, which could still be rolled back);
    // returns its key, 0 for none. Tell Committed once the batch is committed.
    std::int64_t TakeRemoval(std::vector<BoundStatement>& batch) const;
    // The key of the record that line `pid` was made for (0 for a line without its record).
    Result<std::int64_t> RecordOfLine(std::int64_t pid);
    // The batch that took the removal of `removal` was committed.
    void Committed(std::int64_t removal);
    // Lines became due (a record's line committed, or the held lines of released records):
    // the delivery sends them.
    void LinesDue();

    // The delivery's side. Told when lines became due.
    std::function<void()> onDue;
    // True while a batch of writes is open: a removal now would wait for its commit.
    bool InBatch() const { return db_.InTransaction(); }
    // The key of the line the channel accepted last while it is still in the outbox; 0
    // when there is none.
    std::int64_t AcceptedLine() const { return accepted_; }
    // The channel accepted line `pid`: it leaves the outbox with the next call record, or
    // on its own shortly.
    void Accepted(std::int64_t pid);
    // Removes the line accepted last now, without waiting for the disk until EndRemovals.
    // True when it is gone (or there was none); false while a transaction of the caller is
    // open (the removal waits for its commit); the failure when the database refused it.
    Result<bool> RemoveAccepted();
    // The removals on their own are over: the writes wait for the disk again.
    void EndRemovals();

    // Up to `limit` due lines, oldest first, without their time of making (the accepted one
    // has been removed before).
    Result<std::vector<PostingLine>> NextDue(int limit);
    // Due lines, the accepted one not counted.
    Result<std::int64_t> CountDue();
    // The bound. The due lines made before `cutoff` ("yyyy-MM-dd HH:mm:ss"), and the `count`
    // oldest due lines, oldest first (the accepted line is gone already, whatever its age).
    Result<std::vector<PostingLine>> DueMadeBefore(const std::string& cutoff);
    Result<std::vector<PostingLine>> OldestDue(std::int64_t count);
    // Drops the lines that DueMadeBefore(cutoff) or OldestDue gave, up to and with `lastPid`.
    Status DropDueMadeBefore(const std::string& cutoff, std::int64_t lastPid);
    Status DropOldestDue(std::int64_t lastPid);

private:
    void Relax(bool on);
    Result<std::vector<PostingLine>> ReadLines(const std::string& sql, const DbParams& params);

    TMyAccess& db_;
    std::unique_ptr<Timer> removal_;
    std::int64_t accepted_ = 0;
    bool relaxed_ = false;
};

}  // namespace halvern
