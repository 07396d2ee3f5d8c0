/*
 * Builds the Qt Charts pictures of the traffic statistics and renders them as images for the
 * printed report. MakeDayCallsChart, MakeDayChargeChart and MakeHourChart fill the shared BarChart
 * helper. MakeTypeChart builds a pie and MakeBusyHourChart combines three series. Each Make
 * function returns a new chart that the caller must hand to a view. RenderChart takes that chart,
 * lays it out offscreen and returns a picture of it. StatReportImages applies this to a StatResult
 * and keys the pictures by the kStatChart names.
 */
#include "StatCharts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <memory>

#include "statistics/FormStatModel.h"

namespace halvern::gui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Animation is off, so a chart is complete when first painted. This matters because RenderChart
// grabs the view right after layout. The legend is hidden unless a caller turns it back on.
QChart* NewChart(const QString& title) {
    auto* c = new QChart;
    c->setTitle(title);
    c->setAnimationOptions(QChart::NoAnimation);
    c->legend()->setVisible(false);
    c->setMargins(QMargins(4, 4, 4, 4));
    return c;
}

// Bars of one value per category.
QChart* BarChart(const QString& title, const QString& setName, const QStringList& categories,
                 const QList<qreal>& values, const QColor& color, const QString& format) {
    // Builds a single-set bar series and attaches a category axis and a value axis to it.
    QChart* c = NewChart(title);
    auto* set = new QBarSet(setName);
    set->append(values);
    set->setColor(color);
    auto* series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.8);
    c->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    // With more than 12 categories, as with a month of days, the labels stand vertically so they
    // do not overlap.
    if (categories.size() > 12) x->setLabelsAngle(-90);
    auto* y = new QValueAxis;
    y->setLabelFormat(format);
    y->setMin(0);
    // The top of the axis is 10 % above the largest value, for example 50 calls gives 55 before
    // applyNiceNumbers rounds it. The 1e-3 floor keeps a non-empty range when there are no values
    // or all values are zero.
    y->setMax(
        std::max<qreal>(values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end()) * 1.1, 1e-3));
    y->applyNiceNumbers();
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    return c;
}

// Keys of ten or more characters lose their first five. A key shaped like YYYY-MM-DD therefore
// shows as MM-DD, and shorter keys stay whole.
QStringList DayLabels(const StatTable& days) {
    QStringList l;
    for (const auto& r : days.rows) l << Q(r.key.size() >= 10 ? r.key.substr(5) : r.key);
    return l;
}

QStringList HourLabels() {
    QStringList l;
    for (int h = 0; h < 24; ++h) l << QString::number(h);
    return l;
}

}  // namespace

QChart* MakeDayCallsChart(const StatTable& days) {
    QList<qreal> v;
    // Takes one bar per row of `days`, in row order, so the bars line up with DayLabels.
    for (const auto& r : days.rows) v << static_cast<qreal>(r.calls);
    return BarChart(QStringLiteral("每日话次"), QStringLiteral("话次"), DayLabels(days), v,
                    QColor(0x2f, 0x6f, 0xb3), QStringLiteral("%.0f"));
}

QChart* MakeDayChargeChart(const StatTable& days) {
    QList<qreal> v;
    for (const auto& r : days.rows) v << r.Charge().ToDouble();
    return BarChart(QStringLiteral("每日话费(元)"), QStringLiteral("话费"), DayLabels(days), v,
                    QColor(0xd0, 0x7a, 0x1e), QStringLiteral("%.2f"));
}

QChart* MakeHourChart(const LineCapacityReport& capacity) {
    QList<qreal> v;
    // The 24 hourly averages in Erlangs, one bar per hour, labelled 0 to 23 by HourLabels.
    for (double e : capacity.hourErlangs) v << e;
    return BarChart(QStringLiteral("各时段平均话务量(Erl)"), QStringLiteral("话务量"), HourLabels(), v,
                    QColor(0x3a, 0x9a, 0x5b), QStringLiteral("%.2f"));
}

QChart* MakeTypeChart(const StatTable& types) {
    QChart* c = NewChart(QStringLiteral("号码类型话次占比"));
    auto* series = new QPieSeries;
    for (const auto& r : types.rows) {
        // Rows with no calls get no slice, so a pie never shows a 0 % label.
        if (r.calls == 0) continue;
        QPieSlice* s = series->append(Q(r.label), static_cast<qreal>(r.calls));
        // The slice label is the group name with its share of calls at one decimal, for example a
        // share of 0.254 reads "25.4%".
        s->setLabel(QStringLiteral("%1 %2%").arg(Q(r.label)).arg(types.CallShare(r) * 100, 0, 'f', 1));
        s->setLabelVisible(true);
    }
    series->setPieSize(0.6);
    c->addSeries(series);
    return c;
}

// Draws three series on one value axis: the hourly traffic curve, a marker at the busy hour and a
// dashed line at what the lines in service carry with 1 % blocking.
QChart* MakeBusyHourChart(const LineCapacityReport& capacity) {
    QChart* c = NewChart(QStringLiteral("忙时曲线: 各时段平均话务量(Erl)"));
    c->legend()->setVisible(true);
    c->legend()->setAlignment(Qt::AlignBottom);
    auto* curve = new QLineSeries;
    curve->setName(QStringLiteral("话务量"));
    qreal top = 0;
    for (int h = 0; h < 24; ++h) {
        // Reads indices 0 to 23, so hourErlangs must hold at least 24 values. Each point sits at h
        // + 0.5, the middle of its hour, and the running maximum sets the y range.
        const qreal e = capacity.hourErlangs[static_cast<std::size_t>(h)];
        curve->append(h + 0.5, e);
        top = std::max(top, e);
    }
    curve->setPen(QPen(QColor(0x2f, 0x6f, 0xb3), 2));
    c->addSeries(curve);
    auto* busy = new QScatterSeries;
    busy->setName(QStringLiteral("忙时"));
    busy->setMarkerSize(10);
    busy->setColor(QColor(0xc0, 0x30, 0x30));
    // A negative busyHour adds no marker, and the series is left empty but still appears in the
    // legend.
    if (capacity.busyHour >= 0) busy->append(capacity.busyHour + 0.5, capacity.busyErlangs);
    c->addSeries(busy);
    auto* limit = new QLineSeries;
    // MaxErlangs with 0.01 gives the load the lines can carry at 1 % blocking. The line spans the
    // whole day, from 0 to 24.
    const qreal carried = MaxErlangs(capacity.linesInService, 0.01);
    limit->setName(
        QStringLiteral("%1条外线 1%呼损可承载 %2 Erl").arg(capacity.linesInService).arg(carried, 0, 'f', 2));
    limit->append(0, carried);
    limit->append(24, carried);
    QPen dashed(QColor(0x80, 0x80, 0x80), 1.5);
    dashed.setStyle(Qt::DashLine);
    limit->setPen(dashed);
    c->addSeries(limit);
    auto* x = new QValueAxis;
    x->setRange(0, 24);
    // 13 ticks over 0..24 put a label every two hours.
    x->setTickCount(13);
    x->setLabelFormat(QStringLiteral("%.0f"));
    x->setTitleText(QStringLiteral("时"));
    auto* y = new QValueAxis;
    // The curve fills the chart; the lines' capacity shows as a line when it is near, and
    // always in the legend.
    y->setRange(0, std::max<qreal>(top * 1.25, 0.1));
    y->setLabelFormat(QStringLiteral("%.2f"));
    y->applyNiceNumbers();
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    for (auto* s : {static_cast<QAbstractSeries*>(curve), static_cast<QAbstractSeries*>(busy),
                    static_cast<QAbstractSeries*>(limit)}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    return c;
}

// Ownership of `chart` passes to the local view, so the chart is freed when this function returns.
// The view is shown but kept off screen.
QImage RenderChart(QChart* chart, QSize size) {
    QChartView view(chart);  // owns the chart
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setRenderHint(QPainter::Antialiasing);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(size);
    view.show();
    // The chart lays out its axes, labels and series when its events run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QImage image = view.grab().toImage();
    view.hide();
    return image;
}

// Table 1 is read as the per-day table and table 2 as the number-type table. With fewer than three
// tables the result is an empty set of images.
ReportImages StatReportImages(const StatResult& r) {
    ReportImages images;
    if (r.tables.size() < 3) return images;
    // Calls and charge per day, one above the other in one picture.
    const QSize half(800, 260);
    // An 800 x 520 white canvas takes the calls chart in its top half and the charge chart below
    // it.
    QImage day(half.width(), half.height() * 2, QImage::Format_ARGB32);
    day.fill(Qt::white);
    {
        QPainter p(&day);
        p.drawImage(0, 0, RenderChart(MakeDayCallsChart(r.tables[1]), half));
        p.drawImage(0, half.height(), RenderChart(MakeDayChargeChart(r.tables[1]), half));
    }
    images.insert(QString::fromLatin1(kStatChartDay), day);
    images.insert(QString::fromLatin1(kStatChartHour),
                  RenderChart(MakeHourChart(r.capacity), QSize(560, 400)));
    images.insert(QString::fromLatin1(kStatChartType),
                  RenderChart(MakeTypeChart(r.tables[2]), QSize(420, 400)));
    images.insert(QString::fromLatin1(kStatChartBusy),
                  RenderChart(MakeBusyHourChart(r.capacity), QSize(800, 380)));
    return images;
}

}  // namespace halvern::gui
