#pragma once

#include <nettle/sha2.h>

#include <cstdint>
#include <string>

namespace lumbox::cli {

// The digest of what hash has taken, as lowercase hex. Like sha256_digest,
// it leaves hash reset for a new message.
inline std::string Sha256Hex(sha256_ctx* hash) {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(hash, sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

}  // namespace lumbox::cli
