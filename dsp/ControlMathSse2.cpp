// The baseline vector forms: SSE2 on x86-64 (which every x86-64 processor has),
// the platform's own vector set elsewhere.

#include "dsp/ControlMathKernels.h"

namespace lumeto
{

ControlMath controlMathSse2() noexcept
{
   #if defined(__SSE2__) || defined(_M_X64)
    return control_math_kernels::Kernels<xsimd::sse2, xsimd::sse2>::table (ControlMathKind::sse2);
   #else
    return control_math_kernels::Kernels<xsimd::default_arch, xsimd::default_arch>::table (ControlMathKind::sse2);
   #endif
}

} // namespace lumeto
