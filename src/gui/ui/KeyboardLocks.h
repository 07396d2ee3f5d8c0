#pragma once
// The keyboard's lock states (Caps Lock, Num Lock, Scroll Lock) as the window system keeps
// them, where it tells them (X11); false where it does not.
namespace halvern::gui {

bool ReadKeyboardLocks(bool& caps, bool& num, bool& scroll);

}  // namespace halvern::gui
