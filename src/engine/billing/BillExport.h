#pragma once
// Export of the bill list to a spreadsheet: nine columns with their captions in row 1 and
// one row per record, every data cell text. `.xlsx` (every data cell in the text number
// format "@", so that leading zeros stay) or `.csv` (UTF-8 with a byte-order mark, so that
// a spreadsheet reads the Chinese text correctly). The rows are streamed in pages, so a
// month of a busy hotel is written in constant memory. The file appears under its name
// only when complete: a cancelled or failed export leaves nothing behind.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BillQuery.h"

namespace halvern {

enum class ExportFormat { Xlsx, Csv };

// The exported columns: field name and caption, in order.
struct ExportColumn {
    const char* field;
    const char* caption;
};
extern const std::vector<ExportColumn> kBillExportColumns;
// The texts of a row for the exported columns.
std::vector<std::string> BillExportCells(const BillRow& r);

// The file kinds of the export's save dialog. CSV is for programs: it has no cell types, so a
// spreadsheet that opens it drops leading zeros and reads "09:00" durations as times; only the
// xlsx file keeps every cell as the list shows it.
inline constexpr const char* kExportFileFilters =
    "Excel文档 (*.xlsx);;"
    "CSV文件，供程序读取（无单元格类型：前导零和“09:00”时长只在xlsx中保留） (*.csv);;"
    "PDF文档 (*.pdf)";

// The format a file name asks for: ".csv" (any case) is CSV, everything else xlsx.
ExportFormat ExportFormatOf(const std::string& path);

// What an export of the bill list did. It ends one of three ways: written (ok), cancelled by
// the operator (cancelled: nothing written, nothing to tell) or failed (the reason in error).
struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    std::int64_t rows = 0;
    std::string error;  // why it failed, in words
};

// Writes every record of `c` to `path`. `progress` is told the rows written so far after
// each page; it returns false to cancel.
ExportResult ExportBills(TMyAccess& db, const BillCondition& c, const std::string& path, ExportFormat format,
                         const std::function<bool(std::int64_t rows)>& progress = {});

// Writes a table of texts (the captions in row 1, then the rows) the same way: xlsx cells in
// the text format, CSV as above; the file appears only when complete. The rows written, or
// the reason the file was not.
Result<std::int64_t> ExportTable(const std::string& path, ExportFormat format,
                                 const std::vector<std::string>& captions,
                                 const std::vector<std::vector<std::string>>& rows);

}  // namespace halvern
