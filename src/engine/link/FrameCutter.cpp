/*
 * Cuts a byte stream into frames with a three-state machine. Hunting collects bytes until a head
 * appears. InFrame collects the frame until its tail, or, when there is no tail, until the next
 * head or the end of the read. Skipping, used only with an empty head, discards an overlong frame
 * up to its tail. All three states share one buffer of maxFrame_ bytes: each step handles a full
 * buffer before Push, and KeepLast moves a possible partial delimiter to the front. Frames go to
 * the handler, and losses go through Drop.
 */
#include "link/FrameCutter.h"

#include <algorithm>
#include <cstring>

namespace halvern {

FrameCutter::FrameCutter(std::size_t maxFrame) : requestedMax_(maxFrame) {
    SetDelimiters(std::span<const std::uint8_t>(), std::span<const std::uint8_t>());
}

FrameCutter::FrameCutter(const std::string& head, const std::string& tail, std::size_t maxFrame)
    : requestedMax_(maxFrame) {
    SetDelimiters(head, tail);
}

void FrameCutter::SetDelimiters(const std::string& head, const std::string& tail) {
    SetDelimiters({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()},
                  {reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()});
}

void FrameCutter::SetDelimiters(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    head_.assign(head.begin(), head.end());
    tail_.assign(tail.begin(), tail.end());
    // The limit is raised so that a head and a tail always fit. A head of 3, a tail of 2 and a
    // requested 4 give 5; with both delimiters empty the limit is at least 1.
    std::size_t want = std::max<std::size_t>({requestedMax_, head_.size() + tail_.size(), 1});
    if (want != maxFrame_ || !buf_) {
        buf_ = std::make_unique<std::uint8_t[]>(want);
        maxFrame_ = want;
    }
    Reset();
}

void FrameCutter::Reset() {
    len_ = 0;
    state_ = head_.empty() ? State::InFrame : State::Hunting;
}

// There is no bounds check here; every caller first handles len_ == maxFrame_.
void FrameCutter::Push(std::uint8_t b) { buf_[len_++] = b; }

bool FrameCutter::EndsWith(const std::vector<std::uint8_t>& seq) const {
    return !seq.empty() && len_ >= seq.size() && std::memcmp(buf_.get() + len_ - seq.size(), seq.data(), seq.size()) == 0;
}

void FrameCutter::KeepLast(std::size_t n) {
    if (len_ <= n) return;
    std::memmove(buf_.get(), buf_.get() + len_ - n, n);
    len_ = n;
}

void FrameCutter::Deliver(std::size_t count) {
    if (handler_ && count > 0) handler_(buf_.get(), count);
}

void FrameCutter::StartFrameFromHead() {
    KeepLast(head_.size());
    state_ = State::InFrame;
}

void FrameCutter::ByteHunting(std::uint8_t b) {
    // A full buffer keeps its last head-1 bytes, because they may be the start of a head that this
    // byte completes.
    if (len_ == maxFrame_) KeepLast(head_.size() - 1);
    Push(b);
    if (EndsWith(head_)) StartFrameFromHead();
}

void FrameCutter::ByteSkipping(std::uint8_t b) {
    if (len_ == maxFrame_) KeepLast(tail_.size() - 1);
    Push(b);
    if (EndsWith(tail_)) {
        len_ = 0;
        state_ = State::InFrame;
    }
}

void FrameCutter::ByteInFrame(std::uint8_t b) {
    if (len_ == maxFrame_) {
        // This byte would make the frame too long: drop it and look for the next frame.
        Drop(true);
        if (!head_.empty()) {
            // Keeping the last head-1 bytes lets a head that straddles the overflow point still be
            // found.
            KeepLast(head_.size() - 1);
            state_ = State::Hunting;
            ByteHunting(b);
        } else {
            KeepLast(tail_.size() - 1);
            state_ = State::Skipping;
            ByteSkipping(b);
        }
        return;
    }
    Push(b);
    // The length test stops a tail from overlapping the head. With head and tail both 0x7E, the
    // next 0x7E (len_ 2) closes the frame; the head byte alone cannot.
    if (!tail_.empty() && len_ >= head_.size() + tail_.size() && EndsWith(tail_)) {
        Deliver(len_);
        len_ = 0;
        state_ = head_.empty() ? State::InFrame : State::Hunting;
        return;
    }
    if (!head_.empty() && EndsWith(head_)) {
        if (tail_.empty()) {
            // Without a tail, the next head ends the frame (a head overlapping the frame's
            // own head is not a next head).
            if (len_ >= 2 * head_.size()) {
                // Delivers the bytes before the new head, and keeps the head as the start of the
                // next frame.
                Deliver(len_ - head_.size());
                StartFrameFromHead();
            }
        } else if (len_ > head_.size()) {
            Drop(false);  // a head before the tail: the frame starts afresh
            StartFrameFromHead();
        }
    }
}

void FrameCutter::Drop(bool tooLong) {
    ++dropped_;
    if (tooLong) ++tooLong_;
    if (dropHandler_) dropHandler_(tooLong);
}

void FrameCutter::Feed(const std::uint8_t* data, std::size_t count) {
    if (!data || count == 0) return;
    if (head_.empty() && tail_.empty()) {
        if (count <= maxFrame_) {
            if (handler_) handler_(data, count);
        } else {
            Drop(true);
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = data[i];
        switch (state_) {
        case State::Hunting: ByteHunting(b); break;
        case State::InFrame: ByteInFrame(b); break;
        case State::Skipping: ByteSkipping(b); break;
        }
    }
    // After this delivery the cutter hunts again, so bytes of the next read that come before a
    // head belong to no frame.
    if (tail_.empty() && state_ == State::InFrame) {
        Deliver(len_);
        len_ = 0;
        state_ = State::Hunting;
    }
}

}  // namespace halvern
