// Every way the renderer renders answers to the plain reference over one table
// of sessions: sample by sample and in stretches with the exact math bit for
// bit, with the vector math within 1e-5. Each session moves one thing a host or
// a user moves (a control mid-block or at a block edge, a reset, bad input, the
// transport) and runs long enough for a shifted sweep to show.

#include "ReferenceRenderer.h"
#include "TestSignals.h"

#include "dsp/PhaserRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace lumeto
{
namespace
{

using namespace lumeto::test;

// What the host holds while a session plays: the parameters, its transport and
// a pending reset.
struct HostSide
{
    ChunkControls controls;
    HostPosition host;
    bool resetRequested = false;
};

// A change at a time. Controls and resets take effect at the first chunk that
// starts at or after it; the transport at the first host block.
struct Move
{
    double atSeconds;
    std::function<void (HostSide&)> apply;
};

struct Session
{
    std::string name;
    double sampleRate = 48000.0;
    int hostBlock = 512;
    int preparedSize = 512;
    double seconds = 10.0;
    ChunkControls start;
    HostPosition host;
    std::vector<Move> moves;
    std::function<void (std::vector<float>&, std::vector<float>&)> damageInput; // optional
    bool blowsUp = false; // the damaged input makes the model's output not finite
};

struct Rendered
{
    std::vector<float> left, right;
    float peak = 0.0f;
    float displayRateHz = 0.0f;
    int displayModel = -1;
};

void renderChunkOf (PhaserRenderer& r, float* const* ch, int offset, int n, const HostSide& side, const HostPosition& host)
{
    r.renderChunk (ch, 2, offset, n, side.controls, host, true);
}

void renderChunkOf (ReferenceRenderer& r, float* const* ch, int offset, int n, const HostSide& side, const HostPosition& host)
{
    r.renderChunk (ch, 2, offset, n, side.controls, host);
}

// Plays a session as the processor would: host blocks split into chunks of the
// prepared size, the play head read per block, the transport moving on.
template <typename Renderer>
Rendered play (const Session& session, Renderer& renderer)
{
    const auto length = (size_t) std::llround (session.seconds * session.sampleRate);
    Rendered out;
    out.left = uniformNoise (length, 1.0, 1000u + (unsigned) session.name.size());
    out.right = uniformNoise (length, 1.0, 2000u + (unsigned) session.name.size());

    if (session.damageInput)
        session.damageInput (out.left, out.right);

    renderer.prepare (session.sampleRate, session.preparedSize, session.start);

    HostSide side { session.start, session.host, false };
    size_t nextMove = 0;

    auto applyMovesUpTo = [&] (size_t sample)
    {
        while (nextMove < session.moves.size()
               && (size_t) std::llround (session.moves[nextMove].atSeconds * session.sampleRate) <= sample)
            session.moves[nextMove++].apply (side);
    };

    for (size_t pos = 0; pos < length;)
    {
        const int n = (int) std::min ((size_t) session.hostBlock, length - pos);
        applyMovesUpTo (pos);
        const HostPosition blockHost = side.host;

        for (int offset = 0; offset < n; offset += session.preparedSize)
        {
            applyMovesUpTo (pos + (size_t) offset);

            if (side.resetRequested)
            {
                renderer.requestReset();
                side.resetRequested = false;
            }

            float* chunk[2] = { out.left.data() + pos + offset, out.right.data() + pos + offset };
            renderChunkOf (renderer, chunk, offset, std::min (session.preparedSize, n - offset), side, blockHost);
        }

        if (side.host.isPlaying && side.host.hasPpqPosition)
            side.host.ppqPosition += n / session.sampleRate * side.host.bpm / 60.0;

        pos += (size_t) n;
    }

    out.peak = renderer.takePeakLevel();
    out.displayRateHz = renderer.getDisplayRateHz();
    out.displayModel = renderer.getDisplayModel();
    return out;
}

enum class Way
{
    sampleBySample,
    stretchesExact,
    stretchesSse2,
    stretchesAvx2
};

const char* nameOf (Way way)
{
    switch (way)
    {
        case Way::sampleBySample: return "sample by sample";
        case Way::stretchesExact: return "stretches, exact math";
        case Way::stretchesSse2: return "stretches, SSE2";
        default: return "stretches, AVX2";
    }
}

Rendered playProduct (const Session& session, Way way)
{
    auto renderer = std::make_unique<PhaserRenderer>();
    renderer->setRenderSampleBySample (way == Way::sampleBySample);
    renderer->setControlMath (way == Way::stretchesSse2   ? ControlMathKind::sse2
                              : way == Way::stretchesAvx2 ? ControlMathKind::avx2
                                                          : ControlMathKind::exact);
    return play (session, *renderer);
}

Rendered playReference (const Session& session, int& blownUpSamples)
{
    auto renderer = std::make_unique<ReferenceRenderer>();
    auto rendered = play (session, *renderer);
    blownUpSamples = renderer->getBlownUpSamples();
    return rendered;
}

//==============================================================================
// The sessions

const char* const modelTags[numModels] = { "Stone", "Dplus", "Bipha", "Mf12" };

ChunkControls controlsFor (int model)
{
    ChunkControls c;
    c.model = (float) model;
    return c;
}

template <typename Apply>
Move at (double seconds, Apply&& apply)
{
    return { seconds, std::function<void (HostSide&)> (std::forward<Apply> (apply)) };
}

std::vector<Session> sessions()
{
    std::vector<Session> all;
    const double rates[numModels] = { 44100.0, 48000.0, 96000.0, 22050.0 };

    for (int model = 0; model < numModels; ++model)
    {
        const std::string tag = modelTags[model];
        const double fs = rates[model];

        // Speed up from its default and down again between chunks of one host
        // block; each glide ends inside a chunk.
        all.push_back ({ "SpeedMidBlock" + tag, fs, 700, 256, 10.0, controlsFor (model), {},
                         { at (1.0, [] (HostSide& h) { h.controls.speed = 0.9f; }),
                           at (4.01, [] (HostSide& h) { h.controls.speed = 0.1f; }),
                           at (7.3, [] (HostSide& h) { h.controls.speed = 0.6f; }) },
                         {} });

        // The same moves on block edges, in tiny host blocks; one glide is
        // turned round before it ends.
        all.push_back ({ "SpeedAtBlockEdges" + tag, model == 0 ? 192000.0 : fs, 7, 32, 10.0, controlsFor (model), {},
                         { at (0.5, [] (HostSide& h) { h.controls.speed = 1.0f; }),
                           at (0.52, [] (HostSide& h) { h.controls.speed = 0.0f; }),
                           at (3.0, [] (HostSide& h) { h.controls.speed = 0.75f; }) },
                         {} });

        // Depth, Color and Spread moved within big host blocks, Speed settled.
        all.push_back ({ "DepthColorSpread" + tag, fs, 4096, 512, 6.0, controlsFor (model), {},
                         { at (0.7, [] (HostSide& h) { h.controls.depth = 1.0f; }),
                           at (1.3, [] (HostSide& h) { h.controls.color = 0.0f; h.controls.spread = 1.0f; }),
                           at (2.2, [] (HostSide& h) { h.controls.depth = 0.0f; h.controls.color = 1.0f; }),
                           at (3.1, [] (HostSide& h) { h.controls.spread = 0.0f; h.controls.depth = 0.8f; }),
                           at (4.0, [] (HostSide& h) { h.controls.speed = 0.97f; }) },
                         {} });

        // A model switch in the same chunk as a Speed move, and a switch back
        // while the first is still fading.
        all.push_back ({ "ModelSwitchWithSpeed" + tag, fs, 700, 256, 10.0, controlsFor (model), {},
                         { at (1.0, [model] (HostSide& h) { h.controls.model = (float) ((model + 1) % numModels); h.controls.speed = 0.9f; }),
                           at (3.0, [] (HostSide& h) { h.controls.speed = 0.3f; }),
                           at (3.005, [model] (HostSide& h) { h.controls.model = (float) model; }),
                           at (6.0, [model] (HostSide& h) { h.controls.model = (float) ((model + 2) % numModels); }) },
                         {} });

        // On off and on, host bypass on and off, with the sweep running.
        all.push_back ({ "OnAndBypass" + tag, fs, 4096, 256, 4.0, controlsFor (model), {},
                         { at (0.5, [] (HostSide& h) { h.controls.on = 0.0f; }),
                           at (1.0, [] (HostSide& h) { h.controls.on = 1.0f; h.controls.speed = 0.8f; }),
                           at (1.6, [] (HostSide& h) { h.controls.bypassed = true; }),
                           at (2.4, [] (HostSide& h) { h.controls.bypassed = false; }) },
                         {} });

        // Locked to a playing host that jumps and changes tempo; the division
        // changes; Sync goes off and back on mid-block.
        all.push_back ({ "SyncWithTransport" + tag, fs, 700, 256, 10.0,
                         [model] { auto c = controlsFor (model); c.sync = 1.0f; c.speed = 0.53125f; return c; }(),
                         playingAt (133.0, 3.7),
                         { at (2.0, [] (HostSide& h) { h.host.ppqPosition = 40.2; }),
                           at (4.0, [] (HostSide& h) { h.host.bpm = 87.0; }),
                           at (5.0, [] (HostSide& h) { h.controls.speed = 0.75f; }),
                           at (6.5, [] (HostSide& h) { h.controls.sync = 0.0f; }),
                           at (8.0, [] (HostSide& h) { h.controls.sync = 1.0f; h.host.ppqPosition = 2.0; }) },
                         {} });

        // Every control moved on block edges, in tiny host blocks.
        all.push_back ({ "EveryControlAtBlockEdges" + tag, fs, 7, 32, 6.0, controlsFor (model), {},
                         { at (0.4, [] (HostSide& h) { h.controls.depth = 0.95f; h.controls.color = 0.1f; }),
                           at (0.9, [] (HostSide& h) { h.controls.spread = 0.7f; }),
                           at (1.4, [model] (HostSide& h) { h.controls.model = (float) ((model + 3) % numModels); }),
                           at (2.2, [] (HostSide& h) { h.controls.on = 0.0f; }),
                           at (2.5, [] (HostSide& h) { h.controls.on = 1.0f; h.controls.bypassed = true; }),
                           at (2.8, [] (HostSide& h) { h.controls.bypassed = false; h.controls.sync = 1.0f; }),
                           at (3.9, [] (HostSide& h) { h.controls.sync = 0.0f; h.controls.color = 0.9f; }) },
                         {} });

        // Resets requested mid-block, non-finite input and a non-finite control.
        all.push_back ({ "ResetsAndBadInput" + tag, fs, 4096, 512, 5.0, controlsFor (model), {},
                         { at (0.8, [] (HostSide& h) { h.resetRequested = true; }),
                           at (1.5, [] (HostSide& h) { h.controls.speed = 0.85f; h.resetRequested = true; }),
                           at (2.5, [] (HostSide& h) { h.controls.depth = std::numeric_limits<float>::quiet_NaN(); }),
                           at (3.0, [] (HostSide& h) { h.controls.depth = 0.9f; h.controls.speed = std::numeric_limits<float>::infinity(); }) },
                         [fs] (std::vector<float>& left, std::vector<float>& right)
                         {
                             const auto from = (size_t) (2.0 * fs);
                             for (size_t k = from; k < from + 300; k += 3)
                             {
                                 left[k] = std::numeric_limits<float>::quiet_NaN();
                                 right[k + 1] = -std::numeric_limits<float>::infinity();
                             }
                         } });
    }

    // Input at the edge of the float range blows DPLUS up inside a stretch and
    // on a chunk's first sample, while Speed and Spread glide through it; once in
    // long host blocks (the stretches replay their controls) and once in
    // single-sample ones.
    struct BlowUpCase { const char* name; int hostBlock; int preparedSize; };
    for (const auto& c : { BlowUpCase { "BlownUpOutputInLongBlocks", 4096, 512 },
                           BlowUpCase { "BlownUpOutputInSingleSamples", 1, 32 } })
    {
        all.push_back ({ c.name, 48000.0, c.hostBlock, c.preparedSize, 3.0, controlsFor (1), {},
                         { at (0.98, [] (HostSide& h) { h.controls.speed = 0.95f; h.controls.color = 1.0f; h.controls.spread = 1.0f; }) },
                         [] (std::vector<float>& left, std::vector<float>& right)
                         {
                             for (size_t k = 48000; k < 48000 + 64; ++k)
                                 left[k] = right[k] = (k % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
                             for (size_t k = 50176; k < 50176 + 8; ++k) // from a chunk's first sample
                                 left[k] = right[k] = (k % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();
                         },
                         true });
    }

    // Starting locked to a playing host: the first sample starts on the beat.
    all.push_back ({ "StartLockedAt192k", 192000.0, 4096, 32, 3.0,
                     [] { auto c = controlsFor (3); c.sync = 1.0f; c.speed = 0.75f; return c; }(),
                     playingAt (90.0, 1.3), { at (1.0, [] (HostSide& h) { h.host.isPlaying = false; }) }, {} });

    // A stopped host: the rate follows the tempo, nothing steers.
    all.push_back ({ "SyncStoppedHostBipha", 22050.0, 700, 512, 5.0,
                     [] { auto c = controlsFor (2); c.sync = 1.0f; return c; }(), playingAt (60.0, 0.0, false),
                     { at (2.0, [] (HostSide& h) { h.host.bpm = 180.0; }) }, {} });

    return all;
}

const std::vector<Session>& sessionTable()
{
    static const std::vector<Session> table = sessions();
    return table;
}

//==============================================================================

class ReferenceRendering : public ::testing::TestWithParam<size_t>
{
};

struct Difference
{
    float largest = 0.0f; // relative to full scale or to a louder sample
    size_t firstAt = 0;
    bool any = false;
};

Difference compare (const Rendered& reference, const Rendered& other)
{
    Difference d;

    for (size_t k = 0; k < reference.left.size(); ++k)
    {
        for (const auto& [a, b] : { std::pair { reference.left[k], other.left[k] }, std::pair { reference.right[k], other.right[k] } })
        {
            const bool same = a == b || (std::isnan (a) && std::isnan (b));

            if (! same && ! d.any)
            {
                d.any = true;
                d.firstAt = k;
            }

            // Measured against full scale, or against the sample where it is louder
            // (around a burst at the edge of the float range). A NaN or an
            // infinity where the other has a number is as far off as can be:
            // std::max would pass a NaN over and keep the old largest.
            const double scale = std::max (1.0, (double) std::abs (a));
            const double difference = same ? 0.0 : std::abs ((double) a - (double) b) / scale;
            const float measured = std::isfinite (difference) ? (float) difference : std::numeric_limits<float>::infinity();
            d.largest = std::max (d.largest, measured);
        }
    }

    return d;
}

TEST_P (ReferenceRendering, EveryWayAnswersToTheReference)
{
    const Session& session = sessionTable()[GetParam()];
    int blownUpSamples = 0;
    const Rendered reference = playReference (session, blownUpSamples);
    EXPECT_EQ (blownUpSamples > 0, session.blowsUp);

    // The session must make a sound of its own: a renderer that passed its input
    // through would agree with nothing.
    double wetDifference = 0.0;
    {
        const auto dry = uniformNoise (reference.left.size(), 1.0, 1000u + (unsigned) session.name.size());
        for (size_t k = 0; k < dry.size(); ++k)
            if (std::isfinite (dry[k]))
                wetDifference = std::max (wetDifference, (double) std::abs (reference.left[k] - dry[k]));
    }
    ASSERT_GT (wetDifference, 0.1);

    for (Way way : { Way::sampleBySample, Way::stretchesExact, Way::stretchesSse2, Way::stretchesAvx2 })
    {
        SCOPED_TRACE (nameOf (way));

        if (way == Way::stretchesSse2 || way == Way::stretchesAvx2)
        {
            const auto path = vectorPathHere (way == Way::stretchesSse2 ? ControlMathKind::sse2 : ControlMathKind::avx2);
            EXPECT_NE (path, VectorPath::missingInCi) << "the processor has the instruction set but the build has no kernels for it";
            if (path != VectorPath::runs)
                continue;
        }

        const Rendered rendered = playProduct (session, way);
        const Difference d = compare (reference, rendered);
        const bool exact = way == Way::sampleBySample || way == Way::stretchesExact;

        if (exact)
            EXPECT_FALSE (d.any) << "first differs at sample " << d.firstAt << " ("
                                 << d.firstAt / session.sampleRate << " s), largest difference " << d.largest;
        else
            EXPECT_LE (d.largest, 1e-5f) << "first differs at sample " << d.firstAt;

        EXPECT_EQ (rendered.peak, reference.peak);
        EXPECT_EQ (rendered.displayRateHz, reference.displayRateHz);
        EXPECT_EQ (rendered.displayModel, reference.displayModel);
    }
}

INSTANTIATE_TEST_SUITE_P (Sessions, ReferenceRendering, ::testing::Range ((size_t) 0, sessionTable().size()),
                          [] (const auto& info) { return sessionTable()[info.param].name; });

} // namespace
} // namespace lumeto
