#pragma once
// TFormExt "分机设置": the settings of one extension port, opened modally from the status
// board or from the PBX parameter window's extension list (list mode, with "上一个" and
// "下一个"). A thin view over FormExtModel.
#include <QDialog>
#include <functional>

#include "board/LineInfo.h"
#include "programming/FormExtModel.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace halvern {
class BoardModel;
}

namespace halvern::gui {

struct GuiSession;

// How the dialog is opened and what it may reach of the PBX parameter window.
struct ExtDialogOptions {
    ProgramRunner* runner = nullptr;  // the commands go through it (required)
    BoardModel* board = nullptr;      // the status board (required)
    bool pbxUnlocked = false;         // the exchange is unlocked for programming
    bool offline = false;             // the PBX window works offline
    bool listMode = false;            // opened from the PBX window's extension list
    // The PBX window's failed-command list while it is open: emptied before a setting and
    // given to the sequence; nothing without the window.
    FailedCommandList* failedList = nullptr;
    // After every setting while the PBX window is open: its extension grid is refreshed.
    std::function<void()> afterChange;
    // After a new extension number was taken: the PBX window reloads its extension-number
    // fields (ReloadExtNumbers).
    std::function<void()> extNumbersChanged;
    // After a failed setting: the PBX window brings "未成功指令" to the front.
    std::function<void()> showFailedSheet;
    // List mode: whether the extension list stands on its first or last row, and a move of
    // its current row by -1 or +1 that gives the port (eid 1..240) of the row reached, or 0.
    std::function<bool()> atFirstRow;
    std::function<bool()> atLastRow;
    std::function<int(int step)> moveRow;
};

class TFormExt : public QDialog {
    Q_OBJECT
public:
    // portIndex 0..239.
    TFormExt(GuiSession& session, int portIndex, ExtDialogOptions options, QWidget* parent = nullptr);
    FormExtModel& Model() { return model_; }
    const ExtDialogOptions& Options() const { return o_; }

    QLineEdit* Edit1() const { return edit1_; }
    QLineEdit* cxMaskEdit_Ext() const { return ext_; }
    QLineEdit* cxTextEdit_User() const { return user_; }
    QComboBox* ComboBox_Group() const { return group_; }
    QComboBox* ComboBox_DialMode() const { return dialMode_; }
    QComboBox* ComboBox_LineLimit() const { return lineLimit_; }
    QComboBox* ComboBox_TimeLimit() const { return timeLimit_; }
    QComboBox* ComboBox_Grade1() const { return grade1_; }
    QComboBox* ComboBox_Grade2() const { return grade2_; }
    QCheckBox* CheckBox1() const { return rec_; }
    QCheckBox* CheckBox2() const { return listen_; }
    QCheckBox* CheckBox3() const { return shortDial_; }
    QFrame* Panel_Pbx() const { return panel_; }
    QGroupBox* GroupBox1() const { return frame_; }
    QPushButton* RzBitBtn_Set() const { return set_; }
    QPushButton* RzBitBtn_Close() const { return close_; }
    QPushButton* RzBitBtn_Prior() const { return prior_; }
    QPushButton* RzBitBtn_Next() const { return next_; }

public slots:
    void RzBitBtn_SetClick();
    void RzBitBtn_PriorClick();
    void RzBitBtn_NextClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void LoadPort(int port);
    void SetListButtons();
    // Leaving the number or the user name, choosing a list item or a feature.
    void FieldChanged();
    void CheckNumber();
    void GradeChosen();
    void TimeLimitEdited(const QString& text);
    void TimeLimitLeft();
    void UpdateSetButton();

    GuiSession& s_;
    ExtDialogOptions o_;
    FormExtModel model_;
    int port_;
    bool dirty_ = false;      // something changed since the port was loaded
    bool timeTyped_ = false;  // the operator typed into the time limit
    bool loading_ = false;

    QGroupBox* frame_;
    QLineEdit* edit1_;
    QLineEdit* ext_;
    QLineEdit* user_;
    QFrame* panel_;
    QComboBox* group_;
    QComboBox* dialMode_;
    QComboBox* lineLimit_;
    QComboBox* timeLimit_;
    QComboBox* grade1_;
    QComboBox* grade2_;
    QCheckBox* rec_;
    QCheckBox* listen_;
    QCheckBox* shortDial_;
    QPushButton* prior_;
    QPushButton* next_;
    QPushButton* set_;
    QPushButton* close_;
};

// Opens the dialog modally for port index 0..239 and frees it when it closes.
void ShowExtDialog(GuiSession& session, QWidget* owner, int portIndex, const ExtDialogOptions& options);

}  // namespace halvern::gui
