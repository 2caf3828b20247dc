// Twins: test markers whose correlations are equal bit for bit in every reference column. An
// ordering and the orderings that exchange twins present the same series of values to the
// literal fit, so they score the same total to the last bit, and of them only the one met first
// in the literal sequence can be the literal winner.
#pragma once

#include <cstdint>
#include <vector>

namespace varandel {

// For each of n items, its class: the smallest item whose values equal its own bit for bit in
// all nref columns of `data` (one column of n values contiguous); without data (nullptr), each
// item its own.
std::vector<std::int32_t> twin_classes(const float* data, std::int32_t nref, std::int32_t n);

// Of the orderings (items 0-based by position, n at most 64) that put the same classes where
// `order` puts them, writes to `first` the one met first in the literal sequence; false when
// every one of them puts item 1 before item 0 (the half of the sequence that is not scored).
bool first_twin(const std::int32_t* order, const std::int32_t* classes, std::int32_t n,
                std::int32_t* first);

} // namespace varandel
