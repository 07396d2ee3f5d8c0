#pragma once
// The six sheets of the PBX parameter window (TFormPBX), each a widget that owns its
// controls: it builds them, loads them from PbxSheetData, gives what they show, and sends
// its "设置" through the window, which runs one operation at a time. The state the sheets
// share (fields being loaded, an operation running, the offline mode) is the window's.
// Controls carry the names of the design as object names (window texts and tests find
// them); families of controls are indexed by their tag (0-based).
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/ExchangeLimits.h"
#include "core/Rights.h"
#include "programming/PbxSheetData.h"

class QCheckBox;
class QComboBox;
class QEvent;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTreeWidget;

namespace halvern {
class BoardModel;
}

namespace halvern::gui {

struct GuiSession;
class TFormPBX;

class PbxSheet : public QWidget {
    Q_OBJECT
public:
    explicit PbxSheet(TFormPBX& window);

    template <class W>
    W* Control(const char* name) const {
        return findChild<W*>(QString::fromUtf8(name));
    }
    QPushButton* Button(const char* name) const;

protected:
    // The focus-out check of the extension fields (those with the property "extField"
    // that have this sheet as their event filter).
    bool eventFilter(QObject* watched, QEvent* e) override;
    void ExtFieldExit(QLineEdit* field);
    // The window's operation runner and confirmations.
    void Run(QPushButton* button, const std::function<void()>& op, bool enableButtonAfter = true);
    bool AskAllowed(Right right, const std::string& question);
    int SenderTag() const;

    TFormPBX& w_;
    GuiSession& s_;
    TDbSetting& settings_;
    BoardModel& board_;
    ProgramRunner* const runner_;
    PbxSheetData* const data_;
    bool& loading_;        // fields are being filled: their change handlers do nothing
    int& busy_;            // an operation runs
    const bool& offline_;  // the window works without the exchange
};

// "号码及导航键": the number plan and the navigation keys of computer duty, both grids
// editing their working columns at once.
class PbxNumbersSheet : public PbxSheet {
    Q_OBJECT
public:
    explicit PbxNumbersSheet(TFormPBX& window);
    QTableView* NumberGrid() const { return numberGrid_; }
    QStandardItemModel* NumberItems() const { return numberItems_; }
    QTableView* NavigationGrid() const { return navGrid_; }
    QStandardItemModel* NavigationItems() const { return navItems_; }
    void OpenNumberGrid();
    void OpenNavigationGrid();
    // The pattern of an extension number, for the navigation grid's extension columns.
    void SetExtMask(const QString& mask) { extMask_ = mask; }
    void LoadNavigation(const SettingsFields& f);
    void TakeShown(PbxWindowValues& v) const;
    // The check of a navigation cell on leaving it.
    void NavigationCellExit(int row, int column);

    void RzBitBtn_NumberClick();
    void RzBitBtn_NavigationClick();
    void CheckBox_KeyClick();

private:
    void NumberCellEdited(int row, int column, const QString& text);
    void NavigationCellEdited(int row, int column, const QString& text);

    QTableView* numberGrid_ = nullptr;
    QStandardItemModel* numberItems_ = nullptr;
    QTableView* navGrid_ = nullptr;
    QStandardItemModel* navItems_ = nullptr;
    QString extMask_;
};

// "分机参数": the extension grid and the settings for all extensions at once.
class PbxExtSheet : public PbxSheet {
    Q_OBJECT
public:
    explicit PbxExtSheet(TFormPBX& window);
    QTableView* ExtGrid() const { return extGrid_; }
    QStandardItemModel* ExtItems() const { return extItems_; }
    void RefreshExtGrid();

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

private:
    QTableView* extGrid_ = nullptr;
    QStandardItemModel* extItems_ = nullptr;
    // the all-extension time-limit field holds a typed number (not a list item)
    bool limitTimeTyped_ = false;
};

// "外线参数": one row per CO line, the row "全部", the copy of ring extensions, the
// attendants of computer duty.
class PbxCoSheet : public PbxSheet {
    Q_OBJECT
public:
    explicit PbxCoSheet(TFormPBX& window);
    void LoadCoRows();
    void LoadCoRow(int index);
    CoLineParams CoRowParams(int index) const;
    void LoadAttendants(const std::string& first, const std::string& second);
    // The extension fields (dedicated, ring, attendants) as the database holds them.
    void ShowExtNumbers(const ExtNumberFields& f);
    void SetExtMask(const QString& mask);
    void TakeShown(PbxWindowValues& v) const;

    void CoRowChange();   // any control of a row (sender's tag)
    void CoOnClick();     // "开通" of a row
    void CoDutyChange();  // duty choice of a row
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

private:
    void BuildControlArrays();
    void ApplyCoRowRules(int index);
};

// "字头参数": the nine prefix groups and the secret prefixes.
class PbxPrefixSheet : public PbxSheet {
    Q_OBJECT
public:
    explicit PbxPrefixSheet(TFormPBX& window);
    void LoadPrefixes();
    void TakeShown(PbxWindowValues& v) const;
    void SetPrintAvailable(bool available);

    void PrefixAddClick();        // sender's tag: the group
    void PrefixListDblClick();    // sender's tag
    void RzBitBtn_PrefixClick();  // sender's tag
    void RzBitBtn_PrintPrefixClick();

    std::array<QLineEdit*, 10> cxMaskEdit{};         // 0..8 cxMaskEdit1..9, 9 cxMaskEdit_Bm
    std::array<QListWidget*, 10> RzListBox{};        // RzListBox1..9, RzListBox_Bm
    std::array<QPushButton*, 10> RzBitBtnAdd{};      // RzBitBtn5..13, RzBitBtn_BmA
    std::array<QPushButton*, 10> RzBitBtn_Prefix{};  // RzBitBtn_Prefix1..9, RzBitBtn_BmS

private:
    void BuildControlArrays();
};

// "其他参数": charging, flash time, duty switching, password resets, the fax extension,
// the maintenance commands, and the frame "导入/导出参数".
class PbxOtherSheet : public PbxSheet {
    Q_OBJECT
public:
    explicit PbxOtherSheet(TFormPBX& window);
    void LoadSettingsFields(const SettingsFields& f);
    void LoadChargeMode();
    void ShowFax(const std::string& fax);
    void SetExtMask(const QString& mask);
    void TakeShown(PbxWindowValues& v) const;
    // The buttons that only make sense with the exchange.
    void UpdateMaintenanceButtons(bool online, bool uploadAvailable);
    // "取消设置": a running upload stops waiting.
    void RequestUploadStop() { uploadStop_ = true; }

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

private:
    DutySwitching DutyFields() const;
    QString ParamFileDialog(bool save);

    bool uploadStop_ = false;
};

// "未成功指令": the commands the exchange did not accept, and their retry.
class PbxFailedSheet : public PbxSheet {
    Q_OBJECT
public:
    explicit PbxFailedSheet(TFormPBX& window);
    QTreeWidget* View() const { return failedView_; }
    void ShowFailedCommands(const std::vector<FailedCommand>& rows);

    void RzBitBtn_RetryClick();

private:
    QTreeWidget* failedView_ = nullptr;
};

}  // namespace halvern::gui
