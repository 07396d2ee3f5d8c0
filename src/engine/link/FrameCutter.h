#pragma once
// Cuts a received byte stream into frames at a head and a tail byte sequence. Frames are
// delivered whole, head and tail included, however the stream was split into reads.
//
// Rules:
// - Bytes before a head are dropped.
// - A head seen again inside a frame, before its tail, starts the frame afresh; the partial
//   frame is dropped (and counted).
// - A frame may be at most `maxFrame` bytes long (head and tail included). A longer one is
//   dropped (and counted) and the cutter looks for the next head; memory never grows past
//   `maxFrame` bytes.
// - Empty head: a frame is everything after the previous frame up to and including the next
//   tail. An overlong frame is then dropped up to and including its tail.
// - Empty tail: a frame ends at the end of the read that holds it, or where the next head
//   begins (the next head then starts the next frame).
// - Both empty: every read is one frame (when it is not longer than the limit).
//
// The buffer is allocated once (when the delimiters or the limit change); feeding bytes
// never allocates. Not thread-safe: one cutter belongs to one reader.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <span>
#include <vector>

namespace halvern {

class FrameCutter {
public:
    static constexpr std::size_t kDefaultMaxFrame = 4096;
    using FrameHandler = std::function<void(const std::uint8_t* data, std::size_t count)>;
    // Told of every frame dropped: too long, or (false) cut short by a new head.
    using DropHandler = std::function<void(bool tooLong)>;

    explicit FrameCutter(std::size_t maxFrame = kDefaultMaxFrame);
    FrameCutter(const std::string& head, const std::string& tail, std::size_t maxFrame = kDefaultMaxFrame);

    // Sets the delimiters and forgets any partial frame. A limit shorter than head and tail
    // together is raised to their length.
    void SetDelimiters(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail);
    void SetDelimiters(const std::string& head, const std::string& tail);
    void SetHandler(FrameHandler handler) { handler_ = std::move(handler); }
    void SetDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }

    // Feeds one read. Complete frames are handed to the handler before Feed returns.
    void Feed(const std::uint8_t* data, std::size_t count);
    // Forgets any partial frame.
    void Reset();

    std::size_t MaxFrame() const { return maxFrame_; }
    // Bytes held for a frame not yet complete.
    std::size_t Pending() const { return len_; }
    // Frames dropped: too long, or cut short by a new head.
    std::uint64_t Dropped() const { return dropped_; }
    // Of those, the frames longer than the limit.
    std::uint64_t TooLong() const { return tooLong_; }

private:
    enum class State { Hunting, InFrame, Skipping };

    void Push(std::uint8_t b);
    bool EndsWith(const std::vector<std::uint8_t>& seq) const;
    void KeepLast(std::size_t n);
    void Deliver(std::size_t count);
    void Drop(bool tooLong);
    void StartFrameFromHead();
    void ByteHunting(std::uint8_t b);
    void ByteInFrame(std::uint8_t b);
    void ByteSkipping(std::uint8_t b);

    std::vector<std::uint8_t> head_;
    std::vector<std::uint8_t> tail_;
    std::size_t requestedMax_;
    std::size_t maxFrame_ = 0;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t len_ = 0;
    State state_ = State::Hunting;
    std::uint64_t dropped_ = 0;
    std::uint64_t tooLong_ = 0;
    FrameHandler handler_;
    DropHandler dropHandler_;
};

}  // namespace halvern
