#include "HostOutbox.h"

#include <algorithm>
#include <vector>

#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/EventLoop.h"
#include "core/FileWriter.h"
#include "core/Settings.h"
#include "link/UnitCommAPI.h"

namespace halvern {

namespace {
// Lines the channel did not take are tried again this often.
constexpr std::uint32_t kRetryMs = 1000;
// The age of the oldest line is checked at most this often.
constexpr std::uint32_t kBoundCheckMs = 60000;
// Lines read from the outbox per query.
constexpr int kBatchLines = 256;
}  // namespace

HostOutbox::HostOutbox(EventLoop& loop, PostingQueue& queue, const TDbSetting& settings, TCommAPI& comm,
                       std::string hostEncoding)
    : loop_(loop), queue_(queue), settings_(settings), comm_(comm), encoding_(std::move(hostEncoding)) {
    retry_ = loop_.CreateTimer(kRetryMs, false, [this] {
        retry_->SetEnabled(false);
        if (loop_.TickCount() - lastBoundCheck_ >= kBoundCheckMs) EnforceBound();
        DeliverDue();
    });
    queue_.onDue = [this] { Deliver(); };
}

HostOutbox::~HostOutbox() {
    queue_.onDue = nullptr;
    retry_.reset();
}

void HostOutbox::Start() {
    started_ = true;
    EnforceBound();
    SetWaiting(CountWaiting());
    Deliver();
}

void HostOutbox::Stop() {
    started_ = false;
    retry_->SetEnabled(false);
    // A stop leaves no accepted line behind to be sent again. One that cannot be removed
    // now (the database refused it, which is reported as its errors are) is sent again at
    // the next start.
    const Result<bool> removed = queue_.RemoveAccepted();
    queue_.EndRemovals();
    if (removed && !*removed && onEvent)
        onEvent("最后一条已转发的话单未能从转发队列删除,下次启动时将再次转发");
}

std::int64_t HostOutbox::CountWaiting() {
    // A count that cannot be read (reported as a database error) keeps the last one.
    const Result<std::int64_t> n = queue_.CountDue();
    return n ? *n : waiting_;
}

void HostOutbox::SetWaiting(std::int64_t n) {
    if (n == waiting_) return;
    waiting_ = n;
    if (onWaitingChanged) onWaitingChanged(n);
}

std::size_t HostOutbox::Deliver() {
    recount_ = true;
    return DeliverDue();
}

std::size_t HostOutbox::DeliverDue() {
    if (!started_ || delivering_) return 0;
    const int channel = HostChannel(settings_.hostMode);
    if (channel == 0) return 0;  // host interface off: the lines wait
    // Inside a batch of writes (stored records of an upload) the removals would wait for its
    // commit: the lines go right after it.
    if (queue_.InBatch()) {
        retry_->SetInterval(10);
        retry_->SetEnabled(true);
        return 0;
    }
    delivering_ = true;
    std::size_t sent = 0;
    bool refused = false, drained = false;
    // The line accepted last leaves the outbox before the next one is read or sent: a kill
    // never finds more than one accepted line in it. (When a call record took its removal
    // along, there is nothing left to remove here.) A removal or a read that the database
    // refuses (reported as its errors are) stops the delivery until the next try.
    auto removeAccepted = [this] {
        const Result<bool> removed = queue_.RemoveAccepted();
        return removed && *removed;
    };
    while (!refused && !drained) {
        if (!removeAccepted()) {
            refused = true;  // accepted but still in the outbox: its removal is tried first again
            break;
        }
        const Result<std::vector<PostingLine>> due = queue_.NextDue(kBatchLines);
        if (!due) {
            refused = true;
            break;
        }
        for (const PostingLine& line : *due) {
            if (!removeAccepted()) {
                refused = true;
                break;
            }
            // An empty line (an empty template) has nothing to send.
            if (!line.text.empty() && !comm_.SendHostLine(channel, FromUtf8(line.text, encoding_))) {
                refused = true;
                break;
            }
            queue_.Accepted(line.pid);
            ++sent;
        }
        if (!refused && due->size() < static_cast<std::size_t>(kBatchLines)) drained = true;
    }
    queue_.EndRemovals();
    delivered_ += sent;
    delivering_ = false;
    if (drained) {
        recount_ = false;
        SetWaiting(0);
    } else if (recount_) {
        recount_ = false;
        SetWaiting(CountWaiting());
    } else {
        // Nothing became due since the last count: those sent are what is gone.
        SetWaiting(std::max<std::int64_t>(0, waiting_ - static_cast<std::int64_t>(sent)));
    }
    if (waiting_ > maxLines) {
        EnforceBound();
        SetWaiting(CountWaiting());
    }
    if (waiting_ > 0) {
        retry_->SetInterval(kRetryMs);
        retry_->SetEnabled(true);
    }
    return sent;
}

void HostOutbox::LogDropped(const std::string& stamp, const std::string& why,
                            const std::vector<PostingLine>& dropped) {
    std::string lines;
    for (const PostingLine& l : dropped) {
        std::string text = l.text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        lines += stamp + " " + why + " (" + l.created + "): " + text + "\n";
    }
    const auto count = static_cast<std::int64_t>(dropped.size());
    dropped_ += static_cast<std::uint64_t>(count);
    const std::string path = droppedLogPath ? droppedLogPath() : std::string();
    bool logged = false;
    if (!path.empty()) logged = AppendToFile(path, lines).ok();
    if (onEvent)
        onEvent(std::to_string(count) + "条话单" + why + ",未转发到酒店系统" +
                (logged         ? ",内容已记入" + path
                 : path.empty() ? ""
                                : ",且无法写入" + path));
}

std::size_t HostOutbox::EnforceBound() {
    lastBoundCheck_ = loop_.TickCount();
    const std::string stamp = FormatDateTime(loop_.Now());
    const std::string oldest = FormatDateTime(loop_.Now().AddDays(-maxAgeDays));
    std::size_t total = 0;
    // Each group is logged before it goes: a kill in between logs a line twice, never drops
    // one unlogged. A read or a removal the database refuses (reported as its errors are)
    // leaves the lines for the next check.
    // Too old first, then too many: the oldest go.
    if (const auto old = queue_.DueMadeBefore(oldest); old && !old->empty()) {
        LogDropped(stamp, "在转发队列中超过" + std::to_string(maxAgeDays) + "天", *old);
        if (queue_.DropDueMadeBefore(oldest, old->back().pid)) total += old->size();
    }
    const std::int64_t over = CountWaiting() - maxLines;
    if (over > 0)
        if (const auto first = queue_.OldestDue(over); first && !first->empty()) {
            LogDropped(stamp, "超出转发队列上限" + std::to_string(maxLines) + "条", *first);
            if (queue_.DropOldestDue(first->back().pid)) total += first->size();
        }
    if (total > 0) recount_ = true;
    return total;
}

}  // namespace halvern
