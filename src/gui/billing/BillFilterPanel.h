#pragma once
// The filter panel of the bill and statistics windows ("Panel_Filter"): the period, the call
// kinds, the number types, the prefix list with its combinator and the other conditions
// (CO line, extension, account), over the engine's filter controls. A window adds its own
// groups and its search button after them.
#include <QWidget>
#include <cstddef>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace halvern {
class BillFilterControls;
}

namespace halvern::gui {

class BillFilterPanel : public QWidget {
    Q_OBJECT
public:
    BillFilterPanel(BillFilterControls& controls, QWidget* parent);

    // A group of the window's own, after the filter's groups.
    void AddGroup(QWidget* group);
    // The window's search button, last, centred.
    void AddSearchButton(QPushButton* button);

    // The controls as the model holds them after its creation: the period and the line.
    void ShowControls();
    // The widgets into the model's controls.
    void ReadControls();
    // The period the pickers show now into the model's controls.
    void ReadPeriod();

    QDateEdit* DateEdit_Start() const { return from_; }
    QDateEdit* DateEdit_End() const { return to_; }
    QCheckBox* CheckBox_Missed() const { return missed_; }
    QCheckBox* CheckBox_Answered() const { return answered_; }
    QCheckBox* CheckBox_Outgoing() const { return outgoing_; }
    QCheckBox* CheckBox_NumType(int box) const { return types_[static_cast<std::size_t>(box)]; }
    QComboBox* ComboBox_Join() const { return join_; }
    QLineEdit* Edit_Prefix() const { return prefix_; }
    QToolButton* Button_AddPrefix() const { return addPrefix_; }
    QListWidget* ListBox_Prefix() const { return prefixes_; }
    QComboBox* ComboBox_Line() const { return line_; }
    QCheckBox* CheckBox_Ext() const { return byExt_; }
    QLineEdit* Edit_Ext() const { return ext_; }
    QCheckBox* CheckBox_Account() const { return byAccount_; }
    QLineEdit* Edit_Account() const { return account_; }

public slots:
    void Button_AddPrefixClick();
    void ListBox_PrefixDblClick();
    void CheckBox_ExtAccountClick();

private:
    BillFilterControls& controls_;
    QHBoxLayout* row_;
    QDateEdit *from_, *to_;
    QCheckBox *missed_, *answered_, *outgoing_;
    std::vector<QCheckBox*> types_;
    QComboBox* join_;
    QLineEdit* prefix_;
    QToolButton* addPrefix_;
    QListWidget* prefixes_;
    QComboBox* line_;
    QCheckBox *byExt_, *byAccount_;
    QLineEdit *ext_, *account_;
};

}  // namespace halvern::gui
