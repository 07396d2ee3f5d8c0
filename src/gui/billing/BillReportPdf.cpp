/*
 * Writes the bill report as a PDF file. The template is loaded, then filled with the condition's
 * records and the current time, then passed to the report printer. The windowless entry point
 * first makes a GUI application object when none exists, and drops it again on return. Each step
 * that fails returns at once with its error text and ok false, so rows stays 0 unless the file was
 * written.
 */
#include "BillReportPdf.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

#include "core/DateTime.h"
#include "ui/ReportPreview.h"

namespace halvern::gui {

BillPdfResult SaveBillsPdf(TMyAccess& db, const BillCondition& c, const std::string& title,
                           const std::string& programFolder, const std::string& path) {
    BillPdfResult r;
    const std::string html = LoadReportTemplate(programFolder, kBillReportTemplate, r.error);
    // An empty template counts as failure; r goes back with whatever error text the loader left in
    // it.
    if (html.empty()) return r;
    ReportData data;
    const BillReportResult filled = BillReportData(db, c, title, FormatDateTime(SystemNow()), data);
    if (!filled.ok) {
        r.error = filled.error;
        return r;
    }
    QString error;
    if (!SaveReportPdf(QString::fromStdString(FillReport(html, data)), QString::fromStdString(path), error)) {
        r.error = error.toStdString();
        return r;
    }
    // rows is set only on success, from the count the fill reported.
    r.rows = filled.count;
    r.ok = true;
    return r;
}

BillPdfResult SaveBillsPdfWithoutWindows(TMyAccess& db, const BillCondition& c, const std::string& title,
                                         const std::string& programFolder, const std::string& path) {
    // When this function made the application object, it is destroyed on return, after the PDF is
    // written.
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
        // Nothing is shown: the text layout only needs the fonts.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // argc and argv are static because QGuiApplication keeps references to them for as long as
        // it lives.
        static int argc = 1;
        static char name[] = "halvern-console";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    return SaveBillsPdf(db, c, title, programFolder, path);
}

}  // namespace halvern::gui
