#include "order_search/best_order_bnb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <omp.h>
#include <optional>
#include <utility>
#include <vector>

#include "order_search/bnb_node_bounds.h"
#include "order_search/linfit.h"

namespace varandel {

namespace {

struct Child {
    double bound; // upper bound of the screen score in the child's subtree
    double ss;    // ||s||^2 of the child's partial sum
    std::int32_t i, j;
    TiltInput tilt; // for the bound taken when the child is about to be searched
};

// alignas: the threads' searches stand side by side in a vector, and each writes its counters at
// every leaf; on cache lines of their own, no thread's writes evict another's data.
class alignas(64) Search {
    // Complete orderings waiting for the literal decision, a row of n items each.
    struct Queue {
        std::vector<std::int32_t> rows;
        std::int32_t count = 0;
    };

  public:
    // first_accepted: stop at the first ordering the literal decision (with `ceiling`) accepts.
    Search(const BestOrderProblem& p, ScreenBest& screen, float ceiling = 2147483648.0f,
           bool first_accepted = false)
        : p_(p), screen_(screen), literal_(p.data, p.nref, p.n, ceiling),
          first_accepted_(first_accepted), n_(p.n), na_(p.na), levels_(p.n / 2 + 1),
          proj_(static_cast<std::size_t>(levels_) * n_),
          s2_(static_cast<std::size_t>(levels_) * std::max(na_, 1)),
          kids_(static_cast<std::size_t>(levels_) * n_ * n_), order_(n_), mirror_(n_),
          lower_twins_(n_), bounds_(p) {
        alike_ok_ = p.merge_twins && literal_.plain_ends();
        for (Queue* q : {&pending_, &alike_[0], &alike_[1]})
            q->rows.resize(static_cast<std::size_t>(n_) * linfit_lane_count);
        const std::vector<std::int32_t>& classes = literal_.classes();
        if (p.merge_twins)
            for (std::int32_t i = 0; i < n_; ++i)
                for (std::int32_t k = 0; k < i; ++k)
                    if (classes[k] == classes[i]) lower_twins_[i] |= std::uint64_t{1} << k;
    }

    // The decision, with every ordering met so far offered.
    LiteralBest& literal() {
        offer_pending();
        return literal_;
    }
    std::int64_t nodes() const { return nodes_; }
    std::int64_t candidates() const { return candidates_; }

    // The root's children (nothing assigned yet), best bound first.
    std::int32_t root_children() {
        reset_root();
        return children(0, all_items(), 0.0);
    }
    // The children of root child `top`, best bound first; read them with child(1, k).
    std::int32_t second_children(const Child& top) {
        reset_root();
        return children(1, assign(0, all_items(), top), top.ss);
    }
    const Child& child(std::int32_t level, std::int32_t k) const {
        return kids_[static_cast<std::size_t>(level) * n_ * n_ + k];
    }
    // Explores the subtree of `kid`, a child of root child `top`.
    void descend_pair(const Child& top, const Child& kid) {
        reset_root();
        descend(1, assign(0, all_items(), top), kid);
    }

    void run() {
        reset_root();
        expand(0, all_items(), 0.0);
    }

    // The same search, counting the root's children as the parts of `progress`.
    void run(SearchProgress& progress) {
        const std::int32_t count = root_children();
        progress.listed.store(count, std::memory_order_relaxed);
        for (std::int32_t k = 0; k < count; ++k) {
            if (child(0, k).bound < threshold()) break; // and so are all after it
            descend(0, all_items(), child(0, k));
            progress.done.fetch_add(1, std::memory_order_relaxed);
        }
        progress.done.store(count, std::memory_order_relaxed);
    }

  private:
    double threshold() const { return screen_.get() - p_.window; }
    // The items of a set, ascending; returns their count.
    static std::int32_t list_items(std::uint64_t set, std::int32_t* items) {
        std::int32_t count = 0;
        for (; set != 0; set &= set - 1) items[count++] = __builtin_ctzll(set);
        return count;
    }
    // Twins (see twins.h) are placed in the order of their numbers, outside in and left before
    // right, so that one ordering of each series is visited; the literal decision offers the
    // twin that can win. Bounds and scores see only values, so they treat twins alike.
    bool first_free_twin(std::int32_t i, std::uint64_t free) const {
        return (free & lower_twins_[i]) == 0;
    }
    bool first_free_pair(std::int32_t i, std::int32_t j, std::uint64_t free) const {
        return first_free_twin(i, free) && first_free_twin(j, free & ~(std::uint64_t{1} << i));
    }
    double gram(std::int32_t i, std::int32_t j) const {
        return p_.gram[static_cast<std::size_t>(i) * n_ + j];
    }

    void expand(std::int32_t level, std::uint64_t free, double ss) {
        const std::int32_t count = children(level, free, ss);
        const Child* kids = kids_.data() + static_cast<std::size_t>(level) * n_ * n_;
        for (std::int32_t k = 0; k < count; ++k) {
            if (kids[k].bound < threshold() || done()) break;
            descend(level, free, kids[k]);
        }
    }

    std::uint64_t all_items() const { return n_ >= 64 ? ~0ull : ((std::uint64_t{1} << n_) - 1); }

    void reset_root() {
        std::fill(proj_.begin(), proj_.begin() + n_, 0.0);
        std::fill(s2_.begin(), s2_.begin() + na_, 0.0);
        bounds_.reset_root();
    }

    // Assigns kid (i at position level, j at position n-1-level) and expands it, unless the
    // bound along the plane's near sorts drops it now.
    void descend(std::int32_t level, std::uint64_t free, const Child& kid) {
        const double c = 0.5 * (n_ - 2 * level - 1);
        // The box first: where it drops the child, the dearer bound along the near sorts is
        // not tried.
        if (!bounds_.box_may_reach(level, free, kid.i, kid.j, c, threshold())) return;
        if (!bounds_.tilt_may_reach(level, free, kid.i, kid.j, c, kid.tilt, threshold())) return;
        const std::int64_t nodes = nodes_, work = bounds_.child_work(level + 1);
        expand(level + 1, assign(level, free, kid), kid.ss);
        bounds_.note_subtree(level, nodes_ - nodes, bounds_.child_work(level + 1) - work);
    }

    // Sets up the state below a node for its child kid; returns the child's free items.
    std::uint64_t assign(std::int32_t level, std::uint64_t free, const Child& kid) {
        const std::int32_t m = n_ - 2 * level;
        const double c = 0.5 * (m - 1);
        const double* pr = proj_.data() + static_cast<std::size_t>(level) * n_;
        double* next = proj_.data() + static_cast<std::size_t>(level + 1) * n_;
        for (std::int32_t l = 0; l < n_; ++l)
            next[l] = pr[l] + c * (gram(kid.j, l) - gram(kid.i, l));
        set_s2(level, kid.i, kid.j, s2_.data() + static_cast<std::size_t>(level + 1) * na_);
        bounds_.place(level, kid.i, kid.j, c);
        order_[level] = kid.i;
        order_[n_ - 1 - level] = kid.j;
        return free & ~(std::uint64_t{1} << kid.i) & ~(std::uint64_t{1} << kid.j);
    }

    // Doubled integer Sxy of column a after placing i left and j right at this level: exact.
    double s2_after(std::int32_t level, std::int32_t a, std::int32_t i, std::int32_t j) const {
        const double cr = n_ - 1 - 2 * level; // 2 c for position n-1-level, -2 c on the left
        const double* col = p_.xq.data() + static_cast<std::size_t>(a) * n_;
        return s2_[static_cast<std::size_t>(level) * na_ + a] + cr * (col[j] - col[i]);
    }
    void set_s2(std::int32_t level, std::int32_t i, std::int32_t j, double* out) const {
        for (std::int32_t a = 0; a < na_; ++a) out[a] = s2_after(level, a, i, j);
    }

    // A complete ordering: raise the best score, re-score literally when in the window.
    void leaf(std::int32_t level, std::uint64_t free, std::int32_t i, std::int32_t j) {
        const double g = leaf_score(level, i, j);
        if (g > screen_.get()) screen_.raise(g);
        if (g >= threshold()) pend(level, free, i, j);
    }

    // The screen score of the ordering that places i left and j right at this level, the last.
    // set_s2's values, squared and weighted as they come: nothing is stored.
    double leaf_score(std::int32_t level, std::int32_t i, std::int32_t j) const {
        double g = 0.0;
        for (std::int32_t a = 0; a < na_; ++a) {
            const double v = s2_after(level, a, i, j);
            g = g + p_.weight[a] * (v * v);
        }
        return g;
    }

    // Writes the ordering that places i left and j right at this level, the last, into the next
    // row of q, mirrored (from mirror_) or not; true when q is then full.
    bool queue_leaf(Queue& q, bool mirrored, std::int32_t level, std::uint64_t free, std::int32_t i,
                    std::int32_t j) {
        std::int32_t* row = q.rows.data() + static_cast<std::size_t>(q.count) * n_;
        // The placed items are copied in blocks and the leaf's own written after them, so that
        // the copy does not read what was just stored.
        const std::int32_t* from = mirrored ? mirror_.data() : order_.data();
        if (n_ < 8) {
            std::copy(from, from + n_, row);
        } else { // blocks of 8, the last one overlapping: inline moves, not a library call
            for (std::int32_t w = 0; w + 8 <= n_; w += 8) std::memcpy(row + w, from + w, 32);
            std::memcpy(row + n_ - 8, from + n_ - 8, 32);
        }
        row[mirrored ? n_ - 1 - level : level] = i;
        row[mirrored ? level : n_ - 1 - level] = j;
        const std::uint64_t rest = free & ~(std::uint64_t{1} << i) & ~(std::uint64_t{1} << j);
        if (rest != 0) row[level + 1] = __builtin_ctzll(rest); // the middle, either way round
        ++candidates_;
        return ++q.count == linfit_lane_count;
    }

    // Queues that ordering for the literal decision.
    void pend(std::int32_t level, std::uint64_t free, std::int32_t i, std::int32_t j) {
        if (queue_leaf(pending_, false, level, free, i, j)) offer_pending();
    }

    // Every ordering below a node (level > 0) whose completions all lie in the window. They are
    // queued without a test; the best score rises once, by the best of them, when all are.
    void every_leaf(std::int32_t level, std::uint64_t free) {
        double top = -INFINITY;
        std::int32_t turn = -1;
        for (std::int32_t l = 0; l < level; ++l) turn = turned(turn, order_[l], order_[n_ - 1 - l]);
        std::reverse_copy(order_.begin(), order_.end(), mirror_.begin());
        every_leaf_below(level, free, turn, top);
        screen_.raise(top);
    }

    // Places i left and j right at this level below every_leaf, in the ordering and its mirror.
    void place(std::int32_t level, std::int32_t i, std::int32_t j) {
        order_[level] = mirror_[n_ - 1 - level] = i;
        order_[n_ - 1 - level] = mirror_[level] = j;
    }

    // The orientation the literal decision scores once i is placed left and j right, given the
    // one before (see alike_ok_; -1: items 0 and 1 both still free): 0 where item 0 comes first,
    // 1 where item 1 does.
    static std::int32_t turned(std::int32_t turn, std::int32_t i, std::int32_t j) {
        if (turn >= 0) return turn;
        if (i <= 1) return i;
        return j <= 1 ? 1 - j : -1;
    }

    // The pairs of free items, outside in; top gets the best score among the orderings.
    void every_leaf_below(std::int32_t level, std::uint64_t free, std::int32_t turn, double& top) {
        std::int32_t items[order_rank_max_n];
        const std::int32_t nf = list_items(free, items);
        // The leaves below a node with few free items are queued as alike (see alike_).
        const bool opens = alike_ok_ && alike_level_ < 0 && nf <= alike_free;
        if (opens) alike_level_ = level;
        if (nf <= 3) {
            if (nf >= 2) last_level(level, free, turn, top); // children() completes smaller nodes
        } else {
            for (std::int32_t a = 0; a < nf && !done(); ++a)
                for (std::int32_t b = 0; b < nf; ++b) {
                    if (a == b || !first_free_pair(items[a], items[b], free)) continue;
                    set_s2(level, items[a], items[b],
                           s2_.data() + static_cast<std::size_t>(level + 1) * na_);
                    place(level, items[a], items[b]);
                    const std::uint64_t below =
                        free & ~(std::uint64_t{1} << items[a]) & ~(std::uint64_t{1} << items[b]);
                    const std::int32_t turn_below = turned(turn, items[a], items[b]);
                    if (nf - 2 > 3) {
                        every_leaf_below(level + 1, below, turn_below, top);
                        continue;
                    }
                    // The last level without a call: most nodes here are the last but one.
                    last_level(level + 1, below, turn_below, top);
                }
        }
        if (opens) {
            for (std::int32_t t = 0; t < 2; ++t) offer_alike(t);
            alike_level_ = -1;
        }
    }

    // The orderings that complete a node of 2 or 3 free items: each pair of them, either way
    // round, the third (if any) in the middle.
    void last_level(std::int32_t level, std::uint64_t free, std::int32_t turn, double& top) {
        const std::int32_t c = __builtin_ctzll(free), e = 63 - __builtin_clzll(free);
        const std::uint64_t inner = free & ~(std::uint64_t{1} << c) & ~(std::uint64_t{1} << e);
        if (inner == 0) {
            last_pair<false>(level, free, c, e, turn, top);
            return;
        }
        const std::int32_t d = __builtin_ctzll(inner);
        last_pair<true>(level, free, c, d, turn, top);
        if (!done()) last_pair<true>(level, free, c, e, turn, top);
        if (!done()) last_pair<true>(level, free, d, e, turn, top);
    }

    // The orderings that place c left and d right at the last level, and the other way round,
    // where twins allow (middle: a third item is free). Their scores share the pair's term,
    // negated for the second.
    template <bool middle>
    void last_pair(std::int32_t level, std::uint64_t free, std::int32_t c, std::int32_t d,
                   std::int32_t turn, double& top) {
        const double cr = n_ - 1 - 2 * level;
        const double* s2 = s2_.data() + static_cast<std::size_t>(level) * na_;
        double g_cd = 0.0, g_dc = 0.0;
        for (std::int32_t a = 0; a < na_; ++a) {
            const double* col = p_.xq.data() + static_cast<std::size_t>(a) * n_;
            const double t = cr * (col[d] - col[c]); // exact, so the other way is exactly -t
            const double v_cd = s2[a] + t, v_dc = s2[a] - t;
            g_cd = g_cd + p_.weight[a] * (v_cd * v_cd);
            g_dc = g_dc + p_.weight[a] * (v_dc * v_dc);
        }
        // Without a middle item, the one placed second is the last free: it has no free twin.
        if (middle ? first_free_pair(c, d, free) : first_free_twin(c, free)) {
            top = std::max(top, g_cd);
            pend_last(level, free, c, d, turn);
        }
        if ((middle ? first_free_pair(d, c, free) : first_free_twin(d, free)) && !done()) {
            top = std::max(top, g_dc);
            pend_last(level, free, d, c, turn);
        }
    }

    // Queues a leaf below every_leaf, among the alike ones where they are open.
    void pend_last(std::int32_t level, std::uint64_t free, std::int32_t i, std::int32_t j,
                   std::int32_t turn) {
        if (alike_level_ >= 0)
            pend_alike(level, free, i, j, turned(turn, i, j));
        else
            pend(level, free, i, j);
    }

    // Queues the ordering that places i left and j right at this level, the last, turned as the
    // literal decision scores it (turn: see turned) among the open alike leaves.
    void pend_alike(std::int32_t level, std::uint64_t free, std::int32_t i, std::int32_t j,
                    std::int32_t turn) {
        if (queue_leaf(alike_[turn == 0 ? 0 : 1], turn != 0, level, free, i, j)) offer_alike(turn);
    }
    // Offers the queued alike leaves of one orientation.
    void offer_alike(std::int32_t turn) {
        Queue& q = alike_[turn == 0 ? 0 : 1];
        literal_.offer_alike(q.rows.data(), q.count, alike_level_);
        q.count = 0;
    }

    // Scores the children of a node and sorts them, best bound first; leaves are handled here.
    std::int32_t children(std::int32_t level, std::uint64_t free, double ss) {
        ++nodes_;
        const std::int32_t m = n_ - 2 * level;
        const double c = 0.5 * (m - 1);
        const double* pr = proj_.data() + static_cast<std::size_t>(level) * n_;
        std::int32_t items[order_rank_max_n] = {}; // zeroed only to quiet a false warning
        const std::int32_t nf = list_items(free, items);
        const std::int32_t mc = m - 2; // free items of a child
        if (mc <= 1) {
            for (std::int32_t a = 0; a < nf; ++a)
                for (std::int32_t b = 0; b < nf; ++b)
                    if (a != b && (level > 0 || items[a] < items[b]) &&
                        first_free_pair(items[a], items[b], free))
                        leaf(level, free, items[a], items[b]);
            return 0;
        }
        bounds_.prepare_node(level, items, nf, pr);
        // Where every completion lies in the window (near ties: the free items nearly one
        // point), bounding each node costs more than it prunes: every leaf is visited instead,
        // which offers a superset of the window. Not at the two levels that parallel searches
        // and slices share out.
        if (level >= 2 && bounds_.subtree_reaches(m, ss, threshold())) {
            every_leaf(level, free);
            return 0;
        }
        Child* kids = kids_.data() + static_cast<std::size_t>(level) * n_ * n_;
        std::int32_t count = 0;
        const double thr = threshold();
        // Items that no ordering below may hold at the left (right) end of the free positions:
        // none of their children is bounded. Where no item may hold the left end, there are
        // no children, and the right ends are not bounded.
        bool left[order_rank_max_n], right[order_rank_max_n];
        const bool ends = p_.strong && mc >= 2;
        bool any_left = false;
        for (std::int32_t a = 0; a < nf; ++a) {
            left[a] = !ends || bounds_.end_may_reach(level, items, nf, a, -1, pr, thr);
            any_left = any_left || left[a];
        }
        for (std::int32_t a = 0; a < nf; ++a)
            right[a] =
                any_left && (!ends || bounds_.end_may_reach(level, items, nf, a, 1, pr, thr));
        for (std::int32_t a = 0; a < nf; ++a) {
            const std::int32_t i = items[a];
            if (!left[a] || !first_free_twin(i, free)) continue;
            for (std::int32_t b = 0; b < nf; ++b) {
                const std::int32_t j = items[b];
                if (a == b || (level == 0 && i > j) || !right[b] || !first_free_pair(i, j, free))
                    continue;
                const double ssn = ss + 2.0 * c * (pr[j] - pr[i]) +
                                   c * c * (gram(i, i) + gram(j, j) - 2.0 * gram(i, j));
                TiltInput tilt;
                const std::optional<double> bound = bounds_.child_bound(
                    level, free, items, nf, a, b, c, ssn, thr, pr, order_.data(), tilt);
                if (bound) kids[count++] = Child{*bound, ssn, i, j, tilt};
            }
        }
        std::sort(kids, kids + count, [](const Child& x, const Child& y) {
            if (x.bound != y.bound) return x.bound > y.bound;
            return x.i != y.i ? x.i < y.i : x.j < y.j;
        });
        return count;
    }

    bool done() const { return first_accepted_ && literal_.accepted(); }
    // The literal decision scores complete orderings side by side, so they wait in pending_ until
    // there are enough or the search (or its part) ends.
    void offer_pending() {
        const std::int32_t* rows = pending_.rows.data();
        if (p_.merge_twins)
            literal_.offer_series(rows, pending_.count);
        else
            for (std::int32_t k = 0; k < pending_.count; ++k)
                literal_.offer_either(rows + static_cast<std::size_t>(k) * n_);
        pending_.count = 0;
    }

    const BestOrderProblem& p_;
    ScreenBest& screen_;
    LiteralBest literal_;
    bool first_accepted_;
    std::int32_t n_, na_, levels_;
    std::vector<double> proj_, s2_; // per level: projections on the partial sum, doubled Sxy
    std::vector<Child> kids_;       // per level: the node's surviving children
    std::vector<std::int32_t> order_, mirror_; // mirror_: order_ reversed, below every_leaf
    Queue pending_;                            // as met, in either orientation
    std::vector<std::uint64_t> lower_twins_;   // per item: its twins with smaller numbers
    // Where the literal decision scores the orientation that puts item 0 first, the leaves below
    // one node hold the same items outside the node's free positions, and so do their mirrors.
    // Queued apart by orientation and turned as scored, they are offered with those positions
    // filled once per column (LiteralBest::offer_alike). alike_level_: the level of the node
    // whose leaves are being queued so, -1 for none.
    static constexpr std::int32_t alike_free = 8; // free items of such a node, at most
    bool alike_ok_ = false;
    std::array<Queue, 2> alike_;
    std::int32_t alike_level_ = -1;
    BnbNodeBounds bounds_;
    std::int64_t nodes_ = 0, candidates_ = 0;
};

} // namespace

void bnb_search(const BestOrderProblem& p, int threads, LiteralBest& literal, BestOrderStats* stats,
                SearchProgress* progress) {
    ScreenBest screen(p.g_start);
    std::int64_t nodes = 0, candidates = 0, busiest = 0;
    if (threads <= 1 || p.n < 8) {
        Search search(p, screen);
        if (progress != nullptr)
            search.run(*progress);
        else
            search.run();
        literal.merge(search.literal());
        nodes = search.nodes();
        candidates = search.candidates();
        busiest = nodes;
    } else {
        // Work items are the root's grandchildren: first every thread scores the children of
        // some root children, then the grandchildren, in order of their parents and best bound
        // first, are handed out one at a time. All threads share the best score and prune with
        // each other's finds. Any interleaving gives the same literal decision: every ordering in
        // the final window is offered by whichever thread reaches it.
        Search root(p, screen);
        const std::int32_t count = root.root_children();
        std::vector<Search> searches;
        searches.reserve(static_cast<std::size_t>(threads));
        for (int t = 0; t < threads; ++t) searches.emplace_back(p, screen);
        std::vector<std::vector<Child>> second(static_cast<std::size_t>(count));
        std::vector<std::pair<std::int32_t, Child>> work;
#pragma omp parallel num_threads(threads)
        {
            Search& search = searches[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1)
            for (std::int32_t k = 0; k < count; ++k) {
                const Child& top = root.child(0, k);
                if (top.bound < screen.get() - p.window) continue;
                const std::int32_t c = search.second_children(top);
                second[static_cast<std::size_t>(k)].assign(&search.child(1, 0),
                                                           &search.child(1, 0) + c);
            }
#pragma omp single
            {
                for (std::int32_t k = 0; k < count; ++k)
                    for (const Child& kid : second[static_cast<std::size_t>(k)])
                        work.emplace_back(k, kid);
                if (progress != nullptr)
                    progress->listed.store(static_cast<std::int64_t>(work.size()),
                                           std::memory_order_relaxed);
            }
#pragma omp for schedule(dynamic, 1)
            for (std::size_t w = 0; w < work.size(); ++w) {
                const Child& top = root.child(0, work[w].first);
                const Child& kid = work[w].second;
                if (kid.bound >= screen.get() - p.window) search.descend_pair(top, kid);
                if (progress != nullptr) progress->done.fetch_add(1, std::memory_order_relaxed);
            }
        }
        nodes = root.nodes();
        for (Search& s : searches) {
            literal.merge(s.literal());
            nodes += s.nodes();
            candidates += s.candidates();
            busiest = std::max(busiest, s.nodes());
        }
    }
    if (stats != nullptr) {
        stats->nodes = nodes;
        stats->candidates = candidates;
        stats->busiest = busiest;
    }
}

void bnb_search_accepting(const BestOrderProblem& p, double floor, LiteralBest& literal,
                          BestOrderStats* stats) {
    // Starting the best score at floor + window makes the pruning threshold at least the floor.
    ScreenBest screen(std::max(p.g_start, floor + p.window));
    Search search(p, screen, literal.ceiling(), true);
    search.run();
    literal.merge(search.literal());
    if (stats != nullptr) {
        stats->nodes = search.nodes();
        stats->candidates = search.candidates();
        stats->busiest = search.nodes();
    }
}

void bnb_search_share(const BestOrderProblem& p, WorkShare& share, LiteralBest& literal,
                      ScreenBest* shared) {
    ScreenBest own(p.g_start);
    ScreenBest& screen = shared != nullptr ? *shared : own;
    screen.raise(p.g_start);
    if (p.n < 8) {
        share.listed(0);
        if (!share.first()) return;
        Search search(p, screen);
        search.run();
        literal.merge(search.literal());
        return;
    }
    // The work items are the root's grandchildren, listed before any subtree is searched: no
    // leaf lies within two levels of the root from 8 items on, so every share lists them against
    // the start score alone (not the shared score, which others may have raised already) and all
    // shares see the same list.
    Search root(p, own);
    const std::int32_t count = root.root_children();
    Search lister(p, own);
    std::vector<std::pair<std::int32_t, Child>> work;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t c = lister.second_children(root.child(0, k));
        for (std::int32_t q = 0; q < c; ++q) work.emplace_back(k, lister.child(1, q));
    }
    share.listed(work.size());
    Search search(p, screen);
    for (std::size_t w = 0; share.next(w);) {
        const Child& kid = work[w].second;
        if (kid.bound < screen.get() - p.window) continue;
        search.descend_pair(root.child(0, work[w].first), kid);
    }
    literal.merge(search.literal());
}

} // namespace varandel
