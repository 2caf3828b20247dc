// Correlation matrices for the order-search benchmarks, computed as a job computes them.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace varandel {

// Single-precision Pearson coefficients of each test marker (raw[nref + t]) with each reference
// marker (raw[r]): ntest x nref, one reference column contiguous.
inline std::vector<float> bench_correlations(const std::vector<std::vector<float>>& raw,
                                             std::int32_t nref, std::int32_t ntest) {
    std::vector<float> data(static_cast<std::size_t>(ntest) * nref);
    for (std::int32_t t = 0; t < ntest; ++t)
        for (std::int32_t r = 0; r < nref; ++r) {
            const auto& x = raw[static_cast<std::size_t>(nref + t)];
            const auto& y = raw[static_cast<std::size_t>(r)];
            const auto lines = static_cast<int>(x.size());
            float mx = 0, my = 0;
            for (int l = 0; l < lines; ++l) {
                mx += x[l];
                my += y[l];
            }
            mx /= static_cast<float>(lines);
            my /= static_cast<float>(lines);
            float sxy = 0, sxx = 0, syy = 0;
            for (int l = 0; l < lines; ++l) {
                sxy += (x[l] - mx) * (y[l] - my);
                sxx += (x[l] - mx) * (x[l] - mx);
                syy += (y[l] - my) * (y[l] - my);
            }
            data[static_cast<std::size_t>(r) * ntest + t] = sxy / std::sqrt(sxx * syy);
        }
    return data;
}

} // namespace varandel
