#include "UnitFormStat.h"

#include <QAction>
#include <QChart>
#include <QChartView>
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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "GuiSession.h"
#include "StatCharts.h"
#include "StatReportPdf.h"
#include "StatTableModel.h"
#include "billing/BillExport.h"
#include "ui/ReadOnlyGrid.h"
#include "ui/ReportPreview.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}
QDate DateOf(const std::string& text) {
    return QDate::fromString(Q(text), QStringLiteral("yyyy-MM-dd"));
}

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

// Enter in the prefix edit adds the prefix.
class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> onEnter)
        : QObject(parent), onEnter_(std::move(onEnter)) {}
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

QChartView* ChartView(QWidget* parent, const char* name) {
    auto* v = new QChartView(new QChart, parent);
    v->setObjectName(name);
    v->setRenderHint(QPainter::Antialiasing);
    v->setMinimumHeight(200);
    return v;
}

// Puts `chart` in `view` and frees the one it showed.
void Show(QChartView* view, QChart* chart) {
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

}  // namespace

TFormStat::TFormStat(GuiSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session), model_(session.db, *session.prompts, session.user) {
    setObjectName("FormStat");
    setWindowTitle(QStringLiteral("话务统计"));
    setAttribute(Qt::WA_QuitOnClose, false);

    toolbar_ = new QToolBar(QStringLiteral("工具栏"), this);
    toolbar_->setObjectName("ToolBar1");
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setIconSize(QSize(20, 20));
    auto tool = [this](const char* name, const QString& caption, QStyle::StandardPixmap icon,
                       void (TFormStat::*slot)()) {
        QAction* a = toolbar_->addAction(style()->standardIcon(icon), caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    print_ = tool("ToolBtn_Print", QStringLiteral("打印"), QStyle::SP_FileDialogContentsView,
                  &TFormStat::ToolBtn_PrintClick);
    export_ = tool("ToolBtn_Export", QStringLiteral("导出"), QStyle::SP_DialogSaveButton,
                   &TFormStat::ToolBtn_ExportClick);
    toolbar_->addSeparator();
    close_ = tool("ToolBtn_Close", QStringLiteral("关闭"), QStyle::SP_DialogCloseButton,
                  &TFormStat::ToolBtn_CloseClick);

    // The filter panel, as the bill window's.
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel_Filter");
    auto* filters = new QHBoxLayout(panel);
    filters->setContentsMargins(0, 0, 0, 0);

    auto* period = new QGroupBox(QStringLiteral("起止时间"), panel);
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
    auto* cl = new QVBoxLayout(calls);
    missed_ = Box(calls, "CheckBox_Missed", QStringLiteral("未接来电"));
    answered_ = Box(calls, "CheckBox_Answered", QStringLiteral("已接来电"));
    outgoing_ = Box(calls, "CheckBox_Outgoing", QStringLiteral("去电"));
    for (auto* b : {missed_, answered_, outgoing_}) cl->addWidget(b);
    filters->addWidget(calls);

    auto* numbers = new QGroupBox(QStringLiteral("号码类型"), panel);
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
    auto* xl = new QGridLayout(prefixBox);
    join_ = new QComboBox(prefixBox);
    join_->setObjectName("ComboBox_Join");
    join_->addItems({QString(), QStringLiteral("且"), QStringLiteral("或")});
    join_->setCurrentIndex(-1);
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
    connect(addPrefix_, &QToolButton::clicked, this, &TFormStat::Button_AddPrefixClick);
    prefix_->installEventFilter(new EnterFilter(prefix_, [this] { Button_AddPrefixClick(); }));
    connect(prefixes_, &QListWidget::itemDoubleClicked, this, &TFormStat::ListBox_PrefixDblClick);

    auto* other = new QGroupBox(QStringLiteral("其他"), panel);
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
    connect(byExt_, &QCheckBox::clicked, this, &TFormStat::CheckBox_ExtAccountClick);
    connect(byAccount_, &QCheckBox::clicked, this, &TFormStat::CheckBox_ExtAccountClick);

    auto* grouping = new QGroupBox(QStringLiteral("分组"), panel);
    auto* gl = new QVBoxLayout(grouping);
    groupBy_ = new QComboBox(grouping);
    groupBy_->setObjectName("ComboBox_GroupBy");
    for (int g = 0; g < kStatGroups; ++g)
        groupBy_->addItem(QString::fromUtf8(StatGroupCaption(static_cast<StatGroup>(g))));
    groupBy_->setCurrentIndex(static_cast<int>(StatGroup::Day));
    gl->addWidget(groupBy_);
    // The dialling and ringing time assumed per call in the line capacity estimate.
    gl->addWidget(new QLabel(QStringLiteral("每次呼叫拨号振铃(秒)"), grouping));
    setup_ = new QSpinBox(grouping);
    setup_->setObjectName("SpinEdit_Setup");
    setup_->setRange(0, 600);
    setup_->setValue(static_cast<int>(kDefaultSetupSeconds));
    gl->addWidget(setup_);
    gl->addStretch(1);
    filters->addWidget(grouping);

    search_ = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                              QStringLiteral("统计"), panel);
    search_->setObjectName("Button_Search");
    search_->setMinimumHeight(48);
    connect(search_, &QPushButton::clicked, this, &TFormStat::Button_SearchClick);
    filters->addWidget(search_, 0, Qt::AlignVCenter);
    filters->addStretch(1);

    // The table and the charts, one page each.
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl_Charts");
    rows_ = new StatTableModel(this);
    grid_ = MakeReadOnlyGrid(this, rows_, QAbstractItemView::SingleSelection);
    grid_->setObjectName("Grid_Stat");
    grid_->setAlternatingRowColors(true);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    pages_->addTab(grid_, QStringLiteral("统计表"));

    auto* days = new QWidget(pages_);
    auto* dl = new QVBoxLayout(days);
    dayCalls_ = ChartView(days, "Chart_DayCalls");
    dayCharge_ = ChartView(days, "Chart_DayCharge");
    dl->addWidget(dayCalls_);
    dl->addWidget(dayCharge_);
    pages_->addTab(days, QStringLiteral("每日话次与话费"));
    hour_ = ChartView(pages_, "Chart_Hour");
    pages_->addTab(hour_, QStringLiteral("时段话务量"));
    type_ = ChartView(pages_, "Chart_Type");
    pages_->addTab(type_, QStringLiteral("号码类型"));
    auto* lines = new QWidget(pages_);
    auto* ll = new QVBoxLayout(lines);
    busy_ = ChartView(lines, "Chart_Busy");
    capacity_ = new QLabel(lines);
    capacity_->setObjectName("Label_Capacity");
    capacity_->setWordWrap(true);
    capacity_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ll->addWidget(busy_, 1);
    ll->addWidget(capacity_);
    pages_->addTab(lines, QStringLiteral("线路容量"));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 0, 6, 6);
    lay->addWidget(toolbar_);
    lay->addWidget(panel);
    lay->addWidget(pages_, 1);
    resize(1280, 760);

    askExportFile = [this](const QString& suggested) {
        QString chosen;
        QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("导出统计"), suggested,
            QStringLiteral("Excel文档 (*.xlsx);;CSV文件 (*.csv);;PDF文档 (*.pdf)"), &chosen);
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += chosen.contains("csv") ? ".csv" : chosen.contains("pdf") ? ".pdf" : ".xlsx";
        return path;
    };

    // Creation: this month up to today, and a search at once.
    model_.FormCreate(FormatDate(s_.now()));
    from_->setDate(DateOf(model_.controls.from));
    to_->setDate(DateOf(model_.controls.to));
    line_->setCurrentIndex(0);
    ShowResult();
}

TFormStat::~TFormStat() = default;

void TFormStat::ReadControls() {
    BillFilter& c = model_.controls;
    c.from = S(from_->date().toString(QStringLiteral("yyyy-MM-dd")));
    c.to = S(to_->date().toString(QStringLiteral("yyyy-MM-dd")));
    c.missed = missed_->isChecked();
    c.answered = answered_->isChecked();
    c.outgoing = outgoing_->isChecked();
    for (int i = 0; i < kBillNumTypes; ++i)
        c.types[static_cast<std::size_t>(i)] = types_[static_cast<std::size_t>(i)]->isChecked();
    model_.combinator = join_->currentIndex();
    c.line = std::max(0, line_->currentIndex());
    c.byExtension = byExt_->isChecked();
    c.extension = S(ext_->text());
    c.byAccount = byAccount_->isChecked();
    c.account = S(account_->text());
    model_.groupBy = static_cast<StatGroup>(std::max(0, groupBy_->currentIndex()));
    model_.setupSeconds = setup_->value();
}

void TFormStat::ShowResult() {
    setWindowTitle(Q(model_.Caption()));
    print_->setEnabled(model_.PrintEnabled());
    export_->setEnabled(model_.ExportEnabled());
    if (!model_.HasSearched()) return;
    rows_->Reload(model_.Table());
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Show(dayCalls_, MakeDayCallsChart(model_.Days()));
    Show(dayCharge_, MakeDayChargeChart(model_.Days()));
    Show(hour_, MakeHourChart(model_.Capacity()));
    Show(type_, MakeTypeChart(model_.Types()));
    Show(busy_, MakeBusyHourChart(model_.Capacity()));
    QString text;
    for (const auto& line : LineCapacityText(model_.Capacity()))
        text += (text.isEmpty() ? "" : "\n") + Q(line);
    capacity_->setText(text);
}

void TFormStat::Button_SearchClick() {
    ReadControls();
    if (model_.Search()) ShowResult();
}

void TFormStat::Button_AddPrefixClick() {
    const std::size_t before = model_.controls.prefixes.size();
    prefix_->setText(Q(model_.AddPrefix(S(prefix_->text()))));
    if (model_.controls.prefixes.size() > before) prefixes_->addItem(Q(model_.controls.prefixes.back()));
}

void TFormStat::ListBox_PrefixDblClick() {
    const int row = prefixes_->currentRow();
    if (row < 0) return;
    model_.RemovePrefix(row);
    delete prefixes_->takeItem(row);
}

void TFormStat::CheckBox_ExtAccountClick() {
    model_.controls.byExtension = byExt_->isChecked();
    model_.controls.byAccount = byAccount_->isChecked();
    model_.ExtAccountClicked();
    byExt_->setChecked(model_.controls.byExtension);
    byAccount_->setChecked(model_.controls.byAccount);
}

void TFormStat::ToolBtn_PrintClick() {
    if (!model_.PrintEnabled()) return;
    auto progress =
        std::make_unique<TShowProgressMsg>(pages_, true, QStringLiteral("数据加载中..."), s_.ProgramFolder());
    std::string error;
    const std::string html = StatReportHtml(s_.ProgramFolder(), model_.Title(), model_.Result(), error);
    const ReportImages images = StatReportImages(model_.Result());
    progress.reset();
    if (html.empty()) {
        s_.prompts->Warning(error);
        return;
    }
    ShowReport(this, Q(html), Q(model_.Title()), images);
}

void TFormStat::ToolBtn_ExportClick() {
    if (!model_.ExportEnabled()) return;
    const QString path = askExportFile(QDir::home().filePath(Q(model_.Title()) + ".xlsx"));
    if (path.isEmpty()) return;
    auto message =
        std::make_unique<TShowProgressMsg>(pages_, true, QStringLiteral("正在导出..."), s_.ProgramFolder());
    std::string error;
    if (QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) {
        const StatPdfResult r = SaveStatsPdf(s_.ProgramFolder(), model_.Title(), model_.Result(), S(path));
        if (!r.ok) error = r.error;
    } else {
        const ExportResult r =
            ExportTable(S(path), ExportFormatOf(S(path)), StatCaptions(), StatTableCells(model_.Table()));
        if (!r.ok) error = r.error;
    }
    message.reset();
    if (!error.empty()) s_.prompts->Warning(error);
}

void TFormStat::ToolBtn_CloseClick() {
    close();
}

}  // namespace halvern::gui
