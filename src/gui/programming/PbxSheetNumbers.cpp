// Sheet "号码及导航键": the number plan and the navigation keys of computer duty, both
// grids editing their working columns at once.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "GuiSession.h"
#include "PbxSheet.h"
#include "PbxWidgets.h"
#include "UnitFormPBX.h"

namespace halvern::gui {
namespace {

// These are the fixed choices for the number plan's function column. The chosen text is passed to
// EditNumberPlanRow.
const QStringList kFunctions{QStringLiteral("分机号码"),   QStringLiteral("第一出局码"), QStringLiteral("第二出局码"),
                             QStringLiteral("第三出局码"), QStringLiteral("一键呼叫"),   QStringLiteral("暂停使用")};

// A fixed drop-down list as a cell's editor; a choice is committed at once.
class ListDelegate : public QStyledItemDelegate {
public:
    using Items = std::function<QStringList(const QModelIndex&)>;
    // The items callback runs for each edit with the cell's index, so the list can depend on the
    // row.
    ListDelegate(Items items, QObject* parent) : QStyledItemDelegate(parent), items_(std::move(items)) {}
    // An empty list returns no editor, so the cell cannot be edited. The combo commits on
    // activation, so the choice reaches the model without leaving the cell.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const QStringList items = items_(index);
        if (items.isEmpty()) return nullptr;
        auto* box = new QComboBox(parent);
        box->addItems(items);
        connect(box, &QComboBox::activated, this, [this, box] {
            // createEditor is const but commitData is a non-const signal, so this is cast.
            auto* self = const_cast<ListDelegate*>(this);
            emit self->commitData(box);
        });
        return box;
    }
    // If the cell's text is not in the list, findText gives -1 and the combo shows no choice.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        box->setCurrentIndex(box->findText(index.data().toString()));
    }
    // The model is written only when a choice exists and differs from the cell. Picking the same
    // value again therefore does not fire itemChanged and post anything.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        if (box->currentIndex() >= 0 && box->currentText() != index.data().toString())
            model->setData(index, box->currentText());
    }

private:
    Items items_;
};

// An entry field with the extension-number pattern as a cell's editor.
class ExtDelegate : public QStyledItemDelegate {
public:
    // The delegate keeps a pointer, not a copy, so each new editor uses the mask as it is when the
    // editor opens. The mask string must outlive the delegate.
    ExtDelegate(const QString* mask, QObject* parent) : QStyledItemDelegate(parent), mask_(mask) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* e = new QLineEdit(parent);
        SetMask(e, *mask_);
        return e;
    }

private:
    const QString* mask_;
};

}  // namespace

// The number-plan frame goes on the left with stretch 2, and the navigation frame on the right
// with stretch 5.
PbxNumbersSheet::PbxNumbersSheet(TFormPBX& window) : PbxSheet(window) {
    QWidget* page = this;
    auto* h = new QHBoxLayout(page);

    auto* plan = MakeFrame(page, "GroupBox_Number", "号码资源管理");
    auto* pv = new QVBoxLayout(plan);
    numberItems_ = new QStandardItemModel(0, 3, plan);
    numberItems_->setHorizontalHeaderLabels({QStringLiteral("字头"), QStringLiteral("功能"), QStringLiteral("参数")});
    numberGrid_ = new QTableView(plan);
    numberGrid_->setObjectName("cxGrid_Number");
    numberGrid_->setModel(numberItems_);
    numberGrid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    numberGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With all edit triggers, a single click or keystroke opens the cell's editor.
    numberGrid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    numberGrid_->verticalHeader()->setVisible(false);
    numberGrid_->verticalHeader()->setDefaultSectionSize(26);
    numberGrid_->horizontalHeader()->setStretchLastSection(true);
    numberGrid_->setColumnWidth(0, 50);
    numberGrid_->setColumnWidth(1, 130);
    // Column 0 gets no delegate; OpenNumberGrid makes its items non-editable.
    numberGrid_->setItemDelegateForColumn(1, new ListDelegate([](const QModelIndex&) { return kFunctions; }, plan));
    // The parameter choices depend on the row's current function text through NumberPlanParams. A
    // function with no parameters gives an empty list and so no editor.
    numberGrid_->setItemDelegateForColumn(2, new ListDelegate(
                                                 [this](const QModelIndex& index) {
                                                     const QString f = numberItems_->item(index.row(), 1)->text();
                                                     QStringList out;
                                                     for (const auto& p : NumberPlanParams(f.toStdString()))
                                                         out << QString::fromStdString(p);
                                                     return out;
                                                 },
                                                 plan));
    numberGrid_->setMinimumWidth(340);
    pv->addWidget(numberGrid_, 1);
    auto* numberSet = MakeButton(plan, "RzBitBtn_Number", "设置", 90);
    numberSet->setEnabled(false);
    auto* pb = new QHBoxLayout;
    pb->addStretch(1);
    pb->addWidget(numberSet);
    pv->addLayout(pb);
    h->addWidget(plan, 2);
    // itemChanged also fires when code sets text. loading_ silences it during reloads and during
    // NumberCellEdited's own rewrites.
    connect(numberItems_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (!loading_) NumberCellEdited(item->row(), item->column(), item->text());
    });
    connect(numberSet, &QPushButton::clicked, this, &PbxNumbersSheet::RzBitBtn_NumberClick);

    auto* nav = MakeFrame(page, "GroupBox_Navigation", "电脑值班外线导航键");
    auto* nv = new QVBoxLayout(nav);
    auto* key = MakeCheck(nav, QStringLiteral("CheckBox_Key"), "启用电脑值班外线导航功能");
    nv->addWidget(key);
    // The model has one key column plus eight extension columns, which matches the 1 to 8 range
    // that the edit and exit handlers accept.
    navItems_ = new QStandardItemModel(0, 9, nav);
    QStringList headers{QStringLiteral("数字键")};
    for (int i = 1; i <= 8; ++i) headers << QStringLiteral("分机%1").arg(i);
    navItems_->setHorizontalHeaderLabels(headers);
    navGrid_ = new QTableView(nav);
    navGrid_->setObjectName("cxGrid_Navigation");
    navGrid_->setModel(navItems_);
    navGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    navGrid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    navGrid_->verticalHeader()->setVisible(false);
    navGrid_->verticalHeader()->setDefaultSectionSize(26);
    navGrid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // One delegate serves every column, but column 0 items are not editable.
    navGrid_->setItemDelegate(new ExtDelegate(&extMask_, nav));
    nv->addWidget(navGrid_, 1);
    auto* ring = new QHBoxLayout;
    auto* inTurn = new QRadioButton(QStringLiteral("各组内分机轮流响铃"), nav);
    inTurn->setObjectName("RadioButton1");
    auto* atOnce = new QRadioButton(QStringLiteral("各组内分机同时响铃"), nav);
    atOnce->setObjectName("RadioButton2");
    auto* navSet = MakeButton(nav, "RzBitBtn_Navigation", "设置", 90);
    ring->addWidget(inTurn);
    ring->addWidget(atOnce);
    ring->addStretch(1);
    ring->addWidget(navSet);
    nv->addLayout(ring);
    h->addWidget(nav, 5);
    connect(key, &QCheckBox::clicked, this, &PbxNumbersSheet::CheckBox_KeyClick);
    // Choosing a ring mode enables the navigation "设置" button.
    for (QRadioButton* r : {inTurn, atOnce})
        connect(r, &QRadioButton::clicked, navSet, [navSet] { navSet->setEnabled(true); });
    connect(navItems_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (!loading_) NavigationCellEdited(item->row(), item->column(), item->text());
    });
    // Leaving a cell checks the cell just left, not the new one.
    connect(navGrid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                if (previous.isValid() && previous != current) NavigationCellExit(previous.row(), previous.column());
            });
    connect(navSet, &QPushButton::clicked, this, &PbxNumbersSheet::RzBitBtn_NavigationClick);
}

// The previous loading_ is restored afterwards rather than cleared. A caller that already set it
// keeps it set.
void PbxNumbersSheet::OpenNumberGrid() {
    const bool was = loading_;
    loading_ = true;
    numberItems_->removeRows(0, numberItems_->rowCount());
    for (const NumberGridRow& r : data_->NumberGridRows()) {
        auto* header = new QStandardItem(QString::fromStdString(r.header));
        header->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        header->setTextAlignment(Qt::AlignCenter);
        numberItems_->appendRow({header, new QStandardItem(QString::fromStdString(r.function)),
                                 new QStandardItem(QString::fromStdString(r.param))});
    }
    loading_ = was;
}

// The key id goes in UserRole of column 0, and NavigationCellEdited reads it from there rather
// than from the shown key text.
void PbxNumbersSheet::OpenNavigationGrid() {
    const bool was = loading_;
    loading_ = true;
    navItems_->removeRows(0, navItems_->rowCount());
    for (const NavigationGridRow& r : data_->NavigationGridRows()) {
        auto* key = new QStandardItem(QString::fromStdString(r.keyCode));
        key->setData(r.keyId, Qt::UserRole);
        key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        key->setTextAlignment(Qt::AlignCenter);
        QList<QStandardItem*> row{key};
        for (const std::string& e : r.ext) row << new QStandardItem(QString::fromStdString(e));
        navItems_->appendRow(row);
    }
    loading_ = was;
}

// The grid and both radio buttons are usable only while navigation is on. Unlike
// CheckBox_KeyClick, loading does not enable the send button.
void PbxNumbersSheet::LoadNavigation(const SettingsFields& f) {
    Control<QCheckBox>("CheckBox_Key")->setChecked(f.navigationOn);
    Control<QRadioButton>("RadioButton1")->setChecked(f.ringInTurn);
    Control<QRadioButton>("RadioButton2")->setChecked(!f.ringInTurn);
    navGrid_->setEnabled(f.navigationOn);
    Control<QRadioButton>("RadioButton1")->setEnabled(f.navigationOn);
    Control<QRadioButton>("RadioButton2")->setEnabled(f.navigationOn);
}

// Only RadioButton1 is read, because RadioButton2 is always set to its opposite by LoadNavigation.
void PbxNumbersSheet::TakeShown(PbxWindowValues& v) const {
    v.navigationOn = Control<QCheckBox>("CheckBox_Key")->isChecked();
    v.ringInTurn = Control<QRadioButton>("RadioButton1")->isChecked();
}

// A function or parameter chosen in the number plan: the row's rules, posted at once.
void PbxNumbersSheet::NumberCellEdited(int row, int column, const QString& text) {
    const std::string header = numberItems_->item(row, 0)->text().toStdString();
    bool posted = false;
    // loading_ stops the setText calls below from re-entering through itemChanged.
    loading_ = true;
    if (column == 1) {
        // A changed function can change the allowed parameter, so both cells are rewritten from
        // the returned row.
        if (const auto r = data_->EditNumberPlanRow(header, text.toStdString())) {
            numberItems_->item(row, 1)->setText(QString::fromStdString(r->function));
            numberItems_->item(row, 2)->setText(QString::fromStdString(r->param));
            posted = true;
        }
    } else if (column == 2) {
        posted = data_->EditNumberPlanParam(header, text.toStdString());
    }
    loading_ = false;
    // The reload is queued, so the rows are not removed while the item that emitted itemChanged is
    // still in use.
    if (posted)
        Button("RzBitBtn_Number")->setEnabled(true);
    else  // refused: the grid shows what is stored again
        QMetaObject::invokeMethod(
            this, [this] { OpenNumberGrid(); }, Qt::QueuedConnection);
}

void PbxNumbersSheet::NavigationCellEdited(int row, int column, const QString& text) {
    // Column 0 holds the key and is not sent.
    if (column < 1 || column > 8) return;
    const int keyId = navItems_->item(row, 0)->data(Qt::UserRole).toInt();
    // On refusal, a queued reload puts back the stored values, for the same reason as in
    // NumberCellEdited.
    if (data_->EditNavigationCell(keyId, column, text.toStdString()))
        Button("RzBitBtn_Navigation")->setEnabled(true);
    else
        QMetaObject::invokeMethod(
            this, [this] { OpenNavigationGrid(); }, Qt::QueuedConnection);
}

void PbxNumbersSheet::NavigationCellExit(int row, int column) {
    // The method is skipped during reloads and for the key column. It also returns when the row is
    // out of range, since an earlier index can outlive a reload.
    if (loading_ || column < 1 || column > 8 || row < 0 || row >= navItems_->rowCount()) return;
    QStandardItem* cell = navItems_->item(row, column);
    // CheckNavigationCell returns a message only when the text is not accepted. In that case the
    // cell is emptied before the warning is shown.
    if (auto message = runner_->Ext().CheckNavigationCell(cell->text().toStdString())) {
        cell->setText(QString());  // posted empty
        s_.prompts->Warning(*message);
    }
}

// Unlike LoadNavigation, this user action also enables the send button so the change can be
// posted.
void PbxNumbersSheet::CheckBox_KeyClick() {
    const bool on = Control<QCheckBox>("CheckBox_Key")->isChecked();
    navGrid_->setEnabled(on);
    Control<QRadioButton>("RadioButton1")->setEnabled(on);
    Control<QRadioButton>("RadioButton2")->setEnabled(on);
    Button("RzBitBtn_Navigation")->setEnabled(true);
}

void PbxNumbersSheet::RzBitBtn_NumberClick() {
    // The number plan is checked before anything is sent.
    if (!runner_->Numbers().CheckNumberPlan()) return;  // the message is shown; nothing is sent
    Run(
        Button("RzBitBtn_Number"),
        [this] {
            (void)data_->RunNumberPlan();
            // Masks are applied before the grid is reloaded, since the number plan decides
            // extension number patterns.
            w_.ApplyExtNumberMasks();
            OpenNumberGrid();
        },
        false);
}

void PbxNumbersSheet::RzBitBtn_NavigationClick() {
    const QModelIndex current = navGrid_->currentIndex();
    // The cell still being edited has not been left, so it is checked here before sending.
    if (current.isValid()) NavigationCellExit(current.row(), current.column());
    // The check box and ring mode are read at click time and passed into the lambda.
    const bool on = Control<QCheckBox>("CheckBox_Key")->isChecked();
    const bool inTurn = Control<QRadioButton>("RadioButton1")->isChecked();
    Run(
        Button("RzBitBtn_Navigation"),
        [this, on, inTurn] {
            (void)data_->RunNavigationKeys(on, inTurn);
            OpenNavigationGrid();
        },
        false);
}

}  // namespace halvern::gui
