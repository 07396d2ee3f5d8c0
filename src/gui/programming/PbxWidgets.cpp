/*
 * Factory helpers that create child widgets parented to the given widget, set the object name by
 * which the sheets later find them, and apply an optional width. The sheets build every page from
 * these calls and then address controls only by those names. SetMask attaches a regular-expression
 * validator in place of an edit mask.
 */
#include "PbxWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace halvern::gui {

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int width) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    if (width > 0) b->setMinimumWidth(width);
    // With autoDefault off, a focused button does not become the default button of a dialog it
    // sits in.
    b->setAutoDefault(false);
    return b;
}

QLabel* MakeLabel(QWidget* parent, const char* caption) { return new QLabel(QString::fromUtf8(caption), parent); }

QLabel* MakeCaption(QWidget* parent, const char* caption, const char* name) {
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    if (name) l->setObjectName(QString::fromUtf8(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QComboBox* MakeList(QWidget* parent, const char* name, const std::vector<std::string>& items, bool editable) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromUtf8(name));
    for (const auto& i : items) c->addItem(QString::fromStdString(i));
    c->setEditable(editable);
    // NoInsert keeps typed text from being added to the list as a new item.
    if (editable) c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}

QCheckBox* MakeCheck(QWidget* parent, const QString& name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(name);
    return c;
}

QComboBox* MakeCombo(QWidget* parent, const QString& name, const QStringList& items, int width) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    if (width > 0) c->setFixedWidth(width);
    return c;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& name, int width) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    if (width > 0) e->setFixedWidth(width);
    return e;
}

QGroupBox* MakeFrame(QWidget* parent, const char* name, const char* caption) {
    auto* g = new QGroupBox(QString::fromUtf8(caption), parent);
    g->setObjectName(QString::fromUtf8(name));
    return g;
}

// A null field is ignored. Spaces are removed so patterns can be written spaced, e.g. "(\d |
// \d\d)" becomes "(\d|\d\d)". The old validator is deleted first, so repeated calls such as
// SetExtMask's do not pile up validators. The new one is parented to the field.
void SetMask(QLineEdit* field, const QString& pattern) {
    if (!field) return;
    QString compact = pattern;
    compact.remove(QLatin1Char(' '));
    delete field->validator();
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(compact), field));
}

}  // namespace halvern::gui
