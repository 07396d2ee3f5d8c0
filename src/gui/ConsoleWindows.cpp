#include "ConsoleWindows.h"

#include "GuiSession.h"
#include "alarms/UnitFormClock.h"
#include "billing/UnitFormBill.h"
#include "deposits/UnitFormDeposit.h"
#include "programming/ProgramRunner.h"
#include "programming/UnitFormCo.h"
#include "programming/UnitFormExt.h"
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
    // The board's double-clicks: the extension and CO line dialogs, online, each with a
    // runner of its own; the panels follow the exchange's settings lock.
    if (!hooks.showExtDialog && binding.makeProgramRunner && binding.board)
        hooks.showExtDialog = [&session, &binding, &mainWindow](QWidget* owner, int port) {
            std::unique_ptr<ProgramRunner> runner = binding.makeProgramRunner();
            ExtDialogOptions o;
            o.runner = runner.get();
            o.board = binding.board;
            o.pbxUnlocked = mainWindow && mainWindow->Model().PbxUnlocked();
            if (binding.lendPbxWindow) binding.lendPbxWindow(o);
            o.listMode = false;
            o.offline = false;
            ShowExtDialog(session, owner, port, o);
        };
    if (!hooks.showCoDialog && binding.makeProgramRunner && binding.board)
        hooks.showCoDialog = [&session, &binding, &mainWindow](QWidget* owner, int line) {
            std::unique_ptr<ProgramRunner> runner = binding.makeProgramRunner();
            CoDialogOptions o;
            o.runner = runner.get();
            o.board = binding.board;
            o.pbxUnlocked = mainWindow && mainWindow->Model().PbxUnlocked();
            ShowCoDialog(session, owner, line, o);
        };
    // Not in this build yet: the PBX parameter window (createPbx).
}

}  // namespace halvern::gui
