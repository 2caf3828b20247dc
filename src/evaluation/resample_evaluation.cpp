#include "evaluation/resample_evaluation.h"

#include <algorithm>
#include <utility>

#include "evaluation/evaluation_loop.h"
#include "outputs/result_ranking.h"
#include "resampling/resample_draws.h"

namespace varandel {

namespace {

// True when some marker has one value on every line of `values` (lines x n).
bool has_constant_marker(const Table<float>& values) {
    for (std::int32_t m = 1; m <= values.cols(); ++m) {
        const float* v = values.column(m);
        if (std::all_of(v, v + values.rows(), [v](float x) { return x == v[0]; })) return true;
    }
    return false;
}

} // namespace

ResampleWork::ResampleWork(const ResampleSpec& spec)
    : LINES(static_cast<std::size_t>(std::max(spec.lines, 0))),
      RESAMPLED("RAWDATA", spec.lines, spec.n), SSQ("SSQDATA", spec.ncomb, spec.nref + 1),
      ORDER("ORDERDATA", spec.ncomb, spec.n - spec.nref) {}

ResampleUnit evaluate_resample(const ResampleSpec& spec, const Table<float>& RAWDATA,
                               const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
                               std::int32_t r, std::int32_t threads, const EngineSearch& search,
                               ResampleWork& w) {
    const std::int32_t n = spec.n, nref = spec.nref, lines = spec.lines;
    bootstrap_lines(spec.key, r, lines, w.LINES.data());
    bootstrap_values(RAWDATA.data(), lines, n, w.LINES.data(), w.RESAMPLED.data());
    evaluation_loop(spec.ncomb, n, nref, lines, w.RESAMPLED, CREF, CTEST, w.SSQ, w.ORDER,
                    resample_fallback_key(spec.key, r), threads, search.each, search.shared);
    ResampleUnit unit;
    unit.r = r;
    unit.constant = has_constant_marker(w.RESAMPLED);
    unit.outcome = resample_outcome(spec.ncomb, spec.tracked, w.SSQ.column(nref + 1));
    for (const std::int32_t c : spec.followed) {
        std::vector<std::int32_t>& order = unit.orders.emplace_back();
        if (ordering_accepted(w.SSQ(c, nref + 1)))
            for (std::int32_t k = 1; k <= w.ORDER.cols(); ++k) order.push_back(w.ORDER(c, k));
    }
    return unit;
}

std::int32_t ResampleClaims::claim() {
    const std::size_t at = next_.fetch_add(1, std::memory_order_relaxed);
    return at < todo_.size() ? todo_[at] : 0;
}

void ResampleClaims::finish(ResampleUnit unit) {
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(std::move(unit));
}

std::vector<ResampleUnit> ResampleClaims::take_finished() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(finished_, {});
}

} // namespace varandel
