#include "ConsoleWindows.h"

#include "GuiSession.h"
#include "alarms/UnitFormClock.h"
#include "deposits/UnitFormDeposit.h"
#include "programming/UnitFormPBX.h"
#include "settings/UnitFormSetting.h"

namespace halvern::gui {

void AddConsoleWindows(GuiSession& session, ConsoleBinding& binding, const std::unique_ptr<TFormMain>& mainWindow) {
    MainWindowHooks& hooks = binding.hooks;
    if (!hooks.createClock) hooks.createClock = [&session]() -> QWidget* { return new TFormClock(session); };
    if (!hooks.createDeposit) hooks.createDeposit = [&session]() -> QWidget* { return new TFormDeposit(session); };
    if (!hooks.createSetting && binding.settings && binding.settingActions)
        hooks.createSetting = [&session, &binding, &mainWindow]() -> QWidget* {
            auto* w = new TFormSetting(session, *binding.settings, *binding.settingActions);
            if (mainWindow)
                QObject::connect(w, &TFormSetting::BillingSaved, mainWindow.get(), &TFormMain::ApplyToolbarRules);
            return w;
        };
    if (!hooks.createPbx && binding.makeProgramRunner && binding.settings && binding.board)
        hooks.createPbx = [&session, &binding, &mainWindow]() -> QWidget* {
            auto* w = new TFormPBX(session, *binding.settings, *binding.board, binding.makeProgramRunner());
            QPointer<TFormMain> main = mainWindow.get();
            w->unlockPbx = [main] { return main && main->UnlockPbxSettings(); };
            return w;
        };
    if (!hooks.markPbx)
        hooks.markPbx = [](QWidget* w, bool online) {
            if (auto* pbx = qobject_cast<TFormPBX*>(w)) pbx->SetOfflineMode(!online);
        };
    // Not in this build yet: the bill window (createBill).
}

}  // namespace halvern::gui
