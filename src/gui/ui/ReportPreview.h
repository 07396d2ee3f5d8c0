#pragma once
// Reports on screen and on paper: a filled report template (HTML) shown in the print
// preview (zoom, page set-up, print, and "保存PDF" to save it as a PDF file), or written to
// a PDF file directly. Tests put a viewer of their own in place of the preview dialog.
#include <QImage>
#include <QMap>
#include <QString>
#include <functional>
#include <string>

#include "core/Report.h"

class QWidget;

namespace halvern::gui {

// The template file `Reports/<name>` of the installation (or the shared assets), read as
// UTF-8; empty with `error` set when there is none.
std::string LoadReportTemplate(const std::string& programFolder, const std::string& name, std::string& error);

// Pictures a report shows: the source name of an <img> in the template and its image.
using ReportImages = QMap<QString, QImage>;

// Shows `html` (with its `images`) in the print preview over `parent`, titled `title`.
using ReportViewer = std::function<void(QWidget* parent, const QString& html, const QString& title)>;
void ShowReport(QWidget* parent, const QString& html, const QString& title, const ReportImages& images = {});
// Replaces the preview dialog (for tests); an empty viewer puts the dialog back.
void SetReportViewer(ReportViewer viewer);

// Writes `html` as a PDF file of A4 pages; false with `error` on failure.
bool SaveReportPdf(const QString& html, const QString& path, QString& error, const ReportImages& images = {});

}  // namespace halvern::gui
