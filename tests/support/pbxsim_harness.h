#pragma once
// A console stand-in for the exchange simulator's tests: it drives the simulator in
// virtual time and keeps every frame the simulator sends.
#include <memory>
#include <string>
#include <vector>

#include "PbxCodec.h"
#include "PbxSimulator.h"
#include "QuietSimConfig.h"
#include "core/EventLoop.h"

namespace halvern::pbxsim::test {

// Hand-written hex of a frame: "FA 20 FB".
inline Bytes H(const std::string& hex) { return *ParseHex(hex); }

inline std::vector<std::string> HexAll(const std::vector<Bytes>& frames) {
    std::vector<std::string> r;
    for (auto& f : frames) r.push_back(Hex(f));
    return r;
}

struct Harness {
    explicit Harness(SimConfig cfg = QuietSimConfig()) {
        sim = std::make_unique<PbxSimulator>(loop, std::move(cfg), [this](const Bytes& f) {
            sent.push_back(f);
            times.push_back(loop.ElapsedMs());
        });
    }
    void Console(const std::string& hex) { sim->ReceiveFrame(H(hex)); }
    void Command(const std::string& text) { sim->ReceiveFrame(CommandFrame(text)); }
    // Takes the frames sent so far as hex texts.
    std::vector<std::string> Take() {
        auto r = HexAll(sent);
        sent.clear();
        times.clear();
        return r;
    }
    // Runs virtual time until nothing is left to do (or the limit).
    void RunAll(std::int64_t limitMs = 24LL * 3600 * 1000) {
        std::int64_t end = loop.ElapsedMs() + limitMs;
        while (loop.ElapsedMs() < end && loop.PumpOnce(EventLoop::kForever)) {
        }
    }

    SimulatedEventLoop loop;
    std::vector<Bytes> sent;
    std::vector<std::int64_t> times;
    std::unique_ptr<PbxSimulator> sim;
};

}  // namespace halvern::pbxsim::test
