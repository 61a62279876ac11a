// The AVX2 forms, compiled for AVX2 on x86-64 only and called only where the
// processor reports it. No fused multiply-add: the set is AVX2 alone.

#include "dsp/ControlMathKernels.h"

namespace lumeto
{

ControlMath controlMathAvx2() noexcept
{
    return control_math_kernels::Kernels<xsimd::avx2>::table (ControlMathKind::avx2);
}

} // namespace lumeto
