// The traffic statistics window driven through its widgets: the month on opening, the
// group-by choice and the filters, the charts' data, rights, print, export and the main
// window's button. Screenshots of the table and of each chart are written for review.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineSeries>
#include <QPieSeries>
#include <QPointer>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ConsoleWindows.h"
#include "GuiSupport.h"
#include "TestSupport.h"
#include "console/UnitFormMain.h"
#include "statistics/StatCharts.h"
#include "statistics/UnitFormStat.h"
#include "ui/ReportPreview.h"

namespace halvern::gui::test {
namespace {

// December 2026 up to today, the 13th: calls on the 1st, 2nd and 13th (one at 09:50 for 20
// minutes, crossing 10:00), one in November and one of an upload in progress.
void AddRecords(TMyAccess& db) {
    // Money is in units of 1/10000, as the checks show: cost 12300 is 1.23. The valid=0 row and
    // the November row are outside the month's statistics.
    ASSERT_TRUE(
        db.Exec("insert into t_callbill "
                "(valid,account,co,ext,extno,telno,city,numtype,calltype,calltime,calllen,cost,plus) "
                "values "
                "(1,0,1,1,'8001','0755123','广东省深圳市',4,0,'2026-12-01 09:50:00','20:00',12300,100),"
                "(1,0,2,2,'8002','88001234','福建省福州市',3,1,'2026-12-01 10:05:00','05:00',0,0),"
                "(1,0,1,0,'','13900001111','福建省福州市',3,1,'2026-12-02 09:00:00','00:00',0,0),"
                "(1,1,3,12,'账号12','0012125551234','美国',6,0,'2026-12-13 14:00:00','03:10',456700,0),"
                "(1,0,4,3,'8003','88005555','福建省福州市',3,0,'2026-12-13 14:30:00','01:00',2000,0),"
                "(1,0,1,1,'8001','0755999','广东省深圳市',4,0,'2026-11-30 10:00:00','30:00',50000,0),"
                "(0,0,5,3,'8003','0755000','广东省深圳市',4,0,'2026-12-13 10:00:00','30:00',50000,0)"));
}

// The display text of a cell.
QString Cell(const QTableView* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
}

// Returns the first row whose first column equals label, or -1.
int RowOf(const QTableView* grid, const QString& label) {
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        if (Cell(grid, r, 0) == label) return r;
    return -1;
}

// Returns the values of the first bar set of the chart's first series. It returns an empty list
// when there is no series, the first series is not a bar series, or it has no sets.
QList<qreal> BarValues(QChartView* view) {
    auto series = view->chart()->series();
    if (series.isEmpty()) return {};
    auto* bars = qobject_cast<QBarSeries*>(series[0]);
    return bars && !bars->barSets().isEmpty() ? [&] {
        QList<qreal> v;
        for (int i = 0; i < bars->barSets()[0]->count(); ++i) v << bars->barSets()[0]->at(i);
        return v;
    }()
                                              : QList<qreal>{};
}

// name includes the file extension.
void Screenshot(QWidget* w, const std::string& name) {
    const std::string path = ScreenshotFolder() + "/" + name;
    EXPECT_TRUE(w->grab().save(QString::fromStdString(path))) << path;
}

// "Now" is fixed at 2026-12-13 15:00, so the window opens on December 1 to 13. TearDown restores
// the default report viewer, so a lambda capturing a test's locals never outlives that test.
struct StatWindow : ::testing::Test {
    void SetUp() override {
        t.LogIn("Admin");
        t.s.now = [] { return DateTime::FromParts(2026, 12, 13, 15, 0, 0); };
        AddRecords(t.s.db);
    }
    void TearDown() override { SetReportViewer({}); }
    Session t;
};

TEST_F(StatWindow, OpensWithTheMonthAndShowsTheTableAndEveryChart) {
    TFormStat w(t.s);
    w.show();
    EXPECT_EQ(w.DateEdit_Start()->date(), QDate(2026, 12, 1));
    EXPECT_EQ(w.DateEdit_End()->date(), QDate(2026, 12, 13));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("话务统计: 2026-12-01至2026-12-13 按日 (话单 5 条)"));
    QTableView* grid = w.Grid_Stat();
    // Thirteen days plus the total gives 14 rows.
    ASSERT_EQ(grid->model()->rowCount(), 14);  // every day and the total
    const int first = RowOf(grid, "2026-12-01");
    EXPECT_EQ(Cell(grid, first, 1), "2");
    EXPECT_EQ(Cell(grid, first, 4), "100.0%");
    // 20:00 plus 05:00 on the 1st is 25 minutes.
    EXPECT_EQ(Cell(grid, first, 5), "0:25:00");
    EXPECT_EQ(Cell(grid, first, 7), "1.23");
    EXPECT_EQ(Cell(grid, 13, 0), QStringLiteral("合计"));
    EXPECT_EQ(Cell(grid, 13, 1), "5");
    EXPECT_EQ(Cell(grid, 13, 7), "47.10");  // 1.23 + 45.67 + 0.20: exact
    Screenshot(&w, "stat_table.png");

    // Calls and charge per day: the 1st, 2nd and 13th.
    const QList<qreal> calls = BarValues(w.Chart_DayCalls());
    ASSERT_EQ(calls.size(), 13);
    EXPECT_EQ(calls[0], 2);
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(calls[12], 2);
    const QList<qreal> charge = BarValues(w.Chart_DayCharge());
    ASSERT_EQ(charge.size(), 13);
    // The chart adds plus to cost: (12300+100)/10000 = 1.24 on the 1st, and (456700+2000)/10000 =
    // 45.87 on the 13th.
    EXPECT_NEAR(charge[0], 1.24, 1e-9);
    EXPECT_NEAR(charge[12], 45.87, 1e-9);
    // Traffic per clock hour over the 13 days: 09 has 600 s, 10 has 600 + 300 s.
    const QList<qreal> hours = BarValues(w.Chart_Hour());
    ASSERT_EQ(hours.size(), 24);
    EXPECT_NEAR(hours[9], 600.0 / 3600 / 13, 1e-12);
    EXPECT_NEAR(hours[10], 900.0 / 3600 / 13, 1e-12);
    // 03:10 is 190 s, plus the 60 s call, both in hour 14, averaged over 13 days.
    EXPECT_NEAR(hours[14], (190.0 + 60) / 3600 / 13, 1e-12);
    // Share by number type: local 3 calls, domestic 1, international 1.
    auto* pie = qobject_cast<QPieSeries*>(w.Chart_Type()->chart()->series().value(0));
    ASSERT_TRUE(pie);
    EXPECT_EQ(pie->count(), 3);
    EXPECT_DOUBLE_EQ(pie->sum(), 5);
    // The busy-hour curve with its busy hour marked.
    auto busySeries = w.Chart_Busy()->chart()->series();
    // The marker is the second of three series. Its x of 10.5 is the middle of the busy hour
    // 10:00-11:00.
    ASSERT_EQ(busySeries.size(), 3);
    auto* marker = qobject_cast<QScatterSeries*>(busySeries[1]);
    ASSERT_TRUE(marker);
    ASSERT_EQ(marker->count(), 1);
    EXPECT_EQ(marker->at(0).x(), 10.5);
    EXPECT_NE(w.Label_Capacity()->text().indexOf(QStringLiteral("忙时 10:00-11:00")), -1);
    EXPECT_NE(w.Label_Capacity()->text().indexOf(QStringLiteral("低估")), -1);
    const char* shots[] = {"", "stat_chart_day.png", "stat_chart_hour.png", "stat_chart_type.png",
                           "stat_chart_lines.png"};
    // Page 0 is the table, already pictured, so its entry in shots is empty.
    for (int page = 1; page < w.PageControl_Charts()->count(); ++page) {
        w.PageControl_Charts()->setCurrentIndex(page);
        QApplication::processEvents();
        Screenshot(&w, shots[page]);
    }
}

TEST_F(StatWindow, GroupByAndFiltersRunAgainOnSearch) {
    TFormStat w(t.s);
    w.ComboBox_GroupBy()->setCurrentIndex(static_cast<int>(StatGroup::Extension));
    // The new grouping takes effect only when Search is clicked.
    QTest::mouseClick(w.Button_Search(), Qt::LeftButton);
    QTableView* grid = w.Grid_Stat();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("话务统计: 2026-12-01至2026-12-13 按分机 (话单 5 条)"));
    ASSERT_EQ(grid->model()->rowCount(), 6);  // (无分机), 8001, 8002, 8003, 账号12, total
    EXPECT_EQ(Cell(grid, RowOf(grid, "8001"), 1), "1");
    EXPECT_EQ(Cell(grid, RowOf(grid, QStringLiteral("账号12")), 7), "45.67");
    EXPECT_EQ(Cell(grid, RowOf(grid, QStringLiteral("(无分机)")), 3), "1");  // the missed call

    // Outgoing only, over the first two days.
    w.CheckBox_Missed()->setChecked(false);
    w.CheckBox_Answered()->setChecked(false);
    w.DateEdit_End()->setDate(QDate(2026, 12, 2));
    QTest::mouseClick(w.Button_Search(), Qt::LeftButton);
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(Cell(grid, 0, 0), "8001");
    EXPECT_EQ(Cell(grid, 1, 1), "1");

    // The setup time assumed per call goes into the capacity estimate.
    w.SpinEdit_Setup()->setValue(36);
    QTest::mouseClick(w.Button_Search(), Qt::LeftButton);
    EXPECT_EQ(w.Model().Capacity().setupSeconds, 36);
    EXPECT_NE(w.Label_Capacity()->text().indexOf(QStringLiteral("计入每次呼叫 36 秒")), -1);

    // A period that ends before it starts is refused in words; the table stays.
    w.DateEdit_Start()->setDate(QDate(2026, 12, 5));
    QTest::mouseClick(w.Button_Search(), Qt::LeftButton);
    ASSERT_FALSE(t.prompts.shown.empty());
    EXPECT_EQ(t.prompts.shown.back().text, "终止日期早于起始日期");
    EXPECT_EQ(grid->model()->rowCount(), 2);
}

TEST_F(StatWindow, PrintAndExportNeedThePrintRight) {
    // With only the inquiry right, print and export are disabled. The inner block destroys that
    // window before the print right is given.
    t.s.user.rights.fill(false);
    t.s.user.rights[static_cast<std::size_t>(BILL_INQ)] = true;
    {
        TFormStat w(t.s);
        EXPECT_FALSE(w.ToolBtn_Print()->isEnabled());
        EXPECT_FALSE(w.ToolBtn_Export()->isEnabled());
        EXPECT_TRUE(w.ToolBtn_Close()->isEnabled());
    }
    t.s.user.rights[static_cast<std::size_t>(BILL_PRINT)] = true;
    TFormStat w(t.s);
    EXPECT_TRUE(w.ToolBtn_Print()->isEnabled());
    EXPECT_TRUE(w.ToolBtn_Export()->isEnabled());
}

// Checks the printed report, the CSV file, the PDF file and a cancelled export in turn. The export
// writes CSV or PDF according to the file name returned.
TEST_F(StatWindow, PrintsAndExportsTheTableWithTheCharts) {
    TFormStat w(t.s);
    QString html, title;
    SetReportViewer([&](QWidget*, const QString& h, const QString& t2) {
        html = h;
        title = t2;
    });
    w.ToolBtn_Print()->trigger();
    EXPECT_EQ(title, QStringLiteral("2026-12-01至2026-12-13话务统计(按日)"));
    EXPECT_NE(html.indexOf(QStringLiteral("<td>2026-12-13</td>")), -1);
    EXPECT_NE(html.indexOf(QStringLiteral("47.10")), -1);
    for (const char* chart : {"chart-day.png", "chart-hour.png", "chart-type.png", "chart-busy.png"})
        EXPECT_NE(html.indexOf(QString::fromLatin1(chart)), -1) << chart;
    // Every picture the report names is drawn.
    const ReportImages images = StatReportImages(w.Model().Result());
    EXPECT_EQ(images.size(), 4);
    for (const QImage& image : images) EXPECT_FALSE(image.isNull());

    const std::string folder = halvern::test::TempFolder();
    QString target = QString::fromStdString(folder + "/month.csv");
    w.askExportFile = [&](const QString&) { return target; };
    w.ToolBtn_Export()->trigger();
    const std::string csv = halvern::test::ReadAll(folder + "/month.csv");
    EXPECT_NE(csv.find("2026-12-01,2,1,0,100.0%,0:25:00,0:12:30,1.23,0.01,40.0%,2.6%\r\n"), std::string::npos)
        << csv;
    EXPECT_NE(csv.find("合计,5,1,1,50.0%"), std::string::npos) << csv;

    // The PDF: the table and the charts; kept beside the screenshots to be looked at.
    target = QString::fromStdString(ScreenshotFolder() + "/stat_report.pdf");
    // The old PDF is removed so the checks read a newly written file.
    std::filesystem::remove(target.toStdString());
    w.askExportFile = [&](const QString&) { return target; };
    w.ToolBtn_Export()->trigger();
    const std::string pdf = halvern::test::ReadAll(target.toStdString());
    EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
    EXPECT_GT(pdf.size(), 20000u) << "the charts are pictures in the file";

    // Cancelling the file dialog writes nothing.
    w.askExportFile = [](const QString&) { return QString(); };
    w.ToolBtn_Export()->trigger();
    EXPECT_TRUE(t.prompts.shown.empty());
}

TEST_F(StatWindow, TheMainWindowsButtonFollowsTheInquiryRightAndOpensOneWindow) {
    BoardModel board;
    StatusPanes panes;
    StubActions actions;
    ConsoleBinding binding;
    std::unique_ptr<TFormMain> main;
    // Fills binding.hooks before the main window is built with them.
    AddConsoleWindows(t.s, binding, main);
    main = std::make_unique<TFormMain>(t.s, board, panes, actions, binding.hooks);
    main->show();
    QToolButton* button = main->Button("RzToolBtn_Stat");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("话务统计"));
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // A second click must bring up the same window, so only one visible TFormStat is found.
    QTest::mouseClick(button, Qt::LeftButton);
    std::vector<TFormStat*> open;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TFormStat*>(top); f && f->isVisible()) open.push_back(f);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_FALSE(open[0]->isModal());
    QPointer<TFormStat> stat = open[0];
    stat->ToolBtn_Close()->trigger();
    // Runs pending deferred deletions, so a window freed on close leaves the QPointer null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(stat.isNull()) << "closing frees the window";

    // Without the inquiry right the button is disabled.
    t.s.user.rights[static_cast<std::size_t>(BILL_INQ)] = false;
    // The toolbar rules are run again so the removed right takes effect.
    main->ApplyToolbarRules();
    EXPECT_FALSE(button->isEnabled());
}

}  // namespace
}  // namespace halvern::gui::test
