#include "ConsoleWindows.h"

#include "GuiSession.h"
#include "alarms/UnitFormClock.h"
#include "deposits/UnitFormDeposit.h"

namespace halvern::gui {

void AddConsoleWindows(GuiSession& session, MainWindowHooks& hooks) {
    if (!hooks.createClock) hooks.createClock = [&session]() -> QWidget* { return new TFormClock(session); };
    if (!hooks.createDeposit) hooks.createDeposit = [&session]() -> QWidget* { return new TFormDeposit(session); };
    // Not in this build yet: the settings window (createSetting), the PBX parameter window
    // (createPbx) and the bill window (createBill).
}

}  // namespace halvern::gui
