// What the glow's lanes need of the processor, checked in a file built for the
// baseline, as a check built for AVX2 could run AVX2 instructions before it
// answers.

#include "display/GlowLanes.h"

bool glowHasAvx2Lanes() noexcept
{
   #if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    return glowAvx2LanesBuilt && __builtin_cpu_supports ("avx2");
   #else
    return glowAvx2LanesBuilt;
   #endif
}
