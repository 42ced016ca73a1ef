/*
 * Gathers each instruction set's five mass loops into one constant table and hands out the table
 * that tessaly::widest_kernel picks for a requested set.
 */
#include "odds/core/mass_kernels.h"

#include "odds/core/mass_kernel_forms.h"

namespace tessaly_odds {

namespace {

using tessaly::Isa;

constexpr MassKernel kScalar{
    Isa::kScalar,           mass_scalar::pass_on,         mass_scalar::sum_of,
    mass_scalar::lose_into, mass_scalar::sweep_down_onto, mass_scalar::pass_on_reversed};
#if TESSALY_X86_64
constexpr MassKernel kAvx2{
    Isa::kAvx2,           mass_avx2::pass_on,         mass_avx2::sum_of,
    mass_avx2::lose_into, mass_avx2::sweep_down_onto, mass_avx2::pass_on_reversed};
constexpr MassKernel kAvx512{
    Isa::kAvx512,           mass_avx512::pass_on,         mass_avx512::sum_of,
    mass_avx512::lose_into, mass_avx512::sweep_down_onto, mass_avx512::pass_on_reversed};
// SSE2: the scalar form, which compilers vectorize for SSE2 by themselves.
constexpr const MassKernel* kKernels[tessaly::kIsaCount] = {&kScalar, nullptr, &kAvx2, &kAvx512};
#else
// The AVX forms are defined on x86-64 only, so naming their functions here would fail to link; the
// scalar table is the only one left to pick.
constexpr const MassKernel* kKernels[tessaly::kIsaCount] = {&kScalar, nullptr, nullptr, nullptr};
#endif

}  // namespace

const MassKernel& mass_kernel(Isa isa) { return tessaly::widest_kernel(kKernels, isa); }

}  // namespace tessaly_odds
