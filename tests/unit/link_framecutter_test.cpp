// The frame cutter: frames at head and tail, however the stream is split into reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/FrameCutter.h"

namespace halvern {
namespace {

// One table row: the head and tail delimiters, the frame limit, the reads fed in order, the frames
// expected out, and the count the cutter must report as dropped.
struct CutCase {
    const char* name;
    std::string head;
    std::string tail;
    std::size_t maxFrame;
    std::vector<std::string> reads;
    std::vector<std::string> frames;
    std::uint64_t dropped;
};

// These one-byte head and tail strings match the 0xFA ... 0xFB frames the exchange sends.
const std::string FA = "\xFA", FB = "\xFB";

// Frames come out through the handler while Feed runs, so out holds all of them once every read
// has been fed. Calling Cut again on the same cutter replaces the handler.
std::vector<std::string> Cut(FrameCutter& cutter, const std::vector<std::string>& reads) {
    std::vector<std::string> out;
    cutter.SetHandler([&](const std::uint8_t* d, std::size_t n) { out.emplace_back(reinterpret_cast<const char*>(d), n); });
    for (const auto& r : reads) cutter.Feed(reinterpret_cast<const std::uint8_t*>(r.data()), r.size());
    return out;
}

class FrameCutterTable : public ::testing::TestWithParam<CutCase> {};

// Every case also checks that the bytes held for an unfinished frame stay within MaxFrame, so a
// stream that never sends a tail cannot grow the buffer without limit.
TEST_P(FrameCutterTable, CutsFrames) {
    const CutCase& c = GetParam();
    FrameCutter cutter(c.head, c.tail, c.maxFrame);
    EXPECT_EQ(Cut(cutter, c.reads), c.frames);
    EXPECT_EQ(cutter.Dropped(), c.dropped);
    EXPECT_LE(cutter.Pending(), cutter.MaxFrame());
}

// Twenty bytes with no head, more than the 8-byte limit used with it, yet the case expects no
// drop: bytes before a head are skipped, not buffered.
const std::string kLong(20, 'x');

// Each case is named by its name field. Worked limits: in TooLongDropped, FA plus seven bytes plus
// FB is 9 bytes, one over 8, so it is dropped once. In ExactlyAtLimit, 1 + 6 + 1 is 8, so it is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameCutterTable,
    ::testing::Values(
        CutCase{"OneFrame", FA, FB, 4096, {FA + "\x01\x02" + FB}, {FA + "\x01\x02" + FB}, 0},
        CutCase{"SplitAcrossReads", FA, FB, 4096, {FA, "\x01", "\x02" + FB}, {FA + "\x01\x02" + FB}, 0},
        CutCase{"SeveralInOneRead", FA, FB, 4096, {FA + "\x01" + FB + FA + "\x02" + FB + FA + FB},
                {FA + "\x01" + FB, FA + "\x02" + FB, FA + FB}, 0},
        CutCase{"GarbageBeforeHead", FA, FB, 4096, {"junk" + FB + FA + "\x05" + FB}, {FA + "\x05" + FB}, 0},
        CutCase{"GarbageBetweenFrames", FA, FB, 4096, {FA + "a" + FB + "zz", "z" + FA + "b" + FB},
                {FA + "a" + FB, FA + "b" + FB}, 0},
        CutCase{"HeadInsideFrameRestarts", FA, FB, 4096, {FA + "\x01\x02", FA + "\x03" + FB}, {FA + "\x03" + FB}, 1},
        CutCase{"TooLongDropped", FA, FB, 8, {FA + "1234567" + FB + FA + "ok" + FB}, {FA + "ok" + FB}, 1},
        CutCase{"ExactlyAtLimit", FA, FB, 8, {FA + "123456" + FB}, {FA + "123456" + FB}, 0},
        CutCase{"LongGarbageWithoutHead", FA, FB, 8, {kLong, kLong, FA + "k" + FB}, {FA + "k" + FB}, 0},
        CutCase{"TextDelimiters", "<", "\r\n", 4096, {"<CMD,8001>\r", "\n<A>\r\n"}, {"<CMD,8001>\r\n", "<A>\r\n"}, 0},
        CutCase{"LongHeadSplitEverywhere", "HEAD", "END", 4096, {"xxHE", "A", "Dbody", "EN", "Dyy"}, {"HEADbodyEND"}, 0},
        CutCase{"TailNeedsHeadFirst", "<", ">", 4096, {">a<b>"}, {"<b>"}, 0},
        CutCase{"HeadEqualsTail", "|", "|", 4096, {"|ab||c|"}, {"|ab|", "|c|"}, 0},
        CutCase{"EmptyHeadCutsAtTail", "", "\r\n", 4096, {"one\r\ntw", "o\r\n"}, {"one\r\n", "two\r\n"}, 0},
        CutCase{"EmptyHeadTooLongSkipsToTail", "", ";", 4, {"abcdefg;", "ok;"}, {"ok;"}, 1},
        CutCase{"EmptyTailEndsAtRead", "<", "", 4096, {"x<ab", "cd<e<f"}, {"<ab", "<e", "<f"}, 0},
        CutCase{"EmptyTailOverlappingHead", "aa", "", 4096, {"aaab", "aaaa"}, {"aaab", "aa", "aa"}, 0},
        CutCase{"BothEmptyEachRead", "", "", 4, {"ab", "abcdef", ""}, {"ab"}, 1}),
    [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.name); });

// The stream holds garbage, a frame, a head that is restarted by a second head, stray "q" and an
// empty frame, giving three frames whichever way it is split.
TEST(FrameCutter, ByteByByteEqualsWhole) {
    const std::string stream = "zz" + FA + "\x10\x20" + FB + FA + "\x30" + FA + "\x40\x50" + FB + "q" + FA + FB;
    FrameCutter whole(FA, FB), bytes(FA, FB);
    auto a = Cut(whole, {stream});
    std::vector<std::string> reads;
    for (char c : stream) reads.emplace_back(1, c);
    auto b = Cut(bytes, reads);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), 3u);
}

// A limit of 2 cannot hold the six delimiter bytes, so it is raised to 6 and a frame with an empty
// body still fits.
TEST(FrameCutter, LimitRaisedToFitDelimiters) {
    FrameCutter cutter("<<<", ">>>", 2);
    EXPECT_EQ(cutter.MaxFrame(), 6u);
    EXPECT_EQ(Cut(cutter, {"<<<>>>"}), std::vector<std::string>{"<<<>>>"});
}

// The two pending bytes are discarded. The following FB is then plain garbage under the new
// delimiters.
TEST(FrameCutter, SetDelimitersForgetsPartialFrame) {
    FrameCutter cutter(FA, FB);
    Cut(cutter, {FA + "\x01"});
    EXPECT_EQ(cutter.Pending(), 2u);
    cutter.SetDelimiters("<", ">");
    EXPECT_EQ(cutter.Pending(), 0u);
    EXPECT_EQ(Cut(cutter, {FB + "<x>"}), std::vector<std::string>{"<x>"});
}

}  // namespace
}  // namespace halvern
