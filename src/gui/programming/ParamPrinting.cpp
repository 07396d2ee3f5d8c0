/*
 * Builds and shows the three parameter reports of the PBX window. Each public function hands a
 * template file name, a title and a report generator to one shared helper. The generator reads the
 * database at the session's current time. The helper loads the template, fills it from the
 * generated data and opens the preview. A failure at either step shows a warning, and no preview
 * opens.
 */
#include "ParamPrinting.h"

#include <QFrame>
#include <QString>
#include <functional>

#include "GuiSession.h"
#include "programming/ParamReports.h"
#include "ui/ReportPreview.h"
#include "ui/UnitShowProgressMsg.h"

namespace halvern::gui {

namespace {
void Print(GuiSession& s, QWidget* parent, QWidget* cover, const char* templateName, const QString& title,
           const std::function<Result<ReportData>()>& data) {
    std::string html;
    {
        TShowProgressMsg progress(cover ? cover : parent, true, QStringLiteral("数据加载中..."), s.ProgramFolder());
        std::string error;
        const std::string tpl = LoadReportTemplate(s.ProgramFolder(), templateName, error);
        // An empty template counts as a failure, and the error text that LoadReportTemplate set is
        // what the user sees.
        if (tpl.empty()) {
            s.prompts->Warning(error);
            return;
        }
        // The report data is generated only after the template loads, so a missing template skips
        // the database query.
        const Result<ReportData> filled = data();
        if (!filled) {
            s.prompts->Warning(filled.error());
            return;
        }
        html = FillReport(tpl, *filled);
    }
    ShowReport(parent, QString::fromStdString(html), title);
}
}  // namespace

void PrintExtParams(GuiSession& s, QWidget* parent, QWidget* cover) {
    Print(s, parent, cover, "ext.html", QStringLiteral("分机参数"), [&s] { return ExtParamsReport(s.db, s.now()); });
}

void PrintPrefixParams(GuiSession& s, QWidget* parent, QWidget* cover) {
    Print(s, parent, cover, "Prefix.html", QStringLiteral("字头参数"),
          [&s] { return PrefixParamsReport(s.db, s.now()); });
}

void PrintCoParams(GuiSession& s, QWidget* parent, QWidget* cover) {
    Print(s, parent, cover, "CO.html", QStringLiteral("外线参数"), [&s] { return CoParamsReport(s.db, s.now()); });
}

}  // namespace halvern::gui
