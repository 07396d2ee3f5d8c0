#pragma once
// The one list of the toolbar's windows that this build has. A toolbar button whose window
// is missing here stays disabled with a hint; a window added here is opened by its button.
#include "console/UnitFormMain.h"

namespace halvern::gui {

struct GuiSession;

// Fills every window hook that is still empty with the window this build has.
void AddConsoleWindows(GuiSession& session, MainWindowHooks& hooks);

}  // namespace halvern::gui
