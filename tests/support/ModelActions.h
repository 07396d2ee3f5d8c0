#pragma once
// The console's side of the main window in GUI tests: the main window's actions carried
// out by the console model itself.
#include "console/ConsoleModel.h"
#include "console/UnitFormMain.h"

namespace halvern::gui::test {

class ModelActions : public IMainWindowActions {
public:
    explicit ModelActions(ConsoleModel& m) : m_(m) {}
    void StartLinks() override { m_.StartLinks(); }
    bool SendPbxCommand(const std::string& c) override { return m_.SendPbxCommand(c); }
    bool DepositControlOn() const override { return m_.SettingsConst().depositOn; }
    void Shutdown() override { m_.Shutdown(); }
    void EndSession() override { m_.EndSession(); }

private:
    ConsoleModel& m_;
};

}  // namespace halvern::gui::test
