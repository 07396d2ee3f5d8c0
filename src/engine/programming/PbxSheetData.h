#pragma once
// The model of the PBX parameter window's sheets: what each sheet loads from the database
// and the settings, what its grids post at once, and every action of the sheets, checked
// against the rights of the user logged in at that moment before ProgramRunner runs it.
//
// Rights: the actions of the sheet "分机参数" need EXT_PARAM, those of "外线参数" CO_PARAM,
// every other action of the window (number plan, navigation keys, prefixes, other
// parameters, maintenance, import, export, upload, one-key download) PBX_PARAM; the retry of
// the failed commands any of the three. Without the right an action sends and stores
// nothing and the observer shows "当前用户没有此操作的权限(CODE)!". Without a user (the
// command line) nothing is checked.
//
// The window's unsent edits: the CO rows, the attendants, the prefix lists, the navigation
// mode, the charging, flash-time, duty-switch and fax fields hold what the operator chose
// until its "设置" sends it. The one-key download and the export take what the window
// shows: those values are posted to the database first (PostWindowValues), so that what is
// sent or written is what was shown, and the window reloads afterwards.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "FormExtModel.h"
#include "ProgramRunner.h"
#include "core/ExchangeLimits.h"
#include "core/Rights.h"

namespace halvern {

class ParamUpload;

// A row of the extension grid (connected ports in port order).
using ExtGridRow = ExtDialogRow;

// A row of the number-plan grid: its working function and parameter.
struct NumberGridRow {
    std::string header, function, param;
};

// A row of the navigation-key grid: its working extensions.
struct NavigationGridRow {
    int keyId = 0;
    std::string keyCode;
    std::array<std::string, 8> ext;
};

// The fields of the other sheets that come from settings items.
struct SettingsFields {
    DutySwitching duty;
    std::string flashTime, fax;
    bool navigationOn = false, ringInTurn = false;
    std::string attendant1, attendant2;
};

// What the window's fields show of the values that wait for their "设置".
struct PbxWindowValues {
    std::array<CoLineParams, kCoLines> co;
    std::string attendant1, attendant2;
    std::array<std::vector<std::string>, 10> prefixes;  // groups 0..8, 9 the secret prefixes
    bool navigationOn = false, ringInTurn = false;
    bool delayedCharging = true;
    int chargingDelay = 10;
    std::string flashTime;
    DutySwitching duty;
    std::string fax;
};

class PbxSheetData {
public:
    // `user` is the console's logged-in user (it changes with a screen-lock switch); null:
    // no rights are checked.
    PbxSheetData(ProgramRunner& runner, TMyAccess& db, TDbSetting& settings, BoardModel& board,
                 const TUserInfo* user = nullptr);

    void SetObserver(ProgramObserver* o) { observer_ = o; }
    ProgramRunner& Runner() { return runner_; }

    // ---- loading the sheets (a failed read or write is shown as a warning with its reason;
    // the sheet then shows nothing of it)
    // The settings record again from the database.
    void ReloadSettings();
    std::vector<ExtGridRow> ExtGridRows();
    // The number plan's working columns from the stored ones ("取消" of unsent grid edits).
    void ResetNumberPlanWorking();
    std::vector<NumberGridRow> NumberGridRows();
    std::vector<NavigationGridRow> NavigationGridRows();
    SettingsFields StoredSettingsFields();
    // The 16 CO rows as stored; each line's live record (in service, carrier, access digit,
    // caller filter) takes them, so that rating uses them at once.
    std::array<CoLineParams, kCoLines> LoadCoLines();
    // Everything PbxWindowValues holds, as stored.
    PbxWindowValues StoredValues();

    // ---- what the window shows before a download or an export
    // The parts of the window whose fields differ from what is stored, as the function texts
    // of their sheets ("外线3参数", "字头参数", ...); empty: nothing unsent.
    std::vector<std::string> UnsentEdits(const PbxWindowValues& shown);
    // Stores what the window shows (nothing is sent) and refreshes the live line records;
    // false (the reason shown as a warning) when a write was refused.
    bool PostWindowValues(const PbxWindowValues& shown);

    // ---- rights
    // True when the logged-in user holds `r` (or there is no user); otherwise the warning
    // is shown and false returned.
    bool Allowed(Right r);
    bool AllowedAny(std::initializer_list<Right> anyOf);

    // ---- the sheets' actions (each checked, then run by ProgramRunner)
    bool RetryFailedCommands();
    // sheet "分机参数"
    bool OpenExtDialogAllowed() { return Allowed(EXT_PARAM); }
    bool SetAllExtRecording(bool on) { return Allowed(EXT_PARAM) && runner_.Ext().SetAllExtRecording(on); }
    bool SetAllExtGroup(int g) { return Allowed(EXT_PARAM) && runner_.Ext().SetAllExtGroup(g); }
    bool SetAllExtDialMode(int m) { return Allowed(EXT_PARAM) && runner_.Ext().SetAllExtDialMode(m); }
    bool ClearAllExtLineLimit() { return Allowed(EXT_PARAM) && runner_.Ext().ClearAllExtLineLimit(); }
    bool SetAllExtTimeLimit(int minutes) { return Allowed(EXT_PARAM) && runner_.Ext().SetAllExtTimeLimit(minutes); }
    bool SetAllExtClasses(int g1, int g2) { return Allowed(EXT_PARAM) && runner_.Ext().SetAllExtClasses(g1, g2); }
    bool RestoreExtNumbers() { return Allowed(EXT_PARAM) && runner_.Ext().RestoreExtNumbers(); }
    bool ClearUserNames();
    // sheet "外线参数"
    bool RunCoLine(const CoLineParams& p) { return Allowed(CO_PARAM) && runner_.Co().RunCoLine(p); }
    bool SetAllLinesInService(bool on) { return Allowed(CO_PARAM) && runner_.Co().SetAllLinesInService(on); }
    bool SetAllCoRecording(bool on) { return Allowed(CO_PARAM) && runner_.Co().SetAllCoRecording(on); }
    bool SetAllCoGroup(int g) { return Allowed(CO_PARAM) && runner_.Co().SetAllCoGroup(g); }
    // An empty prefix sends nothing.
    bool SetAllCoIpPrefix(const std::string& prefix);
    bool SetAllCoDuty(int mode) { return Allowed(CO_PARAM) && runner_.Co().SetAllCoDuty(mode); }
    bool SetAllCoCarrier(int spId);
    bool SetAllCoAccessDigit(const std::string& digit);
    bool SetAllCoFilter(bool on);
    bool ClearAllDedicated() { return Allowed(CO_PARAM) && runner_.Co().ClearAllDedicated(); }
    bool CopyRingExtensions(int source, int target, const std::array<std::string, 8>& ring) {
        return Allowed(CO_PARAM) && runner_.Co().CopyRingExtensions(source, target, ring);
    }
    bool SetAttendants(const std::string& e1, const std::string& e2) {
        return Allowed(CO_PARAM) && runner_.Co().SetAttendants(e1, e2);
    }
    // sheets "号码及导航键", "字头参数", "其他参数"
    std::optional<NumberPlanRow> EditNumberPlanRow(const std::string& header, const std::string& function);
    bool EditNumberPlanParam(const std::string& header, const std::string& param);
    bool EditNavigationCell(int keyId, int column, const std::string& ext);
    bool RunNumberPlan() { return Allowed(PBX_PARAM) && runner_.Numbers().RunNumberPlan(); }
    bool RunNavigationKeys(bool on, bool inTurn) {
        return Allowed(PBX_PARAM) && runner_.Numbers().RunNavigationKeys(on, inTurn);
    }
    bool RunPrefixGroup(int g, const std::vector<std::string>& p) {
        return Allowed(PBX_PARAM) && runner_.Prefixes().RunPrefixGroup(g, p);
    }
    bool RunChargeMode(bool delayed, const std::string& s) {
        return Allowed(PBX_PARAM) && runner_.Other().RunChargeMode(delayed, s);
    }
    bool RunFlashTime(const std::string& ms) { return Allowed(PBX_PARAM) && runner_.Other().RunFlashTime(ms); }
    bool RunDutySwitching(const DutySwitching& d) {
        return Allowed(PBX_PARAM) && runner_.Other().RunDutySwitching(d);
    }
    bool RunFaxExtension(const std::string& e) { return Allowed(PBX_PARAM) && runner_.Other().RunFaxExtension(e); }
    bool ResetPassword(const std::string& e) { return Allowed(PBX_PARAM) && runner_.Other().ResetPassword(e); }
    bool ResetAllPasswords() { return Allowed(PBX_PARAM) && runner_.Other().ResetAllPasswords(); }
    bool ClearStoredRecords() { return Allowed(PBX_PARAM) && runner_.Other().ClearStoredRecords(); }
    bool CancelSecretaryTransfer() { return Allowed(PBX_PARAM) && runner_.Other().CancelSecretaryTransfer(); }
    bool FactoryReset() { return Allowed(PBX_PARAM) && runner_.Other().FactoryReset(); }
    bool RunUpload(ParamUpload& upload);
    // The one-key download of what the window shows: `shown` is posted first.
    bool OneKeyDownload(const PbxWindowValues& shown);
    // The export of what the window shows: `shown` (when given) is posted first. A failure
    // without text when refused for the rights or when `shown` could not be stored (the
    // warning was shown already).
    Status Export(const std::string& path, const PbxWindowValues* shown);
    // The import: database and settings take the file, the live line records follow.
    // A failure without text when refused for the rights (the warning was shown).
    Status Import(const std::string& path);

private:
    void Refused(const std::string& text);
    // The value of a read, or (a failed read) its reason shown and an empty value.
    template <class T>
    T Shown(Result<T> r) {
        if (r) return std::move(*r);
        Refused(r.error());
        return T{};
    }

    ProgramRunner& runner_;
    TMyAccess& db_;
    TDbSetting& settings_;
    BoardModel& board_;
    const TUserInfo* user_;
    ProgramObserver* observer_ = nullptr;
};

}  // namespace halvern
