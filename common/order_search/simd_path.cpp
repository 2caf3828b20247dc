/*
 * Asks the processor at run time, through the compiler's CPU-feature builtin, which vector paths
 * it can run, and picks the widest.
 */
#include "order_search/simd_path.h"

namespace varandel {

bool simd_path_available(SimdPath path) {
    switch (path) {
    case SimdPath::avx512:
        return __builtin_cpu_supports("avx512f");
    case SimdPath::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case SimdPath::automatic:
    case SimdPath::portable:
        return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

SimdPath simd_path_best() {
    if (simd_path_available(SimdPath::avx512)) return SimdPath::avx512;
    if (simd_path_available(SimdPath::avx2)) return SimdPath::avx2;
    return SimdPath::portable;
}

} // namespace varandel
