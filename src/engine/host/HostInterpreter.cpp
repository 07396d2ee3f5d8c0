/*
 * Turns one host frame into a command. The text up to the first zero byte is converted to UTF-8,
 * matched against the settings' templates by their literal head, and split into named fields by
 * walking that template. The grade, clock and deposit handlers read those fields and reach the
 * exchange through the callbacks and t_ext through the database. The success or failure reply
 * template is then filled from the same fields, converted back to the host encoding and queued,
 * and Last() records what happened.
 */
#include "HostInterpreter.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "billing/BillText.h"
#include "core/Encoding.h"
#include "core/ExchangeLimits.h"
#include "core/Money.h"
#include "core/TextUtil.h"
#include "core/UnitMyAccess.h"
#include "link/CommLibrary.h"
#include "programming/PbxCommands.h"
#include "tables/ExtTable.h"

namespace halvern {
namespace {

constexpr int kHostReplyChannel = kChannelHostTcp;
constexpr int kReplyFieldWidth = 4;  // a reply field with any width is four places wide

// The leading characters of `s` that take at most `width` bytes of `encoding`; a character
// that would straddle the limit is left out.
std::string_view TakeWidth(std::string_view s, int width, const std::string& encoding) {
    // For width 4 in an encoding with two bytes per ideograph, "AB中文" gives "AB中": A and B take 2
    // bytes, 中 reaches 4, and 文 would make 6.
    std::size_t pos = 0, used = 0;
    while (pos < s.size()) {
        std::size_t n = Utf8CharBytes(s.substr(pos));
        std::size_t w = EncodedLength(s.substr(pos, n), encoding);
        if (used + w > static_cast<std::size_t>(width)) break;
        used += w;
        pos += n;
    }
    return s.substr(0, pos);
}

bool SomeDigits(const std::string& s) { return !s.empty() && AllDigits(s); }

// A host class-of-service code 0..12; nothing for anything else.
std::optional<int> GradeCode(const std::string& s) {
    // "07" gives 7; "13", an empty text and a number too large for int give nothing.
    int g = 0;
    if (!AllDigits(s) || std::from_chars(s.data(), s.data() + s.size(), g).ec != std::errc() || g > 12)
        return std::nullopt;
    return g;
}

}  // namespace

std::string HostFieldValue(const HostFields& fields, std::string_view name) {
    for (const HostField& f : fields) {
        if (f.name != name) continue;
        // Bytes of code 32 and under are trimmed from both ends, which removes spaces, tabs and
        // CR/LF; UTF-8 multibyte bytes are above 127 and stay.
        std::string_view v = f.value;
        while (!v.empty() && static_cast<unsigned char>(v.front()) <= 32) v.remove_prefix(1);
        while (!v.empty() && static_cast<unsigned char>(v.back()) <= 32) v.remove_suffix(1);
        return std::string(v);
    }
    return {};
}

int MatchHostCommand(const std::array<TCmdFormat, kHostCommandCount>& commands, std::string_view text) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::string_view t = commands[i].command;
        // Templates are tried in order and only the head before "[" is compared, so an earlier
        // template whose head prefixes a later one's wins.
        std::string_view head = t.substr(0, t.find('['));
        if (text.starts_with(head)) return static_cast<int>(i);
    }
    return -1;
}

HostFields ParseHostFields(std::string_view commandTemplate, std::string_view text, const std::string& encoding) {
    HostFields out;
    std::string tpl(commandTemplate);
    std::string_view rest = text;
    for (;;) {
        std::size_t open = tpl.find('[');
        if (open == std::string::npos) break;
        std::size_t close = tpl.find(']', open + 1);
        if (close == std::string::npos) break;
        std::string_view literal(tpl.data(), open);
        // Once the text stops continuing with the literal, parsing ends and the fields taken so
        // far are kept.
        if (!rest.starts_with(literal)) break;
        rest.remove_prefix(literal.size());
        std::string content = tpl.substr(open + 1, close - open - 1);
        tpl.erase(0, close + 1);
        // Each pass cuts the handled literal and bracket from the template copy; "[CRLF]" is put
        // back as a real line break, so the next pass matches it as literal text.
        if (content == "CRLF") {
            tpl.insert(0, "\r\n");
            continue;
        }
        auto [name, width] = ParseTemplateField(content, true);
        HostField f;
        f.name = std::move(name);
        std::string_view value;
        if (width > 0) {
            value = TakeWidth(rest, width, encoding);
        } else if (tpl.empty()) {
            // The last field of the template takes the rest of the text.
            value = rest;
        } else {
            // The value runs up to the character that follows the field in the template
            // (a line break when "[CRLF]" follows).
            std::string_view stop = tpl.starts_with("[CRLF]") ? std::string_view("\r")
                                                              : std::string_view(tpl).substr(0, Utf8CharBytes(tpl));
            value = rest.substr(0, rest.find(stop));
        }
        f.value = std::string(value);
        rest.remove_prefix(value.size());
        out.push_back(std::move(f));
    }
    return out;
}

std::string BuildHostReply(std::string_view replyTemplate, const HostFields& fields, const std::string& encoding) {
    std::string out;
    std::string_view rest = replyTemplate;
    for (;;) {
        std::size_t open = rest.find('[');
        if (open == std::string_view::npos) break;
        std::size_t close = rest.find(']', open + 1);
        if (close == std::string_view::npos) break;
        out.append(rest.substr(0, open));
        std::string_view content = rest.substr(open + 1, close - open - 1);
        rest.remove_prefix(close + 1);
        if (content == "CRLF") {
            out += "\r\n";
            continue;
        }
        const auto [name, width] = ParseTemplateField(content, true);
        std::string value = HostFieldValue(fields, name);
        // Any width from the template pads to kReplyFieldWidth. A field without a width is copied
        // as found, and an unknown name gives an empty text.
        out += width > 0 ? PadField(value, kReplyFieldWidth, false, encoding) : value;
    }
    out.append(rest);
    return out;
}

std::string FirstGradeCommand(const std::string& ext, int grade) {
    auto c = CmdFirstClass(ext, grade);
    return c ? c->text : std::string();
}

std::string SecondGradeCommand(const std::string& ext, int grade) {
    auto c = CmdSecondClass(ext, grade);
    return c ? c->text : std::string();
}

HostInterpreter::HostInterpreter(TMyAccess& db, const TDbSetting& settings, std::string encoding)
    : db_(db), settings_(settings), encoding_(std::move(encoding)) {}

void HostInterpreter::InterpretHostFrame(const std::uint8_t* bytes, int count) {
    last_ = Outcome{};
    if (!bytes || count <= 0) return;
    // The frame ends at its first zero byte or at count, whichever comes first.
    int n = 0;
    while (n < count && bytes[n] != 0) ++n;
    std::string text = ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)), encoding_);

    int cmd = MatchHostCommand(settings_.hostCommands, text);
    last_.command = cmd;
    if (cmd < 0) return;
    // A copy: the settings may be saved while a command waits for the exchange.
    const TCmdFormat format = settings_.hostCommands[static_cast<std::size_t>(cmd)];
    HostFields fields = ParseHostFields(format.command, text, encoding_);

    bool ok = false;
    switch (cmd) {
        case kCmdExtGrade: ok = ExtGrade(fields); break;
        case kCmdClock: ok = Clock(fields); break;
        case kCmdDepositOn: ok = DepositOn(fields); break;
        case kCmdDepositOff: ok = DepositOff(fields); break;
        default: return;  // do-not-disturb: recognised, nothing done, no reply
    }
    last_.success = ok;
    std::string reply = BuildHostReply(ok ? format.success : format.failure, fields, encoding_);
    // An empty reply template queues nothing and leaves Last().reply empty.
    if (reply.empty()) return;
    std::string wire = FromUtf8(reply, encoding_);
    // The reply is recorded only when the queue callback accepted the frame.
    if (queueFrame && queueFrame(kHostReplyChannel, std::vector<std::uint8_t>(wire.begin(), wire.end())))
        last_.reply = reply;
}

std::optional<std::string> HostInterpreter::Extension(const HostFields& f, bool mustExist) {
    std::string v = HostFieldValue(f, "EXT");
    if (!SomeDigits(v)) return std::nullopt;
    std::string ext = StripLeadingZeros(v);
    // Leading zeros go before the lookup: "0801" becomes "801".
    if (ext.empty()) return std::nullopt;  // "0000" is no extension
    if (mustExist) {
        // A failed read (reported by the connection) fails the command like an unknown number.
        const Result<int> port = ExtTable(db_).PortOf(ext);
        // A port of 0 is treated like an unknown number.
        if (!port || *port == 0) return std::nullopt;
    }
    return ext;
}

bool HostInterpreter::ExtGrade(const HostFields& f) {
    auto ext = Extension(f, true);
    auto g = GradeCode(HostFieldValue(f, "GRADE1"));
    auto h = GradeCode(HostFieldValue(f, "GRADE2"));
    if (!ext || !g || !h || !sendPbxCommand) return false;
    if (!sendPbxCommand(FirstGradeCommand(*ext, *g))) return false;
    // The second class is sent only after the first was acknowledged and when both codes are
    // 1..10; codes 0, 11 and 12 stop after the first command.
    if (*g >= 1 && *g <= 10 && *h >= 1 && *h <= 10) return sendPbxCommand(SecondGradeCommand(*ext, *h));
    return true;
}

bool HostInterpreter::Clock(const HostFields& f) {
    auto ext = Extension(f, false);
    if (!ext || !findPort || !sendAlarm) return false;
    std::optional<int> port = findPort(*ext);
    // Clock does not look the number up in t_ext; it needs a port index 0..kExtPorts-1 from
    // findPort, and armReRing gets that index plus one.
    if (!port || *port < 0 || *port >= kExtPorts) return false;
    if (!sendAlarm(*ext)) return false;
    if (armReRing) armReRing(*port + 1, *ext);
    return true;
}

bool HostInterpreter::DepositOn(const HostFields& f) {
    auto ext = Extension(f, true);
    std::string amount = HostFieldValue(f, "DEPOSIT");
    if (!ext || !SomeDigits(amount)) return false;
    std::string yuan = StripLeadingZeros(amount);
    // Whole yuan that fit the four-decimal money column.
    constexpr std::int64_t kMaxYuan = std::numeric_limits<std::int64_t>::max() / Money::kScale;
    // Sixteen or more digits are refused before stoll could overflow; kMaxYuan then refuses
    // amounts too large to scale. An all-zero amount strips to empty and gives 0.
    if (yuan.size() > 15) return false;
    std::int64_t value = yuan.empty() ? 0 : std::stoll(yuan);
    if (value > kMaxYuan) return false;
    // The balance is replaced, not added to, and deposit control is switched on in the same
    // update.
    return db_.ExecBatchParams(
        {ExtTable::UpdateNumber(*ext, {.deposited = true, .balance = Money::FromYuan(value)})});
}

bool HostInterpreter::DepositOff(const HostFields& f) {
    auto ext = Extension(f, true);
    if (!ext) return false;
    return db_.ExecBatchParams({ExtTable::UpdateNumber(*ext, {.deposited = false})});
}

}  // namespace halvern
