#include "BillExport.h"

#include "core/FileWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <filesystem>
#include <memory>

#include "core/TextUtil.h"

namespace halvern {

const std::vector<ExportColumn> kBillExportColumns = {
    {"telno", "电话号码"}, {"city", "城市"},         {"callflag", "类型"},     {"extno", "分机"},  {"username", "用户"},
    {"calltime", "通话时间"}, {"calllen", "通话时长"}, {"cost", "话费"}, {"plus", "附加费"}};

std::vector<std::string> BillExportCells(const BillRow& r) {
    return {r.telno,    r.city,    r.callflag,          r.extno,           r.username,
            r.calltime, r.calllen, r.cost.ToString(2), r.plus.ToString(2)};
}

ExportFormat ExportFormatOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    return EqualsIgnoreCase(ext, ".csv") ? ExportFormat::Csv : ExportFormat::Xlsx;
}

namespace {

constexpr std::size_t kColumns = 9;
using Cells = std::span<const std::string_view>;

// The exported columns straight from the database, in the order of kBillExportColumns
// (the words as the list's select list gives them).
constexpr const char* kExportSelect =
    "select telno, city, case when calltype then '来电' else '去电' end, extno, username, calltime, calllen, "
    "cost, plus from t_callbill where ";

// Money with two decimals as Money::ToString(2) writes it (rounded half away from zero),
// into `buf`; returns the text.
std::string_view MoneyText(std::int64_t units, char (&buf)[32]) {
    const std::uint64_t a = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::uint64_t r = (a + 50) / 100;  // hundredths of a yuan
    char* end = buf + sizeof buf;
    char* p = end;
    *--p = static_cast<char>('0' + r % 10);
    r /= 10;
    *--p = static_cast<char>('0' + r % 10);
    r /= 10;
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + r % 10);
        r /= 10;
    } while (r);
    if (units < 0 && (a + 50) / 100 != 0) *--p = '-';
    return {p, static_cast<std::size_t>(end - p)};
}

class Writer {
public:
    virtual ~Writer() = default;
    virtual bool Row(const Cells& cells) = 0;
    virtual Status Finish() = 0;
};

// CSV rows gathered in a large buffer and written a block at a time.
class CsvWriter : public Writer {
public:
    explicit CsvWriter(const std::string& path) {
        // The temporary file made for it, never through a symlink put in its place.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && !(f_ = ::fdopen(fd, "wb"))) ::close(fd);
        buf_.reserve(kBlock + 4096);
        buf_ = "\xEF\xBB\xBF";
    }
    ~CsvWriter() override {
        if (f_) std::fclose(f_);
    }
    bool Open() const { return f_ != nullptr; }
    bool Row(const Cells& cells) override {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i) buf_ += ',';
            Field(cells[i]);
        }
        buf_ += "\r\n";
        return buf_.size() < kBlock || Flush();
    }
    Status Finish() override {
        bool ok = Flush() && std::fflush(f_) == 0;
        ok = std::fclose(f_) == 0 && ok;
        f_ = nullptr;
        if (!ok) return Fail(std::strerror(errno));
        return {};
    }

private:
    static constexpr std::size_t kBlock = 1 << 20;
    // A plain decimal number as money is written ("-1.23"): a spreadsheet reads it as a
    // number and runs nothing.
    static bool PlainNumber(std::string_view s) {
        if (!s.empty() && s[0] == '-') s.remove_prefix(1);
        const std::size_t point = s.find('.');
        const std::string_view whole = s.substr(0, point);
        const std::string_view part = point == std::string_view::npos ? std::string_view("0") : s.substr(point + 1);
        auto digits = [](std::string_view d) {
            return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
        };
        return digits(whole) && digits(part);
    }
    // One field: quoted when it holds a separator, a quote or a line break. A text that a
    // spreadsheet would take for a formula (a user name "=HYPERLINK(...)", "@SUM(...)",
    // "-2+3") is written with a leading apostrophe, so that it stays text; a number (money)
    // stays a number.
    void Field(std::string_view s) {
        const bool formulaLike =
            !s.empty() && std::string_view("=+-@\t\r").find(s[0]) != std::string_view::npos && !PlainNumber(s);
        if (!formulaLike && s.find_first_of(",\"\r\n") == std::string_view::npos) {
            buf_ += s;
            return;
        }
        if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
            buf_ += '\'';
            buf_ += s;
            return;
        }
        buf_ += '"';
        if (formulaLike) buf_ += '\'';
        for (char c : s) {
            if (c == '"') buf_ += '"';
            buf_ += c;
        }
        buf_ += '"';
    }
    bool Flush() {
        const bool ok = std::fwrite(buf_.data(), 1, buf_.size(), f_) == buf_.size();
        buf_.clear();
        return ok;
    }
    std::FILE* f_;
    std::string buf_;
};

class XlsxWriter : public Writer {
public:
    explicit XlsxWriter(const std::string& path) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
        // ... into unnamed temporary files beside the target, not in the system's temp
        // folder: a full disk there fails the export as it fails the file itself.
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        tmpdir_ = folder.empty() ? std::string(".") : folder.string();
        options.tmpdir = tmpdir_.data();
        book_ = workbook_new_opt(path.c_str(), &options);
        if (!book_) return;
        sheet_ = workbook_add_worksheet(book_, nullptr);
        text_ = workbook_add_format(book_);
        format_set_num_format(text_, "@");
    }
    ~XlsxWriter() override {
        if (book_) workbook_close(book_);
    }
    bool Open() const { return book_ && sheet_; }
    bool Row(const Cells& cells) override {
        if (text_buf_.size() < cells.size()) text_buf_.resize(cells.size());
        for (std::size_t c = 0; c < cells.size(); ++c) {
            text_buf_[c].assign(cells[c]);  // the writer takes terminated strings
            if (worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(c), text_buf_[c].c_str(), text_) !=
                LXW_NO_ERROR)
                return false;
        }
        ++row_;
        return !RowsLost();
    }
    Status Finish() override {
        // The writer does not check the writes of its row data; a short write shows on the
        // stream of that data, and the close result covers the workbook file itself.
        const bool lost = RowsLost() || (sheet_->optimize_tmpfile && std::fflush(sheet_->optimize_tmpfile) != 0);
        const int err = errno;
        lxw_error e = workbook_close(book_);
        book_ = nullptr;
        if (lost) return Fail(std::strerror(err ? err : EIO));
        if (e != LXW_NO_ERROR) return Fail(lxw_strerror(e));
        return {};
    }

private:
    // Whether a write of the row data beside the target failed (a full disk).
    bool RowsLost() const { return sheet_->optimize_tmpfile && std::ferror(sheet_->optimize_tmpfile); }
    std::string tmpdir_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* text_ = nullptr;
    lxw_row_t row_ = 0;
    std::vector<std::string> text_buf_;
};

}  // namespace

ExportResult ExportBills(TMyAccess& db, const BillCondition& c, const std::string& path, ExportFormat format,
                         const std::function<bool(std::int64_t rows)>& progress) {
    ExportResult r;
    // Written beside the target under a fresh name and renamed into place when complete;
    // nothing planted beside it is followed, and a target that is not a regular file is refused.
    FileReplacement file;
    if (Status begun = file.Begin(path); !begun) {
        r.error = "无法创建文件: " + begun.error();
        return r;
    }
    const std::string& part = file.TempPath();
    {
        std::unique_ptr<Writer> w;
        bool open = false;
        if (format == ExportFormat::Csv) {
            auto csv = std::make_unique<CsvWriter>(part);
            open = csv->Open();
            w = std::move(csv);
        } else {
            auto x = std::make_unique<XlsxWriter>(part);
            open = x->Open();
            w = std::move(x);
        }
        if (!open) {
            r.error = "无法创建文件: " + path;
            return r;
        }
        std::array<std::string_view, kColumns> captions;
        for (std::size_t i = 0; i < kColumns; ++i) captions[i] = kBillExportColumns[i].caption;
        bool ok = w->Row(captions);
        // One pass over the rows in the list's order, each row written as it is read: the
        // memory stays the same however many rows there are.
        constexpr std::int64_t kProgressEvery = 5000;
        char cost[32], plus[32];
        const bool read = ok && db.ForEachRow(std::string(kExportSelect) + c.where + " order by calltime, bid",
                                              c.params, [&](const RowView& row) {
            const std::array<std::string_view, kColumns> cells = {row.Text(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4),
                                 row.Text(5), row.Text(6), MoneyText(row.Int64(7), cost),
                                 MoneyText(row.Int64(8), plus)};
            if (!(ok = w->Row(cells))) return false;
            if (++r.rows % kProgressEvery == 0 && progress && !progress(r.rows)) {
                r.cancelled = true;
                return false;
            }
            return true;
        });
        if (ok && !r.cancelled && read && progress && r.rows % kProgressEvery != 0 && !progress(r.rows))
            r.cancelled = true;
        if (!read && ok)
            r.error = "读取话单失败: " + db.LastFailure().text;
        else if (!ok) r.error = "写入文件失败: " + path;
        if (Status finished = w->Finish(); !finished && r.error.empty())
            r.error = "写入文件失败: " + path + ": " + finished.error();
        if (r.cancelled || !r.error.empty()) return r;  // the temporary file goes with `file`
    }
    if (Status committed = file.Commit(); !committed) {
        r.error = "无法写入文件 " + path + ": " + committed.error();
        return r;
    }
    r.ok = true;
    return r;
}

Result<std::int64_t> ExportTable(const std::string& path, ExportFormat format,
                                 const std::vector<std::string>& captions,
                                 const std::vector<std::vector<std::string>>& rows) {
    std::int64_t written = 0;
    FileReplacement file;
    if (Status begun = file.Begin(path); !begun) return Fail("无法创建文件: " + begun.error());
    {
        std::unique_ptr<Writer> w;
        bool open = false;
        if (format == ExportFormat::Csv) {
            auto csv = std::make_unique<CsvWriter>(file.TempPath());
            open = csv->Open();
            w = std::move(csv);
        } else {
            auto x = std::make_unique<XlsxWriter>(file.TempPath());
            open = x->Open();
            w = std::move(x);
        }
        if (!open) return Fail("无法创建文件: " + path);
        std::vector<std::string_view> cells(captions.begin(), captions.end());
        bool ok = w->Row(cells);
        for (const auto& row : rows) {
            if (!ok) break;
            cells.assign(row.begin(), row.end());
            ok = w->Row(cells);
            ++written;
        }
        const Status finished = w->Finish();
        if (!finished || !ok)
            return Fail(finished.error().empty() ? "写入文件失败: " + path : finished.error());
    }
    if (Status committed = file.Commit(); !committed)
        return Fail("无法写入文件 " + path + ": " + committed.error());
    return written;
}

}  // namespace halvern
