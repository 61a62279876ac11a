// The AVX2 forms, compiled for AVX2 on x86-64 only and called only where the
// processor reports it. No fused multiply-add: the set is AVX2 alone. A pair of
// doubles fills half a register, so the pair's tanh stays two lanes wide.

#include "dsp/ControlMathKernels.h"

namespace lumeto
{

ControlMath controlMathAvx2() noexcept
{
    return control_math_kernels::Kernels<xsimd::avx2, xsimd::sse2>::table (ControlMathKind::avx2);
}

} // namespace lumeto
