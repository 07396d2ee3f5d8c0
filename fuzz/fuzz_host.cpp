// Host text: bill templates, host command templates, host frames and reply templates.
#include <cstddef>
#include <cstdint>
#include <string>

#include "billing/BillText.h"
#include "host/HostInterpreter.h"

using namespace halvern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Template, a zero byte, then the text.
    std::string in(reinterpret_cast<const char*>(data), size);
    std::size_t cut = in.find('\0');
    std::string tpl = in.substr(0, cut);
    std::string text = cut == std::string::npos ? std::string() : in.substr(cut + 1);

    BillTemplate t = ParseTemplate(tpl, size % 2 == 0);
    std::vector<std::string> values(t.names.size(), text.substr(0, 16));
    (void)t.Fill(values, "GBK");

    std::array<TCmdFormat, 6> cmds;
    cmds[0].command = tpl;
    (void)MatchHostCommand(cmds, text);
    HostFields f = ParseHostFields(tpl, text, "GBK");
    (void)BuildHostReply(tpl, f, "GBK");
    (void)BuildHostReply(text, f, "UTF-8");
    return 0;
}
