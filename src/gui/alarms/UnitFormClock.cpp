/*
 * Shows the alarm list window. FormClockModel loads the rows and decides which actions are
 * allowed, and the window copies those rows into a QStandardItemModel. It also pushes the grid's
 * current row back into the model before reading any enable state. New and edit open a modal
 * TFormMutiClock and reload the list only when it is accepted; delete reloads only when the model
 * reports success. The log window is created on first use, has no parent, and is closed together
 * with this window.
 */
#include "UnitFormClock.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "UnitFormClockLog.h"
#include "UnitFormMutiClock.h"
#include "ui/ReadOnlyGrid.h"

namespace halvern::gui {

TFormClock::TFormClock(GuiSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session), model_(session.db, *session.prompts, session.user, session.now) {
    setObjectName("FormClock");
    setWindowTitle(QStringLiteral("闹钟事件管理"));

    // The helper takes a member-function pointer, so each tool button is tied to its own slot.
    auto button = [this](const char* name, const QString& caption, void (TFormClock::*slot)()) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    new_ = button("RzToolButton_New", QStringLiteral("新建"), &TFormClock::N3Click);
    edit_ = button("RzToolButton_Edit", QStringLiteral("编辑"), &TFormClock::N2Click);
    delete_ = button("RzToolButton_Delete", QStringLiteral("删除"), &TFormClock::N1Click);
    log_ = button("RzToolButton_Log", QStringLiteral("闹钟日志"), &TFormClock::RzToolButton_LogClick);

    items_ = new QStandardItemModel(0, 7, this);
    items_->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("分机"), QStringLiteral("用户"),
                                       QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("周期"),
                                       QStringLiteral("下次响铃")});
    grid_ = MakeReadOnlyGrid(this, items_, QAbstractItemView::SingleSelection);
    // Column 0 holds the alarm id (cid) and stays hidden.
    grid_->setColumnHidden(0, true);
    grid_->setToolTip(QStringLiteral("点击鼠标右键可进行相关操作"));
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) N2Click();
    });
    // The slot takes no arguments, and Qt drops the row indexes that the signal carries.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TFormClock::FocusChanged);

    menu_ = new QMenu(this);
    menu_->setObjectName("PopupMenu1");
    menuNew_ = menu_->addAction(QStringLiteral("新建闹钟"));
    menuNew_->setObjectName("N3");
    menuEdit_ = menu_->addAction(QStringLiteral("编辑当前行"));
    menuEdit_->setObjectName("N2");
    menuDelete_ = menu_->addAction(QStringLiteral("删除当前行"));
    menuDelete_->setObjectName("N1");
    connect(menuNew_, &QAction::triggered, this, &TFormClock::N3Click);
    connect(menuEdit_, &QAction::triggered, this, &TFormClock::N2Click);
    connect(menuDelete_, &QAction::triggered, this, &TFormClock::N1Click);
    // The signal gives its position in viewport coordinates, so the viewport maps it to screen
    // coordinates for the menu.
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menu_->exec(grid_->viewport()->mapToGlobal(pos)); });

    auto* bar = new QHBoxLayout;
    for (QToolButton* b : {new_, edit_, delete_, log_}) bar->addWidget(b);
    bar->addStretch();
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(grid_);
    resize(700, 420);
    // Called last, because Refresh needs grid_ and every button and action to exist already.
    Refresh();
}

TFormClockLog* TFormClock::LogWindow() const { return logWindow_.data(); }

TFormClock::~TFormClock() {
    // The log window has no Qt parent, so it must be deleted here. The QPointer is already null if
    // the window was closed, since WA_DeleteOnClose deleted it then.
    if (logWindow_) delete logWindow_.data();
}

void TFormClock::Refresh() {
    model_.Refresh();
    // Clearing the rows also clears the grid's current index. The final FocusChanged call then
    // sees no row (-1) and recomputes the enable state.
    items_->setRowCount(0);
    for (const auto& r : model_.Rows()) {
        QList<QStandardItem*> row;
        for (const std::string* t : {&r.extNo, &r.userName, &r.startDay, &r.startTime, &r.cycles, &r.nextRing})
            row << new QStandardItem(QString::fromStdString(*t));
        // The id goes in front so that column 0 lines up with the hidden "ID" header.
        row.prepend(new QStandardItem(QString::number(r.cid)));
        items_->appendRow(row);
    }
    // widths[0] is never used, because the loop starts at column 1 and column 0 is hidden.
    const int widths[] = {0, 70, 100, 100, 80, 60, 150};
    for (int c = 1; c < 7; ++c) grid_->setColumnWidth(c, widths[c]);
    FocusChanged();
}

void TFormClock::ApplyRights() {
    FocusChanged();
    log_->setEnabled(model_.LogEnabled());
}

void TFormClock::FocusChanged() {
    const QModelIndex cur = grid_->currentIndex();
    // The model must know the focused row before any of the Enabled queries below are asked.
    model_.SetFocusedRow(cur.isValid() ? cur.row() : -1);
    new_->setEnabled(model_.NewEnabled());
    menuNew_->setEnabled(model_.NewEnabled());
    edit_->setEnabled(model_.EditEnabled());
    delete_->setEnabled(model_.DeleteEnabled());
    menuEdit_->setEnabled(model_.EditEnabled());
    menuDelete_->setEnabled(model_.DeleteEnabled());
}

void TFormClock::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The log button is re-checked on every show, so a change of rights shows up without
    // rebuilding the window.
    log_->setEnabled(model_.LogEnabled());
}

void TFormClock::closeEvent(QCloseEvent* e) {
    // With WA_DeleteOnClose set, closing the log window also deletes it.
    if (logWindow_) logWindow_->close();
    QWidget::closeEvent(e);
}

bool TFormClock::ShowDialog(int cid) {
    // The dialog lives on the stack and runs modally. It is true only when the user accepts it;
    // cid 0 means a new alarm.
    TFormMutiClock dialog(s_, cid, this);
    return dialog.exec() == QDialog::Accepted;
}

void TFormClock::N3Click() {
    if (model_.BeginNewAlarm() && ShowDialog(0)) Refresh();
}

void TFormClock::N2Click() {
    // The focused row is synced first, because BeginEditAlarm reads it. A result of 0 means there
    // is nothing to edit, and no dialog opens.
    FocusChanged();
    const int cid = model_.BeginEditAlarm();
    if (cid != 0 && ShowDialog(cid)) Refresh();
}

void TFormClock::N1Click() {
    FocusChanged();
    if (model_.DeleteAlarm()) Refresh();
}

void TFormClock::RzToolButton_LogClick() {
    // An existing log window is reused. raise() and activateWindow() bring it to the front even
    // when it is already shown.
    if (!model_.LogEnabled()) return;
    if (!logWindow_) {
        logWindow_ = new TFormClockLog(s_);
        logWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    logWindow_->show();
    logWindow_->raise();
    logWindow_->activateWindow();
}

}  // namespace halvern::gui
