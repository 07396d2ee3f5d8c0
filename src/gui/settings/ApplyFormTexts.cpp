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

void ApplyToWidget(QWidget* w, FormTexts& t, TComboBox_Ext* combo) {
    const std::string n = S(w->objectName());
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(Q(t.Text(n, "Text", S(e->text()))));
        e->setEnabled(t.Flag(n, "Enabled", e->isEnabled()));
        e->setReadOnly(t.Flag(n, "ReadOnly", e->isReadOnly()));
        if (QAction* b = EditButton(e)) b->setVisible(t.Flag(n, "ButtonVisible", b->isVisible()));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(Q(t.Text(n, "Caption", S(l->text()))));
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        b->setText(Q(t.Text(n, "Caption", S(b->text()))));
        b->setEnabled(t.Flag(n, "Enabled", b->isEnabled()));
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(Q(t.Text(n, "Caption", S(b->text()))));
        b->setToolTip(Q(t.Text(n, "Hint", S(b->toolTip()))));
        b->setVisible(t.Flag(n, "Visible", !b->isHidden()));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(Q(t.Text(n, "Caption", S(g->title()))));
        g->setVisible(t.Flag(n, "Visible", !g->isHidden()));
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (auto items = t.Items(n)) {
            c->clear();
            for (const auto& i : *items) c->addItem(Q(i));
        }
        switch (t.ComboStyle(n)) {
            case FormTexts::Style::Editable: c->setEditable(true); break;
            case FormTexts::Style::PickOnly: c->setEditable(false); break;
            default: break;
        }
        c->setEnabled(t.Flag(n, "Enabled", c->isEnabled()));
        if (combo) combo->AttachDropColours(c);
    } else if (auto* tv = qobject_cast<QTableView*>(w)) {
        // Grid columns are named by the view's "columnNames" (empty: no name).
        const QStringList cols = tv->property("columnNames").toStringList();
        for (int i = 0; i < cols.size() && tv->model(); ++i) {
            if (cols[i].isEmpty()) continue;
            const std::string cn = S(cols[i]);
            QString cap = tv->model()->headerData(i, Qt::Horizontal).toString();
            tv->model()->setHeaderData(i, Qt::Horizontal, Q(t.Text(cn, "Caption", S(cap))));
            tv->setColumnHidden(i, !t.Flag(cn, "Visible", !tv->isColumnHidden(i)));
        }
    } else if (auto* lv = qobject_cast<QTreeWidget*>(w)) {
        QTreeWidgetItem* h = lv->headerItem();
        for (int i = 0; h && i < lv->columnCount(); ++i) {
            std::string key = n + "_Column[" + std::to_string(i) + "]";
            h->setText(i, Q(t.Text(key, "Caption", S(h->text(i)))));
        }
    } else if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QDateTimeEdit*>(w)) {
        w->setVisible(t.Flag(n, "Visible", !w->isHidden()));
        w->setEnabled(t.Flag(n, "Enabled", w->isEnabled()));
    } else if (w->property("panel").toBool()) {
        w->move(t.Integer(n, "Left", w->x()), t.Integer(n, "Top", w->y()));
        w->setVisible(t.Flag(n, "Visible", !w->isHidden()));
    }
}

void ApplyToTabs(QTabWidget* tabs, FormTexts& t) {
    for (int i = 0; i < tabs->count(); ++i) {
        const std::string n = S(tabs->widget(i)->objectName());
        if (n.empty()) continue;
        tabs->setTabText(i, Q(t.Text(n, "Caption", S(tabs->tabText(i)))));
        tabs->setTabVisible(i, t.Flag(n, "TabVisible", tabs->isTabVisible(i)));
    }
}

}  // namespace

void ApplyFormTexts(QWidget* window, const std::string& installFolder, TComboBox_Ext* combo) {
    ApplyFormTextsFrom(window,
                       FindFormTexts(installFolder, S(QCoreApplication::applicationDirPath())), combo);
}

void ApplyFormTextsFrom(QWidget* window, const std::string& path, TComboBox_Ext* combo) {
    FormTexts t;
    t.Load(path, S(window->objectName()));
    window->setWindowTitle(Q(t.Text("Form", "Caption", S(window->windowTitle()))));
    const int w = t.Integer("Form", "Width", window->width()), h = t.Integer("Form", "Height", window->height());
    if (w != window->width() || h != window->height()) {
        if (window->minimumSize() == window->maximumSize())
            window->setFixedSize(w, h);
        else
            window->resize(w, h);
    }
    // Every named component, in the window's order; a control without a name has no keys.
    for (QObject* o : window->findChildren<QObject*>()) {
        if (o->objectName().isEmpty()) {
            if (auto* c = qobject_cast<QComboBox*>(o); c && combo) combo->AttachDropColours(c);
            continue;
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(o)) ApplyToTabs(tabs, t);
        if (auto* a = qobject_cast<QAction*>(o)) {
            const std::string n = S(a->objectName());
            if (a->isSeparator()) {
                a->setVisible(t.Flag(n, "Visible", a->isVisible()));
                continue;
            }
            a->setText(Q(t.Text(n, "Caption", S(a->text()))));
            a->setVisible(t.Flag(n, "Visible", a->isVisible()));
            a->setEnabled(t.Flag(n, "Enabled", a->isEnabled()));
        } else if (auto* wd = qobject_cast<QWidget*>(o)) {
            ApplyToWidget(wd, t, combo);
        }
    }
}

}  // namespace halvern::gui
