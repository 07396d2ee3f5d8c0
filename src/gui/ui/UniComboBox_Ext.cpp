/*
 * Tints a QComboBox with kDropColour while its drop-down list is open and white while it is
 * closed. It does this by filtering Show and Hide events on the list's popup window and on its
 * view. Each watched object carries a "halvernCombo" property that points back to its box. Paint
 * records the colour in the box's "dropColour" property so that BoxColour can read it back.
 */
#include "UniComboBox_Ext.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>

namespace halvern::gui {

const QColor TComboBox_Ext::kDropColour(192, 220, 192);

void TComboBox_Ext::AttachDropColours(QComboBox* box) {
    if (!box) return;
    // The list of a drop-down box lives in its own popup window: its showing and hiding
    // are the opening and closing of the list.
    QWidget* popup = box->view()->window();
    // The back-pointer is stored on both the popup window and the view, because the filter gets
    // only the watched object and must find the box from it.
    popup->setProperty("halvernCombo", QVariant::fromValue<QObject*>(box));
    popup->installEventFilter(this);
    box->view()->installEventFilter(this);
    box->view()->setProperty("halvernCombo", QVariant::fromValue<QObject*>(box));
    Paint(box, Qt::white);
}

bool TComboBox_Ext::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        auto* box = qobject_cast<QComboBox*>(watched->property("halvernCombo").value<QObject*>());
        // An object without the property, or whose property is not a QComboBox, casts to null and
        // is left alone.
        if (box) Paint(box, event->type() == QEvent::Show ? kDropColour : QColor(Qt::white));
    }
    // Events are only observed, never consumed, so the popup still shows and hides as usual.
    return QObject::eventFilter(watched, event);
}

void TComboBox_Ext::Paint(QComboBox* box, const QColor& c) {
    box->setProperty("dropColour", c);
    box->setStyleSheet(QStringLiteral("QComboBox { background-color: %1; }").arg(c.name()));
}

QColor TComboBox_Ext::BoxColour(const QComboBox* box) { return box->property("dropColour").value<QColor>(); }

void TComboBox_Ext::SelectItemText(QComboBox* box, const QString& text) {
    if (!box) return;
    // Only an exact, case-sensitive match counts. When two items match, findText gives the first
    // one.
    int i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i >= 0) box->setCurrentIndex(i);
}

}  // namespace halvern::gui
