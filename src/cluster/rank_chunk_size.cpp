/*
 * Computes a chunk size from the two rates, capped by the time budget and by half the rank's share
 * of what remains, then clamped to 1..left.
 */
#include "cluster/rank_chunk_size.h"

#include <algorithm>
#include <cmath>

namespace varandel {

std::int32_t rank_chunk_size(double rank_rate, double job_rate, std::int64_t left,
                             std::int32_t threads, double seconds) {
    if (left <= 0) return 0;
    double size = std::max(threads, 1);
    if (rank_rate > 0.0 && job_rate > 0.0) {
        // E.g. rank 100/s, job 400/s, 2000 left: share 500, cap 250; with seconds 1 the size is
        // 100.
        const double share = rank_rate * (static_cast<double>(left) / job_rate);
        size = std::min(rank_rate * seconds, share / 2.0);
    }
    if (!(size >= 1.0)) return 1; // also a NaN from odd rates
    return static_cast<std::int32_t>(std::min<double>(std::floor(size), static_cast<double>(left)));
}

} // namespace varandel
