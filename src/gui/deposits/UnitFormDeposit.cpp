/*
 * Lists extensions with their deposit-control flag and balance in a read-only grid, and changes
 * them through a right-click menu. FormDepositModel holds the rows and does the work. Before each
 * popup or menu action, the form copies the grid's selection into the model. On popup, it asks the
 * model which items are enabled and checked. After an action reports success, it rebuilds the grid
 * from the model's rows. The model's progress hooks create and destroy a progress message over the
 * grid while an operation runs.
 */
#include "UnitFormDeposit.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "ui/UnitShowProgressMsg.h"
#include "ui/ReadOnlyGrid.h"

namespace halvern::gui {

// The model is built from the session's database, prompts and user, and s_ is kept for the program
// folder that the progress message needs.
TFormDeposit::TFormDeposit(GuiSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session), model_(session.db, *session.prompts, session.user) {
    setObjectName("FormDeposit");
    setWindowTitle(QStringLiteral("押金管理"));

    // The five columns follow the order Refresh fills them: port (the row's eid), extension
    // number, user, the control check and the balance text.
    items_ = new QStandardItemModel(0, 5, this);
    items_->setHorizontalHeaderLabels({QStringLiteral("端口"), QStringLiteral("分机号"), QStringLiteral("用户"),
                                       QStringLiteral("押金控制"), QStringLiteral("押金余额")});
    // Extended selection lets Ctrl and Shift pick several rows, which SyncSelection passes to the
    // model as one list.
    grid_ = MakeReadOnlyGrid(this, items_, QAbstractItemView::ExtendedSelection);
    grid_->verticalHeader()->hide();
    grid_->setToolTip(QStringLiteral("点击鼠标右键进行相关操作"));
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);

    hint_ = new QLabel(QStringLiteral("    先选择行(按Ctrl键可多选)，再点击鼠标右键进行相关操作"), this);
    hint_->setObjectName("Label1");

    menu_ = new QMenu(this);
    menu_->setObjectName("PopupMenu1");
    // Each action starts checkable and is connected to its member slot; callers turn the check off
    // where an item is a one-shot command.
    auto item = [this](const char* name, const QString& caption, void (TFormDeposit::*slot)()) {
        QAction* a = menu_->addAction(caption);
        a->setObjectName(name);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    on_ = item("PM_Deposit_On", QStringLiteral("押金控制"), &TFormDeposit::PM_Deposit_OnClick);
    off_ = item("PM_Deposit_Off", QStringLiteral("取消控制"), &TFormDeposit::PM_Deposit_OffClick);
    menu_->addSeparator();
    clear_ = item("PM_Deposit_Clear", QStringLiteral("押金清零"), &TFormDeposit::PM_Deposit_ClearClick);
    add_ = item("PM_Deposit_Add", QStringLiteral("续缴押金"), &TFormDeposit::PM_Deposit_AddClick);
    // Clear and add are commands without an on/off state, so PopupMenu1Popup only sets enabled for
    // them, since it sets the check only on checkable actions.
    clear_->setCheckable(false);
    add_->setCheckable(false);
    // The menu's states are recomputed from the current selection before exec shows it; pos
    // arrives in viewport coordinates, hence the mapping through the viewport.
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        menu_->exec(grid_->viewport()->mapToGlobal(pos));
    });

    // progress_ owns the message: assigning a new one destroys any earlier one, and
    // onProgressEnd's reset removes it from the grid.
    model_.onProgressBegin = [this] {
        progress_ = std::make_unique<TShowProgressMsg>(grid_, true, QStringLiteral("操作进行中,请稍候..."),
                                                       s_.ProgramFolder());
    };
    model_.onProgressEnd = [this] { progress_.reset(); };

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(grid_);
    lay->addWidget(hint_);
    resize(560, 420);
    // The model loads its rows first, because Refresh only copies what the model already holds.
    model_.Refresh();
    Refresh();
}

TFormDeposit::~TFormDeposit() = default;

void TFormDeposit::Refresh() {
    // All rows are dropped and rebuilt on each call; after appendRow the items belong to items_.
    items_->setRowCount(0);
    for (const auto& r : model_.Rows()) {
        QList<QStandardItem*> row;
        row << new QStandardItem(QString::number(r.eid)) << new QStandardItem(QString::fromStdString(r.extNo))
            << new QStandardItem(QString::fromStdString(r.userName));
        auto* check = new QStandardItem;
        // The state goes through CheckStateRole, and the flags below leave out
        // ItemIsUserCheckable, so a click cannot toggle the box.
        check->setData(r.deposited ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);  // shown, not changed here
        row << check << new QStandardItem(QString::fromStdString(FormDepositModel::BalanceText(r.balance)));
        row[0]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row[4]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        items_->appendRow(row);
    }
}

// selectedRows lists only rows whose every column is selected; the current row is passed
// separately, as -1 when the grid has no current index.
void TFormDeposit::SyncSelection() {
    std::vector<int> selected;
    if (auto* sel = grid_->selectionModel())
        for (const QModelIndex& i : sel->selectedRows()) selected.push_back(i.row());
    const QModelIndex cur = grid_->currentIndex();
    model_.SetSelection(cur.isValid() ? cur.row() : -1, std::move(selected));
}

void TFormDeposit::PopupMenu1Popup() {
    SyncSelection();
    const DepositMenuState m = model_.MenuState();
    // Each action is paired with its entry in the model's menu state, so the loop below can set
    // all four the same way.
    const std::pair<QAction*, DepositMenuItem> list[] = {{on_, m.on}, {off_, m.off}, {clear_, m.clear}, {add_, m.add}};
    for (const auto& [a, st] : list) {
        a->setEnabled(st.enabled);
        if (a->isCheckable()) a->setChecked(st.checked);
    }
}

// The selection is synced again because the action acts on the rows selected at click time; the
// grid is rebuilt only when the model reports success.
void TFormDeposit::PM_Deposit_OnClick() {
    SyncSelection();
    if (model_.SetDepositOn()) Refresh();
}

void TFormDeposit::PM_Deposit_OffClick() {
    SyncSelection();
    if (model_.SetDepositOff()) Refresh();
}

void TFormDeposit::PM_Deposit_ClearClick() {
    SyncSelection();
    if (model_.ClearDeposit()) Refresh();
}

void TFormDeposit::PM_Deposit_AddClick() {
    SyncSelection();
    if (model_.AddDeposit()) Refresh();
}

}  // namespace halvern::gui
