// A finished resample as the checkpoint keeps it: what the tally and the ordering stability take
// from it, so that a resumed job tallies it without evaluating it again. Written as bytes in a
// fixed little-endian layout, so a checkpoint reads back the same on any machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resampling/resample_tally.h"

namespace varandel {

struct ResampleUnit {
    std::int32_t r = 0;    // the resample's number, 1..B
    bool constant = false; // some marker had one value on every line of the resample
    ResampleOutcome outcome;
    // Per followed combination (the best and the original): its best ordering in the resample,
    // empty where it accepted none.
    std::vector<std::vector<std::int32_t>> orders;
};

std::string resample_unit_payload(const ResampleUnit& unit);

// False when `payload` is not a whole unit (its counts and its size disagree).
bool read_resample_unit(std::string_view payload, ResampleUnit& unit);

// The permutations first..last of combination `comb` and how many of their best totals were at
// most the observed one.
struct PermutationUnit {
    std::int32_t comb = 0, first = 0, last = 0, count = 0;
};

std::string permutation_unit_payload(const PermutationUnit& unit);
bool read_permutation_unit(std::string_view payload, PermutationUnit& unit);

} // namespace varandel
