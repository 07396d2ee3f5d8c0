#include "KeyboardLocks.h"

#include <QGuiApplication>

#ifdef HALVERN_HAVE_X11
#include <QtGui/qguiapplication_platform.h>
// The X11 headers come last: they define macros (KeyPress, None, ...) that clash with Qt.
#include <X11/XKBlib.h>
#endif

namespace halvern::gui {

bool ReadKeyboardLocks(bool& caps, bool& num, bool& scroll) {
#ifdef HALVERN_HAVE_X11
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = app ? app->display() : nullptr;
    unsigned state = 0;
    if (display && XkbGetIndicatorState(display, XkbUseCoreKbd, &state) == Success) {
        // The core keyboard's indicators: Caps Lock, Num Lock, Scroll Lock in this order.
        caps = (state & 1u) != 0;
        num = (state & 2u) != 0;
        scroll = (state & 4u) != 0;
        return true;
    }
#else
    (void)caps;
    (void)num;
    (void)scroll;
#endif
    return false;
}

}  // namespace halvern::gui
