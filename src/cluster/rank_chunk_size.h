// How many combinations rank 0 hands another rank at once.
#pragma once

#include <cstdint>

namespace varandel {

// The rates are combinations per second: `rank_rate` that rank's, measured on the chunks it
// returned (0 while none came back), `job_rate` that of all ranks together (0 while unknown).
// `left` combinations are not yet handed out; `threads` is the rank's thread count.
//
// A rank of unknown speed gets one combination per thread. Then it gets about `seconds` of its
// own work, so each request costs rank 0 little however cheap the combinations are, but at most
// half of the rank's share of what is left, so that near the end the chunks shrink and every
// rank finishes at about the same time, fast and slow nodes alike. Always 1..left (0 when
// nothing is left).
std::int32_t rank_chunk_size(double rank_rate, double job_rate, std::int64_t left,
                             std::int32_t threads, double seconds);

} // namespace varandel
