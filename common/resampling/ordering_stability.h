// How stable a best ordering is across resamples. An ordering and its reverse are the same
// ordering, so each is first turned to agree with the reference ordering.
#pragma once

#include <cstdint>
#include <vector>

namespace varandel {

// Kendall's tau between two orderings of the same k items (entry w: the item at position w,
// 1-based): (concordant - discordant pairs) / (k (k - 1) / 2); 0 for fewer than 2 items.
double kendall_tau(const std::int32_t* a, const std::int32_t* b, std::int32_t k);

// `order`, reversed when its tau to `reference` is negative.
std::vector<std::int32_t> aligned_ordering(const std::int32_t* order, const std::int32_t* reference,
                                           std::int32_t k);

// The positions of one combination's items across resamples, each ordering aligned to the
// full-data one.
struct OrderingStability {
    std::vector<std::int32_t> reference;        // the full-data ordering
    std::vector<std::vector<double>> positions; // per item (1-based index - 1): positions
    std::vector<double> taus;                   // per resample with an accepted ordering
};

OrderingStability start_stability(const std::vector<std::int32_t>& reference);

// Adds one resample's ordering (k entries); call it only for an accepted ordering.
void add_ordering(OrderingStability& s, const std::int32_t* order);

} // namespace varandel
