/*
 * Fills the empty hooks of a ConsoleBinding with makers of the toolbar's windows and the board's
 * dialogs. Every lambda captures session, binding and mainWindow by reference, so all three must
 * outlive the hooks, and mainWindow is read when a hook runs, since it is still null when the
 * hooks are added. Windows and dialogs that program the exchange are added only when the binding
 * has makeProgramRunner. While the PBX window is open it lends itself, through
 * binding.lendPbxWindow, to extension dialogs opened from the board and tells the main window's
 * model whether programming runs.
 */
#include "ConsoleWindows.h"

#include <QTableView>

#include "GuiSession.h"
#include "alarms/UnitFormClock.h"
#include "billing/UnitFormBill.h"
#include "deposits/UnitFormDeposit.h"
#include "programming/ParamPrinting.h"
#include "programming/ParamUpload.h"
#include "programming/ProgramRunner.h"
#include "programming/UnitFormCo.h"
#include "programming/UnitFormExt.h"
#include "programming/UnitFormPBX.h"
#include "settings/UnitFormSetting.h"
#include "statistics/UnitFormStat.h"

namespace halvern::gui {

void AddConsoleWindows(GuiSession& session, ConsoleBinding& binding, const std::unique_ptr<TFormMain>& mainWindow) {
    MainWindowHooks& hooks = binding.hooks;
    // A hook the factory already set is kept; only the empty ones are filled.
    if (!hooks.createClock) hooks.createClock = [&session]() -> QWidget* { return new TFormClock(session); };
    if (!hooks.createBill) hooks.createBill = [&session]() -> QWidget* { return new TFormBill(session); };
    if (!hooks.createStat) hooks.createStat = [&session]() -> QWidget* { return new TFormStat(session); };
    if (!hooks.createDeposit) hooks.createDeposit = [&session]() -> QWidget* { return new TFormDeposit(session); };
    if (!hooks.createSetting && binding.settings && binding.settingActions)
        hooks.createSetting = [&session, &binding, &mainWindow]() -> QWidget* {
            auto* w = new TFormSetting(session, *binding.settings, *binding.settingActions);
            // The toolbar is told of billing changes only when the main window already exists as
            // the window is made.
            if (mainWindow)
                QObject::connect(w, &TFormSetting::BillingSaved, mainWindow.get(), &TFormMain::ApplyToolbarRules);
            return w;
        };
    // The board's double-clicks: the extension and CO line dialogs, online, each with a
    // runner of its own; the panels follow the exchange's settings lock.
    if (!hooks.showExtDialog && binding.makeProgramRunner && binding.board)
        hooks.showExtDialog = [&session, &binding, &mainWindow](QWidget* owner, int port) {
            // The runner lives only until this lambda returns; the options hold just a raw pointer
            // to it.
            std::unique_ptr<ProgramRunner> runner = binding.makeProgramRunner();
            ExtDialogOptions o;
            o.runner = runner.get();
            o.board = binding.board;
            // The unlock state is read each time a dialog opens, not when the hook is made.
            o.pbxUnlocked = mainWindow && mainWindow->Model().PbxUnlocked();
            if (binding.lendPbxWindow) binding.lendPbxWindow(o);
            // These are set after the lend, so the dialog from the board always gets them whatever
            // was lent.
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
    // The PBX parameter window: its runner, the main window's unlock for the one-key
    // download, the three reports, and the extension dialog in list mode from its grid
    // (a runner of its own, the window's failed-command list and refreshes). While it is
    // open, an extension dialog opened from the board is lent the same.
    if (!hooks.createPbx && binding.makeProgramRunner && binding.settings && binding.board)
        hooks.createPbx = [&session, &binding, &mainWindow]() -> QWidget* {
            auto* w = new TFormPBX(session, *binding.settings, *binding.board, binding.makeProgramRunner());
            // A QPointer turns null when its widget is deleted, so every lambda below checks it
            // before use.
            QPointer<TFormMain> main = mainWindow.get();
            QPointer<TFormPBX> pbx = w;
            // With the main window gone the unlock gives false.
            w->unlockPbx = [main] { return main && main->UnlockPbxSettings(); };
            w->printExtParams = [&session, pbx] {
                if (pbx) PrintExtParams(session, pbx, pbx->ExtGrid());
            };
            w->printCoParams = [&session, pbx] {
                if (pbx) PrintCoParams(session, pbx, pbx->ExtGrid());
            };
            w->printPrefixParams = [&session, pbx] {
                if (pbx) PrintPrefixParams(session, pbx, pbx->ExtGrid());
            };
            w->openExtDialog = [&session, &binding, main, pbx](int port) {
                if (!pbx) return;
                std::unique_ptr<ProgramRunner> runner = binding.makeProgramRunner();
                ExtDialogOptions o;
                o.runner = runner.get();
                o.board = binding.board;
                o.pbxUnlocked = main && main->Model().PbxUnlocked();
                pbx->LendTo(o);
                pbx->LendListTo(o);
                // The grid's port goes to the dialog one lower, so port 5 opens the dialog with 4;
                // the board hook passes its port unchanged.
                ShowExtDialog(session, pbx, port - 1, o);
            };
            w->makeParamUpload = binding.makeParamUpload;
            w->HooksChanged();
            // Replaces any earlier lend, so board dialogs get the failed-command list and
            // refreshes of this window.
            binding.lendPbxWindow = [pbx](ExtDialogOptions& o) {
                if (pbx) pbx->LendTo(o);
            };
            if (main)
                main->Model().programmingRunning = [pbx] {
                    return pbx && (pbx->Busy() || !pbx->OneKeyStop());
                };
            // On deletion both lambdas are removed, so neither the board's dialogs nor the main
            // window call into a deleted window.
            QObject::connect(w, &QObject::destroyed, [&binding, main] {
                binding.lendPbxWindow = nullptr;
                if (main) main->Model().programmingRunning = nullptr;
            });
            return w;
        };
    if (!hooks.markPbx)
        hooks.markPbx = [](QWidget* w, bool online) {
            if (auto* pbx = qobject_cast<TFormPBX*>(w)) pbx->SetOfflineMode(!online);
        };
}

}  // namespace halvern::gui
