#pragma once
// The hotel host's end of the console's TCP host interface, for tests with real sockets: it
// connects to a port on this machine, sends frames and reads what the console sends. Every
// wait is a wait for the socket, bounded by a deadline; nothing sleeps.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace halvern::test {

class HostClient {
public:
    HostClient() = default;
    ~HostClient();
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    // Connects to 127.0.0.1:port, waiting at most `timeout` for the connection to be made:
    // success, or the failure with the reason.
    ::testing::AssertionResult Connect(int port,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends all of `bytes`: success, or the failure with the reason.
    ::testing::AssertionResult Send(const std::string& bytes);

    // What arrives until `enough` holds for it, the console closes the connection or
    // `timeout` passes: everything this call received (a read may bring more than enough).
    std::string ReadUntil(const std::function<bool(const std::string&)>& enough,
                          std::chrono::milliseconds timeout);
    // Until `part` has arrived.
    std::string ReadUntilText(const std::string& part, std::chrono::milliseconds timeout);
    // Until at least `n` bytes have arrived.
    std::string ReadAtLeast(std::size_t n, std::chrono::milliseconds timeout);
    // Until `n` line ends have arrived.
    std::string ReadLines(std::size_t n, std::chrono::milliseconds timeout);
    // Everything that arrives within `timeout` (less when the console closes the connection).
    std::string ReadFor(std::chrono::milliseconds timeout);

    // The console has closed the connection (seen by a read).
    bool Closed() const { return closed_; }
    void Close();

private:
    int fd_ = -1;
    bool closed_ = false;
};

}  // namespace halvern::test
