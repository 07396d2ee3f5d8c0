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
void Check(bool ok) {
    if (!ok) std::abort();
}
bool Port(int p) { return p >= 1 && p <= kMaxPort; }
bool Line(int l) { return l >= 1 && l <= kMaxLine; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReceivedFrame f;
    f.from = 1;
    f.count = static_cast<int>(size);
    f.data = data;
    auto m = ParsePbxMessage(f);
    if (!m) return 0;
    Check(static_cast<std::uint8_t>(m->code) == f.Code());
    Check(MsgCodeName(f.Code()) != nullptr);
    if (auto* p = std::get_if<PortMsg>(&m->body)) Check(Port(p->port));
    if (auto* l = std::get_if<LineMsg>(&m->body)) Check(Line(l->line));
    if (auto* c = std::get_if<InternalCallMsg>(&m->body)) Check(Port(c->caller) && Port(c->callee));
    if (auto* s = std::get_if<SeizureMsg>(&m->body)) Check(s->port >= 1 && s->port <= kMaxPort && Line(s->line));
    if (auto* d = std::get_if<DigitMsg>(&m->body)) Check(Line(d->line) && !d->text.empty());
    if (auto* i = std::get_if<IncomingAnsweredMsg>(&m->body)) Check(Line(i->line) && Port(i->port));
    if (auto* r = std::get_if<RingingMsg>(&m->body))
        for (int p : r->ports) Check(Port(p));
    if (auto* s = std::get_if<StoredRecordMsg>(&m->body); s && s->wellFormed)
        Check(Line(s->line) && s->first >= 1 && s->first <= (s->account ? kMaxAccount : kMaxPort));
    return 0;
}
