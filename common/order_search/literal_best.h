// What the threads (or processes) of one fast search share and keep: the largest screen score
// seen, the work items they share out, and the literal decision among the candidates, made
// exactly as the reference search makes it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "order_search/linfit.h"
#include "order_search/order_rank.h"

namespace varandel {

// The largest screen score seen so far, shared by the threads of one search.
class ScreenBest {
  public:
    explicit ScreenBest(double g) : g_(g) {}
    double get() const { return g_.load(std::memory_order_relaxed); }
    void raise(double g) {
        double old = g_.load(std::memory_order_relaxed);
        while (g > old && !g_.compare_exchange_weak(old, g, std::memory_order_relaxed)) {
        }
    }

  private:
    std::atomic<double> g_;
};

// A share of a search's work items (branch and bound's: the root's grandchildren, which every
// share lists alike), handed out while the search runs. The search tells listed() how many items
// there are (0 when it is not split) before it asks next() for the number of the next item this
// share searches; false: the share has no more. Every item must go to some share, and exactly
// one share, the first, searches what is not split.
class WorkShare {
  public:
    virtual ~WorkShare() = default;
    virtual bool first() const = 0;
    virtual void listed(std::size_t count) = 0;
    virtual bool next(std::size_t& item) = 0;
};

// The literal decision among candidates: re-scores each offered ordering with `linfit` exactly as
// the reference search does and keeps the one with the smallest total, the smaller rank on equal
// totals (the first met), and only totals below the reference search's starting value 2^31.
// Work arrays are sized once, so offering allocates nothing. Aligned to a cache line: the
// decisions of several threads stand side by side in vectors, and each counts what it is offered.
class alignas(64) LiteralBest {
  public:
    // ceiling: only totals below it are kept (2^31, the reference search's start, by default; a
    // lower one asks whether any offered ordering's total lies below it, and writes it as the best
    // total when none does).
    LiteralBest(const float* data, std::int32_t nref, std::int32_t n,
                float ceiling = 2147483648.0f);
    // order: items (0-based) by position, within the scored half of the sequence; rank its rank.
    void offer(const std::int32_t* order, OrderRank rank);
    // Offers an ordering from either half: its reverse is taken when item 0 stands after item 1.
    void offer_either(const std::int32_t* order);
    // Offers, for each of `count` orderings (one after another) and for its reverse, the twin
    // met first in the scored half of the sequence (see twins.h): a search that visits one
    // ordering of each series of twins offers every ordering that can win. Where no items are
    // twins, the same as offer_either for each. Scores linfit_lane_count orderings at a time.
    void offer_series(const std::int32_t* orders, std::int32_t count);
    // Whether the scored half is simply the one where item 0 stands before item 1 (neither has
    // twins), so that a search can hand over orderings already turned.
    bool plain_ends() const { return n_ >= 2 && n_ <= order_rank_max_n && !ends_twins_; }
    // offer_series for `count` orderings already in the scored half (plain_ends() only) that all
    // hold the same items at the `lo` positions at each end. Those positions are filled once per
    // column for all lanes; only the middle is gathered per ordering.
    void offer_alike(const std::int32_t* orders, std::int32_t count, std::int32_t lo);
    void merge(const LiteralBest& other);
    bool accepted() const { return have_; }
    float ceiling() const { return ceiling_; }
    std::int64_t offered() const { return offered_; }
    // Each item's twin class (twin_classes of the data).
    const std::vector<std::int32_t>& classes() const { return classes_; }
    // The reference search's outputs: best total always, the rest only if something was accepted.
    void write(float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER) const;

    // The decision as bytes, for a process that searched some slices of a combination to hand it
    // to the one that merges: whether an ordering was accepted, its total, rank, ordering and
    // per-reference sums, and the count offered, in a fixed little-endian layout of
    // decision_size(nref, n) bytes, so that it reads back the same on any machine.
    std::string decision_bytes() const;
    static std::size_t decision_size(std::int32_t nref, std::int32_t n);
    // Takes over a decision that decision_bytes() wrote for the same sizes; false, with this one
    // unchanged, for bytes of another size or for a decision that cannot be (a flag other than 0
    // or 1, an ordering that is not a permutation of the items).
    bool read_decision(std::string_view bytes);

  private:
    // Scores an ordering into ssq_ and total; false when it cannot be kept whatever its rank.
    bool score(const std::int32_t* order, float& total);
    // Scores the first `count` orderings of lanes_ side by side and keeps those that win; the
    // lanes share their items at the `lo` positions at each end, as turned for scoring.
    void offer_lanes(std::int32_t count, std::int32_t lo = 0);
    // Keeps a scored ordering that can be kept, if its rank decides a tie its way.
    void keep(const std::int32_t* order, float total, OrderRank rank);
    // The same, ranking the ordering first (its entries are restored).
    void keep_ranked(std::int32_t* order, float total);

    const float* data_;
    std::int32_t nref_, n_;
    std::vector<float> x_, y_, ssq_, best_ssq_;
    std::vector<std::int32_t> work_, best_order_, classes_, first_;
    std::vector<std::uint64_t> ends_class_; // per item: 1 if a twin of item 0, 2 of item 1
    // The orderings waiting to be scored side by side: where they stand in the offer, and whether
    // their reverse is meant.
    struct Lane {
        const std::int32_t* order;
        bool reversed;
    };
    std::array<Lane, linfit_lane_count> lanes_{};
    std::vector<float> lane_x_, lane_ssq_, lane_total_;
    bool twins_ = false, ends_twins_ = false; // any twins; any of item 0 or item 1
    float ceiling_, best_total_;
    OrderRank best_rank_ = 0;
    bool have_ = false;
    std::int64_t offered_ = 0;
};

} // namespace varandel
