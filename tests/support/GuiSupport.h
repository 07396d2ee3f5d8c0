#pragma once
// Window tests: an installation folder per test (a copy of one new installation made once
// per program), a session with scripted message boxes, and a console stand-in.
#include <string>
#include <vector>

#include "GuiSession.h"
#include "console/MainWindowModel.h"

namespace halvern::gui::test {

// A fresh installation folder holding a copy of the new database; its initial user
// password is that of the copy.
std::string NewInstallation();
// The caption that the window system shows in a window's title bar. Qt gives it the
// window's title with the application's display name appended when one is set ("title —
// name"), and the application's name when the title is empty.
QString WindowSystemCaption(const QWidget* w);
// The folder for screenshots (created), printed once.
std::string ScreenshotFolder();

struct Session {
    Session();
    GuiSession s;
    ScriptedPrompts prompts;
    // Logs a user in without the window: id, name and rights.
    void LogIn(const std::string& name);
    const std::string& InitialPassword() const { return s.inst.install.initialPassword; }
};

class StubActions : public IMainWindowActions {
public:
    void StartLinks() override { ++startLinks; }
    bool SendPbxCommand(const std::string& c) override {
        sent.push_back(c);
        return accept;
    }
    bool DepositControlOn() const override { return depositOn; }
    void Shutdown() override { ++shutdowns; }
    void EndSession() override {}
    int startLinks = 0;
    int shutdowns = 0;
    bool accept = true;
    bool depositOn = false;
    std::vector<std::string> sent;
};

}  // namespace halvern::gui::test
