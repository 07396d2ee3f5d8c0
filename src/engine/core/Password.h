#pragma once
// User passwords are stored only as Argon2id hashes.
#include <string>

namespace halvern {

// A self-describing Argon2id hash of the password (salt and costs included), or an empty
// text when hashing failed (out of memory).
std::string HashPassword(const std::string& password);
// True when the password matches the stored hash. An empty or foreign hash never matches.
bool VerifyPassword(const std::string& storedHash, const std::string& password);
// A random text of `digits` decimal digits, from the system's secure generator.
std::string RandomDigits(int digits);

}  // namespace halvern
