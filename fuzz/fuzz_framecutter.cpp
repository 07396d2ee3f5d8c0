// Arbitrary byte streams, split into reads at arbitrary points, into the frame cutter: no
// crash, and every frame it delivers starts with the head, ends with the tail and fits the
// limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/FrameCutter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Byte 0: head length (0..3), byte 1: tail length (0..3), byte 2: limit, then the head,
    // the tail and the stream; each stream byte below 8 is also a split point count.
    const size_t headLen = data[0] % 4, tailLen = data[1] % 4;
    const size_t maxFrame = 1 + data[2] % 64;
    size_t pos = 3;
    if (size < pos + headLen + tailLen) return 0;
    const std::string head(reinterpret_cast<const char*>(data + pos), headLen);
    pos += headLen;
    const std::string tail(reinterpret_cast<const char*>(data + pos), tailLen);
    pos += tailLen;

    halvern::FrameCutter cutter(head, tail, maxFrame);
    const size_t limit = cutter.MaxFrame();
    cutter.SetHandler([&](const std::uint8_t* f, std::size_t n) {
        if (n == 0 || n > limit) std::abort();
        if (n < headLen + tailLen) std::abort();
        if (headLen && std::memcmp(f, head.data(), headLen) != 0) std::abort();
        if (tailLen && std::memcmp(f + n - tailLen, tail.data(), tailLen) != 0) std::abort();
    });
    while (pos < size) {
        size_t chunk = 1 + data[pos] % 17;
        ++pos;
        if (chunk > size - pos) chunk = size - pos;
        cutter.Feed(data + pos, chunk);
        if (cutter.Pending() > limit) std::abort();
        pos += chunk;
    }
    return 0;
}
