#pragma once
// The charts of the traffic statistics window and of its printed report (Qt Charts): calls
// and charge per day (bars), the traffic of each clock hour (bars), the share of the calls
// by number type (pie), and the line capacity panel's busy-hour curve with the traffic the
// lines in service carry at 1 % blocking.
#include <QImage>
#include <QSize>

#include "statistics/TrafficStats.h"
#include "ui/ReportPreview.h"

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

namespace halvern::gui {

QChart* MakeDayCallsChart(const StatTable& days);
QChart* MakeDayChargeChart(const StatTable& days);
QChart* MakeHourChart(const LineCapacityReport& capacity);
QChart* MakeTypeChart(const StatTable& types);
QChart* MakeBusyHourChart(const LineCapacityReport& capacity);

// A chart drawn into a picture of `size` (the chart is freed).
QImage RenderChart(QChart* chart, QSize size);

// The pictures of the printed report (the names kStatChart... of FormStatModel.h) from the
// result of a StatWindowRequest.
ReportImages StatReportImages(const StatResult& r);

}  // namespace halvern::gui
