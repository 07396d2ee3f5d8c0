/*
 * Carries out the settings window's host actions: text is converted from UTF-8 to the
 * installation's host encoding before the console's comm library sends it or stores it as a
 * command format.
 */
#include "console/ConsoleSettingActions.h"

#include "core/Encoding.h"
#include "core/EventLoop.h"
#include "link/CommLibrary.h"

namespace halvern {

bool ConsoleSettingActions::SendToHost(int channel, const std::string& text) {
    const std::string bytes = FromUtf8(text, install_.hostEncoding);
    return console_.Comm().SendData(channel, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
}

void ConsoleSettingActions::SetHostCommandFormat(int channel, const std::string& head, const std::string& tail) {
    const std::string h = FromUtf8(head, install_.hostEncoding), t = FromUtf8(tail, install_.hostEncoding);
    // Any channel other than the TCP or COM host channel changes nothing.
    if (channel == kChannelHostTcp)
        console_.Comm().SetHostNetFormat(h, t);
    else if (channel == kChannelHostCom)
        console_.Comm().SetHostComFormat(h, t);
}

DateTime ConsoleSettingActions::Now() const { return loop_.Now(); }

}  // namespace halvern
