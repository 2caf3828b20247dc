// What the threads of one fast search share and keep: the largest screen score seen, and the
// literal decision among the candidates, made exactly as the reference search makes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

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

// The literal decision among candidates: re-scores each offered ordering with `linfit` exactly as
// the reference search does and keeps the one with the smallest total, the smaller rank on equal
// totals (the first met), and only totals below the reference search's starting value 2^31.
// Work arrays are sized once, so offering allocates nothing.
class LiteralBest {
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
    void merge(const LiteralBest& other);
    bool accepted() const { return have_; }
    float ceiling() const { return ceiling_; }
    std::int64_t offered() const { return offered_; }
    // The reference search's outputs: best total always, the rest only if something was accepted.
    void write(float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER) const;

  private:
    // Scores an ordering into ssq_ and total; false when it cannot be kept whatever its rank.
    bool score(const std::int32_t* order, float& total);
    // Keeps a scored ordering that can be kept, if its rank decides a tie its way.
    void keep(const std::int32_t* order, float total, OrderRank rank);

    const float* data_;
    std::int32_t nref_, n_;
    std::vector<float> x_, y_, ssq_, best_ssq_;
    std::vector<std::int32_t> work_, best_order_;
    float ceiling_, best_total_;
    OrderRank best_rank_ = 0;
    bool have_ = false;
    std::int64_t offered_ = 0;
};

} // namespace varandel
