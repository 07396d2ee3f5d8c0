#pragma once
// The windowed console: login window first, then the main window bound to the console
// behind it.
#include <functional>
#include <memory>
#include <string>

#include "console/UnitFormMain.h"
#include "settings/FormSettingModel.h"

namespace halvern {
class ParamUpload;
class ProgramRunner;
}

namespace halvern::gui {

struct GuiSession;
struct ExtDialogOptions;

// What the main window is bound to; made after a successful login.
struct ConsoleBinding {
    BoardModel* board = nullptr;
    StatusPanes* panes = nullptr;
    IMainWindowActions* actions = nullptr;
    MainWindowHooks hooks;
    // The console's current settings and what the settings window has it do.
    TDbSetting* settings = nullptr;
    ISettingActions* settingActions = nullptr;
    // A runner of programming commands over the console, one for each window or dialog
    // that programs the exchange; empty without a link to the exchange.
    std::function<std::unique_ptr<ProgramRunner>()> makeProgramRunner;
    // The exchange's parameter upload over the console's link; empty without a link.
    std::function<std::unique_ptr<ParamUpload>()> makeParamUpload;
    // Set while the PBX parameter window is open: it gives an extension dialog opened from
    // the board its failed-command list and its refreshes.
    std::function<void(ExtDialogOptions&)> lendPbxWindow;
    std::shared_ptr<void> owner;  // keeps the console behind the pointers alive
};
using ConsoleFactory = std::function<ConsoleBinding(GuiSession&)>;

// A console without an exchange link: the board with the names of the database, the
// panes, no programming. Used when no factory is given.
ConsoleBinding MakeUnlinkedConsole(GuiSession& session);

// The application's settings for the windows: its name, quitting only on exit, the font.
void ConfigureApplication();

// Sets the windows' font to one that shows Chinese text.
void UseChineseFont();

// Runs the windowed program on the installation folder `home` until the operator exits.
// Returns the program's exit code.
int RunConsoleGui(int argc, char** argv, const std::string& home, ConsoleFactory factory = {});

}  // namespace halvern::gui
