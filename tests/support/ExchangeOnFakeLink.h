#pragma once
// The emulated exchange behind the console's fake communication library, in virtual time:
// every frame the console sends goes to the simulator, every frame of the simulator comes
// back to the console as received from the exchange.
#include "FakeCommLibrary.h"
#include "PbxSimulator.h"
#include "QuietSimConfig.h"

namespace halvern::test {

struct ExchangeOnFakeLink {
    ExchangeOnFakeLink(EventLoop& loop, FakeCommLibrary& lib,
                       pbxsim::SimConfig cfg = pbxsim::test::QuietSimConfig())
        : sim(loop, std::move(cfg), [&lib](const pbxsim::Bytes& f) { lib.Deliver(1, f); }) {
        lib.onSend = [this](const SentFrame& f) { sim.ReceiveFrame(f.bytes); };
    }
    ExchangeOnFakeLink(const ExchangeOnFakeLink&) = delete;
    ExchangeOnFakeLink& operator=(const ExchangeOnFakeLink&) = delete;

    pbxsim::PbxSimulator sim;
};

}  // namespace halvern::test
