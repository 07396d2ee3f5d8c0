// Arbitrary frames from the exchange into the message parser: nothing crashes, nothing is
// read outside the frame, and every message it returns holds values in their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "link/PbxMessages.h"
#include "link/UnitCommAPI.h"

using namespace halvern;

namespace {
// Aborting makes libFuzzer record the input as a crash.
void Check(bool ok) {
    if (!ok) std::abort();
}
// Ports and lines are numbered from 1, up to kExtPorts and kCoLines.
bool Port(int p) {
    return p >= 1 && p <= kExtPorts;
}
bool Line(int l) {
    return l >= 1 && l <= kCoLines;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReceivedFrame f;
    f.from = 1;
    // The whole input is the frame as received from source 1; an empty result from ParsePbxMessage
    // only means the frame was refused, which is allowed.
    f.count = static_cast<int>(size);
    f.data = data;
    auto m = ParsePbxMessage(f);
    if (!m) return 0;
    // The parsed code must be the frame's own code, and that code must have a name.
    Check(static_cast<std::uint8_t>(m->code) == f.Code());
    Check(MsgCodeName(f.Code()) != nullptr);
    // Each get_if matches only the alternative the body holds, so exactly one of the following
    // checks applies to a message.
    if (auto* p = std::get_if<PortMsg>(&m->body)) Check(Port(p->port));
    if (auto* l = std::get_if<LineMsg>(&m->body)) Check(Line(l->line));
    if (auto* c = std::get_if<InternalCallMsg>(&m->body)) Check(Port(c->caller) && Port(c->callee));
    if (auto* s = std::get_if<SeizureMsg>(&m->body))
        Check(s->port >= 1 && s->port <= kExtPorts && Line(s->line));
    if (auto* d = std::get_if<DigitMsg>(&m->body)) Check(Line(d->line) && !d->text.empty());
    if (auto* i = std::get_if<IncomingAnsweredMsg>(&m->body)) Check(Line(i->line) && Port(i->port));
    if (auto* r = std::get_if<RingingMsg>(&m->body))
        for (int p : r->ports) Check(Port(p));
    // Only well-formed stored records are checked; for an account record first may reach
    // kMaxAccount, otherwise kExtPorts.
    if (auto* s = std::get_if<StoredRecordMsg>(&m->body); s && s->wellFormed)
        Check(Line(s->line) && s->first >= 1 && s->first <= (s->account ? kMaxAccount : kExtPorts));
    // An empty string counts as all digits, so the checks below that need a nonempty value test
    // that separately.
    auto digits = [](const std::string& s) {
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    if (auto* e = std::get_if<ExtNumberMsg>(&m->body))
        Check(Port(e->port) && e->number.size() <= 4 && digits(e->number) && (e->number.empty() || e->number[0] != '0'));
    if (auto* v = std::get_if<PortValueMsg>(&m->body))
        Check(Port(v->port) && v->value >= 0 && v->value <= 255 &&
              (m->code != MsgCode::CoLineLimit || Line(v->value)));
    if (auto* p = std::get_if<PrefixMsg>(&m->body)) Check(p->group >= 1 && p->group <= 10 && p->prefix.size() <= 4 && digits(p->prefix));
    if (auto* l = std::get_if<LinePortsMsg>(&m->body)) {
        Check(Line(l->line));
        for (int p : l->ports) Check(Port(p));
    }
    if (auto* d = std::get_if<DutyExtMsg>(&m->body)) Check((d->which == 1 || d->which == 2) && Port(d->port));
    if (auto* o = std::get_if<OutgoingCodeMsg>(&m->body)) Check(o->digit >= 0 && o->digit <= 9);
    if (auto* t = std::get_if<DutyTimeMsg>(&m->body))
        Check(t->startHour <= 23 && t->endHour <= 23 && t->startMinute <= 59 && t->endMinute <= 59);
    if (auto* d = std::get_if<DutyDayMsg>(&m->body)) Check(d->weekday >= 0 && d->weekday <= 7);
    if (auto* i = std::get_if<IpPrefixMsg>(&m->body)) Check(Line(i->line) && i->prefix.size() <= 6 && digits(i->prefix));
    if (auto* k = std::get_if<NavKeyMsg>(&m->body)) {
        Check(k->key >= 0 && k->key <= 9 && k->ports.size() <= 8);
        for (int p : k->ports) Check(Port(p));
    }
    if (auto* v = std::get_if<ValueMsg>(&m->body))
        Check(v->value >= 0 && v->value <= 255 && (m->code != MsgCode::NavigationMode || v->value <= 2));
    if (auto* c = std::get_if<ChargingModeMsg>(&m->body)) Check(c->delay >= 0 && c->delay <= 255);
    return 0;
}
