/*
 * Reads the window's section of a text file whose name matches the window's object name, then
 * walks every named descendant: tab widgets, actions and widgets by kind. For each key it compares
 * the file's value with the control's current value and changes the control only when they differ,
 * so keys absent from the file leave controls untouched. Drop-down boxes get the combo helper's
 * colours, named or not. Grid columns, tree headers and tab pages have keys of their own, built
 * from the names described below.
 */
#include "ApplyFormTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>

#include "settings/FormTexts.h"
#include "ui/UniComboBox_Ext.h"

namespace halvern::gui {

namespace {

std::string S(const QString& q) { return q.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A button of a line edit (an edit with a button) is a trailing action marked so.
QAction* EditButton(QLineEdit* e) {
    for (QAction* a : e->actions())
        if (a->property("editButton").toBool()) return a;
    return nullptr;
}

// A value is set only when the file gives another one than the control has, so that a
// missing key has no side effect (an inherited disabled state stays inherited).
void SetVisible(QWidget* w, FormTexts& t, const std::string& n, const char* key = "Visible") {
    // Uses !isHidden() rather than isVisible(). Before the window is shown, isVisible() is false
    // for every control, whereas isHidden() is true only for controls hidden explicitly. Example:
    // the hidden cancel button reads false, and a file value of true shows it.
    const bool cur = !w->isHidden();
    if (t.Flag(n, key, cur) != cur) w->setVisible(!cur);
}
void SetEnabled(QWidget* w, FormTexts& t, const std::string& n) {
    // isEnabled() is also false when a parent is disabled. A file value equal to that inherited
    // state therefore changes nothing.
    const bool cur = w->isEnabled();
    if (t.Flag(n, "Enabled", cur) != cur) w->setEnabled(!cur);
}
template <class Get, class Set>
void SetText(FormTexts& t, const std::string& n, const char* key, Get get, Set set) {
    const std::string cur = S(get());
    // Passes the current text as the default, so a missing key returns it unchanged and set is
    // never called.
    const std::string v = t.Text(n, key, cur);
    if (v != cur) set(Q(v));
}

void ApplyToWidget(QWidget* w, FormTexts& t, TComboBox_Ext* combo) {
    const std::string n = S(w->objectName());
    // The order of the casts matters. Check boxes and radio buttons are tested before
    // QAbstractButton, so they get Enabled, while other buttons get Hint and Visible instead.
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        SetText(t, n, "Text", [e] { return e->text(); }, [e](const QString& v) { e->setText(v); });
        SetEnabled(e, t, n);
        const bool ro = e->isReadOnly();
        if (t.Flag(n, "ReadOnly", ro) != ro) e->setReadOnly(!ro);
        if (QAction* b = EditButton(e)) {
            const bool vis = b->isVisible();
            if (t.Flag(n, "ButtonVisible", vis) != vis) b->setVisible(!vis);
        }
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        SetText(t, n, "Caption", [l] { return l->text(); }, [l](const QString& v) { l->setText(v); });
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        SetText(t, n, "Caption", [b] { return b->text(); }, [b](const QString& v) { b->setText(v); });
        SetEnabled(b, t, n);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        SetText(t, n, "Caption", [b] { return b->text(); }, [b](const QString& v) { b->setText(v); });
        SetText(t, n, "Hint", [b] { return b->toolTip(); }, [b](const QString& v) { b->setToolTip(v); });
        SetVisible(b, t, n);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        SetText(t, n, "Caption", [g] { return g->title(); }, [g](const QString& v) { g->setTitle(v); });
        SetVisible(g, t, n);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A file list replaces the combo's items entirely. Without one, the items the code added
        // stay.
        if (auto items = t.Items(n)) {
            c->clear();
            for (const auto& i : *items) c->addItem(Q(i));
        }
        // Any other style leaves the combo's editability as it is.
        switch (t.ComboStyle(n)) {
            case FormTexts::Style::Editable: c->setEditable(true); break;
            case FormTexts::Style::PickOnly: c->setEditable(false); break;
            default: break;
        }
        SetEnabled(c, t, n);
        if (combo) combo->AttachDropColours(c);
    } else if (auto* tv = qobject_cast<QTableView*>(w)) {
        // Grid columns are named by the view's "columnNames" (empty: no name); a grid without
        // them names its columns after itself: "<grid>Column1", "<grid>Column2", ...
        QStringList cols = tv->property("columnNames").toStringList();
        // The generated names are used only when the property is absent. An explicit list, even a
        // shorter one, covers just its own entries. Example: a grid "G" with three columns and no
        // property gets G Column names 1 to 3.
        if (!tv->property("columnNames").isValid() && tv->model())
            for (int i = 0; i < tv->model()->columnCount(); ++i)
                cols << tv->objectName() + QStringLiteral("Column") + QString::number(i + 1);
        for (int i = 0; i < cols.size() && tv->model(); ++i) {
            if (cols[i].isEmpty()) continue;
            const std::string cn = S(cols[i]);
            QAbstractItemModel* m = tv->model();
            SetText(t, cn, "Caption", [m, i] { return m->headerData(i, Qt::Horizontal).toString(); },
                    [m, i](const QString& v) { m->setHeaderData(i, Qt::Horizontal, v); });
            const bool vis = !tv->isColumnHidden(i);
            // setColumnHidden(i, vis) hides a visible column when the file says false, and shows a
            // hidden one when it says true.
            if (t.Flag(cn, "Visible", vis) != vis) tv->setColumnHidden(i, vis);
        }
    } else if (auto* lv = qobject_cast<QTreeWidget*>(w)) {
        QTreeWidgetItem* h = lv->headerItem();
        for (int i = 0; h && i < lv->columnCount(); ++i) {
            // Tree header keys are "<view>_Column[i]" with a 0-based i. For example, the first
            // column of view "X" is "X_Column[0]".
            std::string key = n + "_Column[" + std::to_string(i) + "]";
            SetText(t, key, "Caption", [h, i] { return h->text(i); }, [h, i](const QString& v) { h->setText(i, v); });
        }
    } else if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QDateTimeEdit*>(w)) {
        SetVisible(w, t, n);
        SetEnabled(w, t, n);
    } else if (w->property("panel").toBool()) {
        const int x = t.Integer(n, "Left", w->x()), y = t.Integer(n, "Top", w->y());
        if (x != w->x() || y != w->y()) w->move(x, y);
        SetVisible(w, t, n);
    }
}

void ApplyToTabs(QTabWidget* tabs, FormTexts& t) {
    // Keys are read under each page widget's object name, so an unnamed page is skipped.
    for (int i = 0; i < tabs->count(); ++i) {
        const std::string n = S(tabs->widget(i)->objectName());
        if (n.empty()) continue;
        SetText(t, n, "Caption", [tabs, i] { return tabs->tabText(i); },
                [tabs, i](const QString& v) { tabs->setTabText(i, v); });
        const bool vis = tabs->isTabVisible(i);
        if (t.Flag(n, "TabVisible", vis) != vis) tabs->setTabVisible(i, !vis);
    }
}

}  // namespace

void ApplyFormTexts(QWidget* window, const std::string& installFolder, TComboBox_Ext* combo) {
    // The file is looked up in the installation folder first, then in the program's own folder.
    ApplyFormTextsFrom(window,
                       FindFormTexts(installFolder, S(QCoreApplication::applicationDirPath())), combo);
}

void ApplyFormTextsFrom(QWidget* window, const std::string& path, TComboBox_Ext* combo) {
    FormTexts t;
    // The section is chosen by the window's object name. The window itself uses the "Form" keys.
    t.Load(path, S(window->objectName()));
    SetText(t, "Form", "Caption", [window] { return window->windowTitle(); },
            [window](const QString& v) { window->setWindowTitle(v); });
    const int w = t.Integer("Form", "Width", window->width()), h = t.Integer("Form", "Height", window->height());
    if (w != window->width() || h != window->height()) {
        // A window whose minimum and maximum sizes are equal is fixed-size; resize could not
        // change it, so it gets setFixedSize again and stays fixed.
        if (window->minimumSize() == window->maximumSize())
            window->setFixedSize(w, h);
        else
            window->resize(w, h);
    }
    // Every named component, in the window's order; a control without a name (or with
    // one of the toolkit's own, "qt_...") has no keys.
    for (QObject* o : window->findChildren<QObject*>()) {
        // Unnamed and "qt_" controls get no keys, but their combos still get the drop-down
        // colours.
        if (o->objectName().isEmpty() || o->objectName().startsWith(QLatin1String("qt_"))) {
            if (auto* c = qobject_cast<QComboBox*>(o); c && combo) combo->AttachDropColours(c);
            continue;
        }
        // A tab widget gets its tab keys here and then also passes through ApplyToWidget as a
        // widget.
        if (auto* tabs = qobject_cast<QTabWidget*>(o)) ApplyToTabs(tabs, t);
        if (auto* a = qobject_cast<QAction*>(o)) {
            const std::string n = S(a->objectName());
            if (!a->isSeparator())
                SetText(t, n, "Caption", [a] { return a->text(); }, [a](const QString& v) { a->setText(v); });
            const bool vis = a->isVisible();
            if (t.Flag(n, "Visible", vis) != vis) a->setVisible(!vis);
            // Separators can be shown or hidden, but have no caption or Enabled key.
            if (a->isSeparator()) continue;
            const bool en = a->isEnabled();
            if (t.Flag(n, "Enabled", en) != en) a->setEnabled(!en);
        } else if (auto* wd = qobject_cast<QWidget*>(o)) {
            ApplyToWidget(wd, t, combo);
        }
    }
}

}  // namespace halvern::gui
