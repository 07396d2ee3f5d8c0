#pragma once
// The shared objects of the windows for the whole run: the installation, the database,
// the logged-in user, the message boxes, the drop-down helper and the picture cache.
#include <functional>
#include <memory>
#include <string>

#include "core/DateTime.h"
#include "core/Installation.h"
#include "core/UnitMyAccess.h"
#include "core/Rights.h"
#include "ui/GuiPrompts.h"
#include "ui/Pictures.h"
#include "ui/UniComboBox_Ext.h"

namespace halvern::gui {

struct GuiSession {
    Installation inst;
    DbConnection conn;
    TMyAccess db{conn};
    TUserInfo user;
    TComboBox_Ext comboExt;
    QtPrompts qtPrompts;
    // Every message box of the windows goes here; tests put a scripted one in.
    UserPrompts* prompts = &qtPrompts;

    // The wall clock of the windows (the console's event loop may run on another).
    std::function<DateTime()> now = [] { return SystemNow(); };

    const std::string& ProgramFolder() const { return inst.folder; }
    // The pictures of every window, each loaded once for the whole run.
    PictureCache& Pictures() {
        if (!pictures) pictures = std::make_unique<PictureCache>(inst.folder);
        return *pictures;
    }

private:
    std::unique_ptr<PictureCache> pictures;
};

}  // namespace halvern::gui
