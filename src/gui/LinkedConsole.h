#pragma once
// The main window's console with its link to the exchange: the console model on Qt's event
// loop and the communication library, made after a successful login.
#include "ConsoleGui.h"

namespace halvern::gui {

ConsoleBinding MakeLinkedConsole(GuiSession& session);

}  // namespace halvern::gui
