/*
 * Builds and drives the bill window: a toolbar, the shared filter panel with a search button, and
 * a paged read-only grid over the FormBillModel's list. A search reads the filter widgets into the
 * model, runs it, and reloads the grid with the new count. Print, export and deletion pass the
 * model's permission checks, and the toolbar is refreshed from the model afterwards. busy_ guards
 * print and export while they let window events run, so a second click meanwhile does nothing.
 * askExportFile and exportProgress are replaceable hooks for the save dialog and the progress
 * report.
 */
#include "UnitFormBill.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "BillFilterPanel.h"
#include "BillReportPdf.h"
#include "BillTableModel.h"
#include "GuiSession.h"
#include "billing/BillExport.h"
#include "billing/BillReport.h"
#include "core/Report.h"
#include "ui/ReadOnlyGrid.h"
#include "ui/ReportPreview.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui {

namespace {

// Q and S convert between std::string and QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

TFormBill::TFormBill(GuiSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session), model_(session.db, *session.prompts, session.user) {
    setObjectName("FormBill");
    setWindowTitle(QStringLiteral("通话话单"));
    // Closing this window never keeps or ends the application's run on its own account.
    setAttribute(Qt::WA_QuitOnClose, false);

    // Toolbar: 打印, 导出, 删除 (disabled until a search finds records), 关闭.
    toolbar_ = new QToolBar(QStringLiteral("工具栏"), this);
    toolbar_->setObjectName("ToolBar1");
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setIconSize(QSize(20, 20));
    // Adds one toolbar action with a standard icon, names it for lookup and connects it to a slot
    // of this window.
    auto tool = [this](const char* name, const QString& caption, QStyle::StandardPixmap icon, void (TFormBill::*slot)()) {
        QAction* a = toolbar_->addAction(style()->standardIcon(icon), caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    print_ = tool("ToolBtn_Print", QStringLiteral("打印"), QStyle::SP_FileDialogContentsView, &TFormBill::ToolBtn_PrintClick);
    export_ = tool("ToolBtn_Export", QStringLiteral("导出"), QStyle::SP_DialogSaveButton, &TFormBill::ToolBtn_ExportClick);
    delete_ = tool("ToolBtn_Delete", QStringLiteral("删除"), QStyle::SP_TrashIcon, &TFormBill::ToolBtn_DeleteClick);
    toolbar_->addSeparator();
    close_ = tool("ToolBtn_Close", QStringLiteral("关闭"), QStyle::SP_DialogCloseButton, &TFormBill::ToolBtn_CloseClick);

    // The filter panel, shared with the statistics window.
    filter_ = new BillFilterPanel(model_, this);
    search_ = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                              QStringLiteral("查找"), filter_);
    search_->setObjectName("Button_Search");
    search_->setMinimumHeight(48);
    connect(search_, &QPushButton::clicked, this, &TFormBill::Button_SearchClick);
    filter_->AddSearchButton(search_);

    // The grid: read-only, whole rows, several at a time, with a row indicator.
    rows_ = new BillTableModel(model_.List(), this);
    grid_ = MakeReadOnlyGrid(this, rows_, QAbstractItemView::ExtendedSelection);
    grid_->setAlternatingRowColors(true);
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 8);
    // Every row has the same fixed height, the font height plus 8 pixels.
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Widths of the first columns in Column order, e.g. 150 for the call time column.
    const int widths[] = {120, 120, 70, 70, 70, 80, 90, 150, 70, 80, 70};
    for (int c = 0; c < static_cast<int>(std::size(widths)); ++c) grid_->setColumnWidth(c, widths[c]);

    menu_ = new QMenu(this);
    menu_->setObjectName("PopupMenu1");
    deleteRows_ = menu_->addAction(QStringLiteral("删除选中行"));
    deleteRows_->setObjectName("PM_DeleteRows");
    connect(deleteRows_, &QAction::triggered, this, &TFormBill::PM_DeleteRowsClick);
    // The delete item is enabled from the current selection just before the menu shows.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        menu_->exec(grid_->viewport()->mapToGlobal(pos));
    });
    // The grid's own row deletion (Ctrl+Delete), under the same rules as the menu item.
    auto* rowDelete = new QAction(grid_);
    rowDelete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // WidgetShortcut: fires only while the grid has focus.
    rowDelete->setShortcutContext(Qt::WidgetShortcut);
    grid_->addAction(rowDelete);
    connect(rowDelete, &QAction::triggered, this, [this] {
        // The shortcut is gated by RowDeletionEnabled; DeleteSelected then judges the selected
        // keys as it does for the menu.
        if (model_.RowDeletionEnabled()) PM_DeleteRowsClick();
    });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 0, 6, 6);
    lay->addWidget(toolbar_);
    lay->addWidget(filter_);
    lay->addWidget(grid_, 1);
    resize(1280, 720);

    askExportFile = [this](const QString& suggested) {
        QString chosen;
        QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("导出话单"), suggested,
            QString::fromUtf8(kExportFileFilters), &chosen);
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += chosen.contains("csv") ? ".csv" : chosen.contains("pdf") ? ".pdf" : ".xlsx";
        return path;
    };

    // Creation: both dates today, all lines, and a search at once.
    model_.FormCreate(FormatDate(s_.now()));
    filter_->ShowControls();
    ShowResult(true);
}

TFormBill::~TFormBill() = default;

void TFormBill::ApplyToolbar() {
    print_->setEnabled(model_.PrintEnabled());
    export_->setEnabled(model_.ExportEnabled());
    delete_->setEnabled(model_.DeleteEnabled());
}

void TFormBill::ApplyRights() {
    model_.UserChanged();
    ApplyToolbar();
}

void TFormBill::ShowResult(bool recaption) {
    // Reload drops all cached pages; only the count is read here.
    rows_->Reload(model_.List().Count());
    if (recaption) setWindowTitle(Q(model_.Caption()));
    ApplyToolbar();
}

void TFormBill::Button_SearchClick() {
    if (busy_) return;
    filter_->ReadControls();
    if (model_.Search()) ShowResult(true);
}

void TFormBill::ToolBtn_PrintClick() {
    if (!model_.List().HasSearched() || busy_ || !model_.PrintAllowed()) return;
    // busy_ stays true for this scope and is restored on every return.
    QScopedValueRollback<bool> busy(busy_, true);
    // The last search's condition over the period the pickers show now.
    filter_->ReadPeriod();
    auto progress = std::make_unique<TShowProgressMsg>(grid_, true, QStringLiteral("数据加载中..."), s_.ProgramFolder());
    std::string error;
    const std::string html = LoadReportTemplate(s_.ProgramFolder(), kBillReportTemplate, error);
    ReportData data;
    BillReportResult filled;
    if (!html.empty())
        filled = BillReportData(s_.db, model_.PrintCondition(), model_.PrintTitle(), FormatDateTime(s_.now()), data);
    // The progress message is closed before a warning or the preview opens.
    progress.reset();
    if (html.empty() || !filled.ok) {
        s_.prompts->Warning(html.empty() ? error : filled.error);
        return;
    }
    ShowReport(this, Q(FillReport(html, data)), Q(model_.PrintTitle()));
}

void TFormBill::ToolBtn_ExportClick() {
    if (!model_.List().HasSearched() || busy_ || !model_.PrintAllowed()) return;
    QScopedValueRollback<bool> busy(busy_, true);
    const BillFilter& last = model_.List().LastFilter();
    // The last search's from and to dates make the title, which also names the suggested file.
    const std::string title = last.from + "至" + last.to + "话单";
    auto message = std::make_unique<TShowProgressMsg>(grid_, true, QStringLiteral("正在导出话单..."), s_.ProgramFolder());
    const QString path = askExportFile(QDir::home().filePath(Q(title) + ".xlsx"));
    if (path.isEmpty()) return;  // cancelled: nothing written; the message goes with `message`

    // A path ending in pdf, in any letter case, goes to the report writer instead of the exporter.
    if (QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) {
        const BillPdfResult r = SaveBillsPdf(s_.db, model_.List().Shown(), title, s_.ProgramFolder(), S(path));
        message.reset();
        if (!r.ok) s_.prompts->Warning(r.error);
        return;
    }

    const std::int64_t total = model_.List().Count();
    std::unique_ptr<QProgressDialog> dialog;
    // Without the hook, a window-modal dialog with range 0..1000 is made; it shows only if the
    // export lasts over 800 ms.
    if (!exportProgress) {
        dialog = std::make_unique<QProgressDialog>(QStringLiteral("正在导出话单..."), QStringLiteral("取消"), 0, 1000, this);
        dialog->setWindowTitle(QStringLiteral("导出"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setMinimumDuration(800);
    }
    const ExportResult r =
        ExportBills(s_.db, model_.List().Shown(), S(path), ExportFormatOf(S(path)), [&](std::int64_t done) {
            if (exportProgress) return exportProgress(done, total);
            dialog->setLabelText(QStringLiteral("正在导出话单... %1 / %2").arg(done).arg(total));
            // Thousandths capped at 999, so the dialog never reaches its maximum, where it would
            // reset and close itself before the export ends; e.g. 250 of 1000 rows gives 250.
            dialog->setValue(total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 1000 / total, 999)) : 0);
            // processEvents lets the dialog repaint and its cancel button be pressed; returning
            // false asks the export to stop.
            QApplication::processEvents();
            return !dialog->wasCanceled();
        });
    dialog.reset();
    message.reset();
    // A cancelled export is not reported as an error.
    if (!r.ok && !r.cancelled) s_.prompts->Warning(r.error);
}

void TFormBill::ToolBtn_DeleteClick() {
    if (busy_) return;
    // Declined, done or failed: the list shows what is left.
    if (model_.DeleteAll() || !model_.PrintEnabled()) model_.List().Recount();
    ShowResult(true);
}

void TFormBill::ToolBtn_CloseClick() { close(); }

std::vector<std::int64_t> TFormBill::SelectedBids() const {
    // The keys of exactly the rows selected; when one of them cannot be read, none (nothing
    // is deleted rather than fewer rows than the operator chose).
    std::vector<std::int64_t> bids;
    if (auto* sel = grid_->selectionModel())
        for (const QModelIndex& i : sel->selectedRows()) {
            const BillRow* r = rows_->Row(i.row());
            if (!r) return {};
            bids.push_back(r->bid);
        }
    return bids;
}

void TFormBill::PopupMenu1Popup() {
    // Counts whole selected rows; with no selection model the count is zero.
    const int selected = grid_->selectionModel() ? static_cast<int>(grid_->selectionModel()->selectedRows().size()) : 0;
    deleteRows_->setEnabled(model_.DeleteSelectedEnabled(selected));
}

void TFormBill::PM_DeleteRowsClick() {
    if (busy_) return;
    const std::vector<std::int64_t> bids = SelectedBids();
    if (!model_.DeleteSelected(bids)) return;
    // The rows go from the grid; the caption keeps the search's count.
    model_.List().Recount();
    // The selection is cleared because the remaining rows move up after the deletion.
    grid_->clearSelection();
    ShowResult(false);
}

}  // namespace halvern::gui
