// The glow's lanes eight wide, for processors with AVX2. This file alone is
// built with AVX2 instructions; the screen calls it only where the processor
// has them, which a baseline file finds out (display/GlowLanes.cpp).

#include "display/GlowLanes.h"

#if defined(__AVX2__)
 #include <immintrin.h>

namespace
{

// Two quads to a vector: lanes 0 to 3 the first quad's pixels, 4 to 7 the second's.
struct Avx2Ops
{
    using Float = __m256;
    using Int = __m256i;
    static constexpr size_t quadsPerVector = 2;

    static Float set1 (float x) { return _mm256_set1_ps (x); }
    static Float add (Float a, Float b) { return _mm256_add_ps (a, b); }
    static Float sub (Float a, Float b) { return _mm256_sub_ps (a, b); }
    static Float mul (Float a, Float b) { return _mm256_mul_ps (a, b); }
    static Float div (Float a, Float b) { return _mm256_div_ps (a, b); }
    static Float min (Float a, Float b) { return _mm256_min_ps (a, b); }
    static Float max (Float a, Float b) { return _mm256_max_ps (a, b); }
    static Float sqrt (Float a) { return _mm256_sqrt_ps (a); }
    // Each lane comes out as all ones or all zeros, so the result serves as a bit mask for floats
    // and ints alike. A NaN compares false and masks its lane off.
    static Float lessThan (Float a, Float b) { return _mm256_cmp_ps (a, b, _CMP_LT_OS); }
    static Float floatAnd (Float a, Float b) { return _mm256_and_ps (a, b); }
    static Int asInt (Float a) { return _mm256_castps_si256 (a); }
    // Rounds towards zero, which is why the table lookups add 0.5 first: 2.7 becomes 3.2 and then
    // 3, the nearest entry.
    static Int truncate (Float a) { return _mm256_cvttps_epi32 (a); }
    static Float toFloat (Int a) { return _mm256_cvtepi32_ps (a); }
    static Int intSet1 (int x) { return _mm256_set1_epi32 (x); }
    static Int bitAnd (Int a, Int b) { return _mm256_and_si256 (a, b); }
    static Int bitOr (Int a, Int b) { return _mm256_or_si256 (a, b); }
    static Int shiftLeft (Int a, int bits) { return _mm256_sll_epi32 (a, _mm_cvtsi32_si128 (bits)); }
    static Int shiftRight (Int a, int bits) { return _mm256_srl_epi32 (a, _mm_cvtsi32_si128 (bits)); }

    static Float fetch (const float* table, Int index)
    {
        // Nothing checks the indices here, so the lookups have to bound them: the cosine masks its
        // index to 0 to 4095, and the exponential, with z below 8, reaches at most entry 1024. The
        // aligned store needs the array's 32-byte alignment.
        alignas (32) int i[8];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (i), index);
        return _mm256_setr_ps (table[i[0]], table[i[1]], table[i[2]], table[i[3]],
                               table[i[4]], table[i[5]], table[i[6]], table[i[7]]);
    }

    static Float fetchCells (const float* cellLight, const FieldQuad* const* q, int const (FieldQuad::* cells)[4])
    {
        const int (&a)[4] = q[0]->*cells;
        const int (&b)[4] = q[1]->*cells;
        return _mm256_setr_ps (cellLight[a[0]], cellLight[a[1]], cellLight[a[2]], cellLight[a[3]],
                               cellLight[b[0]], cellLight[b[1]], cellLight[b[2]], cellLight[b[3]]);
    }

    static Float loadField (const FieldQuad* const* q, float const (FieldQuad::* member)[4])
    {
        // The high half is named first, so q[1] lands in lanes 4 to 7. The aligned loads rely on
        // FieldQuad's 16-byte alignment and on its float arrays standing at the front.
        return _mm256_set_m128 (_mm_load_ps (q[1]->*member), _mm_load_ps (q[0]->*member));
    }

    static Int loadPixels (std::uint8_t* const* p)
    {
        return _mm256_set_m128i (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p[1])),
                                 _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p[0])));
    }

    static void storePixels (std::uint8_t* const* p, Int v)
    {
        // All 16 bytes are written whatever the quad's count says, so only quads of four real
        // pixels belong here.
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (p[0]), _mm256_castsi256_si128 (v));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (p[1]), _mm256_extracti128_si256 (v, 1));
    }
};

// 8 quads at 2 per vector make 4 vectors, so one call of the template shades 32 pixels.
constexpr size_t vectorsAtOnce = glowAvx2QuadsAtOnce / Avx2Ops::quadsPerVector;

} // namespace

// The header's extern declaration gives this constant external linkage; without it the baseline
// check could not link to it.
const bool glowAvx2LanesBuilt = true;

void shadeQuadsWithAvx2 (const GlowFrame& f, const FieldQuad* const* quads, std::uint8_t* const* pixels,
                         size_t count) noexcept
{
    // Only whole groups of eight are shaded: a count of 20 would do quads 0 to 15 and leave the
    // last four as they were.
    for (size_t first = 0; first + glowAvx2QuadsAtOnce <= count; first += glowAvx2QuadsAtOnce)
        shadeQuadLanes<Avx2Ops, vectorsAtOnce> (f, quads + first, pixels + first);
}

#else

const bool glowAvx2LanesBuilt = false;

void shadeQuadsWithAvx2 (const GlowFrame&, const FieldQuad* const*, std::uint8_t* const*, size_t) noexcept {}

#endif
