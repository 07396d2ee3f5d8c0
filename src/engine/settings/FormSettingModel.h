#pragma once
// The console settings window (TFormSetting "话务台参数设置") without its widgets: three
// sheets, each saved by its own "保存" that takes only that sheet's controls into the
// current settings and then writes the whole record.
//   "通信参数"  the exchange link and the host channel; saving restarts both links
//   "计费参数"  record switches, local area code, deposit control and the rate table
//   "酒店接口"  bill template, forwarding options, host command and reply templates
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/Money.h"
#include "core/Report.h"
#include "core/Rights.h"
#include "core/Settings.h"
#include "core/UnitMyAccess.h"

namespace halvern {

class TMyAccess;
class UserPrompts;

// What the settings window needs from the console behind it.
class ISettingActions {
public:
    virtual ~ISettingActions() = default;
    // Closes and reopens the exchange link and the host interface with the current
    // settings, and starts the start-up sequence again.
    virtual void RestartLinks() = 0;
    // Sends a programming command and waits for the exchange's acceptance.
    virtual bool SendPbxCommand(const std::string& command) = 0;
    // Sends a text (UTF-8) to the host on a host channel (3 TCP, 4 RS232, 5 files), in
    // the host link's encoding.
    virtual bool SendToHost(int channel, const std::string& text) = 0;
    // Gives the frame head and tail of host commands to the receiver of a host channel
    // (3 TCP or 4 RS232).
    virtual void SetHostCommandFormat(int channel, const std::string& head, const std::string& tail) = 0;
    // The host link's text encoding (bill field widths are counted in it).
    virtual std::string HostEncoding() const { return "GBK"; }
    virtual DateTime Now() const { return SystemNow(); }
};

// ---------------------------------------------------------------- the sheets' controls

// The designed items of the baud rate list.
inline const std::vector<std::string> kBaudRateItems = {"1200", "2400", "4800", "9600", "19200", "38400", "115200"};

// "通信参数"
struct CommSheet {
    bool serialLink = false;     // RzRadioButton_Com "RS232串口" (else RzRadioButton_Net "网络接口")
    std::string pbxAddress;      // cxMaskEdit_IP "交换机IP："
    int pbxComIndex = -1;        // RzComboBox_Com: COM1..COM16 as 0..15, -1 none chosen
    int protocolIndex = 0;       // RzComboBox_SckType: 0 "UDP", 1 "TCP", -1 none chosen
    std::string localPort;       // cxMaskEdit_Port "本机端口："
    bool localPortEnabled = true;
    bool upload = false;         // CheckBox1 "启动后上传话单"
    int hostMode = 0;            // RzRadioButton_Off / _Tcp / _Rs232 / _File: 0..3
    int hostComIndex = -1;       // RzComboBox_ExCom
    // RzComboBox_Baud: the items the list shows (Forms.GUI may give others) and the chosen
    // one, -1 none. The rate is stored and found by the item's text, not its position.
    std::vector<std::string> baudItems = kBaudRateItems;
    int baudIndex = -1;
    std::string hostFolder;      // RzButtonEdit_Folder "保存目录："
    std::string listenPort;      // cxMaskEdit_ExPort "监听端口："
};

// "计费参数" (without the rate table)
struct BillingSheet {
    bool billOut = false;   // CheckBox_BillOut
    bool billIn = false;    // CheckBox_BillIn
    bool billExt = false;   // CheckBox_BillExt (never shown)
    std::string areaCode;   // Edit_AreaCode
    bool deposit = false;   // CheckBox_Deposit
};

// "酒店接口"
struct HostSheet {
    std::string billFormat;   // Edit_BillFormat
    bool forwardOut = false;  // "外线去电话单"
    bool forwardIn = false;   // "外线来电话单"
    bool forwardExt = false;  // "分机通话话单" (never shown)
    bool alignLeft = false;   // "固定长度时左对齐" (else "固定长度时右对齐")
    bool mmss = false;        // "MM:SS格式" (else "总秒数")
    std::string header;       // Edit_Header, "[CRLF]" for a line break
    std::string trailer;      // Edit_Trail
    std::array<TCmdFormat, 6> commands;  // in the order of the settings record
};

// ---------------------------------------------------------------- rate table

// The visible columns of the rate grid, in order.
enum RateColumn { kColCarrier = 0, kColPrefix, kColType, kColBaseS, kColBaseF, kColTimeS, kColTimeF, kColPlus, kRateColumns };

struct RateGridRow {
    std::int64_t fid = 0;  // 0: inserted in the grid and not stored yet
    std::string carrier;   // n_spname, e.g. "0-不限"
    std::string prefix;    // n_prefix, e.g. "0755%"
    std::string numType;   // n_typename, e.g. "3-本地"
    std::optional<int> baseS, timeS;             // empty cells of a new row are none
    std::optional<Money> baseF, timeF, plus;
    bool dirty = false;    // changed in the grid since it was read or stored
};

// What the prefix cell shows after each change, and where the caret goes.
struct PrefixEdit {
    std::string text;
    int caret = -1;  // in characters from the start; -1: the text is unchanged
};

class FormSettingModel {
public:
    static const std::vector<std::string> kComItems;       // "COM1".."COM16"
    static const std::vector<std::string> kProtocolItems;  // "UDP", "TCP"
    static const std::vector<std::string> kBaudItems;      // "1200".."115200"
    static const std::vector<std::string> kCarrierItems;   // "0-不限".."5-移动"
    static const std::vector<std::string> kNumTypeItems;   // "1-免费".."7-国际IP"
    static const char* const kRateColumnCaptions[kRateColumns];
    static const char* const kDefaultBillFormat;
    static const char* const kReplyMask;  // ".\d\d.+"

    FormSettingModel(TMyAccess& db, TDbSetting& settings, const TUserInfo& user, UserPrompts& prompts,
                     ISettingActions& actions);

    // Every save, the rate table's row deletion and the forwarding test need SYS_PARAM of
    // the user logged in now; without it they give false (nothing written or sent) after the
    // warning. The window disables those controls by this.
    bool Allowed() const { return user_.Has(SYS_PARAM); }

    // Creation: every sheet filled from the current settings, the rate table prepared
    // (rows never saved dropped, unsaved edits reset, in one transaction) and read.
    bool FormCreate();
    // Each showing: the deposit box from the current settings.
    void FormShow();

    // ---- "通信参数"
    CommSheet comm;
    // The protocol list changed: TCP shows "0" and disables the local port; UDP shows the
    // local port of the current settings and enables it.
    void ApplyProtocolChoice();
    // "启动后上传话单" changed (comm.upload holds the new state). Turning it on while it is
    // off in the current settings asks for the exchange's unlock password and has the
    // exchange check it; cancelled or refused, the box is unchecked again.
    void ConfirmUploadSwitch();
    // "保存": checks the numbers and the address, takes the sheet into the settings,
    // writes them, restarts both links. False when refused (nothing written).
    bool SaveCommSettings();

    // ---- "计费参数"
    BillingSheet billing;
    // The area code changed: any character other than a digit clears it; more than six
    // digits keep the first six.
    void NormalizeAreaCode();
    // "保存" of the billing sheet.
    bool SaveBillingSettings();
    // "押金" of the main window: the user's right and deposit control.
    bool DepositButtonEnabled() const { return user_.Has(DEPOSIT_MGR) && settings_.depositOn; }

    // Rate grid
    const std::vector<RateGridRow>& Rates() const { return rates_; }
    // Reads the grid again from the working columns (what is stored).
    bool ReloadRates();
    int FocusedRow() const { return focused_; }
    // The focused row changes: the row left is stored when it was changed and has all six
    // leading cells; a row left with an empty one of them is not stored and the grid is
    // read again. Returns false when the grid was read again.
    bool FocusRow(int row);
    bool DeleteEnabled() const { return deleteEnabled_; }
    // "新增" / "插入行": an empty row at the focused position, focused.
    void InsertRow();
    // "删除 " / "删除选定行": asks "是否删除当前行?"; on Yes the focused row is deleted at once.
    bool DeleteFocusedRow();
    // The text a cell shows.
    std::string CellText(int row, int column) const;
    // The data of the rate table's report (template Reports/Rate.html): the rows as the
    // grid shows them, the title "memo1", the print time and the count.
    ReportData RateReport(DateTime now) const;
    // An edit of a cell; false (nothing changes) when the text is not a value of the
    // column. An empty text empties the cell.
    bool SetCellText(int row, int column, const std::string& text);
    // The rule of the prefix cell: empty is taken as 0; without "%", one is appended and
    // the caret goes just before it.
    static PrefixEdit PrefixRule(const std::string& text);
    static bool PrefixAcceptable(const std::string& text);  // digits followed by "%"
    static std::string MoneyText(Money m);

    // ---- "酒店接口"
    HostSheet host;
    // The mask of the six command edits: none until the header or trailer changes, then
    // the header's and trailer's texts (as literal text) around "\d\d.+".
    const std::string& CommandMask() const { return commandMask_; }
    void UpdateCommandMask();
    // Escapes a text so that a regular expression matches exactly it.
    static std::string LiteralPattern(const std::string& text);
    // Whether a whole text matches a mask of the sheet (an empty mask takes anything).
    static bool MaskAccepts(const std::string& mask, const std::string& text);
    // "转发测试": the three sample lines, sent on the host channel of the saved host mode
    // and shown. Returns the lines.
    std::vector<std::string> SendTestBills();
    // The three sample lines of the template and options as they stand on the sheet.
    std::vector<std::string> TestLines() const;
    // "保存" of the host sheet.
    bool SaveHostSettings();
    // "[CRLF]" in an edit stands for a carriage return and a line feed.
    static std::string HeaderToStored(const std::string& edit);
    static std::string HeaderFromStored(const std::string& stored);

private:
    void FillFromSettings();
    bool PrepareRates();
    bool PostRow(int row);
    static bool RowComplete(const RateGridRow& r, std::string* missing = nullptr);
    // Stores `next` (after the statements `before`, in the same transaction) and only then
    // makes it the current settings; false (warned, nothing changed) when it fails.
    bool WriteSettings(const TDbSetting& next, const std::string& failureText, std::vector<BoundStatement> before = {});

    TMyAccess& db_;
    TDbSetting& settings_;
    const TUserInfo& user_;
    UserPrompts& prompts_;
    ISettingActions& actions_;
    std::vector<RateGridRow> rates_;
    int focused_ = -1;
    bool deleteEnabled_ = false;
    std::string commandMask_;
};

}  // namespace halvern
