#pragma once
// The console's side of the settings window in tests: what the window asks of the running
// console, recorded instead of done, at a fixed time.
#include <string>
#include <utility>
#include <vector>

#include "core/DateTime.h"
#include "settings/FormSettingModel.h"

namespace halvern::test {

class StubSettingActions : public ISettingActions {
public:
    void RestartLinks() override { ++restarts; }
    bool SendPbxCommand(const std::string& c) override {
        commands.push_back(c);
        return accept;
    }
    bool SendToHost(int channel, const std::string& text) override {
        host.push_back({channel, text});
        return true;
    }
    void SetHostCommandFormat(int channel, const std::string& head, const std::string& tail) override {
        formats.push_back({channel, head + "|" + tail});
    }
    DateTime Now() const override { return DateTime::FromParts(2026, 3, 4, 5, 6, 7); }
    int restarts = 0;
    bool accept = true;  // what the exchange answers to a command
    std::vector<std::string> commands;
    std::vector<std::pair<int, std::string>> host, formats;  // channel and text; channel and head|tail
};

}  // namespace halvern::test
