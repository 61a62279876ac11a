// The AVX2 forms, compiled for AVX2 on x86-64 only and called only where the
// processor reports it. No fused multiply-add: the set is AVX2 alone. The pair's
// tanh is the SSE2 file's: a pair of doubles fills half a register anyway.
//
// Code built here must never stand in for the baseline's: the linker keeps one
// copy of each inline function, from whichever file it meets first. So this
// file builds only functions of its own set, and the one plain function of the
// library that it needs (the reduction of huge angles) under a name of its own.

#define __kernel_rem_pio2 lumetoAvx2KernelRemPio2
#include "dsp/ControlMathKernels.h"

namespace lumeto
{

ControlMath controlMathAvx2() noexcept
{
    return control_math_kernels::Kernels<xsimd::avx2, void>::table (ControlMathKind::avx2);
}

} // namespace lumeto
