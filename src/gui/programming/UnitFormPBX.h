#pragma once
// TFormPBX "交换机参数设置": the PBX parameter window, a thin view over PbxSheetData (what
// the sheets load and post, each action checked against the rights) and ProgramRunner. It
// composes its six sheets (PbxSheet.h, each owning its controls) in a tab widget, runs one
// operation at a time with the sheets disabled, asks the confirmations and observes the
// running operation; what is sent and stored is the engine's. Widgets carry the control
// names of the design as object names, so that window texts (Forms.GUI) find them.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "PbxSheet.h"
#include "core/ExchangeLimits.h"
#include "programming/PbxSheetData.h"
#include "programming/ProgramRunner.h"
#include "ui/RightsView.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTimer;
class QTreeWidget;

namespace halvern {
class ParamUpload;
}

namespace halvern::gui {

struct ExtDialogOptions;
struct GuiSession;
class TShowProgressMsg;

class TFormPBX : public QWidget, public ProgramObserver, public RightsView {
    Q_OBJECT
    friend class PbxSheet;  // the sheets share the window's state and operation runner

    GuiSession& s_;
    TDbSetting& settings_;
    BoardModel& board_;
    std::unique_ptr<ProgramRunner> runner_;
    std::unique_ptr<PbxSheetData> data_;
    bool offline_ = false;
    int busy_ = 0;
    bool loading_ = true;  // until the window is made
    // the sheets, in the order of the tabs; children of the tab widget
    PbxNumbersSheet* numbers_;
    PbxExtSheet* ext_;
    PbxCoSheet* co_;
    PbxPrefixSheet* prefix_;
    PbxOtherSheet* other_;
    PbxFailedSheet* failed_;

public:
    static constexpr int kDesignWidth = 1280, kDesignHeight = 790;
    // `settings` is the console's settings record (charging mode), `board` its status board
    // (the lines' in-service flags); the runner sends over the console's link.
    TFormPBX(GuiSession& session, TDbSetting& settings, BoardModel& board, std::unique_ptr<ProgramRunner> runner,
             QWidget* parent = nullptr);
    ~TFormPBX() override;

    ProgramRunner& Runner() { return *runner_; }
    // The sheets' model: loading, posting, and the actions checked against the rights.
    PbxSheetData& Data() { return *data_; }
    // What the window's fields show of the values that wait for their "设置".
    PbxWindowValues ShownValues() const;
    // The pattern of an extension number, from the number plan, on every extension field.
    void ApplyExtNumberMasks();
    bool OfflineMode() const { return offline_; }
    // The main window's choice: caption, mode of every command, maintenance buttons and,
    // offline, the background colour 100 ms after showing.
    void SetOfflineMode(bool offline);
    bool OneKeyStop() const { return runner_->OneKeyStop(); }
    // An operation is running (its sheets are disabled); the window cannot close meanwhile.
    bool Busy() const { return busy_ > 0; }

    // ---- what other windows provide; a button whose hook is empty stays disabled
    std::function<void(int port)> openExtDialog;  // TFormExt in list mode (port 1..240)
    std::function<void()> printExtParams, printCoParams, printPrefixParams;
    // UnlockPbx of the main window, asked before the one-key download.
    std::function<bool()> unlockPbx;
    // "上传主机参数": the exchange's parameter upload over the console's link; empty: the
    // button stays disabled.
    std::function<std::unique_ptr<ParamUpload>()> makeParamUpload;
    // The parameter file the operator chooses, for writing (export) or reading (import);
    // an empty text when cancelled. A file dialog with the default suffix "VTX" unless set.
    std::function<QString(bool save)> chooseParamFile;
    // The buttons follow the hooks again (call after setting them).
    void HooksChanged();
    // What an extension dialog gets of this window: its mode, the failed-command list
    // ("未成功指令" refreshed and brought forward after a failure) and the refreshes of the
    // extension grid and the extension-number fields.
    void LendTo(ExtDialogOptions& o);
    // List mode over the extension grid: "上一个"/"下一个" move the grid's current row.
    void LendListTo(ExtDialogOptions& o);

    // ---- widgets, by their names
    QTabWidget* PageControl() const { return pages_; }
    template <class W>
    W* Control(const char* name) const {
        return findChild<W*>(QString::fromUtf8(name));
    }
    QPushButton* Button(const char* name) const;
    QTableView* ExtGrid() const { return ext_->ExtGrid(); }
    QStandardItemModel* ExtItems() const { return ext_->ExtItems(); }
    QTableView* NumberGrid() const { return numbers_->NumberGrid(); }
    QStandardItemModel* NumberItems() const { return numbers_->NumberItems(); }
    QTableView* NavigationGrid() const { return numbers_->NavigationGrid(); }
    QStandardItemModel* NavigationItems() const { return numbers_->NavigationItems(); }
    QTreeWidget* FailedListView() const { return failed_->View(); }
    QTimer* Timer_Colour() const { return colourTimer_; }
    // The progress text shown now, empty when none is shown.
    QString ProgressText() const;

    // ---- the sheets
    PbxNumbersSheet& Numbers() const { return *numbers_; }
    PbxExtSheet& Ext() const { return *ext_; }
    PbxCoSheet& Co() const { return *co_; }
    PbxPrefixSheet& Prefix() const { return *prefix_; }
    PbxOtherSheet& Other() const { return *other_; }
    PbxFailedSheet& Failed() const { return *failed_; }
    // The control families of the sheets, index = tag (0-based).
    std::array<QComboBox*, kCoLines>& ComboBox_SP;
    std::array<QLineEdit*, kCoLines>& cxMaskEdit_AD;
    std::array<QCheckBox*, kCoLines>& CheckBox_F;
    std::array<QCheckBox*, kCoLines>& CheckBox_On;
    std::array<QCheckBox*, kCoLines>& CheckBox_RecOn;
    std::array<QComboBox*, kCoLines>& ComboBox_Group;
    std::array<QLineEdit*, kCoLines>& cxMaskEdit_IP;
    std::array<QComboBox*, kCoLines>& ComboBox_Duty;
    std::array<QPushButton*, kCoLines>& RzBitBtn_CO;
    std::array<QCheckBox*, kCoLines>& CheckBox_R;
    std::array<QLineEdit*, kCoLines * 4>& cxMaskEdit_Ext;
    std::array<QLineEdit*, kCoLines * 8>& cxMaskEdit_R;
    std::array<QLineEdit*, 10>& cxMaskEdit;
    std::array<QListWidget*, 10>& RzListBox;
    std::array<QPushButton*, 10>& RzBitBtnAdd;
    std::array<QPushButton*, 10>& RzBitBtn_Prefix;

    // ---- ProgramObserver
    void ProgressShown(const std::string& text) override;
    void ProgressClosed() override;
    void Message(MessageKind kind, const std::string& text) override;
    void BringSheetToFront(int sheet) override;
    void FailedCommandsChanged() override;
    void ExtNumbersChanged() override;
    void ReloadAll() override;

public slots:
    // The extension fields of the CO sheet, the attendants and the fax field from the
    // database; the navigation-key grid again. Called by the extension dialog too.
    void ReloadExtNumbers();
    // The extension grid from the database.
    void RefreshExtGrid();

    // ---- buttons below the sheets
    void RzBitBtn_CloseClick();
    void RzBitBtn_PrintExtClick();
    void RzBitBtn_PrintCoClick();
    void RzBitBtn_CancelClick();
    // The offline colour (Timer_Colour's handler).
    void Timer_ColourTimer();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void ApplyRights() override;  // the sheets follow the rights of the user logged in now
    void LoadSettingsFields();
    void OpenGrids();
    void UpdateMaintenanceButtons();
    // Runs one operation: the button (when given) and the sheets and the buttons below
    // are disabled while it runs, so that no second operation can start.
    void Run(QPushButton* button, const std::function<void()>& op, bool enableButtonAfter = true);
    bool Ask(const std::string& question);
    // Asks only a user who may run the action: without the right the refusal is shown and
    // nothing asked.
    bool AskAllowed(Right right, const std::string& question);

    QTabWidget* pages_ = nullptr;
    QTimer* colourTimer_ = nullptr;
    std::unique_ptr<TShowProgressMsg> progress_;
    QString progressText_;
};

}  // namespace halvern::gui
