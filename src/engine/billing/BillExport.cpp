#include "BillExport.h"

#include <xlsxwriter.h>

#include <cstdio>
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

// One CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

class Writer {
public:
    virtual ~Writer() = default;
    virtual bool Row(const std::vector<std::string>& cells) = 0;
    virtual bool Finish(std::string& error) = 0;
};

class CsvWriter : public Writer {
public:
    explicit CsvWriter(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
        if (f_) std::fputs("\xEF\xBB\xBF", f_);
    }
    ~CsvWriter() override {
        if (f_) std::fclose(f_);
    }
    bool Open() const { return f_ != nullptr; }
    bool Row(const std::vector<std::string>& cells) override {
        line_.clear();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i) line_ += ',';
            line_ += CsvField(cells[i]);
        }
        line_ += "\r\n";
        return std::fwrite(line_.data(), 1, line_.size(), f_) == line_.size();
    }
    bool Finish(std::string& error) override {
        bool ok = std::fflush(f_) == 0 && std::fclose(f_) == 0;
        f_ = nullptr;
        if (!ok) error = "写入文件失败";
        return ok;
    }

private:
    std::FILE* f_;
    std::string line_;
};

class XlsxWriter : public Writer {
public:
    explicit XlsxWriter(const std::string& path) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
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
    bool Row(const std::vector<std::string>& cells) override {
        for (std::size_t c = 0; c < cells.size(); ++c)
            if (worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(c), cells[c].c_str(), text_) !=
                LXW_NO_ERROR)
                return false;
        ++row_;
        return true;
    }
    bool Finish(std::string& error) override {
        lxw_error e = workbook_close(book_);
        book_ = nullptr;
        if (e != LXW_NO_ERROR) error = lxw_strerror(e);
        return e == LXW_NO_ERROR;
    }

private:
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* text_ = nullptr;
    lxw_row_t row_ = 0;
};

}  // namespace

ExportResult ExportBills(TMyAccess& db, const BillCondition& c, const std::string& path, ExportFormat format,
                         const std::function<bool(std::int64_t rows)>& progress) {
    ExportResult r;
    // Written beside the target and renamed into place when complete.
    const std::string part = path + ".part";
    std::error_code ec;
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
            std::filesystem::remove(part, ec);
            return r;
        }
        std::vector<std::string> captions;
        for (const auto& col : kBillExportColumns) captions.emplace_back(col.caption);
        bool ok = w->Row(captions);
        BillList list(db);
        bool read = list.ForEach(c, [&](const std::vector<BillRow>& rows) {
            for (const auto& row : rows) {
                if (!(ok = w->Row(BillExportCells(row)))) return false;
                ++r.rows;
            }
            if (progress && !progress(r.rows)) {
                r.cancelled = true;
                return false;
            }
            return true;
        });
        if (!read) r.error = "读取话单失败: " + db.LastError();
        else if (!ok) r.error = "写入文件失败: " + path;
        std::string finishError;
        if (!w->Finish(finishError) && r.error.empty()) r.error = finishError;
        if (r.cancelled || !r.error.empty()) {
            std::filesystem::remove(part, ec);
            return r;
        }
    }
    std::filesystem::rename(part, path, ec);
    if (ec) {
        r.error = "无法写入文件 " + path + ": " + ec.message();
        std::filesystem::remove(part, ec);
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace halvern
