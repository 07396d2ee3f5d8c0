/*
 * Shows a dialog that sets an alarm's day, time and cycle for a checklist of extensions. FormShow
 * fills the widgets once from FormMutiClockModel. UpdateOk copies the editors back into the model
 * and asks whether "确定" may be enabled. The filling_ flag stops check-state and editor signals
 * from writing into the model while widgets are being loaded from it. "确定" saves through the model
 * and closes the dialog only when the save succeeds.
 */
#include "UnitFormMutiClock.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "GuiSession.h"

namespace halvern::gui {

namespace {
QDate ToQDate(DateTime d) { return QDate(d.Year(), d.Month(), d.Day()); }
DateTime FromQDate(const QDate& d) { return DateTime::FromParts(d.year(), d.month(), d.day()); }
}  // namespace

TFormMutiClock::TFormMutiClock(GuiSession& session, int cid, QWidget* parent)
    : QDialog(parent), model_(session.db, cid, session.now, session.user, *session.prompts) {
    setObjectName("FormMutiClock");
    setWindowTitle(QStringLiteral("设置闹钟"));

    list_ = new QTreeWidget(this);
    list_->setObjectName("ListView_Ext");
    list_->setColumnCount(3);
    list_->setHeaderLabels({QString(), QStringLiteral("分机"), QStringLiteral("用户")});
    list_->setRootIsDecorated(false);
    list_->header()->setStretchLastSection(true);
    list_->setColumnWidth(0, 28);
    list_->setColumnWidth(1, 70);
    list_->setColumnWidth(2, 80);
    list_->setToolTip(QStringLiteral("点击鼠标右键全选或取消"));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    menu_ = new QMenu(this);
    menu_->setObjectName("PopupMenu1");
    QAction* all = menu_->addAction(QStringLiteral("全部选中"));
    all->setObjectName("N_SelectAll");
    connect(all, &QAction::triggered, this, &TFormMutiClock::SelectAllClick);
    QAction* none = menu_->addAction(QStringLiteral("全部取消"));
    none->setObjectName("N_UnselectAll");
    connect(none, &QAction::triggered, this, &TFormMutiClock::UnselectAllClick);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The select-all and unselect-all menu is offered only while the model allows editing the
        // list.
        if (list_->isEnabled()) menu_->exec(list_->viewport()->mapToGlobal(pos));
    });

    date_ = new QDateEdit(this);
    date_->setObjectName("DateEdit_Day");
    date_->setDisplayFormat("yyyy-MM-dd");
    date_->setCalendarPopup(true);
    date_->setMinimumWidth(130);
    time_ = new QTimeEdit(this);
    time_->setObjectName("TimeEdit_Time");
    time_->setDisplayFormat("HH:mm:ss");
    time_->setMinimumWidth(130);
    cycle_ = new QComboBox(this);
    cycle_->setObjectName("ComboBox_Cycle");
    // The combo index is the model's cycle value: 0 is kCycleOnce and 1 is kCycleDaily, as
    // SetCycle and Cycle read it.
    cycle_->addItems({QString::fromUtf8(kCycleOnce), QString::fromUtf8(kCycleDaily)});

    auto* group = new QGroupBox(QStringLiteral("闹钟时间"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("日期："), group), 0, 0);
    grid->addWidget(date_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("时间："), group), 1, 0);
    grid->addWidget(time_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("周期："), group), 2, 0);
    grid->addWidget(cycle_, 2, 1);
    grid->setRowStretch(3, 1);

    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setObjectName("RzBitBtn_OK");
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName("RzBitBtn_Cancel");
    connect(ok_, &QPushButton::clicked, this, &TFormMutiClock::RzBitBtn_OKClick);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* right = new QVBoxLayout;
    right->addWidget(group);
    right->addStretch();
    right->addWidget(ok_);
    right->addWidget(cancel_);
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(list_, 1);
    lay->addLayout(right);
    resize(460, 340);

    // The widgets are filled before the change signals below are connected, so loading them does
    // not call UpdateOk.
    FormShow();
    connect(date_, &QDateEdit::dateChanged, this, &TFormMutiClock::UpdateOk);
    connect(time_, &QTimeEdit::timeChanged, this, &TFormMutiClock::UpdateOk);
    connect(cycle_, qOverload<int>(&QComboBox::currentIndexChanged), this, &TFormMutiClock::UpdateOk);
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (filling_) return;
        // The tree row index equals the model item index, because FormShow adds one tree item for
        // each model item, in order.
        model_.SetChecked(list_->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
        UpdateOk();
    });
}

void TFormMutiClock::FormShow() {
    filling_ = true;
    model_.FormShow();
    for (const auto& i : model_.Items()) {
        auto* item = new QTreeWidgetItem(list_, {QString(), QString::fromStdString(i.extNo),
                                                 QString::fromStdString(i.userName)});
        // The user-checkable flag allows the check box, and ShowChecks gives it a state, which
        // makes it visible.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    }
    ShowChecks();
    list_->setEnabled(model_.ListEnabled());
    if (int f = model_.FocusedItem(); f >= 0) {
        list_->setCurrentItem(list_->topLevelItem(f));
        // The list scrolls so that the model's TopItem sits at the top, while the focused item
        // becomes current.
        list_->scrollToItem(list_->topLevelItem(model_.TopItem()), QAbstractItemView::PositionAtTop);
    }
    date_->setDate(ToQDate(model_.Date()));
    // The model keeps seconds since midnight: 3661 shows as 01:01:01.
    time_->setTime(QTime(0, 0).addSecs(model_.Time()));
    cycle_->setCurrentIndex(model_.Cycle());
    // filling_ is cleared before "确定" is set, so the editors behave normally from here on.
    filling_ = false;
    ok_->setEnabled(model_.OkEnabled());
}

void TFormMutiClock::ShowChecks() {
    // The old flag is restored rather than cleared, because FormShow calls this while filling_ is
    // already true.
    const bool was = filling_;
    filling_ = true;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        list_->topLevelItem(i)->setCheckState(0, model_.Items()[static_cast<std::size_t>(i)].checked ? Qt::Checked
                                                                                                     : Qt::Unchecked);
    filling_ = was;
}

void TFormMutiClock::UpdateOk() {
    if (filling_) return;
    model_.SetDate(FromQDate(date_->date()));
    // This reverses FormShow: 01:01:01 gives 3661 seconds, and any milliseconds are dropped.
    model_.SetTime(time_->time().msecsSinceStartOfDay() / 1000);
    model_.SetCycle(cycle_->currentIndex());
    ok_->setEnabled(model_.OkEnabled());
}

void TFormMutiClock::SelectAllClick() {
    model_.CheckAll(true);
    // ShowChecks runs under filling_, so the per-item handler does not write each check back a
    // second time.
    ShowChecks();
    UpdateOk();
}

void TFormMutiClock::UnselectAllClick() {
    model_.CheckAll(false);
    ShowChecks();
    UpdateOk();
}

void TFormMutiClock::RzBitBtn_OKClick() {
    // The editors are copied into the model first, so the save uses what is on screen. If
    // SaveAlarm fails, the dialog stays open.
    UpdateOk();
    if (model_.SaveAlarm()) accept();
}

}  // namespace halvern::gui
