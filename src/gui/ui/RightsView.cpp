#include "RightsView.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace halvern::gui {

void ApplyRightsToOpenWindows() {
    // Guarded pointers: applying the rights of one window may close another.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) windows.append(w);
    for (const QPointer<QWidget>& w : windows)
        if (w)
            if (auto* v = dynamic_cast<RightsView*>(w.data())) v->ApplyRights();
}

}  // namespace halvern::gui
