// How far the search of one combination has come, for another thread to read while it runs: a
// search that can take long cuts its work into parts (branch and bound: its work items), lists
// them, and counts each one as it finishes, pruned ones included. A share of the parts is not a
// share of the time: one part can cost a thousand times another.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace varandel {

struct SearchProgress {
    std::atomic<std::int64_t> listed{0}; // 0 until the search has listed its parts
    std::atomic<std::int64_t> done{0};
};

struct SearchParts {
    std::int64_t done = 0;
    std::int64_t listed = 0; // 0: nothing to show (not listed yet, or a search not cut up)
};

// The counts as another thread reads them. The two counters are read apart, so a read at the
// start of a search may mix two searches' counts; done never shows above listed.
inline SearchParts search_parts(const SearchProgress& progress) {
    const std::int64_t listed = progress.listed.load(std::memory_order_relaxed);
    const std::int64_t done = progress.done.load(std::memory_order_relaxed);
    return {std::clamp<std::int64_t>(done, 0, listed), listed};
}

// A search starts with nothing listed and nothing done.
inline void clear_search_progress(SearchProgress& progress) {
    progress.listed.store(0, std::memory_order_relaxed);
    progress.done.store(0, std::memory_order_relaxed);
}

} // namespace varandel
