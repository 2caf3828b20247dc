#include "evaluation/resample_evaluation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "correlation/computedistance.h"
#include "evaluation/evaluation_loop.h"
#include "outputs/result_ranking.h"
#include "resampling/permutation_test.h"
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

// The combinations a resample neither tracks nor follows are only asked whether they come near the
// tracked ones, which the bounded searches answer at a fraction of a whole search; with fewer of
// them than this the two passes gain nothing, and every combination is searched whole.
constexpr std::int32_t skims_worth_starting = 64;

// Every combination of the resampled data in w.RESAMPLED into w.SSQ and w.ORDER, exactly as the
// evaluation loop writes them, except that a combination neither tracked nor followed whose best
// total lies above every tracked one's gets, in place of its total, the largest accepted total: it
// then neither shares a win nor ranks before a tracked combination, as with its own total.
// Where a tracked combination accepts no ordering, its rank counts the others that accept one, so
// then they are all searched whole.
void evaluate_resampled(const ResampleSpec& spec, const Table<std::int32_t>& CREF,
                        const Table<std::int32_t>& CTEST, std::uint64_t key, std::int32_t threads,
                        const EngineSearch& search, ResampleWork& w) {
    const std::int32_t n = spec.n, nref = spec.nref, lines = spec.lines, ncomb = spec.ncomb;
    LoopProgress whole(ncomb);
    for (std::int32_t c = 1; c <= ncomb; ++c)
        whole.state[static_cast<std::size_t>(c - 1)].store(comb_saved, std::memory_order_relaxed);
    std::int32_t skimmed = ncomb;
    for (const auto* list : {&spec.tracked, &spec.followed})
        for (const std::int32_t c : *list)
            if (whole.state[static_cast<std::size_t>(c - 1)].exchange(comb_to_do) == comb_saved)
                --skimmed;
    if (skimmed < skims_worth_starting) {
        evaluation_loop(ncomb, n, nref, lines, w.RESAMPLED, CREF, CTEST, w.SSQ, w.ORDER, key,
                        threads, search.each, search.shared);
        return;
    }
    // One pair table for both passes.
    PairCorrelations pairs;
    const bool pays = pair_table_pays(n, nref, ncomb);
    if (pays) pairs = pair_correlations(w.RESAMPLED.data(), n, lines, threads);
    const PairCorrelations* table = pays ? &pairs : nullptr;
    evaluation_loop(ncomb, n, nref, lines, w.RESAMPLED, CREF, CTEST, w.SSQ, w.ORDER, key, threads,
                    search.each, search.shared, &whole, 1, table);

    float highest = 0.0f; // the largest tracked total
    bool every_accepted = true;
    for (const std::int32_t c : spec.tracked) {
        const float total = w.SSQ(c, nref + 1);
        every_accepted = every_accepted && ordering_accepted(total);
        if (ordering_accepted(total)) highest = std::max(highest, total);
    }
    const float above = std::nextafter(2147483648.0f, 0.0f); // the largest accepted total
    LoopProgress rest(ncomb);
    for (std::int32_t c = 1; c <= ncomb; ++c)
        if (whole.state[static_cast<std::size_t>(c - 1)].load(std::memory_order_relaxed) ==
            comb_finished)
            rest.state[static_cast<std::size_t>(c - 1)].store(comb_saved,
                                                              std::memory_order_relaxed);
    SearchRoutine skim = search.each;
    if (every_accepted && !spec.tracked.empty() && highest < above)
        skim = [&search, highest, above](const float* DATA, std::int32_t nr, std::int32_t nt,
                                         float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER) {
            if (search.at_most(DATA, nr, nt, highest))
                search.each(DATA, nr, nt, SSQ_BEST, best, TEST_ORDER);
            else
                best = above;
        };
    // Without the shared search: the loop would take it on one thread, not the question.
    evaluation_loop(ncomb, n, nref, lines, w.RESAMPLED, CREF, CTEST, w.SSQ, w.ORDER, key, threads,
                    skim, nullptr, &rest, 1, table);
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
    evaluate_resampled(spec, CREF, CTEST, resample_fallback_key(spec.key, r), threads, search, w);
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

PermutationUnit PermutationSpec::unit(std::int32_t u) const {
    PermutationUnit unit;
    unit.comb = (u - 1) / blocks + 1;
    const std::int32_t b = (u - 1) % blocks;
    unit.first = static_cast<std::int32_t>(std::int64_t{b} * permutations / blocks + 1);
    unit.last = static_cast<std::int32_t>(std::int64_t{b + 1} * permutations / blocks);
    return unit;
}

std::int32_t PermutationSpec::number(std::int32_t comb, std::int32_t first) const {
    if (comb < 1 || comb > ncomb || first < 1 || first > permutations) return 0;
    // The block that starts there, if any.
    const auto b = static_cast<std::int32_t>((std::int64_t{first - 1} * blocks + permutations - 1) /
                                             permutations);
    const std::int32_t u = (comb - 1) * blocks + b + 1;
    return b < blocks && unit(u).first == first ? u : 0;
}

void count_permutation_unit(const PermutationSpec& spec, const Table<float>& RAWDATA,
                            const Table<std::int32_t>& CREF, const Table<std::int32_t>& CTEST,
                            const EngineSearch& search, PermutationUnit& unit) {
    const std::int32_t c = unit.comb, nref = CREF.cols(), ntest = CTEST.cols();
    std::vector<std::int32_t> ref, test;
    for (std::int32_t j = 1; j <= nref; ++j) ref.push_back(CREF(c, j));
    for (std::int32_t w = 1; w <= ntest; ++w) test.push_back(CTEST(c, w));
    // The combination's correlations exactly as the evaluation computed them.
    std::vector<float> corr(static_cast<std::size_t>(ntest) * static_cast<std::size_t>(nref));
    computedistance(RAWDATA.data(), ref.data(), test.data(), RAWDATA.cols(), nref, RAWDATA.rows(),
                    corr.data(), spec.key, c);
    unit.count =
        null_totals_at_most(corr.data(), nref, ntest, spec.totals[static_cast<std::size_t>(c - 1)],
                            spec.key, c, unit.first, unit.last, search.at_most);
}

} // namespace varandel
