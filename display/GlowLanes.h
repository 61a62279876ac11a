#pragma once

// The glow's arithmetic on many pixels at once, for the files that build it for
// one instruction set each (SSE2 everywhere on x86-64, AVX2 in a file of its
// own). Everything with instructions in it has internal linkage, and nothing
// here includes the framework: each such file keeps its own copy, compiled for
// its own set, and the linker can never hand another file's AVX2 code to a
// processor without AVX2.

#include "display/GlowField.h"

#include <cstddef>
#include <cstdint>

struct GlowChannel
{
    int index; // the channel's byte in a pixel
    float tint, c, d;
};

// What the glow of one frame shares between its pixels, and the pixel layout.
struct GlowFrame
{
    const float* cosTable;
    const float* expTable;
    float cellLight[6];
    float wobble, curve, twicePhase, swirlPhase, arms, twist, level, strengthScale;
    GlowChannel channels[3];
    int alphaIndex;
};

// pi / 2 in single precision.
inline constexpr float glowHalfPi = static_cast<float> (3.141592653589793 / 2.0);

// Whether the AVX2 file was built for AVX2 (it is only where the compiler targets
// x86): data, so nothing of it runs.
extern const bool glowAvx2LanesBuilt;

// The widest lanes the processor can shade with (AVX2 only where this build has
// the file for it). Built for the baseline, so it runs on any processor.
bool glowHasAvx2Lanes() noexcept;

// Shades count quads (a multiple of glowAvx2QuadsAtOnce) with AVX2: the same
// bytes as the SSE2 lanes and as the pixel-by-pixel form. Only where
// glowHasAvx2Lanes().
inline constexpr size_t glowAvx2QuadsAtOnce = 8;
void shadeQuadsWithAvx2 (const GlowFrame& f, const FieldQuad* const* quads, std::uint8_t* const* pixels,
                         size_t count) noexcept;

namespace
{

// N vectors of lanes side by side, Ops being one instruction set's operations.
// Every step runs on all N in turn, so their long chains of table reads overlap
// instead of waiting on each other.
template <typename Ops, size_t N>
struct Lanes
{
    typename Ops::Float v[N];
};

template <typename Ops, size_t N, typename Op>
inline Lanes<Ops, N> lanewise (Op&& op)
{
    Lanes<Ops, N> r;
    for (size_t j = 0; j < N; ++j)
        r.v[j] = op (j);
    return r;
}

template <typename Ops, size_t N> inline Lanes<Ops, N> splat (float x) { return lanewise<Ops, N> ([x] (size_t) { return Ops::set1 (x); }); }
template <typename Ops, size_t N> inline Lanes<Ops, N> add (const Lanes<Ops, N>& a, const Lanes<Ops, N>& b) { return lanewise<Ops, N> ([&] (size_t j) { return Ops::add (a.v[j], b.v[j]); }); }
template <typename Ops, size_t N> inline Lanes<Ops, N> sub (const Lanes<Ops, N>& a, const Lanes<Ops, N>& b) { return lanewise<Ops, N> ([&] (size_t j) { return Ops::sub (a.v[j], b.v[j]); }); }
template <typename Ops, size_t N> inline Lanes<Ops, N> mul (const Lanes<Ops, N>& a, const Lanes<Ops, N>& b) { return lanewise<Ops, N> ([&] (size_t j) { return Ops::mul (a.v[j], b.v[j]); }); }
template <typename Ops, size_t N> inline Lanes<Ops, N> divide (const Lanes<Ops, N>& a, const Lanes<Ops, N>& b) { return lanewise<Ops, N> ([&] (size_t j) { return Ops::div (a.v[j], b.v[j]); }); }
template <typename Ops, size_t N> inline Lanes<Ops, N> minimum (const Lanes<Ops, N>& a, const Lanes<Ops, N>& b) { return lanewise<Ops, N> ([&] (size_t j) { return Ops::min (a.v[j], b.v[j]); }); }
template <typename Ops, size_t N> inline Lanes<Ops, N> maximum (const Lanes<Ops, N>& a, const Lanes<Ops, N>& b) { return lanewise<Ops, N> ([&] (size_t j) { return Ops::max (a.v[j], b.v[j]); }); }
template <typename Ops, size_t N> inline Lanes<Ops, N> root (const Lanes<Ops, N>& a) { return lanewise<Ops, N> ([&] (size_t j) { return Ops::sqrt (a.v[j]); }); }

// C(z): the index is formed in a vector register, the values fetched one by one.
template <typename Ops>
inline typename Ops::Float tableCosLanes (const float* cosTable, typename Ops::Float z)
{
    const auto scaled = Ops::add (Ops::add (Ops::mul (z, Ops::set1 (651.8986f)), Ops::set1 (262144.0f)), Ops::set1 (0.5f));
    return Ops::fetch (cosTable, Ops::bitAnd (Ops::truncate (scaled), Ops::intSet1 (4095)));
}

// E(z): arguments of 8 or more read 0; their lanes fetch entry 0 and are masked off.
template <typename Ops>
inline typename Ops::Float tableExpLanes (const float* expTable, typename Ops::Float z)
{
    const auto inside = Ops::lessThan (z, Ops::set1 (8.0f));
    const auto index = Ops::bitAnd (Ops::truncate (Ops::add (Ops::mul (z, Ops::set1 (128.0f)), Ops::set1 (0.5f))),
                                    Ops::asInt (inside));
    return Ops::floatAnd (Ops::fetch (expTable, index), inside);
}

template <typename Ops, size_t N> inline Lanes<Ops, N> tableCos (const float* table, const Lanes<Ops, N>& z) { return lanewise<Ops, N> ([&] (size_t j) { return tableCosLanes<Ops> (table, z.v[j]); }); }
template <typename Ops, size_t N> inline Lanes<Ops, N> tableExp (const float* table, const Lanes<Ops, N>& z) { return lanewise<Ops, N> ([&] (size_t j) { return tableExpLanes<Ops> (table, z.v[j]); }); }

// N vectors of Ops::quadsPerVector quads each (quads of four neighbouring
// pixels on one row) with exactly the arithmetic of the pixel-by-pixel form:
// every lane does the same single-precision operations in the same order (no
// fused multiply-add), so the bytes come out the same. Each quad's pixels are
// read and written as one 16-byte run.
template <typename Ops, size_t N>
void shadeQuadLanes (const GlowFrame& f, const FieldQuad* const* q, std::uint8_t* const* pixels)
{
    constexpr size_t per = Ops::quadsPerVector;
    using L = Lanes<Ops, N>;

    auto field = [q] (float const (FieldQuad::* member)[4]) { return lanewise<Ops, N> ([&] (size_t j) { return Ops::loadField (q + j * per, member); }); };
    auto constant = [] (float value) { return splat<Ops, N> (value); };
    auto cellLight = [&] (int const (FieldQuad::* cells)[4])
    {
        return lanewise<Ops, N> ([&] (size_t j) { return Ops::fetchCells (f.cellLight, q + j * per, cells); });
    };

    const L radius = field (&FieldQuad::radius), angle = field (&FieldQuad::angle);
    const L hub = field (&FieldQuad::hubMask), coreDim = field (&FieldQuad::coreDim);
    const L edgeFade = field (&FieldQuad::edgeFade), nearWeight = field (&FieldQuad::nearWeight);
    const L one = constant (1.0f), zero = constant (0.0f);

    const L lightNear = cellLight (&FieldQuad::nearest);
    const L lightSecond = cellLight (&FieldQuad::secondNearest);
    const L light = add (mul (nearWeight, lightNear), mul (sub (one, nearWeight), lightSecond));

    const L t1 = tableCos (f.cosTable, sub (add (sub (mul (constant (5.0f), radius), constant (f.twicePhase)), angle),
                                            constant (glowHalfPi)));
    const L t2 = tableCos (f.cosTable, add (add (mul (t1, constant (f.wobble)), mul (add (angle, constant (f.swirlPhase)), constant (f.arms))),
                                            mul (radius, constant (f.twist))));

    const L b = add (constant (0.5f), mul (constant (0.5f), t2));
    const L b2 = mul (b, b);
    const L v = add (add (mul (constant (0.5f), b), mul (constant (0.3f), b2)), mul (constant (f.curve), mul (b2, b2)));

    const L spread = add (constant (0.8f), mul (mul (constant (0.55f), minimum (v, one)), hub));
    const L e1 = tableExp (f.expTable, divide (field (&FieldQuad::falloff), mul (spread, spread)));

    const L coreInner = add (add (mul (mul (constant (0.95f), v), hub), mul (constant (0.5f), light)), constant (0.12f));
    const L haloInner = add (mul (mul (constant (0.7f), v), hub), constant (0.3f));
    const L core = add (mul (mul (coreInner, coreDim), e1), mul (mul (haloInner, constant (0.17f)), field (&FieldQuad::halo)));

    const L rimPart = mul (mul (mul (constant (0.32f), add (mul (constant (0.9f), light), constant (0.1f))), field (&FieldQuad::rim)), hub);
    const L hotPart = mul (mul (mul (mul (constant (0.5f), hub), coreDim), e1), maximum (sub (v, constant (0.75f)), zero));
    const L edgeGlow = add (rimPart, hotPart);

    const L darkness = sub (sub (one, mul (constant (1.15f), v)), mul (constant (0.3f), light));
    const L e2 = tableExp (f.expTable, mul (mul (constant (1.28f), e1), minimum (maximum (darkness, zero), one)));

    const L strength = mul (constant (f.strengthScale), edgeFade);
    const L bright = mul (mul (constant (1.15f), core), root (root (core)));
    const L glow2 = add (mul (constant (1.9f), edgeGlow), mul (mul (constant (0.3f), bright), bright));
    const L e3 = tableExp (f.expTable, mul (strength, bright));

    const L mix = mul (mul (constant (f.level), edgeFade), sub (one, mul (hub, e2)));
    const L gain = mul (sub (one, mul (mul (constant (0.75f), constant (f.level)), field (&FieldQuad::vignette))),
                        add (constant (0.4f), mul (constant (0.6f), e3)));
    const L keep = sub (one, mix);

    // Each channel's byte of the pixels as a float, and back; a lane's byte is
    // the low eight bits of its value, as a cast to uint8 keeps them.
    const auto byteMask = Ops::intSet1 (0xff);
    typename Ops::Int before[N], after[N];

    for (size_t j = 0; j < N; ++j)
    {
        before[j] = Ops::loadPixels (pixels + j * per);
        after[j] = Ops::shiftLeft (byteMask, 8 * f.alphaIndex);
    }

    for (const auto& ch : f.channels)
    {
        const L ec = tableExp (f.expTable, mul (add (mul (constant (ch.c), bright), mul (constant (ch.d), glow2)), strength));
        const L in = lanewise<Ops, N> ([&] (size_t j) { return Ops::toFloat (Ops::bitAnd (Ops::shiftRight (before[j], 8 * ch.index), byteMask)); });
        const L lit = add (mul (mul (add (mul (keep, in), mul (mix, constant (ch.tint))), gain), ec),
                           mul (constant (255.0f), sub (one, ec)));

        for (size_t j = 0; j < N; ++j)
            after[j] = Ops::bitOr (after[j], Ops::shiftLeft (Ops::bitAnd (Ops::truncate (lit.v[j]), byteMask), 8 * ch.index));
    }

    for (size_t j = 0; j < N; ++j)
        Ops::storePixels (pixels + j * per, after[j]);
}

} // namespace
