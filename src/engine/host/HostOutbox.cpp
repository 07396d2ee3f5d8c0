#include "HostOutbox.h"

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
        Deliver();
    });
}

HostOutbox::~HostOutbox() {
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
}

std::int64_t HostOutbox::CountWaiting() {
    DataSet ds;
    if (!db_.OpenSnapshot("select count(*) from t_hostpost where state = 1", &ds) || ds.Eof())
        return waiting_;
    return ds.Field(0).AsInt64();
}

void HostOutbox::SetWaiting(std::int64_t n) {
    if (n == waiting_) return;
    waiting_ = n;
    if (onWaitingChanged) onWaitingChanged(n);
}

bool HostOutbox::Remove(std::int64_t pid) {
    return db_.ExecParams("delete from t_hostpost where pid = ?", {pid});
}

std::size_t HostOutbox::Deliver() {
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
    // The removal of a line the channel took need not wait for the disk: a kill keeps it
    // (it is in the system's cache), a power cut may send a few lines again, never lose one.
    std::string ignored;
    (void)db_.Connection().RunScript("PRAGMA synchronous=NORMAL;", ignored);
    std::size_t sent = 0;
    bool refused = false, drained = false;
    while (!refused && !drained) {
        DataSet ds;
        if (!db_.OpenSnapshot("select pid, text from t_hostpost where state = 1 order by pid limit ?", &ds,
                              {kBatchLines})) {
            refused = true;
            break;
        }
        int rows = 0;
        for (; !ds.Eof(); ds.Next(), ++rows) {
            const std::int64_t pid = ds.Field(0).AsInt64();
            const std::string text = ds.Field(1).AsString();
            // An empty line (an empty template) has nothing to send.
            if (!text.empty() && !comm_.SendHostLine(channel, FromUtf8(text, encoding_))) {
                refused = true;
                break;
            }
            if (!Remove(pid)) {
                // Sent but still in the outbox: it goes again later (twice rather than lost).
                refused = true;
                break;
            }
            ++sent;
        }
        if (!refused && rows < kBatchLines) drained = true;
    }
    (void)db_.Connection().RunScript("PRAGMA synchronous=FULL;", ignored);
    delivered_ += sent;
    delivering_ = false;
    SetWaiting(drained ? 0 : CountWaiting());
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
    dropWhere("在转发队列中超过" + std::to_string(maxAgeDays) + "天", "state = 1 and created < ?", {oldest});
    DataSet n;
    if (db_.OpenSnapshot("select count(*) from t_hostpost where state = 1", &n) && !n.Eof()) {
        const std::int64_t over = n.Field(0).AsInt64() - maxLines;
        if (over > 0)
            dropWhere("超出转发队列上限" + std::to_string(maxLines) + "条",
                      "state = 1 and pid <= (select pid from t_hostpost where state = 1 order by pid limit 1 "
                      "offset ?)",
                      {over - 1});
    }
    return total;
}

}  // namespace halvern
