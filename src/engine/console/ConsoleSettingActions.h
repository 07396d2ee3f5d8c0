#pragma once
// The settings window's actions carried out by the console: restarting its links, the
// exchange's password check, the host channel and the host command receiver.
#include "console/ConsoleModel.h"
#include "settings/FormSettingModel.h"

namespace halvern {

class ConsoleSettingActions : public ISettingActions {
public:
    ConsoleSettingActions(ConsoleModel& console, EventLoop& loop, const InstallSettings& install)
        : console_(console), loop_(loop), install_(install) {}
    void RestartLinks() override { console_.StartLinks(); }
    bool SendPbxCommand(const std::string& command) override { return console_.SendPbxCommand(command); }
    bool SendToHost(int channel, const std::string& text) override;
    void SetHostCommandFormat(int channel, const std::string& head, const std::string& tail) override;
    std::string HostEncoding() const override { return install_.hostEncoding; }
    DateTime Now() const override;

private:
    ConsoleModel& console_;
    EventLoop& loop_;
    const InstallSettings& install_;
};

}  // namespace halvern
