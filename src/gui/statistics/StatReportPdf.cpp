/*
 * Produces the printed traffic statistics report, as HTML for the preview or as a PDF file.
 * StatReportHtml fills the report template with fields from a StatResult. SaveStatsPdf adds the
 * chart images from StatReportImages and writes the PDF. SaveStatsPdfWithoutWindows first makes
 * sure an application object exists. It then runs the statistics itself, so the command line can
 * call it without a window.
 */
#include "StatReportPdf.h"

#include <QApplication>
#include <QCoreApplication>
#include <memory>

#include "StatCharts.h"
#include "core/DateTime.h"
#include "core/Report.h"
#include "statistics/FormStatModel.h"
#include "ui/ReportPreview.h"

namespace halvern::gui {

std::string StatReportHtml(const std::string& programFolder, const std::string& title, const StatResult& r,
                           std::string& error) {
    // When the template cannot be loaded, `error` is filled by LoadReportTemplate and the empty
    // text tells callers to stop.
    const std::string html = LoadReportTemplate(programFolder, kStatReportTemplate, error);
    if (html.empty()) return {};
    // The report is stamped with the current time from SystemNow at the moment it is filled.
    return FillReport(html, StatReportFields(title, FormatDateTime(SystemNow()), r));
}

// `ok` stays false and `error` explains the cause if either the template step or the PDF writing
// fails.
StatPdfResult SaveStatsPdf(const std::string& programFolder, const std::string& title, const StatResult& r,
                           const std::string& path) {
    StatPdfResult out;
    const std::string html = StatReportHtml(programFolder, title, r, out.error);
    if (html.empty()) return out;
    QString error;
    if (!SaveReportPdf(QString::fromStdString(html), QString::fromStdString(path), error,
                       StatReportImages(r))) {
        out.error = error.toStdString();
        return out;
    }
    out.ok = true;
    return out;
}

StatPdfResult SaveStatsPdfWithoutWindows(TMyAccess& db, const BillFilter& f, StatGroup by,
                                         double setupSeconds, const std::string& programFolder,
                                         const std::string& path) {
    std::unique_ptr<QApplication> app;
    if (!QCoreApplication::instance()) {
        // Nothing is shown: the charts and the text layout only need the fonts.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they are static to outlive it. The
        // application object itself is destroyed when `app` goes out of scope at return.
        static int argc = 1;
        static char name[] = "halvern-console";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    StatResult r;
    StatPdfResult out;
    // A failed statistics run returns its error text without touching the template or `path`.
    if (const Status ran = RunTrafficStatistics(db, f, StatWindowRequest(by, setupSeconds), r); !ran) {
        out.error = ran.error();
        return out;
    }
    return SaveStatsPdf(programFolder, StatTitle(f, by), r, path);
}

}  // namespace halvern::gui
