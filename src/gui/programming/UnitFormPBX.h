#pragma once
// TFormPBX "交换机参数设置": the PBX parameter window with its six sheets, a thin view over
// PbxSheetData (what the sheets load and post, each action checked against the rights) and
// ProgramRunner. The window holds the widgets, their enabling rules, the confirmations and
// the observer of the running operation; what is sent and stored is the engine's.
// Widgets carry the control names of the design as object names, so that window texts
// (Forms.GUI) find them.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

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
    QTableView* ExtGrid() const { return extGrid_; }
    QStandardItemModel* ExtItems() const { return extItems_; }
    QTableView* NumberGrid() const { return numberGrid_; }
    QStandardItemModel* NumberItems() const { return numberItems_; }
    QTableView* NavigationGrid() const { return navGrid_; }
    QStandardItemModel* NavigationItems() const { return navItems_; }
    QTreeWidget* FailedListView() const { return failedView_; }
    QTimer* Timer_Colour() const { return colourTimer_; }
    // The progress text shown now, empty when none is shown.
    QString ProgressText() const;

    // ---- control families, index = tag (0-based)
    std::array<QComboBox*, kCoLines> ComboBox_SP{};
    std::array<QLineEdit*, kCoLines> cxMaskEdit_AD{};
    std::array<QCheckBox*, kCoLines> CheckBox_F{};
    std::array<QCheckBox*, kCoLines> CheckBox_On{};
    std::array<QCheckBox*, kCoLines> CheckBox_RecOn{};
    std::array<QComboBox*, kCoLines> ComboBox_Group{};
    std::array<QLineEdit*, kCoLines> cxMaskEdit_IP{};
    std::array<QComboBox*, kCoLines> ComboBox_Duty{};
    std::array<QPushButton*, kCoLines> RzBitBtn_CO{};
    std::array<QCheckBox*, kCoLines> CheckBox_R{};
    std::array<QLineEdit*, kCoLines * 4> cxMaskEdit_Ext{};  // four per line
    std::array<QLineEdit*, kCoLines * 8> cxMaskEdit_R{};    // eight per line
    std::array<QLineEdit*, 10> cxMaskEdit{};     // 0..8 cxMaskEdit1..9, 9 cxMaskEdit_Bm
    std::array<QListWidget*, 10> RzListBox{};    // RzListBox1..9, RzListBox_Bm
    std::array<QPushButton*, 10> RzBitBtnAdd{};  // RzBitBtn5..13, RzBitBtn_BmA
    std::array<QPushButton*, 10> RzBitBtn_Prefix{};  // RzBitBtn_Prefix1..9, RzBitBtn_BmS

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
    // ---- sheet 5
    void RzBitBtn_RetryClick();
    // ---- sheet 1
    void ExtGridDblClick();
    void RzBitBtn_ExtRecClick();
    void RzBitBtn_ExtGroupClick();
    void RzBitBtn_DialModeClick();
    void RzBitBtn_LimitLineClick();
    void RzBitBtn_LimitTimeClick();
    void RzBitBtn_Grade1Click();
    void RzBitBtn_ExtRestoreClick();
    void RzBitBtn_ClearUserClick();
    void ComboBox_LimitTimeChange(const QString& text);
    void ComboBox_GradeChange();
    // ---- sheet 2
    void CoRowChange();     // any control of a row (sender's tag)
    void CoOnClick();       // "开通" of a row
    void CoDutyChange();    // duty choice of a row
    void RzBitBtn_COClick();
    void RzBitBtn_AllOnClick();
    void RzBitBtn_AllRecClick();
    void RzBitBtn_AllGroupClick();
    void RzBitBtn_AllDutyClick();
    void RzBitBtn_AllIPClick();
    void RzBitBtn_AllSpClick();
    void RzBitBtn_AllADClick();
    void RzBitBtn_AllFClick();
    void RzBitBtn_ClearZXClick();
    void RzBitBtn_CopyClick();
    void RzBitBtn_AutoDutyClick();
    // ---- sheet 0
    void RzBitBtn_NumberClick();
    void RzBitBtn_NavigationClick();
    void CheckBox_KeyClick();
    // ---- sheet 3
    void PrefixAddClick();       // sender's tag: the group
    void PrefixListDblClick();   // sender's tag
    void RzBitBtn_PrefixClick(); // sender's tag
    void RzBitBtn_PrintPrefixClick();
    // ---- sheet 4
    void RzBitBtn_ChargeClick();
    void RzBitBtn_FlashClick();
    void RzBitBtn_DutySwitchClick();
    void RzBitBtn_PasswExtClick();
    void RzBitBtn_PasswAllClick();
    void RzBitBtn_FaxClick();
    void RzBitBtn_FactoryClick();
    void RzBitBtn_ClearBillClick();
    void RzBitBtn_CancelSecretaryClick();
    void RzBitBtn_OneKeyClick();
    void RzBitBtn_UploadClick();
    void RzBitBtn_ExportClick();
    void RzBitBtn_ImportClick();
    // The offline colour (Timer_Colour's handler).
    void Timer_ColourTimer();

    // Field checks on leaving (also what the focus-out of the fields calls).
    void ExtFieldExit(QLineEdit* field);
    void NavigationCellExit(int row, int column);

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* BuildNumberSheet();
    QWidget* BuildExtSheet();
    QWidget* BuildCoSheet();
    QWidget* BuildPrefixSheet();
    QWidget* BuildOtherSheet();
    QWidget* BuildFailedSheet();
    void BuildControlArrays();
    void ApplyExtNumberMasks();
    void ApplyRights() override;  // the sheets follow the rights of the user logged in now
    void LoadCoRows();
    void LoadCoRow(int index);
    void ApplyCoRowRules(int index);
    CoLineParams CoRowParams(int index) const;
    void LoadPrefixes();
    void LoadSettingsFields();
    void LoadChargeMode();
    void OpenGrids();
    void OpenNumberGrid();
    void OpenNavigationGrid();
    void NumberCellEdited(int row, int column, const QString& text);
    void NavigationCellEdited(int row, int column, const QString& text);
    DutySwitching DutyFields() const;
    void UpdateMaintenanceButtons();
    // Runs one operation: the button (when given) and the sheets and the buttons below
    // are disabled while it runs, so that no second operation can start.
    void Run(QPushButton* button, const std::function<void()>& op, bool enableButtonAfter = true);
    bool Ask(const std::string& question);
    // Asks only a user who may run the action: without the right the refusal is shown and
    // nothing asked.
    bool AskAllowed(Right right, const std::string& question);
    QString ParamFileDialog(bool save);
    int SenderTag() const;

    GuiSession& s_;
    TDbSetting& settings_;
    BoardModel& board_;
    std::unique_ptr<ProgramRunner> runner_;
    std::unique_ptr<PbxSheetData> data_;
    bool offline_ = false;
    int busy_ = 0;
    bool loading_ = false;
    QTabWidget* pages_ = nullptr;
    QTableView* extGrid_ = nullptr;
    QStandardItemModel* extItems_ = nullptr;
    QTableView* numberGrid_ = nullptr;
    QStandardItemModel* numberItems_ = nullptr;
    QTableView* navGrid_ = nullptr;
    QStandardItemModel* navItems_ = nullptr;
    QTreeWidget* failedView_ = nullptr;
    QTimer* colourTimer_ = nullptr;
    std::unique_ptr<TShowProgressMsg> progress_;
    QString progressText_;
    QString extMask_;
    // the all-extension time-limit field holds a typed number (not a list item)
    bool limitTimeTyped_ = false;
    // "取消设置" asked a running upload to stop
    bool uploadStop_ = false;
};

}  // namespace halvern::gui
