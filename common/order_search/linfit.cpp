#include "order_search/linfit.h"

namespace varandel {

namespace {

// Every operation here is single precision and in index order; the build forbids contraction
// into FMA and reassociation, so the result is reproducible bit for bit. Inlined into both entry
// points: the literal search calls linfit for every fit it scores.
inline LineFit fit_line(const float* x, const float* y, std::int32_t n) {
    if (n <= 0) return {};
    const float fn = static_cast<float>(n);
    float sx = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) sx += x[i];
    const float xmean = sx / fn;
    float sy = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) sy += y[i];
    const float ymean = sy / fn;
    float sxy = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) sxy += (x[i] - xmean) * (y[i] - ymean);
    float sxx = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const float d = x[i] - xmean;
        sxx += d * d;
    }
    const float b = sxy / sxx;
    const float a = ymean - xmean * b;
    float s = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const float r = (y[i] - a) - b * x[i];
        s += r * r;
    }
    return {a, b, s};
}

} // namespace

LineFit linfit_line(const float* x, const float* y, std::int32_t n) {
    return fit_line(x, y, n);
}

void linfit(const float* x, const float* y, std::int32_t n, float& ssq) {
    ssq = fit_line(x, y, n).ssq;
}

} // namespace varandel
