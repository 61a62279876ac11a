// Each model heard through the renderer: its sweep runs at the rate the Speed
// and Sync controls ask for, measured from the output on a steady tone.

#include "dsp/PhaserRenderer.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace lumeto
{
namespace
{

using test::playingAt;

// Renders a steady tone and returns the output's envelope, one value per
// envelope window.
std::vector<double> envelopeOfTone (const ChunkControls& controls, double fs, double seconds, int window,
                                    const HostPosition& host = {})
{
    auto renderer = std::make_unique<PhaserRenderer>();
    const int block = 441;
    renderer->prepare (fs, block, controls);

    // The last block is rendered whole even when it runs past this length, so the envelope can
    // hold a few windows more than seconds asks for.
    const size_t length = (size_t) (seconds * fs);
    const double toneHz = fs / 20.0; // 20 samples per period: windows of whole periods
    std::vector<double> envelope;
    // The running sum and count live outside the block loop because 441 is no multiple of the
    // 40-sample window the caller passes: a window that starts in one block is finished in the
    // next.
    double sum = 0.0;
    int count = 0;
    HostPosition position = host;
    std::vector<float> left (block), right (block);

    for (size_t start = 0; start < length; start += block)
    {
        // The sine takes its phase from the absolute sample index, so the tone runs on without a
        // jump at block edges, which would otherwise show up in the envelope.
        for (int k = 0; k < block; ++k)
            left[(size_t) k] = right[(size_t) k] = (float) (0.25 * std::sin (2.0 * kPi * toneHz * (double) (start + (size_t) k) / fs));

        float* channels[2] = { left.data(), right.data() };
        renderer->renderChunk (channels, 2, 0, block, controls, position, false);
        // Advanced after the chunk, so the renderer sees the position of each chunk's first
        // sample. At 120 bpm and 44.1 kHz a block adds 441 / 44100 * 2 = 0.02 quarters.
        position.ppqPosition += block / fs * position.bpm / 60.0;

        for (int k = 0; k < block; ++k)
        {
            sum += (double) left[(size_t) k] * left[(size_t) k];
            if (++count == window)
            {
                // Root mean square of one full window. A partial window left at the end is
                // dropped.
                envelope.push_back (std::sqrt (sum / window));
                sum = 0.0;
                count = 0;
            }
        }
    }
    return envelope;
}

// The envelope's period near an expected one, from its autocorrelation, in windows.
double periodNear (const std::vector<double>& envelope, double expected, size_t skip)
{
    // Dropping the first windows keeps the start-up out of the measurement. The envelope must be
    // longer than skip.
    std::vector<double> x (envelope.begin() + (long) skip, envelope.end());
    double mean = 0.0;
    for (auto v : x)
        mean += v;
    // Without taking the mean out, its square would sit under every lag and flatten the peak being
    // searched for.
    mean /= (double) x.size();
    for (auto& v : x)
        v -= mean;

    auto correlation = [&] (size_t lag)
    {
        double s = 0.0;
        for (size_t i = 0; i + lag < x.size(); ++i)
            s += x[i] * x[i + lag];
        // Dividing by the number of overlapping pairs keeps long lags, which have fewer of them,
        // comparable with short ones.
        return s / (double) (x.size() - lag);
    };

    // A search within 20 % of the expected lag cannot land on a multiple of the period. For 551.25
    // windows it covers lags 441 to 662.
    const auto low = (size_t) (expected * 0.8), high = (size_t) (expected * 1.2) + 1;
    size_t best = low;
    double bestValue = -1e300;
    for (size_t lag = low; lag <= high; ++lag)
    {
        const double c = correlation (lag);
        if (c > bestValue)
        {
            bestValue = c;
            best = lag;
        }
    }

    // Parabolic refinement around the peak.
    const double a = correlation (best - 1), b = bestValue, c = correlation (best + 1);
    // Whole lags are too coarse on their own: near 56 windows per cycle one step is 1.8 %, while
    // the test allows 0.5 %. The parabola through the three points gives the fraction: a = 0.8, b
    // = 1.0, c = 0.9 moves the peak by -0.05 / -0.3 = +0.17 windows.
    const double denominator = a - 2.0 * b + c;
    return (double) best + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

TEST (RendererModels, SweepRateHeardInTheOutput)
{
    struct Case
    {
        const char* name;
        int model;
        double fs;
        float speed;
        bool sync;
        float color;
        double expectedHz;
    };

    const float speedFor2Hz = (float) hzToSpeed (2.0);
    // In free mode Color 0.8 slows STONE to 0.6 * 2 = 1.2 Hz, but synced at the same Color it must
    // keep the host's 2 Hz. BIPHA at Speed 1 stops at its knob's top, which scales with the sample
    // rate: 21.43 Hz at 48 kHz becomes 19.69 Hz at 44.1 kHz.
    const Case cases[] = {
        { "STONE free, Color 0", 0, 44100.0, speedFor2Hz, false, 0.0f, 2.0 },
        { "STONE free, Color 0.8 runs at 0.6 x", 0, 44100.0, speedFor2Hz, false, 0.8f, 1.2 },
        { "STONE synced 1/4 at 120", 0, 44100.0, 0.5f, true, 0.8f, 2.0 },
        { "DPLUS free", 1, 44100.0, speedFor2Hz, false, 0.5f, 2.0 },
        { "DPLUS synced 1/4 at 120", 1, 48000.0, 0.5f, true, 0.5f, 2.0 },
        { "BIPHA free", 2, 48000.0, speedFor2Hz, false, 0.5f, 2.0 },
        { "BIPHA at Speed 1, 44.1 kHz", 2, 44100.0, 1.0f, false, 0.5f, 21.43447951328317 * 44100.0 / 48000.0 },
        { "BIPHA synced 1/4 at 120", 2, 44100.0, 0.5f, true, 0.5f, 2.0 },
        { "MF12 free", 3, 44100.0, speedFor2Hz, false, 0.5f, 2.0 },
        { "MF12 synced 1/8 at 120", 3, 96000.0, 0.6875f, true, 0.5f, 4.0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ChunkControls controls;
        controls.model = (float) c.model;
        controls.speed = c.speed;
        controls.sync = c.sync ? 1.0f : 0.0f;
        controls.color = c.color;
        controls.depth = 0.6f;
        controls.spread = 0.0f;

        const int window = 40; // two tone periods
        // For 2 Hz at 44.1 kHz: 44100 / 40 / 2 = 551.25 windows.
        const double windowsPerCycle = c.fs / window / c.expectedHz;
        // Four whole cycles remain once the first 0.3 s are skipped, so even the longest lag
        // searched, 1.2 cycles, still has plenty of overlap.
        const double seconds = 0.3 + 4.0 / c.expectedHz;
        const auto host = c.sync ? playingAt (120.0, 0.0) : HostPosition {};
        const auto envelope = envelopeOfTone (controls, c.fs, seconds, window, host);
        const double period = periodNear (envelope, windowsPerCycle, (size_t) (0.3 * c.fs / window));
        const double measuredHz = c.fs / window / period;
        EXPECT_NEAR (measuredHz, c.expectedHz, c.expectedHz * 0.005);
    }
}

TEST (RendererModels, RightOscillatorTakesOffsetOnTheFirstSampleAfterPrepare)
{
    for (const Model model : allModels)
    {
        SCOPED_TRACE (indexOf (model));
        ChunkControls controls;
        controls.model = (float) indexOf (model);
        controls.spread = 0.6f; // 0.3 cycles
        auto renderer = std::make_unique<PhaserRenderer>();
        renderer->prepare (48000.0, 1, controls);

        // The offset glides in from 0 at one cycle per second; after the first sample
        // the right oscillator sits exactly that far ahead of the left.
        float left = 0.1f, right = 0.1f;
        float* channels[2] = { &left, &right };
        renderer->renderChunk (channels, 2, 0, 1, controls, {}, false);
        // The wrapped difference keeps the check valid when one phase has passed the end of its
        // cycle and the other has not.
        EXPECT_NEAR (wrapPhaseDifference (renderer->rightPhase (model) - renderer->leftPhase (model)),
                     renderer->getSpreadOffset(), 1e-7);
        EXPECT_NEAR (renderer->getSpreadOffset(), 1.0 / 48000.0, 1e-12);
    }
}

TEST (RendererModels, RateMembersFollowSpeedAndSync)
{
    ChunkControls controls;
    controls.model = 2.0f;
    controls.speed = 1.0f;
    auto renderer = std::make_unique<PhaserRenderer>();
    renderer->prepare (44100.0, 64, controls);
    std::vector<float> l (64, 0.1f), r (64, 0.1f);
    float* channels[2] = { l.data(), r.data() };

    renderer->renderChunk (channels, 2, 0, 64, controls, {}, false);
    EXPECT_DOUBLE_EQ (renderer->getRateHz(), 20.0);
    EXPECT_EQ (renderer->getBiphaKnob(), 10.0); // 20 Hz at 44.1 kHz is past the knob's top
    EXPECT_EQ (renderer->getDplusRateIndex(), 99.0);

    controls.sync = 1.0f;
    controls.speed = 0.5f;
    renderer->renderChunk (channels, 2, 0, 64, controls, playingAt (120.0, 0.0), false);
    EXPECT_DOUBLE_EQ (renderer->getRateHz(), 2.0);
    // The knob is on a 48 kHz scale, so at 44.1 kHz a 2 Hz sweep needs the setting that reads
    // 2.177 Hz.
    EXPECT_NEAR (biphaKnobToHz (renderer->getBiphaKnob()), 2.0 * 48000.0 / 44100.0, 1e-9);

    // Leaving sync goes back to the smoothed free rate at once.
    controls.sync = 0.0f;
    renderer->renderChunk (channels, 2, 0, 64, controls, {}, false);
    // Only a range is checked, because Speed moved from 1 to 0.5 during sync and the smoothed
    // value may still be on its way. A rate stuck at the synced 2 Hz would fail here.
    EXPECT_GT (renderer->getRateHz(), 2.0);
    EXPECT_LE (renderer->getRateHz(), 20.0);
}

TEST (RendererModels, SampleRateChangeRecomputesTheRate)
{
    // The knob form of the rate depends on the sample rate, so a new prepare must
    // refresh it even when Speed has not moved.
    ChunkControls controls;
    controls.model = 2.0f;
    controls.speed = (float) hzToSpeed (2.0);
    auto renderer = std::make_unique<PhaserRenderer>();
    std::vector<float> l (64, 0.1f), r (64, 0.1f);
    float* channels[2] = { l.data(), r.data() };

    renderer->prepare (48000.0, 64, controls);
    renderer->renderChunk (channels, 2, 0, 64, controls, {}, false);
    // At 48 kHz the knob's scale and the real rate coincide, which makes this the baseline for the
    // second prepare.
    EXPECT_NEAR (biphaKnobToHz (renderer->getBiphaKnob()), renderer->getRateHz(), 1e-9);
    EXPECT_NEAR (renderer->getRateHz(), 2.0, 1e-6);

    renderer->prepare (96000.0, 64, controls);
    renderer->renderChunk (channels, 2, 0, 64, controls, {}, false);
    // At twice the reference rate the same sweep needs a knob setting that reads half: 1 Hz for 2
    // Hz.
    EXPECT_NEAR (biphaKnobToHz (renderer->getBiphaKnob()), renderer->getRateHz() / 2.0, 1e-9);
}

} // namespace
} // namespace lumeto
