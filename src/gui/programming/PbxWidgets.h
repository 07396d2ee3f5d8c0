#pragma once
// Small builders shared by the sheets of the PBX parameter window.
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class QWidget;

namespace halvern::gui {

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int width = 0);
QLabel* MakeLabel(QWidget* parent, const char* caption);
// A right-aligned caption before its field; named when a name is given.
QLabel* MakeCaption(QWidget* parent, const char* caption, const char* name = nullptr);
// A drop-down list of texts; an editable one takes typed text without adding it to the list.
QComboBox* MakeList(QWidget* parent, const char* name, const std::vector<std::string>& items, bool editable = false);
QCheckBox* MakeCheck(QWidget* parent, const QString& name, const char* caption = "");
QComboBox* MakeCombo(QWidget* parent, const QString& name, const QStringList& items, int width = 0);
QLineEdit* MakeEdit(QWidget* parent, const QString& name, int width = 0);
QGroupBox* MakeFrame(QWidget* parent, const char* name, const char* caption);
// The input pattern of a field: a regular expression the whole text must match; blanks in
// the pattern carry no meaning.
void SetMask(QLineEdit* field, const QString& pattern);

}  // namespace halvern::gui
