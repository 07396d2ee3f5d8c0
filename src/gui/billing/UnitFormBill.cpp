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

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QDate DateOf(const std::string& text) { return QDate::fromString(Q(text), QStringLiteral("yyyy-MM-dd")); }

// The masks of the edits: a prefix of one to eleven digits, an extension of two to four,
// an account of exactly two.
QLineEdit* MaskedEdit(QWidget* parent, const char* name, const char* pattern, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), e));
    e->setFixedWidth(width);
    return e;
}

QCheckBox* Box(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(name);
    b->setChecked(true);
    return b;
}

// Enter in the prefix edit adds the prefix (and is not passed on to a default button).
class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> onEnter) : QObject(parent), onEnter_(std::move(onEnter)) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                onEnter_();
                return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> onEnter_;
};

}  // namespace

TFormBill::TFormBill(GuiSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session), model_(session.db, *session.prompts, session.user) {
    setObjectName("FormBill");
    setWindowTitle(QStringLiteral("通话话单"));
    setAttribute(Qt::WA_QuitOnClose, false);

    // Toolbar: 打印, 导出, 删除 (disabled until a search finds records), 关闭.
    toolbar_ = new QToolBar(QStringLiteral("工具栏"), this);
    toolbar_->setObjectName("ToolBar1");
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setIconSize(QSize(20, 20));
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

    // The filter panel.
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel_Filter");
    auto* filters = new QHBoxLayout(panel);
    filters->setContentsMargins(0, 0, 0, 0);

    auto* period = new QGroupBox(QStringLiteral("起止时间"), panel);
    period->setObjectName("GroupBox_Period");
    auto* pl = new QGridLayout(period);
    auto dateEdit = [period](const char* name) {
        auto* d = new QDateEdit(period);
        d->setObjectName(name);
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return d;
    };
    from_ = dateEdit("DateEdit_Start");
    to_ = dateEdit("DateEdit_End");
    pl->addWidget(new QLabel(QStringLiteral("起"), period), 0, 0);
    pl->addWidget(from_, 0, 1);
    pl->addWidget(new QLabel(QStringLiteral("止"), period), 1, 0);
    pl->addWidget(to_, 1, 1);
    filters->addWidget(period);

    auto* calls = new QGroupBox(QStringLiteral("通话类型"), panel);
    calls->setObjectName("GroupBox_CallType");
    auto* cl = new QVBoxLayout(calls);
    missed_ = Box(calls, "CheckBox_Missed", QStringLiteral("未接来电"));
    answered_ = Box(calls, "CheckBox_Answered", QStringLiteral("已接来电"));
    outgoing_ = Box(calls, "CheckBox_Outgoing", QStringLiteral("去电"));
    for (auto* b : {missed_, answered_, outgoing_}) cl->addWidget(b);
    filters->addWidget(calls);

    auto* numbers = new QGroupBox(QStringLiteral("号码类型"), panel);
    numbers->setObjectName("GroupBox_NumType");
    auto* nl = new QGridLayout(numbers);
    const std::pair<const char*, const char*> typeBoxes[kBillNumTypes] = {
        {"CheckBox_Free", "免费电话"},          {"CheckBox_Local", "本地市话"},
        {"CheckBox_Domestic", "国内长途"},      {"CheckBox_DomesticIp", "国内IP"},
        {"CheckBox_International", "国际长途"}, {"CheckBox_InternationalIp", "国际IP"}};
    for (int i = 0; i < kBillNumTypes; ++i) {
        types_.push_back(Box(numbers, typeBoxes[i].first, QString::fromUtf8(typeBoxes[i].second)));
        nl->addWidget(types_.back(), i / 2, i % 2);
    }
    filters->addWidget(numbers);

    auto* prefixBox = new QGroupBox(QStringLiteral("字头"), panel);
    prefixBox->setObjectName("GroupBox_Prefix");
    auto* xl = new QGridLayout(prefixBox);
    join_ = new QComboBox(prefixBox);
    join_->setObjectName("ComboBox_Join");
    join_->addItems({QString(), QStringLiteral("且"), QStringLiteral("或")});
    join_->setCurrentIndex(-1);  // nothing selected: the prefix list is not used
    join_->setToolTip(QStringLiteral("字头与其他条件的组合方式"));
    prefix_ = MaskedEdit(prefixBox, "Edit_Prefix", R"(\d{1,11})", 110);
    addPrefix_ = new QToolButton(prefixBox);
    addPrefix_->setObjectName("Button_AddPrefix");
    addPrefix_->setArrowType(Qt::DownArrow);
    addPrefix_->setToolTip(QStringLiteral("添加字头"));
    prefixes_ = new QListWidget(prefixBox);
    prefixes_->setObjectName("ListBox_Prefix");
    prefixes_->setToolTip(QStringLiteral("双击删除字头"));
    prefixes_->setFixedHeight(64);
    xl->addWidget(join_, 0, 0, 1, 2);
    xl->addWidget(prefix_, 1, 0);
    xl->addWidget(addPrefix_, 1, 1);
    xl->addWidget(prefixes_, 2, 0, 1, 2);
    filters->addWidget(prefixBox);
    connect(addPrefix_, &QToolButton::clicked, this, &TFormBill::Button_AddPrefixClick);
    prefix_->installEventFilter(new EnterFilter(prefix_, [this] { Button_AddPrefixClick(); }));
    connect(prefixes_, &QListWidget::itemDoubleClicked, this, &TFormBill::ListBox_PrefixDblClick);

    auto* other = new QGroupBox(QStringLiteral("其他"), panel);
    other->setObjectName("GroupBox_Other");
    auto* ol = new QGridLayout(other);
    line_ = new QComboBox(other);
    line_->setObjectName("ComboBox_Line");
    line_->addItem(QStringLiteral("所有线路"));
    for (int i = 1; i <= 16; ++i) line_->addItem(QStringLiteral("外线%1").arg(i));
    byExt_ = Box(other, "CheckBox_Ext", QStringLiteral("分机"));
    ext_ = MaskedEdit(other, "Edit_Ext", R"(\d{2,4})", 80);
    byAccount_ = Box(other, "CheckBox_Account", QStringLiteral("账号"));
    account_ = MaskedEdit(other, "Edit_Account", R"(\d\d)", 80);
    ol->addWidget(new QLabel(QStringLiteral("外线"), other), 0, 0);
    ol->addWidget(line_, 0, 1);
    ol->addWidget(byExt_, 1, 0);
    ol->addWidget(ext_, 1, 1);
    ol->addWidget(byAccount_, 2, 0);
    ol->addWidget(account_, 2, 1);
    filters->addWidget(other);
    connect(byExt_, &QCheckBox::clicked, this, &TFormBill::CheckBox_ExtAccountClick);
    connect(byAccount_, &QCheckBox::clicked, this, &TFormBill::CheckBox_ExtAccountClick);

    search_ = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), QStringLiteral("查找"), panel);
    search_->setObjectName("Button_Search");
    search_->setMinimumHeight(48);
    connect(search_, &QPushButton::clicked, this, &TFormBill::Button_SearchClick);
    filters->addWidget(search_, 0, Qt::AlignVCenter);
    filters->addStretch(1);

    // The grid: read-only, whole rows, several at a time, with a row indicator.
    rows_ = new BillTableModel(model_.List(), this);
    grid_ = MakeReadOnlyGrid(this, rows_, QAbstractItemView::ExtendedSelection);
    grid_->setAlternatingRowColors(true);
    grid_->verticalHeader()->setDefaultSectionSize(grid_->fontMetrics().height() + 8);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    const int widths[] = {120, 120, 70, 70, 70, 80, 90, 150, 70, 80, 70};
    for (int c = 0; c < static_cast<int>(std::size(widths)); ++c) grid_->setColumnWidth(c, widths[c]);

    menu_ = new QMenu(this);
    menu_->setObjectName("PopupMenu1");
    deleteRows_ = menu_->addAction(QStringLiteral("删除选中行"));
    deleteRows_->setObjectName("PM_DeleteRows");
    connect(deleteRows_, &QAction::triggered, this, &TFormBill::PM_DeleteRowsClick);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1Popup();
        menu_->exec(grid_->viewport()->mapToGlobal(pos));
    });
    // The grid's own row deletion (Ctrl+Delete), under the same rules as the menu item.
    auto* rowDelete = new QAction(grid_);
    rowDelete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    rowDelete->setShortcutContext(Qt::WidgetShortcut);
    grid_->addAction(rowDelete);
    connect(rowDelete, &QAction::triggered, this, [this] {
        if (model_.RowDeletionEnabled()) PM_DeleteRowsClick();
    });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 0, 6, 6);
    lay->addWidget(toolbar_);
    lay->addWidget(panel);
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
    from_->setDate(DateOf(model_.controls.from));
    to_->setDate(DateOf(model_.controls.to));
    line_->setCurrentIndex(0);
    ShowResult(true);
}

TFormBill::~TFormBill() = default;

void TFormBill::ReadControls() {
    BillFilter& c = model_.controls;
    c.from = S(from_->date().toString(QStringLiteral("yyyy-MM-dd")));
    c.to = S(to_->date().toString(QStringLiteral("yyyy-MM-dd")));
    c.missed = missed_->isChecked();
    c.answered = answered_->isChecked();
    c.outgoing = outgoing_->isChecked();
    for (int i = 0; i < kBillNumTypes; ++i) c.types[static_cast<std::size_t>(i)] = types_[static_cast<std::size_t>(i)]->isChecked();
    model_.combinator = join_->currentIndex();
    c.line = std::max(0, line_->currentIndex());
    c.byExtension = byExt_->isChecked();
    c.extension = S(ext_->text());
    c.byAccount = byAccount_->isChecked();
    c.account = S(account_->text());
}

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
    rows_->Reload(model_.List().Count());
    if (recaption) setWindowTitle(Q(model_.Caption()));
    ApplyToolbar();
}

void TFormBill::Button_SearchClick() {
    if (busy_) return;
    ReadControls();
    if (model_.Search()) ShowResult(true);
}

void TFormBill::Button_AddPrefixClick() {
    const std::size_t before = model_.controls.prefixes.size();
    prefix_->setText(Q(model_.AddPrefix(S(prefix_->text()))));
    if (model_.controls.prefixes.size() > before) prefixes_->addItem(Q(model_.controls.prefixes.back()));
}

void TFormBill::ListBox_PrefixDblClick() {
    const int row = prefixes_->currentRow();
    if (row < 0) return;
    model_.RemovePrefix(row);
    delete prefixes_->takeItem(row);
}

void TFormBill::CheckBox_ExtAccountClick() {
    model_.controls.byExtension = byExt_->isChecked();
    model_.controls.byAccount = byAccount_->isChecked();
    model_.ExtAccountClicked();
    byExt_->setChecked(model_.controls.byExtension);
    byAccount_->setChecked(model_.controls.byAccount);
}

void TFormBill::ToolBtn_PrintClick() {
    if (!model_.List().HasSearched() || busy_ || !model_.PrintAllowed()) return;
    QScopedValueRollback<bool> busy(busy_, true);
    // The last search's condition over the period the pickers show now.
    model_.controls.from = S(from_->date().toString(QStringLiteral("yyyy-MM-dd")));
    model_.controls.to = S(to_->date().toString(QStringLiteral("yyyy-MM-dd")));
    auto progress = std::make_unique<TShowProgressMsg>(grid_, true, QStringLiteral("数据加载中..."), s_.ProgramFolder());
    std::string error;
    const std::string html = LoadReportTemplate(s_.ProgramFolder(), kBillReportTemplate, error);
    ReportData data;
    BillReportResult filled;
    if (!html.empty())
        filled = BillReportData(s_.db, model_.PrintCondition(), model_.PrintTitle(), FormatDateTime(s_.now()), data);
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
    const std::string title = last.from + "至" + last.to + "话单";
    auto message = std::make_unique<TShowProgressMsg>(grid_, true, QStringLiteral("正在导出话单..."), s_.ProgramFolder());
    const QString path = askExportFile(QDir::home().filePath(Q(title) + ".xlsx"));
    if (path.isEmpty()) return;  // cancelled: nothing written; the message goes with `message`

    if (QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) {
        const BillPdfResult r = SaveBillsPdf(s_.db, model_.List().Shown(), title, s_.ProgramFolder(), S(path));
        message.reset();
        if (!r.ok) s_.prompts->Warning(r.error);
        return;
    }

    const std::int64_t total = model_.List().Count();
    std::unique_ptr<QProgressDialog> dialog;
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
            dialog->setValue(total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 1000 / total, 999)) : 0);
            QApplication::processEvents();
            return !dialog->wasCanceled();
        });
    dialog.reset();
    message.reset();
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
    const int selected = grid_->selectionModel() ? static_cast<int>(grid_->selectionModel()->selectedRows().size()) : 0;
    deleteRows_->setEnabled(model_.DeleteSelectedEnabled(selected));
}

void TFormBill::PM_DeleteRowsClick() {
    if (busy_) return;
    const std::vector<std::int64_t> bids = SelectedBids();
    if (!model_.DeleteSelected(bids)) return;
    // The rows go from the grid; the caption keeps the search's count.
    model_.List().Recount();
    grid_->clearSelection();
    ShowResult(false);
}

}  // namespace halvern::gui
