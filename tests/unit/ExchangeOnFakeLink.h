#pragma once
// The emulated exchange behind the console's fake communication library, in virtual time:
// every frame the console sends goes to the simulator, every frame of the simulator comes
// back to the console as received from the exchange.
#include "FakeCommLibrary.h"
#include "PbxSimulator.h"

namespace halvern::test {

struct ExchangeOnFakeLink {
    // No clock reports, no spacing between frames and no presence timeout, so that tests
    // see exact answers.
    static pbxsim::SimConfig Quiet() {
        pbxsim::SimConfig c;
        c.clockReportMs = 0;
        c.frameGapMs = 0;
        c.presenceTimeoutMs = 0;
        return c;
    }
    ExchangeOnFakeLink(EventLoop& loop, FakeCommLibrary& lib, pbxsim::SimConfig cfg = Quiet())
        : sim(loop, std::move(cfg), [&lib](const pbxsim::Bytes& f) { lib.Deliver(1, f); }) {
        lib.onSend = [this](const SentFrame& f) { sim.ReceiveFrame(f.bytes); };
    }
    ExchangeOnFakeLink(const ExchangeOnFakeLink&) = delete;
    ExchangeOnFakeLink& operator=(const ExchangeOnFakeLink&) = delete;

    pbxsim::PbxSimulator sim;
};

}  // namespace halvern::test
