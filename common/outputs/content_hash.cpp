/*
 * Hashes by FNV-1a: each byte is XORed into the state, which is then multiplied by the FNV prime.
 */
#include "outputs/content_hash.h"

namespace varandel {

std::uint64_t content_hash(std::string_view bytes, std::uint64_t hash) {
    for (const char b : bytes) {
        hash ^= static_cast<unsigned char>(b);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace varandel
