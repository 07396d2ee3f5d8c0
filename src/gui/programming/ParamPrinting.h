#pragma once
// The three parameter reports of the PBX parameter window: "打印分机参数", "打印字头参数"
// and "打印外线参数". Each shows the progress message "数据加载中..." over `cover` (the
// parent when none) while its template from Reports/ is filled, then the print preview
// (print, and "保存PDF").
class QWidget;

namespace halvern::gui {

struct GuiSession;

void PrintExtParams(GuiSession& session, QWidget* parent, QWidget* cover = nullptr);     // Reports/ext.html
void PrintPrefixParams(GuiSession& session, QWidget* parent, QWidget* cover = nullptr);  // Reports/Prefix.html
void PrintCoParams(GuiSession& session, QWidget* parent, QWidget* cover = nullptr);      // Reports/CO.html

}  // namespace halvern::gui
