// Arbitrary byte streams through the exchange's frame cutter into the link manager's
// receive ring and out again: no crash, no access outside a slot, and every frame that
// fits a slot comes out as it went in, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "link/FrameCutter.h"
#include "link/UnitCommAPI.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static halvern::PbxRing ring;  // the ring persists between inputs, like the console's
    std::deque<std::vector<std::uint8_t>> expected;
    halvern::FrameCutter cutter(std::string(1, '\xFA'), std::string(1, '\xFB'));
    std::array<std::uint8_t, halvern::kSlotBytes> buffer;
    auto drain = [&](size_t max) {
        halvern::ReceivedFrame f;
        for (size_t i = 0; i < max && ring.Peek(f, buffer); ++i) {
            if (expected.empty()) std::abort();
            const auto& e = expected.front();
            if (static_cast<size_t>(f.count) != e.size() || std::memcmp(f.data, e.data(), e.size()) != 0) std::abort();
            expected.pop_front();
            ring.Release();
        }
    };
    cutter.SetHandler([&](const std::uint8_t* f, std::size_t n) {
        if (ring.Push(1, 0, f, static_cast<int>(n))) expected.emplace_back(f, f + n);
    });
    size_t pos = 0;
    while (pos < size) {
        size_t chunk = 1 + data[pos] % 23;
        ++pos;
        if (chunk > size - pos) chunk = size - pos;
        cutter.Feed(data + pos, chunk);
        pos += chunk;
        drain(data[pos - 1] % 3);  // the consumer sometimes falls behind
    }
    drain(SIZE_MAX);
    if (!expected.empty() || !ring.Empty()) std::abort();
    return 0;
}
