#include "ConsoleWindows.h"

#include "GuiSession.h"
#include "alarms/UnitFormClock.h"
#include "billing/UnitFormBill.h"
#include "deposits/UnitFormDeposit.h"
#include "settings/UnitFormSetting.h"

namespace halvern::gui {

void AddConsoleWindows(GuiSession& session, ConsoleBinding& binding, const std::unique_ptr<TFormMain>& mainWindow) {
    MainWindowHooks& hooks = binding.hooks;
    if (!hooks.createClock) hooks.createClock = [&session]() -> QWidget* { return new TFormClock(session); };
    if (!hooks.createBill) hooks.createBill = [&session]() -> QWidget* { return new TFormBill(session); };
    if (!hooks.createDeposit) hooks.createDeposit = [&session]() -> QWidget* { return new TFormDeposit(session); };
    if (!hooks.createSetting && binding.settings && binding.settingActions)
        hooks.createSetting = [&session, &binding, &mainWindow]() -> QWidget* {
            auto* w = new TFormSetting(session, *binding.settings, *binding.settingActions);
            if (mainWindow)
                QObject::connect(w, &TFormSetting::BillingSaved, mainWindow.get(), &TFormMain::ApplyToolbarRules);
            return w;
        };
    // Not in this build yet: the PBX parameter window (createPbx).
}

}  // namespace halvern::gui
