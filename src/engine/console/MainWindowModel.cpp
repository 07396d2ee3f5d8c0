/*
 * Keeps the main window's command state without widgets: enabled toolbar buttons, the exchange
 * settings lock, the screen lock and the PBX window's mode. Each request first passes Allowed,
 * which refuses once shutdown began and otherwise checks the current user's rights through the
 * prompts. Requests that touch exchange settings then run UnlockForWindow, which asks for the
 * password via UnlockPbx and sends it through the injected sender. The PBX window's mode keeps the
 * other mode's button off until PbxWindowClosed.
 */
#include "MainWindowModel.h"

#include <cctype>

#include "core/TextUtil.h"
#include "core/UserPrompts.h"
#include "programming/PbxCommands.h"

namespace halvern {

// The pbx and vir buttons share one rule, any of the three programming rights, and deposit also
// needs deposit control on; buttons not set here keep ToolbarState's defaults.
ToolbarState ApplyToolbarRules(const TUserInfo& u, bool depositOn) {
    ToolbarState t;
    t.clock = u.Has(ALARM_MGR) || u.Has(ALARM_LOG);
    t.setting = u.Has(SYS_PARAM);
    t.pbx = t.vir = u.Has(CO_PARAM) || u.Has(EXT_PARAM) || u.Has(PBX_PARAM);
    t.bill = u.Has(BILL_INQ) || u.Has(BILL_PRINT) || u.Has(BILL_DEL);
    t.stat = u.Has(BILL_INQ);
    t.deposit = u.Has(DEPOSIT_MGR) && depositOn;
    return t;
}

void KeyStates::Toggle(Key k) {
    switch (k) {
        case Key::CapsLock: caps = !caps; break;
        case Key::NumLock: num = !num; break;
        case Key::ScrollLock: scroll = !scroll; break;
        case Key::Insert: overwrite = !overwrite; break;
    }
}

MainWindowModel::MainWindowModel(TUserInfo& user, UserPrompts& prompts, SendCommand sendPbxCommand,
                                 std::function<bool()> depositOn)
    : user_(user), prompts_(prompts), send_(std::move(sendPbxCommand)), depositOn_(std::move(depositOn)) {
    ApplyToolbarRules();
}

void MainWindowModel::ApplyToolbarRules() {
    // A missing depositOn callback counts as deposit control off. Example: with CO_PARAM held and
    // the PBX window open Online, the rules give pbx and vir true, then vir is forced false below.
    toolbar_ = halvern::ApplyToolbarRules(user_, depositOn_ && depositOn_());
    if (pbxWindow_ == PbxWindow::Online) toolbar_.vir = false;
    if (pbxWindow_ == PbxWindow::Offline) toolbar_.pbx = false;
}

bool MainWindowModel::Allowed(std::initializer_list<Right> anyOf) {
    return !closing_ && CheckAnyRight(user_, anyOf, prompts_);
}

bool MainWindowModel::RequestSettingsWindow() { return Allowed({SYS_PARAM}); }

bool MainWindowModel::RequestBillWindow() { return Allowed({BILL_INQ, BILL_PRINT, BILL_DEL}); }

bool MainWindowModel::RequestAlarmWindow() { return Allowed({ALARM_MGR, ALARM_LOG}) && UnlockForWindow(); }

bool MainWindowModel::RequestDepositWindow() { return Allowed({DEPOSIT_MGR}) && UnlockForWindow(); }

bool MainWindowModel::UnlockPbxSettings() { return Allowed({PBX_PARAM}) && UnlockForWindow(); }

bool MainWindowModel::FormCloseQuery() {
    if (!exitRequested_) return false;
    exitRequested_ = false;
    return prompts_.Question("您真的要退出系统吗?");
}

bool MainWindowModel::UnlockPbx() {
    // Once unlocked, no password prompt or command is sent again until TogglePbxLock relocks.
    if (pbxUnlocked_) return true;
    std::string digits = prompts_.InputSecret("", "请输入交换机开锁密码", "0", 2, "(\\d+)");
    // An empty or non-digit entry is refused without sending anything, and the buffer is zeroed
    // first so the password does not linger in it.
    if (digits.empty() || !AllDigits(digits)) {
        digits.assign(digits.size(), '\0');
        return false;
    }
    std::string command = CmdUnlock(digits).text;
    // With no sender set, the unlock counts as rejected and the warning below is shown.
    bool accepted = send_ && send_(command);
    // Both strings are zeroed before the result is acted on, so the password text is not left in
    // them.
    command.assign(command.size(), '\0');
    digits.assign(digits.size(), '\0');
    if (accepted) return true;
    prompts_.Warning("密码验证错误!");
    return false;
}

void MainWindowModel::TogglePbxLock() {
    if (closing_) return;
    if (pbxLockPicture_ == kPictureLocked) {
        // Only a press while the picture shows locked tries to unlock; any other picture relocks
        // without asking.
        pbxUnlocked_ = UnlockPbx();
        if (pbxUnlocked_) {
            pbxLockPicture_ = kPicturePbxUnlocked;
            pbxLockCaption_ = "设置锁定";
            prompts_.Information("交换机设置解锁成功");
        }
    } else {
        pbxUnlocked_ = false;
        pbxLockPicture_ = kPictureLocked;
        pbxLockCaption_ = "设置解锁";
    }
}

bool MainWindowModel::UnlockForWindow() {
    if (closing_) return false;
    pbxUnlocked_ = UnlockPbx();
    if (!pbxUnlocked_) return false;
    pbxLockPicture_ = kPicturePbxUnlocked;
    pbxLockCaption_ = "设置锁定";
    return true;
}

bool MainWindowModel::RequestOnlinePbxWindow() {
    if (pbxWindow_ == PbxWindow::Offline || !Allowed({CO_PARAM, EXT_PARAM, PBX_PARAM}) || !UnlockForWindow())
        return false;
    pbxWindow_ = PbxWindow::Online;
    toolbar_.vir = false;
    return true;
}

bool MainWindowModel::RequestOfflinePbxWindow() {
    if (pbxWindow_ == PbxWindow::Online || !Allowed({CO_PARAM, EXT_PARAM, PBX_PARAM})) return false;
    pbxWindow_ = PbxWindow::Offline;
    toolbar_.pbx = false;
    return true;
}

void MainWindowModel::PbxWindowClosed() {
    pbxWindow_ = PbxWindow::Closed;
    // Recomputes the rules but copies only pbx and vir, so the other buttons keep their current
    // state.
    ToolbarState t = halvern::ApplyToolbarRules(user_, depositOn_ && depositOn_());
    toolbar_.pbx = t.pbx;
    toolbar_.vir = t.vir;
}

bool MainWindowModel::LockScreen() {
    if (closing_ || screenLocked_) return false;
    screenLocked_ = true;
    lockCaption_ = "界面解锁";
    lockPicture_ = kPictureLocked;
    return true;
}

void MainWindowModel::ScreenUnlocked() {
    screenLocked_ = false;
    lockCaption_ = "界面锁定";
    lockPicture_ = kPictureLockNormal;
    ApplyToolbarRules();
}

MainWindowModel::LockHover MainWindowModel::LockTimerTick(bool dialogExists, bool dialogVisible,
                                                          bool pointerOverButton) {
    LockHover h;
    if (!dialogExists) return h;
    if (!dialogVisible && pointerOverButton) {
        h.flat = false;
        h.showDialog = true;
    }
    return h;
}

std::string MainWindowModel::SkinBaseName(std::string_view name) {
    std::string base(name.substr(0, name.find('.')));
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base;
}

int MainWindowModel::SkinMenuIndex(std::string_view skinFileName) {
    std::string base = SkinBaseName(skinFileName);
    for (int i = 1; i <= 10; ++i) {
        std::string item = (i < 10 ? "SKIN0" : "SKIN") + std::to_string(i);
        // Item names are zero-padded to two digits: i=1 gives SKIN01 and i=10 gives SKIN10, so
        // "skin03.ini" has base SKIN03 and returns index 2.
        if (base == item) return i - 1;
    }
    return -1;
}

}  // namespace halvern
