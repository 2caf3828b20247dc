// The random draws of the repeated evaluations: which data lines a bootstrap resample takes, and
// how a permutation shuffles each reference marker's correlations. Every draw is keyed, like the
// job's fallback values, so a resample or a permutation is the same whichever thread, process or
// resumed run makes it. Each purpose draws from its own key, apart from the job's fallbacks.
#pragma once

#include <cstdint>

namespace varandel {

// The key of resample r's own fallback values (a zero covariance in the resampled data).
std::uint64_t resample_fallback_key(std::uint64_t key, std::int32_t r);

// LINES[0..lines-1]: the data lines (0-based) that resample r (1-based) takes, drawn uniformly
// with replacement from 0..lines-1.
void bootstrap_lines(std::uint64_t key, std::int32_t r, std::int32_t lines, std::int32_t* LINES);

// OUT (lines x n, one marker contiguous) = the rows LINES of RAWDATA (lines x n).
void bootstrap_values(const float* RAWDATA, std::int32_t lines, std::int32_t n,
                      const std::int32_t* LINES, float* OUT);

// OUT (ntest x nref, one reference marker contiguous) = DATA with each reference marker's
// column shuffled among the test markers on its own (Fisher-Yates), for permutation `perm` of
// combination `comb`.
void permute_reference_columns(const float* DATA, std::int32_t nref, std::int32_t ntest,
                               std::uint64_t key, std::int32_t comb, std::int32_t perm, float* OUT);

} // namespace varandel
