/*
 * Shows the alarm log between two days. Both date edits start from the model's From and To range.
 * Find copies the edited dates into FormClockLogModel, runs SearchLog, and rebuilds the grid from
 * the model's rows. Delete asks the model to remove the log rows it found, then rebuilds the grid
 * too. Each rebuild also sets the delete button from the model's rights check.
 */
#include "UnitFormClockLog.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "ui/ReadOnlyGrid.h"

namespace halvern::gui {

namespace {
QDate ToQDate(DateTime d) { return QDate(d.Year(), d.Month(), d.Day()); }
// Builds a DateTime from the year, month and day only.
DateTime FromQDate(const QDate& d) { return DateTime::FromParts(d.year(), d.month(), d.day()); }
}  // namespace

TFormClockLog::TFormClockLog(GuiSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(session.db, *session.prompts, session.user, session.now) {
    setObjectName("FormClockLog");
    setWindowTitle(QStringLiteral("闹钟日志"));

    auto dateEdit = [this](const char* name) {
        auto* d = new QDateEdit(this);
        d->setObjectName(name);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setCalendarPopup(true);
        d->setMinimumWidth(130);
        return d;
    };
    from_ = dateEdit("DateEdit_Start");
    to_ = dateEdit("DateEdit_End");
    // The edits take the model's initial range. Nothing reads them back until Find is clicked.
    from_->setDate(ToQDate(model_.From()));
    to_->setDate(ToQDate(model_.To()));
    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setAutoRaise(true);
        return b;
    };
    find_ = button("RzToolButton_Find", QStringLiteral("查找"));
    delete_ = button("RzToolButton_Delete", QStringLiteral("删除"));
    connect(find_, &QToolButton::clicked, this, &TFormClockLog::RzToolButton_FindClick);
    connect(delete_, &QToolButton::clicked, this, &TFormClockLog::DeleteClick);

    items_ = new QStandardItemModel(0, 5, this);
    items_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("分机"), QStringLiteral("启闹时间"),
                                       QStringLiteral("执行结果"), QStringLiteral("通知结果")});
    grid_ = MakeReadOnlyGrid(this, items_, QAbstractItemView::SingleSelection);
    // Column 0 holds the log id (lid) and stays hidden.
    grid_->setColumnHidden(0, true);

    auto* top = new QHBoxLayout;
    top->addWidget(from_);
    top->addWidget(new QLabel(QStringLiteral("至"), this));
    top->addWidget(to_);
    top->addWidget(find_);
    top->addWidget(delete_);
    top->addStretch();
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addWidget(grid_);
    resize(620, 400);
    // This shows whatever rows the model holds at construction; no search runs here.
    ShowRows();
}

void TFormClockLog::ShowRows() {
    // The grid is cleared before refilling, so rows from an earlier search never remain.
    items_->setRowCount(0);
    for (const auto& r : model_.Rows())
        items_->appendRow({new QStandardItem(QString::number(r.lid)), new QStandardItem(QString::fromStdString(r.extNo)),
                           new QStandardItem(QString::fromStdString(r.alarmTime)),
                           new QStandardItem(QString::fromStdString(r.result1)),
                           new QStandardItem(QString::fromStdString(r.result2))});
    grid_->setColumnWidth(2, 150);
    grid_->setColumnWidth(3, 150);
    // The delete button is set again after each display, because the rows it would remove have
    // changed.
    delete_->setEnabled(model_.DeleteEnabled());
}

void TFormClockLog::ApplyRights() { delete_->setEnabled(model_.DeleteEnabled()); }

void TFormClockLog::RzToolButton_FindClick() {
    // Both ends go to the model before SearchLog, so the search uses the dates shown on screen,
    // not the earlier range.
    model_.SetFrom(FromQDate(from_->date()));
    model_.SetTo(FromQDate(to_->date()));
    model_.SearchLog();
    ShowRows();
}

void TFormClockLog::DeleteClick() {
    // The model deletes the log it searched, not the grid's selection, and the grid is then
    // redrawn from the model.
    model_.DeleteSearchedLog();
    ShowRows();
}

}  // namespace halvern::gui
