/*
 * Loads report templates and shows or saves filled reports. ShowReport opens a Qt print preview of
 * the HTML, unless a viewer set by SetReportViewer takes its place, and adds a save-as-PDF action
 * that calls SaveReportPdf. Both paths fill a QTextDocument through SetContent. SaveReportPdf
 * writes through FileReplacement, checks each step and the finished file, and commits only after
 * all checks pass.
 */
#include "ReportPreview.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <QUrl>

#include "AssetPaths.h"
#include "core/FileWriter.h"

namespace halvern::gui {

namespace {
// One viewer serves the whole program and is created on first use. It stays empty, so the preview
// dialog is used, until SetReportViewer gives it a function.
ReportViewer& Viewer() {
    static ReportViewer viewer;
    return viewer;
}
}  // namespace

// The file is read whole as bytes. A missing path and a file that will not open both give an empty
// result, with the message naming Reports/<name>.
std::string LoadReportTemplate(const std::string& programFolder, const std::string& name, std::string& error) {
    const std::string path = FindAsset(programFolder, "Reports/" + name);
    QFile f(QString::fromStdString(path));
    if (path.empty() || !f.open(QIODevice::ReadOnly)) {
        error = "找不到报表模板 Reports/" + name;
        return {};
    }
    return f.readAll().toStdString();
}

void SetReportViewer(ReportViewer viewer) { Viewer() = std::move(viewer); }

namespace {
// The report's text layout with its pictures.
void SetContent(QTextDocument& doc, const QString& html, const ReportImages& images) {
    // Each image is registered as an image resource under its name, so an <img> whose source is
    // that name shows it.
    for (auto it = images.begin(); it != images.end(); ++it)
        doc.addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    doc.setHtml(html);
}
}  // namespace

void ShowReport(QWidget* parent, const QString& html, const QString& title, const ReportImages& images) {
    // A viewer set for tests receives only the HTML and the title; the images are not passed to
    // it.
    if (Viewer()) {
        Viewer()(parent, html, title);
        return;
    }
    QTextDocument doc;
    SetContent(doc, html, images);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(title);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    // The preview repaints by printing the document again. Capturing doc by reference holds
    // because exec below blocks until the dialog closes.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [&doc](QPrinter* p) { doc.print(p); });
    // Saving as PDF from the preview.
    if (auto* bar = dialog.findChild<QToolBar*>()) {
        bar->addSeparator();
        QAction* pdf = bar->addAction(QStringLiteral("保存PDF"));
        pdf->setObjectName("ActionSavePdf");
        // The action captures html, title and images by copy and saves through SaveReportPdf,
        // which builds its own document; a cancelled file dialog does nothing.
        QObject::connect(pdf, &QAction::triggered, &dialog, [&dialog, html, title, images] {
            QString path = QFileDialog::getSaveFileName(&dialog, QStringLiteral("保存PDF"), title + ".pdf",
                                                        QStringLiteral("PDF文档 (*.pdf)"));
            if (path.isEmpty()) return;
            QString error;
            if (!SaveReportPdf(html, path, error, images)) QMessageBox::warning(&dialog, QString(), error);
        });
    }
    dialog.exec();
}

bool SaveReportPdf(const QString& html, const QString& path, QString& error, const ReportImages& images) {
    // Written beside the target under a fresh name and renamed into place when complete.
    FileReplacement file;
    if (Status begun = file.Begin(path.toStdString()); !begun) {
        error = QStringLiteral("无法写入文件 ") + QString::fromStdString(begun.error());
        return false;
    }
    const QString part = QString::fromStdString(file.TempPath());
    auto failed = [&](const QString& why) {
        error = QStringLiteral("无法写入文件 ") + path + QStringLiteral(": ") + why;
        return false;  // the temporary file goes with `file`; the old file stays
    };
    // The writer works on a file of ours, so that every failed write of the painter shows in
    // the file's state (the painter itself belongs to the document's printing).
    const int fd = ::open(file.TempPath().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failed(QString::fromLocal8Bit(std::strerror(errno)));
    QFile out;
    // Once opened, the QFile owns fd and closes it; if opening fails it does not, so the
    // descriptor is closed here.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(out.errorString());
    }
    {
        // The writer and the document live in this block so they are destroyed, and their output
        // handed to out, before out is checked.
        QPdfWriter writer(&out);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(300);
        QTextDocument doc;
        SetContent(doc, html, images);
        doc.print(&writer);  // ends its painter: the PDF is complete
    }
    if (!out.flush() || out.error() != QFileDevice::NoError) return failed(out.errorString());
    out.close();
    if (out.error() != QFileDevice::NoError) return failed(out.errorString());
    // A complete PDF ends with its end-of-file marker.
    QFile check(part);
    // A file under 6 bytes cannot hold the marker; otherwise the last 32 bytes, trimmed of
    // whitespace, must end with %%EOF. For example, a 1000-byte file is read from offset 968.
    if (!check.open(QIODevice::ReadOnly) || check.size() < 6) return failed(QStringLiteral("PDF不完整"));
    check.seek(std::max<qint64>(0, check.size() - 32));
    if (!check.read(32).trimmed().endsWith("%%EOF")) return failed(QStringLiteral("PDF不完整"));
    check.close();
    // Commit is reached only after every check has passed, and its own failure is reported through
    // the same message.
    if (Status committed = file.Commit(); !committed)
        return failed(QString::fromStdString(committed.error()));
    return true;
}

}  // namespace halvern::gui
