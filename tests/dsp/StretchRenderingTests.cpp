// The renderer works each stretch's sweep out ahead of the filters. With the
// exact math that regrouping must not change a single bit of what a host hears
// against the sample-by-sample reference, through everything that steers the
// oscillators between samples; with the vector math it stays within 1e-5.

#include "dsp/PhaserRenderer.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace lumeto
{
namespace
{

using namespace lumeto::test;

// One stretch of a session: these controls, host and block size for this many samples.
struct Segment
{
    ChunkControls controls;
    int samples = 0;
    int blockSize = 512;
    HostPosition host;
    bool requestReset = false;
};

struct Session
{
    std::string name;
    double sampleRate = 48000.0;
    int maxBlock = 512;
    std::vector<Segment> segments;
    std::vector<float> left, right;
};

struct Rendered
{
    std::vector<float> left, right;
};

enum class Way
{
    sampleBySample,
    stretchesExact,
    stretchesSse2,
    stretchesAvx2
};

Rendered render (const Session& session, Way way)
{
    auto renderer = std::make_unique<PhaserRenderer>();
    renderer->setRenderSampleBySample (way == Way::sampleBySample);
    renderer->setControlMath (way == Way::stretchesSse2   ? ControlMathKind::sse2
                              : way == Way::stretchesAvx2 ? ControlMathKind::avx2
                                                          : ControlMathKind::exact);
    renderer->prepare (session.sampleRate, session.maxBlock, session.segments.front().controls);

    Rendered out { session.left, session.right };
    size_t position = 0;

    for (const auto& segment : session.segments)
    {
        if (segment.requestReset)
            renderer->requestReset();

        HostPosition host = segment.host;

        for (int done = 0; done < segment.samples;)
        {
            const int n = std::min (segment.blockSize, segment.samples - done);
            float* channels[2] = { out.left.data() + position, out.right.data() + position };

            for (int offset = 0; offset < n; offset += session.maxBlock)
            {
                float* chunk[2] = { channels[0] + offset, channels[1] + offset };
                renderer->renderChunk (chunk, 2, offset, std::min (session.maxBlock, n - offset), segment.controls,
                                       host, true);
            }

            if (host.hasPpqPosition)
                host.ppqPosition += n / session.sampleRate * host.bpm / 60.0;

            done += n;
            position += (size_t) n;
        }
    }

    return out;
}

ChunkControls modelControls (int model, float depth = 0.5f, float color = 0.8f, float speed = 0.5f)
{
    ChunkControls c;
    c.model = (float) model;
    c.depth = depth;
    c.color = color;
    c.speed = speed;
    c.spread = 0.3f;
    return c;
}

std::vector<Session> steeringSessions()
{
    std::vector<Session> sessions;

    auto withNoise = [] (Session s, unsigned seed)
    {
        size_t length = 0;
        for (auto& segment : s.segments)
            length += (size_t) segment.samples;
        s.left = uniformNoise (length, 1.0, seed);
        s.right = uniformNoise (length, 1.0, seed + 100);
        return s;
    };

    for (int model = 0; model < numModels; ++model)
    {
        // Automation between blocks of odd sizes: every control ramps while
        // the oscillators run, the spread glides, the model stays.
        Session automation { "automation/" + std::to_string (model), 44100.0, 97, {}, {}, {} };
        auto c = modelControls (model, 0.1f, 0.0f, 0.2f);
        automation.segments.push_back ({ c, 3000, 97, {}, false });
        c.depth = 1.0f;
        c.color = 1.0f;
        c.speed = 0.9f;
        c.spread = 1.0f;
        automation.segments.push_back ({ c, 5000, 61, {}, false });
        c.depth = 0.0f;
        c.spread = 0.0f;
        automation.segments.push_back ({ c, 4000, 1, {}, false });
        sessions.push_back (withNoise (automation, 10u + (unsigned) model));

        // Locked to a playing host that jumps: the servo moves the phases on
        // every sample; a reset request lands in the middle.
        Session locked { "locked/" + std::to_string (model), 96000.0, 256, {}, {}, {} };
        c = modelControls (model, 0.7f, 0.5f, 0.53125f);
        c.sync = 1.0f;
        locked.segments.push_back ({ c, 6000, 256, playingAt (133.0, 3.7), false });
        locked.segments.push_back ({ c, 6000, 200, playingAt (133.0, 10.1), true });
        c.sync = 0.0f;
        locked.segments.push_back ({ c, 3000, 256, {}, false });
        sessions.push_back (withNoise (locked, 20u + (unsigned) model));

        // Only Depth and Color move once the spread has glided in, at the
        // fastest rate: nothing steers after a stretch's first sample while the
        // oscillators wrap many times and Depth crosses 0.75 both ways.
        Session fast { "fast/" + std::to_string (model), 44100.0, 512, {}, {}, {} };
        c = modelControls (model, 0.6f, 0.2f, 1.0f);
        fast.segments.push_back ({ c, 4000, 512, {}, false });
        c.depth = 1.0f;
        c.color = 1.0f;
        fast.segments.push_back ({ c, 6000, 300, {}, false });
        c.depth = 0.7f;
        c.color = 0.4f;
        fast.segments.push_back ({ c, 6000, 512, {}, false });
        sessions.push_back (withNoise (fast, 60u + (unsigned) model));

        // Model switches both ways, with the fade, hold and resets inside chunks.
        Session switching { "switching/" + std::to_string (model), 48000.0, 512, {}, {}, {} };
        c = modelControls (model);
        switching.segments.push_back ({ c, 3000, 512, {}, false });
        c.model = (float) ((model + 1) % numModels);
        switching.segments.push_back ({ c, 6000, 333, {}, false });
        c.model = (float) model;
        switching.segments.push_back ({ c, 6000, 512, {}, false });
        sessions.push_back (withNoise (switching, 30u + (unsigned) model));
    }

    // Starting synchronised to a playing host: the first stretch starts on the beat.
    Session startLocked { "start-locked", 48000.0, 128, {}, {}, {} };
    auto c = modelControls (0, 0.6f, 0.3f, 0.5f);
    c.sync = 1.0f;
    startLocked.segments.push_back ({ c, 4000, 128, playingAt (90.0, 1.3), false });
    sessions.push_back (withNoise (startLocked, 40u));

    // Input at the edge of the float range blows DPLUS up mid-stretch: the model
    // is reset on that very sample and carries on.
    Session blowUp { "blow-up", 48000.0, 512, {}, {}, {} };
    c = modelControls (1, 1.0f, 1.0f, 0.6f);
    blowUp.segments.push_back ({ c, 8192, 512, {}, false });
    blowUp = withNoise (blowUp, 50u);
    for (size_t k = 2000; k < 2064; ++k)
        blowUp.left[k] = blowUp.right[k] = (k % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
    sessions.push_back (blowUp);

    return sessions;
}

TEST (StretchRendering, ExactMathMatchesSampleBySampleBitForBit)
{
    for (const auto& session : steeringSessions())
    {
        SCOPED_TRACE (session.name);
        const auto reference = render (session, Way::sampleBySample);
        const auto stretches = render (session, Way::stretchesExact);

        for (size_t k = 0; k < reference.left.size(); ++k)
        {
            ASSERT_EQ (stretches.left[k], reference.left[k]) << k;
            ASSERT_EQ (stretches.right[k], reference.right[k]) << k;
        }
    }
}

TEST (StretchRendering, BlowUpIsCaughtOnItsOwnSample)
{
    // The session above really exercises the replay: its output leaves the dry
    // signal for a while after the burst and the model recovers.
    const auto sessions = steeringSessions();
    const auto& blowUp = sessions.back();
    const auto out = render (blowUp, Way::stretchesExact);

    for (size_t k = 0; k < out.left.size(); ++k)
        ASSERT_TRUE (std::isfinite (out.left[k]) && std::isfinite (out.right[k])) << k;

    double late = 0.0;
    for (size_t k = 6000; k < out.left.size(); ++k)
        late += std::abs (out.left[k] - blowUp.left[k]);
    EXPECT_GT (late, 1.0);
}

struct ToleranceCase
{
    double sampleRate;
    ControlMathKind kind;
};

class VectorMathTolerance : public ::testing::TestWithParam<ToleranceCase>
{
};

// Ten seconds of full-scale noise through every model at every corner of Color,
// Depth and Speed: the vector math stays within 1e-5 of the exact path.
TEST_P (VectorMathTolerance, EveryModelWithin1e5OfTheExactPathAtTheCorners)
{
    const auto param = GetParam();

    const auto path = vectorPathHere (param.kind);
    ASSERT_NE (path, VectorPath::missingInCi) << "the processor has the instruction set but the build has no kernels for it";
    if (path == VectorPath::skipped)
        GTEST_SKIP() << "this processor lacks the instruction set";

    const int length = (int) (10.0 * param.sampleRate);
    const auto left = uniformNoise ((size_t) length, 1.0, 7);
    const auto right = uniformNoise ((size_t) length, 1.0, 8);
    const Way way = param.kind == ControlMathKind::avx2 ? Way::stretchesAvx2 : Way::stretchesSse2;
    float worstOfAll = 0.0f;

    for (int model = 0; model < numModels; ++model)
    {
        for (int corner = 0; corner < 8; ++corner)
        {
            Session session { "", param.sampleRate, 512, {}, left, right };
            const auto c = modelControls (model, (corner & 1) ? 1.0f : 0.0f, (corner & 2) ? 1.0f : 0.0f,
                                          (corner & 4) ? 1.0f : 0.0f);
            session.segments.push_back ({ c, length, 512, {}, false });

            const auto reference = render (session, Way::stretchesExact);
            const auto fast = render (session, way);
            float worst = 0.0f;

            for (int k = 0; k < length; ++k)
            {
                worst = std::max (worst, std::abs (fast.left[(size_t) k] - reference.left[(size_t) k]));
                worst = std::max (worst, std::abs (fast.right[(size_t) k] - reference.right[(size_t) k]));
            }

            EXPECT_LE (worst, 1e-5f) << "model " << model << " depth " << c.depth << " color " << c.color
                                      << " speed " << c.speed;
            worstOfAll = std::max (worstOfAll, worst);
        }
    }

    char largest[32];
    std::snprintf (largest, sizeof largest, "%.3g", (double) worstOfAll);
    RecordProperty ("largest_difference", largest);
}

INSTANTIATE_TEST_SUITE_P (Rates, VectorMathTolerance,
                          ::testing::Values (ToleranceCase { 44100.0, ControlMathKind::sse2 },
                                             ToleranceCase { 48000.0, ControlMathKind::sse2 },
                                             ToleranceCase { 96000.0, ControlMathKind::sse2 },
                                             ToleranceCase { 44100.0, ControlMathKind::avx2 },
                                             ToleranceCase { 48000.0, ControlMathKind::avx2 },
                                             ToleranceCase { 96000.0, ControlMathKind::avx2 }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.kind == ControlMathKind::avx2 ? "Avx2" : "Sse2") + "At"
                                     + std::to_string ((int) info.param.sampleRate);
                          });

TEST (StretchRendering, RendersWithTheFastestMathByDefault)
{
    PhaserRenderer renderer;
    EXPECT_EQ (renderer.getControlMathKind(), fastestControlMathKind());
    EXPECT_NE (renderer.getControlMathKind(), ControlMathKind::exact);
}

} // namespace
} // namespace lumeto
