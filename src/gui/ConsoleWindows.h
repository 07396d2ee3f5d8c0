#pragma once
// The one list of the toolbar's windows that this build has. A toolbar button whose window
// is missing here stays disabled with a hint; a window added here is opened by its button.
#include <memory>

#include "ConsoleGui.h"
#include "console/UnitFormMain.h"

namespace halvern::gui {

struct GuiSession;

// Fills every window hook of `binding` that is still empty with the window this build has.
// `mainWindow` is the main window once it exists (the settings window tells it when the
// billing settings change the toolbar's rules).
void AddConsoleWindows(GuiSession& session, ConsoleBinding& binding, const std::unique_ptr<TFormMain>& mainWindow);

}  // namespace halvern::gui
