#include "order_search/direction_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <queue>
#include <utility>
#include <vector>

namespace varandel {

namespace {

using Vec3 = std::array<double, 3>;

double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A cone spanned by three integer vectors (exact in doubles up to 2^53), with an upper bound
// of h at each corner's unit direction and the pairs not yet fixed inside it.
struct Cone {
    std::array<Vec3, 3> x;
    std::array<double, 3> h;
    double bound = 0.0; // upper bound of h over the cone
    int depth = 0;
    std::vector<std::int32_t> open;
};

struct ByBound {
    bool operator()(const Cone& a, const Cone& b) const { return a.bound < b.bound; }
};

// Cones are split down to this depth at most (corner coordinates stay below 2^50).
constexpr int max_depth = 48;
// A cone's orderings are enumerated once at most this many pairs are open in it. At the
// largest depth, pairs of markers that nearly coincide along the leading axes stay open: there
// cones with up to max_open_deepest open pairs are enumerated as well, as long as their
// orderings (at most 2^open each) stay within deepest_orderings in all, which costs far less
// than handing the whole search over to branch and bound; beyond that it is handed over.
constexpr std::size_t max_open = 12;
constexpr std::size_t max_open_deepest = 20;
constexpr std::int64_t deepest_orderings = std::int64_t{1} << 21;

class DirectionSearch {
  public:
    // floor: start the largest score seen there less the window, so that only orderings of a
    // screen score above it are sought; first_accepted: end at the first one accepted.
    DirectionSearch(const BestOrderProblem& p, LiteralBest& literal, double floor,
                    bool first_accepted)
        : p_(p), literal_(literal), first_accepted_(first_accepted), n_(p.n),
          v_(static_cast<std::size_t>(p.n)), proj_(static_cast<std::size_t>(p.n)),
          order_(static_cast<std::size_t>(p.n)), before_(static_cast<std::size_t>(p.n)),
          is_open_(0), g_(std::max(p.g_start, floor + p.window)) {
        double max_norm = 0.0;
        for (std::int32_t i = 0; i < n_; ++i) {
            for (std::int32_t a = 0; a < std::min(p.na, 3); ++a)
                v_[i][a] = p.v[static_cast<std::size_t>(i) * p.na + a];
            max_norm = std::max(max_norm, std::sqrt(dot(v_[i], v_[i])));
        }
        double c1 = 0.0;
        for (std::int32_t q = 0; q < n_; ++q) c1 += std::fabs(q - 0.5 * (n_ - 1));
        // Rounding of a corner's h: each projection errs by a few ulps of max_norm, and the
        // weighted sum adds as much again; 2^-40 covers both many times over.
        h_margin_ = 0x1p-40 * c1 * (max_norm + 1.0);
        for (std::int32_t a = 0; a < n_; ++a)
            for (std::int32_t b = a + 1; b < n_; ++b) {
                Vec3 g{};
                for (int k = 0; k < 3; ++k) g[k] = v_[b][k] - v_[a][k];
                pairs_.push_back(Pair{a, b, g, 0x1p-40 * (max_norm + 1.0)});
            }
        is_open_.assign(pairs_.size(), 0);
    }

    bool run(BestOrderStats* stats) {
        const double t0 = p_.g_start - p_.window - p_.slack;
        if (!(t0 > 0.0)) return false;
        // An ordering P inverts, against the sort by its own direction, only pairs whose
        // projections differ by at most sqrt(F*) - sqrt(F(P)) <= (F* - F(P)) / (2 sqrt F(P)). For
        // the literal winner F* - F(P) lies within the window, and F(P) is at least the start's
        // screen score less the window and the slack; twice the window covers it with room.
        gap_ = (2.0 * p_.window + 3.0 * p_.slack) / (2.0 * std::sqrt(t0)) * (1.0 + 0x1p-20);
        std::priority_queue<Cone, std::vector<Cone>, ByBound> queue;
        std::vector<std::int32_t> all(pairs_.size());
        for (std::size_t k = 0; k < pairs_.size(); ++k) all[k] = static_cast<std::int32_t>(k);
        // The half sphere z >= 0 in four cones; the other half holds the reverses.
        const Vec3 z{0, 0, 1};
        const Vec3 rim[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
        for (int k = 0; k < 4; ++k) {
            Cone c;
            c.x = {rim[k], rim[(k + 1) % 4], z};
            for (int i = 0; i < 3; ++i) c.h[i] = corner_h(c.x[i]);
            c.open = all;
            settle(c);
            queue.push(std::move(c));
        }
        bool complete = true;
        std::int64_t deep_budget = deepest_orderings;
        while (!queue.empty() && !done()) {
            Cone c = queue.top();
            queue.pop();
            if (c.bound * c.bound < threshold_f()) continue;
            ++cones_;
            if (c.open.size() <= max_open) {
                enumerate(c);
                continue;
            }
            if (c.depth >= max_depth) {
                if (c.open.size() <= max_open_deepest &&
                    (std::int64_t{1} << c.open.size()) <= deep_budget) {
                    deep_budget -= std::int64_t{1} << c.open.size();
                    enumerate(c);
                    continue;
                }
                complete = false;
                break;
            }
            split(c, queue);
        }
        if (stats != nullptr) {
            stats->nodes = cones_;
            stats->candidates = candidates_;
            stats->busiest = cones_;
        }
        return complete;
    }

  private:
    struct Pair {
        std::int32_t a, b;
        Vec3 g;        // v_b - v_a
        double margin; // rounding of a projection of g on a unit direction
    };

    // Orderings with F below this cannot be the literal winner.
    double threshold_f() const { return g_ - p_.window - p_.slack; }

    // Upper bound of h(x / |x|): the sorted projections weighted by c.
    double corner_h(const Vec3& x) {
        const double len = std::sqrt(dot(x, x));
        for (std::int32_t i = 0; i < n_; ++i) proj_[i] = dot(x, v_[i]) / len;
        std::sort(proj_.begin(), proj_.end());
        double h = 0.0;
        for (std::int32_t q = 0; q < n_; ++q) h += (q - 0.5 * (n_ - 1)) * proj_[q];
        return h + h_margin_;
    }

    // The cone's bound, and its open pairs narrowed to those not fixed in it. For theta = x / |x|
    // with x = sum l_i x_i (l >= 0), h(theta) <= sum l_i |x_i| h_i / |x| by convexity, and
    // sum l_i |x_i| / |x| <= 1 / sqrt(min_ij cos(x_i, x_j)); likewise theta . g >= min_i of
    // x_i . g / |x_i| when all of these are positive.
    void settle(Cone& c) const {
        double len[3];
        for (int i = 0; i < 3; ++i) len[i] = std::sqrt(dot(c.x[i], c.x[i]));
        double cos_min = 1.0;
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                cos_min = std::min(cos_min, dot(c.x[i], c.x[j]) / (len[i] * len[j]));
        cos_min -= 0x1p-40;
        const double h = std::max({c.h[0], c.h[1], c.h[2]});
        c.bound = cos_min > 0.0 ? h / std::sqrt(cos_min) * (1.0 + 0x1p-40) : HUGE_VAL;
        std::size_t kept = 0;
        for (std::int32_t k : c.open) {
            const Pair& pr = pairs_[static_cast<std::size_t>(k)];
            const double need = gap_ + pr.margin;
            bool above = true, below = true;
            for (int i = 0; i < 3; ++i) {
                const double s = dot(c.x[i], pr.g) / len[i];
                above = above && s > need;
                below = below && s < -need;
            }
            if (!above && !below) c.open[kept++] = k;
        }
        c.open.resize(kept);
    }

    void split(const Cone& c, std::priority_queue<Cone, std::vector<Cone>, ByBound>& queue) {
        Vec3 m[3]; // m[0] between corners 0 and 1, m[1] between 1 and 2, m[2] between 0 and 2
        for (int k = 0; k < 3; ++k) {
            m[0][k] = c.x[0][k] + c.x[1][k];
            m[1][k] = c.x[1][k] + c.x[2][k];
            m[2][k] = c.x[0][k] + c.x[2][k];
        }
        const double hm[3] = {corner_h(m[0]), corner_h(m[1]), corner_h(m[2])};
        const std::array<std::array<Vec3, 3>, 4> xs = {
            {{c.x[0], m[0], m[2]}, {m[0], c.x[1], m[1]}, {m[2], m[1], c.x[2]}, {m[0], m[1], m[2]}}};
        const std::array<std::array<double, 3>, 4> hs = {{{c.h[0], hm[0], hm[2]},
                                                          {hm[0], c.h[1], hm[1]},
                                                          {hm[2], hm[1], c.h[2]},
                                                          {hm[0], hm[1], hm[2]}}};
        for (int k = 0; k < 4; ++k) {
            Cone child;
            child.x = xs[static_cast<std::size_t>(k)];
            child.h = hs[static_cast<std::size_t>(k)];
            child.depth = c.depth + 1;
            child.open = c.open;
            settle(child);
            if (child.bound * child.bound < threshold_f()) continue;
            queue.push(std::move(child));
        }
    }

    // Every ordering that keeps the cone's fixed pairs in their order.
    void enumerate(const Cone& c) {
        for (std::int32_t k : c.open) is_open_[static_cast<std::size_t>(k)] = 1;
        std::fill(before_.begin(), before_.end(), 0);
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            if (is_open_[k] != 0) continue;
            const Pair& pr = pairs_[k];
            if (dot(c.x[0], pr.g) > 0.0)
                before_[static_cast<std::size_t>(pr.b)] |= std::uint64_t{1} << pr.a;
            else
                before_[static_cast<std::size_t>(pr.a)] |= std::uint64_t{1} << pr.b;
        }
        for (std::int32_t k : c.open) is_open_[static_cast<std::size_t>(k)] = 0;
        std::array<double, 3> s{};
        place(0, 0, s);
    }

    bool done() const { return first_accepted_ && literal_.accepted(); }

    void place(std::int32_t w, std::uint64_t placed, const std::array<double, 3>& s) {
        if (done()) return;
        if (w == n_) {
            double g = 0.0;
            for (std::int32_t a = 0; a < p_.na; ++a) g = g + p_.weight[a] * (s[a] * s[a]);
            g_ = std::max(g_, g);
            if (g >= g_ - p_.window) {
                literal_.offer_either(order_.data());
                ++candidates_;
            }
            return;
        }
        const double cw = 2.0 * w - (n_ - 1);
        for (std::int32_t i = 0; i < n_; ++i) {
            if ((placed >> i) & 1u) continue;
            if ((before_[static_cast<std::size_t>(i)] & ~placed) != 0) continue;
            std::array<double, 3> next = s; // exact: integers below 2^53
            for (std::int32_t a = 0; a < p_.na; ++a)
                next[a] += cw * p_.xq[static_cast<std::size_t>(a) * n_ + i];
            order_[w] = i;
            place(w + 1, placed | (std::uint64_t{1} << i), next);
        }
    }

    const BestOrderProblem& p_;
    LiteralBest& literal_;
    bool first_accepted_;
    std::int32_t n_;
    std::vector<Vec3> v_;
    std::vector<double> proj_;
    std::vector<std::int32_t> order_;
    std::vector<std::uint64_t> before_;
    std::vector<Pair> pairs_;
    std::vector<std::uint8_t> is_open_;
    double g_; // the largest screen score seen
    double gap_ = 0.0;
    double h_margin_ = 0.0;
    std::int64_t cones_ = 0, candidates_ = 0;
};

} // namespace

bool direction_search(const BestOrderProblem& p, LiteralBest& literal, BestOrderStats* stats) {
    if (p.na > 3 || p.n > 64) return false;
    DirectionSearch search(p, literal, -HUGE_VAL, false);
    return search.run(stats);
}

bool direction_search_accepting(const BestOrderProblem& p, double floor, LiteralBest& literal,
                                BestOrderStats* stats) {
    if (p.na > 3 || p.n > 64) return false;
    DirectionSearch search(p, literal, floor, true);
    return search.run(stats);
}

} // namespace varandel
