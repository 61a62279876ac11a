// After a fault, a reset gives back a model that sounds exactly like a fresh one:
// whatever noise warmed it up, whatever non-finite control reached it, however
// far its output blew up. One table over the four engines and the renderer.

#include "dsp/PhaserRenderer.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace lumeto
{
namespace
{

using namespace lumeto::test;

constexpr double sampleRate = 48000.0;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float largest = std::numeric_limits<float>::max();

enum class Fault
{
    noiseWarmUp,     // ordinary use: state full of the last signal
    nonFiniteControl, // the controls not a number, then infinite
    blownUpOutput    // input at the edge of the float range
};

const char* nameOf (Fault f)
{
    return f == Fault::noiseWarmUp ? "noise warm-up" : (f == Fault::nonFiniteControl ? "non-finite control" : "blown-up output");
}

// Each engine as one channel: its prepare, and one sample at a control value
// (0 to 1) that moves its sweep, feedback and rate together.
struct Stone
{
    using Engine = StoneEngine;
    static void prepare (Engine& e) { e.prepare (sampleRate, StoneChannel::left); }
    static float step (Engine& e, float x, float control)
    {
        e.setRate (0.5f + 10.0f * control);
        return e.process (x, control, control);
    }
};

struct Dplus
{
    using Engine = DplusEngine;
    static void prepare (Engine& e) { e.prepare (sampleRate); }
    static float step (Engine& e, float x, float control)
    {
        return e.process (x, -0.5f * x, 99.0 * control, 99.0 * control, 85.0 * control);
    }
};

struct Bipha
{
    using Engine = BiphaEngine;
    static void prepare (Engine& e) { e.prepare (sampleRate); }
    static float step (Engine& e, float x, float control)
    {
        e.setSweepExtension (0.15 * control, 0.06 * control);
        return e.process (x, 1.0 + 9.0 * control, 10.0 * control, 10.78 * control);
    }
};

struct Mf12
{
    using Engine = Mf12Engine;
    static void prepare (Engine& e) { e.prepare (sampleRate); }
    static float step (Engine& e, float x, float control)
    {
        return e.process (x, 0.1 + 19.0 * control, 3.0 * control, 0.8 * control);
    }
};

// What a fault feeds in, sample by sample: input and control.
struct FaultSignal
{
    std::vector<float> input, control;
};

FaultSignal faultSignal (Fault fault)
{
    FaultSignal s;
    s.input = uniformNoise (6000, 0.8, 31);
    s.control.assign (s.input.size(), 0.7f);

    if (fault == Fault::nonFiniteControl)
        for (size_t k = 1000; k < s.control.size(); ++k)
            s.control[k] = k < 3000 ? nan : (k % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();

    if (fault == Fault::blownUpOutput)
        for (size_t k = 1000; k < s.input.size(); ++k)
            s.input[k] = (k % 2 == 0 ? 1.0f : -1.0f) * largest;

    return s;
}

template <typename Model>
class EngineFaultRecovery : public ::testing::Test
{
};

using Engines = ::testing::Types<Stone, Dplus, Bipha, Mf12>;
TYPED_TEST_SUITE (EngineFaultRecovery, Engines);

TYPED_TEST (EngineFaultRecovery, AfterAResetSoundsExactlyLikeAFreshEngine)
{
    using Engine = typename TypeParam::Engine;
    const auto probe = uniformNoise (8000, 0.5, 32);

    for (Fault fault : { Fault::noiseWarmUp, Fault::nonFiniteControl, Fault::blownUpOutput })
    {
        SCOPED_TRACE (nameOf (fault));
        auto used = std::make_unique<Engine>();
        auto fresh = std::make_unique<Engine>();
        TypeParam::prepare (*used);
        TypeParam::prepare (*fresh);

        const auto signal = faultSignal (fault);
        for (size_t k = 0; k < signal.input.size(); ++k)
            TypeParam::step (*used, signal.input[k], signal.control[k]);

        used->reset();

        for (size_t k = 0; k < probe.size(); ++k)
        {
            const float control = k < 4000 ? 0.3f : 0.9f;
            ASSERT_EQ (TypeParam::step (*used, probe[k], control), TypeParam::step (*fresh, probe[k], control)) << k;
        }
    }
}

//==============================================================================
// The renderer: a reset it is asked for, and the one it makes itself when a
// model's output is not finite, both leave the model sounding as if the
// renderer had just been prepared; its reset count shows the path ran.

struct Rig
{
    std::unique_ptr<PhaserRenderer> renderer = std::make_unique<PhaserRenderer>();

    void render (std::vector<float>& left, std::vector<float>& right, size_t start, size_t length, const ChunkControls& c)
    {
        for (size_t pos = start; pos < start + length; pos += 256)
        {
            const int n = (int) std::min<size_t> (256, start + length - pos);
            float* channels[2] = { left.data() + pos, right.data() + pos };
            renderer->renderChunk (channels, 2, 0, n, c, {}, false);
        }
    }
};

ChunkControls steadyControls (int model)
{
    ChunkControls c;
    c.model = (float) model;
    c.spread = 0.0f; // a fresh renderer starts without an offset
    c.depth = 0.8f;
    c.color = 0.9f;
    c.speed = 0.7f;
    return c;
}

TEST (RendererFaultRecovery, AfterAResetEveryModelSoundsExactlyLikeAFreshRenderer)
{
    for (int model = 0; model < numModels; ++model)
    {
        for (Fault fault : { Fault::noiseWarmUp, Fault::nonFiniteControl, Fault::blownUpOutput })
        {
            // Only DPLUS's output runs past the float range; the others stay bounded.
            if (fault == Fault::blownUpOutput && model != 1)
                continue;

            SCOPED_TRACE (std::string (nameOf (fault)) + ", model " + std::to_string (model));
            const auto c = steadyControls (model);
            const size_t length = 48000, burst = 20000, faultEnd = 24000;
            auto left = uniformNoise (length, 0.5, 41);
            auto right = uniformNoise (length, 0.5, 42);
            const auto dryLeft = left, dryRight = right;

            if (fault == Fault::blownUpOutput)
                for (size_t k = burst; k < burst + 64; ++k)
                    left[k] = right[k] = (k % 2 == 0 ? 1.0f : -1.0f) * largest;

            auto faultControls = c;
            if (fault == Fault::nonFiniteControl)
                faultControls.depth = faultControls.color = faultControls.speed = faultControls.spread = nan;

            Rig used;
            used.renderer->prepare (sampleRate, 256, c);
            used.render (left, right, 0, burst, faultControls);
            const int resetsBefore = used.renderer->getModelResetCount();

            // Through the fault one sample at a time, noting the last sample a reset
            // fell on: from the next one the model must be as good as new.
            size_t lastReset = faultEnd - 1;
            for (size_t k = burst; k < faultEnd; ++k)
            {
                const int before = used.renderer->getModelResetCount();
                used.render (left, right, k, 1, fault == Fault::nonFiniteControl ? faultControls : c);
                if (used.renderer->getModelResetCount() != before)
                    lastReset = k;
            }

            if (fault == Fault::blownUpOutput)
            {
                EXPECT_GE (used.renderer->getModelResetCount() - resetsBefore, 1);
                EXPECT_LT (lastReset, burst + 64);
                EXPECT_EQ (left[lastReset], 0.0f); // its wet part is dropped; at full fade that is all
            }
            else
            {
                EXPECT_EQ (used.renderer->getModelResetCount(), resetsBefore);
                used.renderer->requestReset();
            }

            const size_t from = fault == Fault::blownUpOutput ? lastReset + 1 : faultEnd;
            used.render (left, right, faultEnd, length - faultEnd, c);
            if (fault != Fault::blownUpOutput)
            {
                EXPECT_EQ (used.renderer->getModelResetCount() - resetsBefore, 1);
            }

            Rig fresh;
            fresh.renderer->prepare (sampleRate, 256, c);
            std::vector<float> freshLeft (dryLeft.begin() + (long) from, dryLeft.end());
            std::vector<float> freshRight (dryRight.begin() + (long) from, dryRight.end());
            if (fault == Fault::blownUpOutput)
                for (size_t k = from; k < burst + 64; ++k)
                    freshLeft[k - from] = freshRight[k - from] = (k % 2 == 0 ? 1.0f : -1.0f) * largest;
            fresh.render (freshLeft, freshRight, 0, freshLeft.size(), c);

            for (size_t k = from; k < length; ++k)
            {
                ASSERT_EQ (left[k], freshLeft[k - from]) << k;
                ASSERT_EQ (right[k], freshRight[k - from]) << k;
            }
        }
    }
}

} // namespace
} // namespace lumeto
