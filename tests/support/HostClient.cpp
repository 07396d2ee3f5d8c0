/*
 * Plays the hotel host against the console over loopback TCP. Connect makes a non-blocking connect
 * bounded by poll, then switches the socket back to blocking. Send loops until every byte is out.
 * ReadUntil is the one read loop, and the other Read methods only supply its stopping test. fd_ of
 * -1 means not connected, and closed_ records an end seen by a read until the next Connect.
 */
#include "HostClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace halvern::test {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` (0 when it has passed).
int MillisecondsLeft(Clock::time_point deadline) {
    // duration_cast truncates, so 0.7 ms left counts as 0, which ReadUntil treats as the deadline
    // having passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

HostClient::~HostClient() {
    Close();
}

void HostClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

::testing::AssertionResult HostClient::Connect(int port, std::chrono::milliseconds timeout) {
    // A second Connect drops any earlier socket and clears closed_, so reads on the new connection
    // are not cut short.
    Close();
    closed_ = false;
    // Without SOCK_NONBLOCK, connect could block for the kernel's own timeout; here it returns
    // EINPROGRESS and the wait is bounded by `timeout`.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return ::testing::AssertionFailure() << "socket: " << std::strerror(errno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = 0;
    // On loopback connect may succeed at once, leaving error 0; after EINPROGRESS, a writable
    // socket only means the attempt ended, and SO_ERROR holds its outcome (0 on success).
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
            socklen_t len = sizeof error;
            if (ready < 0)
                error = errno;
            else if (ready == 0)
                error = ETIMEDOUT;
            else if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        Close();
        return ::testing::AssertionFailure()
               << "cannot connect to 127.0.0.1:" << port << ": " << std::strerror(error);
    }
    // Sends block again; reads wait in poll.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult HostClient::Send(const std::string& bytes) {
    if (fd_ < 0) return ::testing::AssertionFailure() << "not connected";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE that
        // would end the test program; a partial send moves the offset on.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ::testing::AssertionFailure() << "send: " << std::strerror(errno);
        sent += static_cast<std::size_t>(n);
    }
    return ::testing::AssertionSuccess();
}

std::string HostClient::ReadUntil(const std::function<bool(const std::string&)>& enough,
                                  std::chrono::milliseconds timeout) {
    std::string got;
    const auto deadline = Clock::now() + timeout;
    // `enough` is tested before any read, so a test that holds on an empty string returns "" at
    // once, as does any call after the console has closed.
    while (fd_ >= 0 && !closed_ && !enough(got)) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0) break;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) continue;
        // A timeout or a poll error other than EINTR ends the wait with whatever has arrived so
        // far.
        if (ready <= 0) break;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // recv gives 0 when the console closes the connection; an error is treated the same way.
        if (n <= 0) {
            closed_ = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

std::string HostClient::ReadUntilText(const std::string& part, std::chrono::milliseconds timeout) {
    return ReadUntil([&](const std::string& got) { return got.find(part) != std::string::npos; }, timeout);
}

std::string HostClient::ReadAtLeast(std::size_t n, std::chrono::milliseconds timeout) {
    return ReadUntil([n](const std::string& got) { return got.size() >= n; }, timeout);
}

std::string HostClient::ReadLines(std::size_t n, std::chrono::milliseconds timeout) {
    return ReadUntil(
        [n](const std::string& got) {
            // Counts the '\n' in everything received by this call: ReadLines(2) receiving
            // "a\nb\nc" stops and returns all of it, the unfinished "c" included.
            return static_cast<std::size_t>(std::count(got.begin(), got.end(), '\n')) >= n;
        },
        timeout);
}

std::string HostClient::ReadFor(std::chrono::milliseconds timeout) {
    // The test is never true, so only the deadline or the console closing the connection ends the
    // read.
    return ReadUntil([](const std::string&) { return false; }, timeout);
}

}  // namespace halvern::test
