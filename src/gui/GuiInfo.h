#pragma once
#include <string>

namespace halvern::gui {
// The Qt version the windows are built with.
std::string QtVersionText();
}  // namespace halvern::gui
