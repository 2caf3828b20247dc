// Which vector instructions the kernels that have several builds use on this processor.
#pragma once

namespace varandel {

// The vector code to run: AVX-512, AVX2 (with FMA) or plain C++; every path gives the same bits.
enum class SimdPath { automatic, avx512, avx2, portable };

// Whether this processor runs the path (automatic and portable always).
bool simd_path_available(SimdPath path);
// The path that automatic stands for here.
SimdPath simd_path_best();

} // namespace varandel
