// A 64-bit content hash (FNV-1a): tells whether an input file or a checkpoint record is the one
// that was saved. Not a protection against deliberate forgery.
#pragma once

#include <cstdint>
#include <string_view>

namespace varandel {

inline constexpr std::uint64_t content_hash_start = 0xcbf29ce484222325ULL;

// The hash of `bytes`, continuing from `hash` (content_hash_start for a new one), so a file
// read in pieces hashes as a whole.
std::uint64_t content_hash(std::string_view bytes, std::uint64_t hash = content_hash_start);

} // namespace varandel
