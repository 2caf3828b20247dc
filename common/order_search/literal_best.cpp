/*
 * Re-scores candidate orderings exactly as the reference search does and keeps the winner. `score`
 * fits each column in turn and stops once the running total passes the best. `offer_series` and
 * `offer_alike` instead gather up to linfit_lane_count orderings into lanes, and `offer_lanes`
 * fits them side by side. Both paths end in `keep` or `keep_ranked`, which take the smaller total
 * and break ties by the smaller rank. `merge` applies the same rule across threads, and
 * `decision_bytes`/`read_decision` carry a decision between processes in a fixed little-endian
 * layout.
 */
#include "order_search/literal_best.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "order_search/linfit.h"
#include "order_search/twins.h"

namespace varandel {

namespace {

// `bytes` bytes of v, lowest first.
void put_le(std::uint64_t v, int bytes, std::string& out) {
    // Byte k holds bits 8k to 8k+7, e.g. v = 0x0102 with bytes = 2 appends 0x02 then 0x01.
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xffu));
}

// The next `bytes` bytes of `in`, lowest first; the caller has checked the size.
std::uint64_t take_le(std::string_view& in, int bytes) {
    std::uint64_t v = 0;
    // Reading from the highest byte down, each earlier byte is shifted left one more time, so
    // in[0] ends up lowest: bytes 02 01 give 0x0102.
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(in[k]);
    in.remove_prefix(static_cast<std::size_t>(bytes));
    return v;
}

} // namespace

// Negative sizes count as 0. best_total_ starts at the ceiling, so before anything is accepted
// only totals strictly below it can win.
LiteralBest::LiteralBest(const float* data, std::int32_t nref, std::int32_t n, float ceiling)
    : data_(data), nref_(nref < 0 ? 0 : nref), n_(n < 0 ? 0 : n), x_(n_), y_(n_), ssq_(nref_),
      best_ssq_(nref_), work_(n_), best_order_(n_), classes_(twin_classes(data, nref_, n_)),
      first_(n_), ends_class_(n_), lane_x_(static_cast<std::size_t>(n_) * linfit_lane_count),
      lane_ssq_(static_cast<std::size_t>(nref_) * linfit_lane_count),
      lane_total_(linfit_lane_count), ceiling_(ceiling), best_total_(ceiling) {
    for (std::int32_t w = 0; w < n_; ++w) {
        // x_ holds the positions 1..n and is passed as linfit's y. y_ holds the permuted column
        // and is passed as its x.
        x_[w] = static_cast<float>(w + 1);
        twins_ = twins_ || classes_[w] != w;
    }
    // With fewer than two items there is no item 1, so ends_class_ stays 0 and ends_twins_ stays
    // false.
    if (n_ < 2) return;
    for (std::int32_t w = 0; w < n_; ++w)
        ends_class_[w] =
            (classes_[w] == classes_[0] ? 1u : 0u) | (classes_[w] == classes_[1] ? 2u : 0u);
    ends_twins_ = classes_[1] == classes_[0];
    // True when items 0 and 1 are twins of each other, or any other item is a twin of either.
    for (std::int32_t w = 2; w < n_; ++w) ends_twins_ = ends_twins_ || ends_class_[w] != 0;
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
    // Before anything is accepted the total must be strictly below the ceiling. After that an
    // equal total passes, and keep settles it by rank. Every comparison with NaN is false, so a
    // NaN total is never kept.
    return have_ ? total <= best_total_ : total < best_total_; // NaN never
}

void LiteralBest::keep(const std::int32_t* order, float total, OrderRank rank) {
    // score has already ensured total <= best_total_, so an equal total gets through here only
    // with a smaller rank.
    if (have_ && !(total < best_total_ || rank < best_rank_)) return; // equal total, met later
    have_ = true;
    best_total_ = total;
    best_rank_ = rank;
    std::copy(order, order + n_, best_order_.begin());
    // ssq_ holds this ordering's per-column sums, filled by score or by offer_lanes.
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
    // For example, order {2, 1, 0} has at0 = 2 and at1 = 1, so work_ becomes {0, 1, 2}.
    for (std::int32_t w = 0; w < n_; ++w) work_[w] = at0 < at1 ? order[w] : order[n_ - 1 - w];
    // The rank, a pass over the items per item, only for an ordering that can be kept.
    float total = 0.0f;
    if (score(work_.data(), total)) keep_ranked(work_.data(), total);
}

void LiteralBest::keep_ranked(std::int32_t* order, float total) {
    // tj_rank counts items from 1.
    for (std::int32_t w = 0; w < n_; ++w) ++order[w];
    const OrderRank rank = tj_rank(order, n_);
    for (std::int32_t w = 0; w < n_; ++w) --order[w];
    keep(order, total, rank);
}

void LiteralBest::offer_series(const std::int32_t* orders, std::int32_t count) {
    if (n_ < 2 || n_ > order_rank_max_n) {
        for (std::int32_t k = 0; k < count; ++k)
            offer_either(orders + static_cast<std::size_t>(k) * n_);
        return;
    }
    std::int32_t filled = 0;
    // Collects lanes and scores them as soon as a full batch of linfit_lane_count is waiting.
    const auto take = [&](const std::int32_t* order, bool reversed) {
        lanes_[filled] = Lane{order, reversed};
        if (++filled == linfit_lane_count) {
            offer_lanes(filled);
            filled = 0;
        }
    };
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t* order = orders + static_cast<std::size_t>(k) * n_;
        // An orientation can be scored where a place of item 0's class comes before one of item
        // 1's. Where items 0 and 1 have no twins, that is the one that puts item 0 first.
        if (!ends_twins_) {
            std::int32_t w = 0;
            while (order[w] > 1) ++w;
            take(order, order[w] == 1);
            continue;
        }
        std::uint64_t at0 = 0, at1 = 0;
        for (std::int32_t w = 0; w < n_; ++w) {
            const std::uint64_t mine = ends_class_[order[w]];
            at0 |= (mine & 1u) << w;
            at1 |= (mine >> 1) << w;
        }
        // These are the first and last positions holding item 0's class and item 1's class. For
        // example, if 0 and 1 are twins at positions 0 and 3, then first0 = 0 < last1 = 3 and
        // first1 = 0 < last0 = 3, so both orientations are taken.
        const std::int32_t first0 = std::countr_zero(at0), last0 = 63 - std::countl_zero(at0);
        const std::int32_t first1 = std::countr_zero(at1), last1 = 63 - std::countl_zero(at1);
        if (first0 < last1) take(order, false);
        if (first1 < last0) take(order, true);
    }
    // Scores the partly filled last batch.
    if (filled > 0) offer_lanes(filled);
}

void LiteralBest::offer_alike(const std::int32_t* orders, std::int32_t count, std::int32_t lo) {
    for (std::int32_t k = 0; k < count; k += linfit_lane_count) {
        // The last batch may hold fewer than linfit_lane_count orderings.
        const std::int32_t filled = std::min(linfit_lane_count, count - k);
        for (std::int32_t l = 0; l < filled; ++l)
            lanes_[l] = Lane{orders + static_cast<std::size_t>(k + l) * n_, false};
        offer_lanes(filled, lo);
    }
}

void LiteralBest::offer_lanes(std::int32_t count, std::int32_t lo) {
    constexpr std::int32_t L = linfit_lane_count;
    offered_ += count;
    std::fill(lane_total_.begin(), lane_total_.end(), 0.0f);
    const Lane& first = lanes_[0];
    for (std::int32_t r = 0; r < nref_; ++r) {
        const float* col = data_ + static_cast<std::size_t>(r) * n_;
        // The shared end positions are taken from the first lane and copied across all L lanes of
        // row w. With lo = 0 nothing is filled here.
        for (std::int32_t e = 0; e < lo; ++e)
            for (const std::int32_t w : {e, n_ - 1 - e}) {
                const float v = col[first.order[first.reversed ? n_ - 1 - w : w]];
                std::fill_n(lane_x_.data() + static_cast<std::size_t>(w) * L, L, v);
            }
        for (std::int32_t l = 0; l < count; ++l) {
            const std::int32_t* order = lanes_[l].order;
            float* x = lane_x_.data() + l;
            // Lane l's series sits at stride L, so position w is at x[w * L].
            if (lanes_[l].reversed)
                for (std::int32_t w = lo; w < n_ - lo; ++w)
                    x[static_cast<std::size_t>(w) * L] = col[order[n_ - 1 - w]];
            else
                for (std::int32_t w = lo; w < n_ - lo; ++w)
                    x[static_cast<std::size_t>(w) * L] = col[order[w]];
        }
        float* ssq = lane_ssq_.data() + static_cast<std::size_t>(r) * L;
        // Only lanes below count, rounded up to a quarter of the lanes, get fresh sums, and only
        // lanes below count are read.
        linfit_lanes(lane_x_.data(), n_, ssq, SimdPath::automatic, count);
        // As in score(): sums are never negative, so lanes already above the best are lost.
        bool open = false;
        for (std::int32_t l = 0; l < count; ++l) {
            lane_total_[l] += ssq[l];
            open = open || !(lane_total_[l] > best_total_);
        }
        // No lane can still win, so the remaining columns are skipped. offered_ has already
        // counted the whole batch.
        if (!open) return;
    }
    for (std::int32_t l = 0; l < count; ++l) {
        const float total = lane_total_[l];
        // The same acceptance test as at the end of score.
        if (!(have_ ? total <= best_total_ : total < best_total_)) continue;
        const Lane& lane = lanes_[l];
        for (std::int32_t w = 0; w < n_; ++w) work_[w] = lane.order[lane.reversed ? n_ - 1 - w : w];
        // Twins score alike, so only a total that can be kept asks which twin the literal
        // search meets first.
        if (twins_ && !first_twin(work_.data(), classes_.data(), n_, first_.data())) continue;
        for (std::int32_t r = 0; r < nref_; ++r)
            ssq_[r] = lane_ssq_[static_cast<std::size_t>(r) * L + l];
        keep_ranked(twins_ ? first_.data() : work_.data(), total);
    }
}

void LiteralBest::merge(const LiteralBest& o) {
    offered_ += o.offered_;
    if (!o.have_) return;
    // The same rule as keep: a smaller total, or an equal total with a smaller rank. The other's
    // offered count was added even when it kept nothing.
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
    // When nothing was accepted, best is the ceiling and the arrays are left untouched. TEST_ORDER
    // is written 1-based.
    if (!have_) return;
    for (std::int32_t w = 0; w < n_; ++w) TEST_ORDER[w] = best_order_[w] + 1;
    for (std::int32_t r = 0; r < nref_; ++r) SSQ_BEST[r] = best_ssq_[r];
}

std::size_t LiteralBest::decision_size(std::int32_t nref, std::int32_t n) {
    // flag, total; rank; offered; ordering; sums
    return 8 + 8 * OrderRank::limb_count + 8 + 4 * static_cast<std::size_t>(std::max(n, 0)) +
           4 * static_cast<std::size_t>(std::max(nref, 0));
}

std::string LiteralBest::decision_bytes() const {
    std::string out;
    out.reserve(decision_size(nref_, n_));
    // The field order here must match the order read_decision reads in.
    put_le(have_ ? 1 : 0, 4, out);
    put_le(std::bit_cast<std::uint32_t>(best_total_), 4, out);
    for (std::size_t k = 0; k < OrderRank::limb_count; ++k) put_le(best_rank_.limb(k), 8, out);
    put_le(static_cast<std::uint64_t>(offered_), 8, out);
    for (const std::int32_t item : best_order_) put_le(static_cast<std::uint32_t>(item), 4, out);
    for (const float sum : best_ssq_) put_le(std::bit_cast<std::uint32_t>(sum), 4, out);
    return out;
}

bool LiteralBest::read_decision(std::string_view in) {
    // This exact size check keeps every following take_le within the input.
    if (in.size() != decision_size(nref_, n_)) return false;
    const std::uint64_t flag = take_le(in, 4);
    if (flag > 1) return false;
    const float total = std::bit_cast<float>(static_cast<std::uint32_t>(take_le(in, 4)));
    OrderRank rank;
    for (std::size_t k = 0; k < OrderRank::limb_count; ++k) rank.set_limb(k, take_le(in, 8));
    const auto offered = static_cast<std::int64_t>(take_le(in, 8));
    std::vector<std::int32_t> order(static_cast<std::size_t>(n_));
    std::vector<bool> seen(static_cast<std::size_t>(n_), false);
    for (std::int32_t& item : order) {
        item = static_cast<std::int32_t>(take_le(in, 4));
        // The ordering is checked as a permutation only when flag is 1. With flag 0 its entries
        // are read but not checked.
        if (flag == 1 && (item < 0 || item >= n_ || seen[static_cast<std::size_t>(item)]))
            return false;
        if (flag == 1) seen[static_cast<std::size_t>(item)] = true;
    }
    // Nothing after this can fail, so state is written only once all checks have passed.
    for (float& sum : best_ssq_)
        sum = std::bit_cast<float>(static_cast<std::uint32_t>(take_le(in, 4)));
    have_ = flag == 1;
    best_total_ = total;
    best_rank_ = rank;
    offered_ = offered;
    best_order_ = std::move(order);
    return true;
}

} // namespace varandel
