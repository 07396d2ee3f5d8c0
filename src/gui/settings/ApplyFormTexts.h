#pragma once
// Window texts from Forms.GUI applied to a window's controls by their object names.
#include <string>

class QWidget;

namespace halvern::gui {

class TComboBox_Ext;

// Reads the window's section of Forms.GUI (the installation folder's, else the one beside
// the program) and sets the window's caption and size and the properties of its named
// controls, keys by kind of control. Every drop-down box gets the drop-down colours.
void ApplyFormTexts(QWidget* window, const std::string& installFolder, TComboBox_Ext* combo);
// The same from a given file (empty: none).
void ApplyFormTextsFrom(QWidget* window, const std::string& path, TComboBox_Ext* combo);

}  // namespace halvern::gui
