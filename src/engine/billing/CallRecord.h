#pragma once
// A finished call as it is recorded: a value, built by the call tracker at the release of a
// live call (LiveCall::Release), or by the upload from a stored record of the exchange.
#include <array>
#include <cstdint>
#include <string>

namespace halvern {

struct CallRecord {
    bool incoming = false;
    bool account = false;     // made with an account code: "账号NN", never debited
    bool unanswered = false;  // an incoming call nobody answered
    int coIndex = 0;          // CO line 0..15
    int extIndex = -1;        // port 0..239 (the account number - 1 for an account call), -1 none
    std::uint8_t spId = 0;    // the carrier of the line
    std::string number;
    // What the classification of the number found.
    std::string ipPrefix;
    std::string city;
    std::uint8_t numType = 0;
    bool isMobile = false;
    std::string extNo;
    std::string userName;
    std::string callTime;      // "yyyy-MM-dd HH:mm:ss"
    std::string durationText;  // "mm:ss"
    std::int32_t seconds = 0;
    // The ports an unanswered incoming call rang, -1 after the last.
    std::array<std::int32_t, 8> rungPorts{-1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace halvern
