/*
 * Returns the version text Qt reports through qVersion at run time.
 */
#include "GuiInfo.h"

#include <QtGlobal>

namespace halvern::gui {
std::string QtVersionText() { return qVersion(); }
}  // namespace halvern::gui
