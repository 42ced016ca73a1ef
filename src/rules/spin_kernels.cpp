/*
 * Pairs each instruction set's twist with its mask function in constant records, from which
 * spin_kernel() picks one.
 */
#include "rules/spin_kernels.h"

namespace tessaly {

namespace {

constexpr SpinKernel kScalar{Isa::kScalar, spin_scalar::twist, spin_scalar::draw_masks};
#if TESSALY_X86_64
constexpr SpinKernel kSse2{Isa::kSse2, spin_scalar::twist, spin_sse2::draw_masks};
constexpr SpinKernel kAvx2{Isa::kAvx2, spin_avx2::twist, spin_avx2::draw_masks};
constexpr SpinKernel kAvx512{Isa::kAvx512, spin_avx512::twist, spin_avx512::draw_masks};
constexpr const SpinKernel* kKernels[kIsaCount] = {&kScalar, &kSse2, &kAvx2, &kAvx512};
#else
// Null marks a set without a kernel in this build; asking for one yields the scalar record, whose
// isa then differs from the request.
constexpr const SpinKernel* kKernels[kIsaCount] = {&kScalar, nullptr, nullptr, nullptr};
#endif

}  // namespace

const SpinKernel& spin_kernel(Isa isa) { return widest_kernel(kKernels, isa); }

}  // namespace tessaly
