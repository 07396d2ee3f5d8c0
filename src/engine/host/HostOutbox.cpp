#include "HostOutbox.h"

#include <algorithm>
#include <vector>

#include "core/DateTime.h"
#include "core/Encoding.h"
#include "core/EventLoop.h"
#include "core/FileWriter.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"
#include "link/CommLibrary.h"
#include "link/UnitCommAPI.h"

namespace halvern {

namespace {
// Lines the channel did not take are tried again this often.
constexpr std::uint32_t kRetryMs = 1000;
// The age of the oldest line is checked at most this often.
constexpr std::uint32_t kBoundCheckMs = 60000;
// Lines read from the outbox per query.
constexpr int kBatchLines = 256;

int ChannelOf(HostMode mode) {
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
}  // namespace

HostOutbox::HostOutbox(EventLoop& loop, TMyAccess& db, const TDbSetting& settings, TCommAPI& comm,
                       std::string hostEncoding)
    : loop_(loop), db_(db), settings_(settings), comm_(comm), encoding_(std::move(hostEncoding)) {
    retry_ = loop_.CreateTimer(kRetryMs, false, [this] {
        retry_->SetEnabled(false);
        if (loop_.TickCount() - lastBoundCheck_ >= kBoundCheckMs) EnforceBound();
        DeliverDue();
    });
    // An accepted line that no call record took along leaves the outbox on its own.
    removal_ = loop_.CreateTimer(kRemovalDelayMs, false, [this] {
        removal_->SetEnabled(false);
        if (RemoveAccepted()) return;
        // Inside a batch of writes it waits for the batch's commit; a database that refused
        // it is tried again.
        removal_->SetInterval(db_.InTransaction() ? 10 : kRetryMs);
        removal_->SetEnabled(true);
    });
}

HostOutbox::~HostOutbox() {
    retry_.reset();
    removal_.reset();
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
    // A stop leaves no accepted line behind to be sent again.
    (void)RemoveAccepted();
    removal_->SetEnabled(false);
}

std::int64_t HostOutbox::CountWaiting() {
    DataSet ds;
    if (!db_.OpenSnapshot("select count(*) from t_hostpost where state = 1 and pid <> ?", &ds, {accepted_}) ||
        ds.Eof())
        return waiting_;
    return ds.Field(0).AsInt64();
}

void HostOutbox::SetWaiting(std::int64_t n) {
    if (n == waiting_) return;
    waiting_ = n;
    if (onWaitingChanged) onWaitingChanged(n);
}

void HostOutbox::Relax(bool& relaxed, bool on) {
    if (relaxed == on) return;
    // The removal of a line the channel took need not wait for the disk: a kill keeps it
    // (it is in the system's cache), a power cut may send a few lines again, never lose one.
    // (A pragma takes effect when it is prepared: it is run afresh each time.)
    std::string ignored;
    (void)db_.Connection().RunScript(on ? "PRAGMA synchronous=NORMAL;" : "PRAGMA synchronous=FULL;", ignored);
    relaxed = on;
}

bool HostOutbox::RemoveAccepted(bool& relaxed) {
    if (accepted_ == 0) return true;
    if (db_.InTransaction()) return false;  // a batch of writes that may still be rolled back
    Relax(relaxed, true);
    if (!db_.ExecParams("delete from t_hostpost where pid = ?", {accepted_})) return false;
    accepted_ = 0;
    removal_->SetEnabled(false);
    return true;
}

bool HostOutbox::RemoveAccepted() {
    bool relaxed = false;
    const bool removed = RemoveAccepted(relaxed);
    Relax(relaxed, false);
    return removed;
}

void HostOutbox::Removed(std::int64_t pid) {
    if (pid == 0 || pid != accepted_) return;
    accepted_ = 0;
    removal_->SetEnabled(false);
}

std::size_t HostOutbox::Deliver() {
    recount_ = true;
    return DeliverDue();
}

std::size_t HostOutbox::DeliverDue() {
    if (!started_ || delivering_) return 0;
    const int channel = ChannelOf(settings_.hostMode);
    if (channel == 0) return 0;  // host interface off: the lines wait
    // Inside a batch of writes (stored records of an upload) the removals would wait for its
    // commit: the lines go right after it.
    if (db_.InTransaction()) {
        retry_->SetInterval(10);
        retry_->SetEnabled(true);
        return 0;
    }
    delivering_ = true;
    bool relaxed = false;
    std::size_t sent = 0;
    bool refused = false, drained = false;
    while (!refused && !drained) {
        // The line accepted last leaves the outbox before the next one is read or sent: a
        // kill never finds more than one accepted line in it. (When a call record took its
        // removal along, there is nothing left to remove here.)
        if (!RemoveAccepted(relaxed)) {
            refused = true;  // accepted but still in the outbox: its removal is tried first again
            break;
        }
        DataSet ds;
        if (!db_.OpenSnapshot("select pid, text from t_hostpost where state = 1 order by pid limit ?", &ds,
                              {kBatchLines})) {
            refused = true;
            break;
        }
        int rows = 0;
        for (; !ds.Eof(); ds.Next(), ++rows) {
            if (!RemoveAccepted(relaxed)) {
                refused = true;
                break;
            }
            const std::int64_t pid = ds.Field(0).AsInt64();
            const std::string text = ds.Field(1).AsString();
            // An empty line (an empty template) has nothing to send.
            if (!text.empty() && !comm_.SendHostLine(channel, FromUtf8(text, encoding_))) {
                refused = true;
                break;
            }
            accepted_ = pid;
            ++sent;
        }
        if (!refused && rows < kBatchLines) drained = true;
    }
    Relax(relaxed, false);
    // The line accepted last goes with the next call record, or on its own shortly.
    if (accepted_ != 0 && !removal_->Enabled()) {
        removal_->SetInterval(kRemovalDelayMs);
        removal_->SetEnabled(true);
    }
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

void HostOutbox::LogDropped(const std::string& why, const std::string& lines, std::int64_t count) {
    dropped_ += static_cast<std::uint64_t>(count);
    const std::string path = droppedLogPath ? droppedLogPath() : std::string();
    bool logged = false;
    if (!path.empty()) logged = AppendToFile(path, lines);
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
    // The line the channel accepted last is gone already, whatever its age.
    auto dropWhere = [&](const std::string& why, const std::string& where, const DbParams& params) {
        DataSet ds;
        if (!db_.OpenSnapshot("select pid, created, text from t_hostpost where " + where + " order by pid",
                              &ds, params))
            return;
        std::string lines;
        std::int64_t count = 0, last = 0;
        for (; !ds.Eof(); ds.Next(), ++count) {
            last = ds.Field(0).AsInt64();
            std::string text = ds.Field(2).AsString();
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            lines += stamp + " " + why + " (" + ds.Field(1).AsString() + "): " + text + "\n";
        }
        if (count == 0) return;
        // Logged before it goes: a kill in between logs a line twice, never drops one unlogged.
        LogDropped(why, lines, count);
        DbParams del{last};
        del.insert(del.end(), params.begin(), params.end());
        if (db_.ExecParams("delete from t_hostpost where pid <= ? and " + where, del))
            total += static_cast<std::size_t>(count);
    };
    // Too old first, then too many: the oldest go.
    dropWhere("在转发队列中超过" + std::to_string(maxAgeDays) + "天",
              "state = 1 and pid <> ? and created < ?", {accepted_, oldest});
    const std::int64_t over = CountWaiting() - maxLines;
    if (over > 0)
        dropWhere(
            "超出转发队列上限" + std::to_string(maxLines) + "条",
            "state = 1 and pid <> ? and pid <= (select pid from t_hostpost where state = 1 and pid <> ? "
            "order by pid limit 1 offset ?)",
            {accepted_, accepted_, over - 1});
    if (total > 0) recount_ = true;
    return total;
}

}  // namespace halvern
