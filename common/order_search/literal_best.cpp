#include "order_search/literal_best.h"

#include <algorithm>

#include "order_search/linfit.h"

namespace varandel {

LiteralBest::LiteralBest(const float* data, std::int32_t nref, std::int32_t n, float ceiling)
    : data_(data), nref_(nref < 0 ? 0 : nref), n_(n < 0 ? 0 : n), x_(n_), y_(n_), ssq_(nref_),
      best_ssq_(nref_), work_(n_), best_order_(n_), ceiling_(ceiling), best_total_(ceiling) {
    for (std::int32_t w = 0; w < n_; ++w) x_[w] = static_cast<float>(w + 1);
}

bool LiteralBest::score(const std::int32_t* order, float& total) {
    ++offered_;
    // Exactly the reference search's scoring: one fit per column with x = the permuted column
    // and y = the positions, then the columns' sums added in order from 0. The sums are never
    // negative, so a running total already above the best cannot come back: the ordering loses
    // whatever the remaining columns give.
    total = 0.0f;
    for (std::int32_t r = 0; r < nref_; ++r) {
        const float* col = data_ + static_cast<std::size_t>(r) * n_;
        for (std::int32_t w = 0; w < n_; ++w) y_[w] = col[order[w]];
        linfit(y_.data(), x_.data(), n_, ssq_[r]);
        total += ssq_[r];
        if (total > best_total_) return false;
    }
    return have_ ? total <= best_total_ : total < best_total_; // NaN never
}

void LiteralBest::keep(const std::int32_t* order, float total, OrderRank rank) {
    if (have_ && !(total < best_total_ || rank < best_rank_)) return; // equal total, met later
    have_ = true;
    best_total_ = total;
    best_rank_ = rank;
    std::copy(order, order + n_, best_order_.begin());
    best_ssq_ = ssq_;
}

void LiteralBest::offer(const std::int32_t* order, OrderRank rank) {
    float total = 0.0f;
    if (score(order, total)) keep(order, total, rank);
}

void LiteralBest::offer_either(const std::int32_t* order) {
    std::int32_t at0 = 0, at1 = 0;
    for (std::int32_t w = 0; w < n_; ++w) {
        if (order[w] == 0) at0 = w;
        if (order[w] == 1) at1 = w;
    }
    for (std::int32_t w = 0; w < n_; ++w) work_[w] = at0 < at1 ? order[w] : order[n_ - 1 - w];
    // The rank, a pass over the items per item, only for an ordering that can be kept.
    float total = 0.0f;
    if (!score(work_.data(), total)) return;
    for (std::int32_t w = 0; w < n_; ++w) ++work_[w];
    const OrderRank rank = tj_rank(work_.data(), n_);
    for (std::int32_t w = 0; w < n_; ++w) --work_[w];
    keep(work_.data(), total, rank);
}

void LiteralBest::merge(const LiteralBest& o) {
    offered_ += o.offered_;
    if (!o.have_) return;
    if (have_ && !(o.best_total_ < best_total_ ||
                   (o.best_total_ == best_total_ && o.best_rank_ < best_rank_)))
        return;
    have_ = true;
    best_total_ = o.best_total_;
    best_rank_ = o.best_rank_;
    best_order_ = o.best_order_;
    best_ssq_ = o.best_ssq_;
}

void LiteralBest::write(float* SSQ_BEST, float& best, std::int32_t* TEST_ORDER) const {
    best = best_total_;
    if (!have_) return;
    for (std::int32_t w = 0; w < n_; ++w) TEST_ORDER[w] = best_order_[w] + 1;
    for (std::int32_t r = 0; r < nref_; ++r) SSQ_BEST[r] = best_ssq_[r];
}

} // namespace varandel
