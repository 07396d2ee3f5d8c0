/*
 * The traffic statistics window collects a filter, a grouping and the per-call setup time. It asks
 * FormStatModel to search and then shows the result as a table and chart pages. ReadControls
 * copies the widgets into the model, Search runs the statistics and ShowResult refreshes the grid,
 * every chart and the capacity text. Charts are rebuilt on each result, and Show frees the chart
 * each view held before. Printing and PDF export reuse the StatReportPdf functions on the model's
 * result, while other export formats write the table cells through ExportTable.
 */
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
#include "billing/BillFilterPanel.h"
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

QChartView* ChartView(QWidget* parent, const char* name) {
    // Each view starts with an empty chart so that the first Show call has something to free.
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
    // QChartView::setChart releases the previous chart without deleting it, so it is deleted here
    // after the new one is in place.
    delete old;
}

}  // namespace

TFormStat::TFormStat(GuiSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), s_(session), model_(session.db, *session.prompts, session.user) {
    setObjectName("FormStat");
    setWindowTitle(QStringLiteral("话务统计"));
    // Closing this window does not end the application even when it is the last visible window.
    setAttribute(Qt::WA_QuitOnClose, false);

    toolbar_ = new QToolBar(QStringLiteral("工具栏"), this);
    toolbar_->setObjectName("ToolBar1");
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar_->setIconSize(QSize(20, 20));
    // Makes a toolbar action with a standard icon and links its trigger to the given member slot.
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

    // The filter panel, shared with the bill window.
    filter_ = new BillFilterPanel(model_, this);

    auto* grouping = new QGroupBox(QStringLiteral("分组"), filter_);
    auto* gl = new QVBoxLayout(grouping);
    groupBy_ = new QComboBox(grouping);
    groupBy_->setObjectName("ComboBox_GroupBy");
    // Items are added in StatGroup order, so a combo index converts straight back to a StatGroup
    // in ReadControls.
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
    filter_->AddGroup(grouping);

    search_ = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                              QStringLiteral("统计"), filter_);
    search_->setObjectName("Button_Search");
    search_->setMinimumHeight(48);
    connect(search_, &QPushButton::clicked, this, &TFormStat::Button_SearchClick);
    filter_->AddSearchButton(search_);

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
    lay->addWidget(filter_);
    lay->addWidget(pages_, 1);
    resize(1280, 760);

    // When the typed name has no suffix, one is added from the chosen filter. For example,
    // "report" with the CSV filter becomes "report.csv", and any filter that is neither CSV nor
    // PDF gives ".xlsx".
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
    filter_->ShowControls();
    ShowResult();
}

TFormStat::~TFormStat() = default;

void TFormStat::ReadControls() {
    filter_->ReadControls();
    // currentIndex is -1 when nothing is selected, so it is clamped to the first group.
    model_.groupBy = static_cast<StatGroup>(std::max(0, groupBy_->currentIndex()));
    model_.setupSeconds = setup_->value();
}

void TFormStat::ShowResult() {
    setWindowTitle(Q(model_.Caption()));
    print_->setEnabled(model_.PrintEnabled());
    export_->setEnabled(model_.ExportEnabled());
    // The title and the toolbar states are updated every time, but the table and charts are left
    // alone until a search has run.
    if (!model_.HasSearched()) return;
    rows_->Reload(model_.Table());
    // The first column fits its contents while the others keep stretching to fill the width.
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Show(dayCalls_, MakeDayCallsChart(model_.Days()));
    Show(dayCharge_, MakeDayChargeChart(model_.Days()));
    Show(hour_, MakeHourChart(model_.Capacity()));
    Show(type_, MakeTypeChart(model_.Types()));
    Show(busy_, MakeBusyHourChart(model_.Capacity()));
    QString text;
    // Joins the capacity report lines with newlines and puts no newline before the first line.
    for (const auto& line : LineCapacityText(model_.Capacity()))
        text += (text.isEmpty() ? "" : "\n") + Q(line);
    capacity_->setText(text);
}

void TFormStat::Button_SearchClick() {
    ReadControls();
    // A failed search leaves the previous table and charts on screen.
    if (model_.Search()) ShowResult();
}

void TFormStat::ToolBtn_PrintClick() {
    if (!model_.PrintEnabled()) return;
    auto progress =
        std::make_unique<TShowProgressMsg>(pages_, true, QStringLiteral("数据加载中..."), s_.ProgramFolder());
    std::string error;
    // Both the HTML and the rendered chart images are produced while the progress message is
    // shown. That message is closed before a warning or the preview can appear.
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
    // A ".pdf" suffix in any letter case writes the full report. Other suffixes write only the
    // table, in the format that ExportFormatOf derives from the path.
    if (QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) {
        const StatPdfResult r = SaveStatsPdf(s_.ProgramFolder(), model_.Title(), model_.Result(), S(path));
        if (!r.ok) error = r.error;
    } else {
        const Result<std::int64_t> written =
            ExportTable(S(path), ExportFormatOf(S(path)), StatCaptions(), StatTableCells(model_.Table()));
        if (!written) error = written.error();
    }
    message.reset();
    // Errors from either branch are reported once, after the progress message is gone.
    if (!error.empty()) s_.prompts->Warning(error);
}

void TFormStat::ToolBtn_CloseClick() {
    close();
}

}  // namespace halvern::gui
