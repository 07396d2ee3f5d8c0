/*
 * Hashes and verifies passwords in libsodium's Argon2id string format and draws random decimal
 * digits, initialising libsodium once on first use.
 */
#include "Password.h"

#include <sodium.h>

namespace halvern {
namespace {
bool Init() {
    // A function-local static runs sodium_init once, also when several threads call first.
    static const bool ok = sodium_init() >= 0;
    return ok;
}
}  // namespace

std::string HashPassword(const std::string& password) {
    if (!Init()) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

bool VerifyPassword(const std::string& storedHash, const std::string& password) {
    // A hash that cannot fit libsodium's fixed-size string, or is not Argon2id, is rejected before
    // verifying.
    if (!Init() || storedHash.empty() || storedHash.size() >= crypto_pwhash_STRBYTES) return false;
    if (!storedHash.starts_with("$argon2id$")) return false;
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

std::string RandomDigits(int digits) {
    Init();
    std::string r;
    // randombytes_uniform(10) gives each digit 0 to 9 with equal chance.
    for (int i = 0; i < digits; ++i) r += static_cast<char>('0' + randombytes_uniform(10));
    return r;
}

}  // namespace halvern
