#pragma once
// The commands of the main window without its widgets: the toolbar rules, the exchange
// settings lock, the screen lock, the close request and the tray's skin menu.
#include <functional>
#include <string>
#include <string_view>

#include "core/Rights.h"

namespace halvern {

class UserPrompts;

// Which toolbar buttons are enabled.
struct ToolbarState {
    bool lock = true;     // RzTollBtn_Lock
    bool user = true;     // RzToolBtn_User
    bool setting = false; // RzToolBtn_Setting
    bool pbxLock = true;  // RzToolBtn_PbxLock
    bool clock = false;   // RzToolBtn_Clock
    bool deposit = false; // RzToolBtn_Deposit
    bool pbx = false;     // RzToolBtn_PBX
    bool vir = false;     // RzToolBtn_Vir
    bool bill = false;    // RzToolBtn_Bill
    bool stat = false;    // RzToolBtn_Stat (traffic statistics: the bill inquiry right)
    bool help = true;     // RzToolBtn_Help
    bool about = true;    // RzToolBtn_About
    bool operator==(const ToolbarState&) const = default;
};

// The rights-dependent buttons for a user; "押金" also needs deposit control on.
ToolbarState ApplyToolbarRules(const TUserInfo& user, bool depositOn);

// The key panes of the status bar: the lock keys' states and the insert mode ("INS" or
// "OVR"). The keyboard's own states are read where the platform tells them; otherwise each
// press of a lock key or of Insert toggles its state.
struct KeyStates {
    enum class Key { CapsLock, NumLock, ScrollLock, Insert };
    bool caps = false;
    bool num = false;
    bool scroll = false;
    bool overwrite = false;
    void Toggle(Key k);
    const char* InsertText() const { return overwrite ? "OVR" : "INS"; }
    bool operator==(const KeyStates&) const = default;
};

// What the main window needs from the console behind it (the links and the start-up
// sequence). The console model implements it; tests use a stub.
class IMainWindowActions {
public:
    virtual ~IMainWindowActions() = default;
    // First show: open the links and start the start-up sequence.
    virtual void StartLinks() = 0;
    // Sends a programming command and waits for the exchange's acceptance.
    virtual bool SendPbxCommand(const std::string& command) = 0;
    // Deposit control ("DEPOSIT_ON") is on.
    virtual bool DepositControlOn() const = 0;
    // Shutdown after the exit question: timers stopped, offline notice, links closed.
    virtual void Shutdown() = 0;
    // The desktop session ends: the offline notice once.
    virtual void EndSession() = 0;
};

// Toolbar picture numbers of the lock buttons.
inline constexpr int kPictureLockNormal = 5;
inline constexpr int kPictureLocked = 6;
inline constexpr int kPicturePbxUnlocked = 17;

class MainWindowModel {
public:
    using SendCommand = std::function<bool(const std::string& command)>;
    MainWindowModel(TUserInfo& user, UserPrompts& prompts, SendCommand sendPbxCommand,
                    std::function<bool()> depositOn);

    // ---- toolbar
    // Every command checks the rights of the user logged in at that moment (a refused one
    // shows the warning and opens nothing); the buttons only show the same rules.
    const ToolbarState& Toolbar() const { return toolbar_; }
    // The rights-dependent buttons by the user's rights; while the PBX window is open the
    // button of the other mode stays disabled (after a user switch or a settings save too).
    void ApplyToolbarRules();
    const TUserInfo& User() const { return user_; }

    // ---- closing: once shutdown began every command does nothing
    bool Closing() const { return closing_; }
    void BeginShutdown() { closing_ = true; }
    // "退  出" marks the close request; any other request is refused (the window goes to
    // the tray). A marked request asks "您真的要退出系统吗?" and is granted on Yes.
    void MarkExitRequest() { exitRequested_ = true; }
    bool FormCloseQuery();

    // ---- exchange settings lock
    bool PbxUnlocked() const { return pbxUnlocked_; }
    int PbxLockPicture() const { return pbxLockPicture_; }
    const std::string& PbxLockCaption() const { return pbxLockCaption_; }
    // Asks for the exchange's unlock password and sends "*01<digits>#"; the password is
    // never kept.
    bool UnlockPbx();
    void TogglePbxLock();
    // "用户" needs no right; "话务台" needs SYS_PARAM; "话单" any of the three bill rights.
    bool RequestSettingsWindow();
    bool RequestBillWindow();
    // "闹钟" (ALARM_MGR or ALARM_LOG), "押金" (DEPOSIT_MGR): true when the window may be
    // opened (right held, settings unlocked).
    bool RequestAlarmWindow();
    bool RequestDepositWindow();
    // The one-key download's own unlock (PBX_PARAM), kept like the others.
    bool UnlockPbxSettings();
    // "连机设置": a programming right, unlock, then "脱机设置" is disabled; true when the
    // window may be opened. Refused while the window is open offline.
    bool RequestOnlinePbxWindow();
    // "脱机设置": a programming right, no unlock; "连机设置" is disabled. False once shutdown
    // began, and while the window is open online.
    bool RequestOfflinePbxWindow();
    enum class PbxWindow { Closed, Online, Offline };
    PbxWindow PbxWindowMode() const { return pbxWindow_; }
    // The PBX window closed: both buttons follow the rights again.
    void PbxWindowClosed();
    // Board double-clicks. One programming operation at a time: while the PBX window runs
    // an operation (a one-key download, an upload, a set) the dialogs do not open.
    bool CoDialogAllowed() const { return !closing_ && !ProgrammingRunning() && user_.Has(CO_PARAM); }
    bool ExtDialogAllowed(bool cellGrey) const {
        return !closing_ && !cellGrey && !ProgrammingRunning() && user_.Has(EXT_PARAM);
    }
    // True while the PBX window runs an operation; set by whoever opens that window.
    std::function<bool()> programmingRunning;
    bool ProgrammingRunning() const { return programmingRunning && programmingRunning(); }

    // ---- screen lock
    bool ScreenLocked() const { return screenLocked_; }
    int LockPicture() const { return lockPicture_; }
    const std::string& LockCaption() const { return lockCaption_; }
    bool TrayMenuAttached() const { return !screenLocked_; }
    // RzTollBtn_LockClick: the console is locked until a user switch succeeds.
    bool LockScreen();
    // The user-switch dialog returned after a successful switch.
    void ScreenUnlocked();
    // Timer_LockTimer: how to draw the lock button and whether to show the hidden
    // user-switch dialog again.
    struct LockHover {
        bool flat = true;
        bool showDialog = false;
    };
    static LockHover LockTimerTick(bool dialogExists, bool dialogVisible, bool pointerOverButton);

    // ---- skins
    // The skin's name without its extension (up to the first '.'), in upper case.
    static std::string SkinBaseName(std::string_view skinFileName);
    // The index 0..9 of the skin item SKIN01..SKIN10 to check for a skin file name, or -1.
    static int SkinMenuIndex(std::string_view skinFileName);

private:
    bool UnlockForWindow();
    bool Allowed(std::initializer_list<Right> anyOf);
    TUserInfo& user_;
    UserPrompts& prompts_;
    SendCommand send_;
    std::function<bool()> depositOn_;
    ToolbarState toolbar_;
    PbxWindow pbxWindow_ = PbxWindow::Closed;
    bool closing_ = false;
    bool exitRequested_ = false;
    bool pbxUnlocked_ = false;
    int pbxLockPicture_ = kPictureLocked;
    std::string pbxLockCaption_ = "设置解锁";
    bool screenLocked_ = false;
    int lockPicture_ = kPictureLockNormal;
    std::string lockCaption_ = "界面锁定";
};

}  // namespace halvern
