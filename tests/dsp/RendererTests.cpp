// The block renderer as a host hears it: model switching through dry, the on/off
// ramp, chunking, mono, bad samples, the level meter, tempo lock and spread.

#include "dsp/PhaserRenderer.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace lumeto
{
namespace
{

using namespace lumeto::test;

// The gain a model's Color and makeup set on its output.
float outputGainOf (Model model, float color)
{
    // MF12 leaves the switch and is handled by the final return, so the function returns a value
    // on every path.
    switch (model)
    {
        case Model::stone: return colorGainFromDb (StonePair::colorLevelDb (color)) * StonePair::makeup;
        case Model::dplus: return colorGainFromDb (DplusPair::colorLevelDb (color)) * DplusPair::makeup;
        case Model::bipha: return colorGainFromDb (BiphaPair::colorLevelDb (color)) * BiphaPair::makeup;
        case Model::mf12: break;
    }
    return colorGainFromDb (Mf12Pair::colorLevelDb (color)) * Mf12Pair::makeup;
}

ChunkControls controlsFor (int model)
{
    ChunkControls c;
    c.model = (float) model;
    return c;
}

// Owns one renderer and drives it as a host would, in consecutive blocks. Call prepare before
// render, since render falls back on the block size given there.
struct Rig
{
    std::unique_ptr<PhaserRenderer> renderer = std::make_unique<PhaserRenderer>();
    double sampleRate = 48000.0;
    int maxBlock = 512;

    void prepare (double fs, int block, const ChunkControls& c)
    {
        sampleRate = fs;
        maxBlock = block;
        renderer->prepare (fs, block, c);
    }

    // Renders [start, start + length) of the two buffers in place, in blocks.
    void render (std::vector<float>& left, std::vector<float>& right, size_t start, size_t length,
                 const ChunkControls& c, int blockSize = -1, const HostPosition& host = {}, bool display = false)
    {
        // Any blockSize of zero or less means the prepared maximum. An explicit size should not
        // exceed that maximum.
        const size_t block = (size_t) (blockSize > 0 ? blockSize : maxBlock);
        for (size_t pos = start; pos < start + length; pos += block)
        {
            // The last block is cut to what is left: 24000 samples in blocks of 7 end with one of
            // 4.
            const int n = (int) std::min (block, start + length - pos);
            float* channels[2] = { left.data() + pos, right.data() + pos };
            // Every block of one call gets the same host position, since nothing here advances it.
            // Tests that need a moving playhead therefore render one block per call and step the
            // position themselves.
            renderer->renderChunk (channels, 2, 0, n, c, host, display);
        }
    }
};

// Compares the renderer from its very first sample with engines driven by hand, so a fade-in, a
// control gliding from some other start value or a wrong gain would all fail.
TEST (Renderer, FirstSampleRunsSelectedModelAtFullLevel)
{
    const double fs = 48000.0;
    for (int model = 0; model < numModels; ++model)
    {
        SCOPED_TRACE (model);
        const auto input = uniformNoise (256, 0.3f, 1);
        // The two sides get different noise, so swapped or duplicated channels cannot pass.
        auto left = input, right = uniformNoise (256, 0.3f, 21);
        const auto rightIn = right;

        auto c = controlsFor (model);
        // With no spread the right oscillator gets no offset, which the hand-driven engines below
        // would not have.
        c.spread = 0.0f;
        Rig rig;
        rig.prepare (fs, 256, c);
        rig.render (left, right, 0, 256, c);

        // The same model's engines, fresh, driven directly, heard at full level.
        StoneEngine stoneL, stoneR;
        Biquad shelf;
        DplusEngine dplusL, dplusR;
        BiphaEngine biphaL, biphaR;
        Mf12Engine mf12L, mf12R;
        // STONE's two engines are prepared for different channels, unlike the other models' pairs,
        // so left and right must not be exchanged here.
        stoneL.prepare (fs, StoneChannel::left);
        stoneR.prepare (fs, StoneChannel::right);
        shelf.coefficients = stoneShelfCoefficients (fs);
        dplusL.prepare (fs); dplusR.prepare (fs);
        biphaL.prepare (fs); biphaR.prepare (fs);
        mf12L.prepare (fs); mf12R.prepare (fs);
        // The rate comes straight from Speed with no smoothing, which matches only if the renderer
        // starts with its smoothed value already on the control.
        const double rate = speedToHz (c.speed);
        const float gain = outputGainOf (modelAt (model), c.color);

        for (size_t k = 0; k < 256; ++k)
        {
            const float dl = input[k], dr = rightIn[k];
            StereoSample wet;
            // Each model takes the same sweep rate in its own form: Hz for STONE and MF12, a rate
            // index for DPLUS, and a knob position that also depends on the sample rate for BIPHA.
            switch (model)
            {
                case 0: wet = renderStonePair (stoneL, stoneR, shelf, dl, dr, c.depth, c.color, rate); break;
                case 1: wet = renderDplusPair (dplusL, dplusR, dl, dr, c.depth, c.color, dplusRateIndexFromHz (rate)); break;
                case 2: wet = renderBiphaPair (biphaL, biphaR, dl, dr, c.depth, c.color, biphaKnobFromRate (rate, fs)); break;
                default: wet = renderMf12Pair (mf12L, mf12R, dl, dr, c.depth, c.color, rate); break;
            }
            ASSERT_NEAR (left[k], wet.left * gain, 1e-6f) << k;
            ASSERT_NEAR (right[k], wet.right * gain, 1e-6f) << k;
        }
    }
}

// The longest run of samples that are exactly the dry input, and where it starts.
std::pair<size_t, size_t> longestDryRun (const std::vector<float>& out, const std::vector<float>& in, size_t from)
{
    // Returns start and length, or two zeros when no sample matches. Taking the longest run
    // matters because a single wet sample can equal its input by chance.
    size_t bestStart = 0, bestLength = 0, runStart = 0, runLength = 0;
    for (size_t k = from; k < out.size(); ++k)
    {
        if (out[k] == in[k])
        {
            if (runLength == 0)
                runStart = k;
            // The strict comparison keeps the earliest of several runs of equal length.
            if (++runLength > bestLength)
            {
                bestLength = runLength;
                bestStart = runStart;
            }
        }
        else
            runLength = 0;
    }
    return { bestStart, bestLength };
}

TEST (Renderer, ModelSwitchFadesThroughExactDry)
{
    struct Case { double fs; size_t holdSamples; };
    // Both hold lengths are 40 ms: 0.04 * 44100 = 1764 and 0.04 * 48000 = 1920.
    const Case cases[] = { { 44100.0, 1764 }, { 48000.0, 1920 } };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        const size_t before = 4096, after = 8192;
        const auto input = uniformNoise (before + after, 0.3f, 2);
        auto left = input, right = uniformNoise (before + after, 0.3f, 3);
        const auto rightIn = right;

        Rig rig;
        rig.prepare (c.fs, 512, controlsFor (0));
        rig.render (left, right, 0, before, controlsFor (0));
        // The new model number arrives with the chunk that starts at sample 4096, so every later
        // position is counted from there.
        rig.render (left, right, before, after, controlsFor (3));

        const auto [start, length] = longestDryRun (left, input, before);
        // The switch sample plus the hold are pure dry, to the bit. The last samples of
        // the fade-out weigh the wet part so little that they may round to dry too, so
        // the run may start a sample or two early; it ends exactly with the hold.
        EXPECT_GE (length, c.holdSamples + 1);
        EXPECT_LE (length, c.holdSamples + 3);
        // 12 ms of fade-out comes first.
        const double fadeOutSamples = 0.012 * c.fs;
        // One past the last dry sample, which makes it the first sample where the new model is
        // heard.
        const size_t end = start + length;
        // At 48 kHz this expects 576 + 1920 + 1 = 2497 samples from the switch to the end of the
        // hold. At 44.1 kHz the fade is 529.2 samples, hence the tolerance of one.
        EXPECT_NEAR ((double) (end - before), fadeOutSamples + (double) c.holdSamples + 1.0, 1.0);
        // Only the end of the right channel's run is compared, as its start may differ by a sample
        // or so through the rounding described above.
        const auto [rightStart, rightLength] = longestDryRun (right, rightIn, before);
        EXPECT_EQ (rightStart + rightLength, end);
        EXPECT_EQ (rig.renderer->getActiveModel(), Model::mf12);

        // The fade-in has to begin on the very next sample: a hold that is one sample too long
        // fails here.
        EXPECT_NE (left[end], input[end]);
    }
}

// Renders the same input twice, once with the effect left on and once with it switched off for a
// while, and compares the two sample by sample. The host's bypass and the On control must behave
// alike.
TEST (Renderer, OnOffRampsToExactDryAndBackWithoutTransient)
{
    for (bool useBypass : { false, true })
    {
        SCOPED_TRACE (useBypass ? "host bypass" : "On switch");
        const size_t length = 48000;
        const auto input = uniformNoise (length, 0.3f, 4);
        auto left = input, right = input;
        auto refLeft = input, refRight = input;

        auto on = controlsFor (0);
        auto off = on;
        if (useBypass)
            off.bypassed = true;
        else
            off.on = 0.0f;

        Rig rig, reference;
        rig.prepare (48000.0, 480, on);
        reference.prepare (48000.0, 480, on);
        reference.render (refLeft, refRight, 0, length, on);

        // The switches fall on samples 9600 and 19200, both multiples of the 480-sample block, so
        // each one takes effect at the start of a chunk.
        rig.render (left, right, 0, 9600, on);
        rig.render (left, right, 9600, 9600, off);
        rig.render (left, right, 19200, length - 19200, on);

        // Before the switch: identical to a render that never switched.
        for (size_t k = 0; k < 9600; ++k)
            ASSERT_EQ (left[k], refLeft[k]);
        // After the 10 ms ramp (480 samples) the output is the input, to the bit.
        for (size_t k = 9600 + 480; k < 19200; ++k)
            ASSERT_EQ (left[k], input[k]) << k;
        // The ramp itself is not yet dry.
        EXPECT_NE (left[9600 + 240], input[9600 + 240]);
        // Back on: the engines kept running, so after the ramp up the output is the
        // never-switched render, to the bit.
        for (size_t k = 19200 + 480; k < length; ++k)
            ASSERT_EQ (left[k], refLeft[k]) << k;
    }
}

TEST (Renderer, OffAtPrepareStartsDryWithoutRamp)
{
    auto off = controlsFor (1);
    off.on = 0.0f;
    const auto input = uniformNoise (2048, 0.3f, 5);
    auto left = input, right = input;
    Rig rig;
    rig.prepare (44100.0, 512, off);
    rig.render (left, right, 0, 2048, off);
    // The check starts at sample 0: an effect that is off at prepare must not begin with a ramp
    // down from wet.
    for (size_t k = 0; k < 2048; ++k)
        ASSERT_EQ (left[k], input[k]);
}

TEST (Renderer, MonoRendersBothEnginesFromOneChannel)
{
    for (int model = 0; model < numModels; ++model)
    {
        SCOPED_TRACE (model);
        const auto input = uniformNoise (4096, 0.3f, 6);
        auto c = controlsFor (model);

        // The reference gets the same signal on both sides, so its left output is what a mono
        // render has to produce, to the bit.
        auto stereoLeft = input, stereoRight = input;
        Rig stereo;
        stereo.prepare (48000.0, 512, c);
        stereo.render (stereoLeft, stereoRight, 0, 4096, c);

        auto mono = input;
        auto monoRig = std::make_unique<PhaserRenderer>();
        monoRig->prepare (48000.0, 512, c);
        for (size_t pos = 0; pos < 4096; pos += 512)
        {
            // The pointer array has a single entry, so with a channel count of 1 the renderer must
            // not touch a second channel.
            float* channels[1] = { mono.data() + pos };
            monoRig->renderChunk (channels, 1, 0, 512, c, {}, false);
        }

        for (size_t k = 0; k < 4096; ++k)
            ASSERT_EQ (mono[k], stereoLeft[k]) << k;
    }
}

TEST (Renderer, NonFiniteInputActsAsSilence)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (int model = 0; model < numModels; ++model)
    {
        SCOPED_TRACE (model);
        auto input = uniformNoise (4096, 0.3f, 7);
        auto zeroed = input;
        // Samples 1000 to 1002 hold NaN, plus infinity and minus infinity in turn; the reference
        // has zeros in the same places.
        for (size_t k = 1000; k < 1003; ++k)
        {
            input[k] = bad[k - 1000];
            zeroed[k] = 0.0f;
        }

        auto left = input, right = input;
        auto refLeft = zeroed, refRight = zeroed;
        Rig rig, reference;
        rig.prepare (48000.0, 512, controlsFor (model));
        reference.prepare (48000.0, 512, controlsFor (model));
        // Only this render has the display flag set, because the meter is read at the end. The
        // match with the reference also shows that metering leaves the audio alone.
        rig.render (left, right, 0, 4096, controlsFor (model), 512, {}, true);
        reference.render (refLeft, refRight, 0, 4096, controlsFor (model));

        for (size_t k = 0; k < 4096; ++k)
        {
            ASSERT_EQ (left[k], refLeft[k]) << k;
            ASSERT_EQ (right[k], refRight[k]) << k;
        }
        // The meter hears the sanitised input: its largest magnitude, exactly.
        float peak = 0.0f;
        // Both channels carry the same signal, so the peak of one copy stands for the pair.
        for (float x : zeroed)
            peak = std::max (peak, std::abs (x));
        EXPECT_EQ (rig.renderer->takePeakLevel(), peak);
    }
}

TEST (Renderer, ModelThatBlowsUpIsResetAndRecovers)
{
    // Input at the edge of the float range drives DPLUS's output past it; the model
    // is reset, that sample's wet part is 0, and the effect carries on.
    auto input = uniformNoise (8192, 0.3f, 8);
    // The burst is 64 samples of the largest finite float with alternating sign. The input itself
    // never holds an infinity, so any non-finite value would have to arise inside the renderer.
    for (size_t k = 2000; k < 2064; ++k)
        input[k] = (k % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::max();

    auto left = input, right = input;
    Rig rig;
    auto c = controlsFor (1);
    c.color = 1.0f;
    c.depth = 1.0f;
    rig.prepare (48000.0, 512, c);
    rig.render (left, right, 0, 8192, c);

    for (size_t k = 0; k < 8192; ++k)
    {
        ASSERT_TRUE (std::isfinite (left[k])) << k;
        ASSERT_TRUE (std::isfinite (right[k])) << k;
    }
    // Well after the burst the effect is running again, not passing dry.
    double diff = 0.0;
    // Sample 6000 is 3936 samples, or 82 ms, after the end of the burst. A renderer stuck on dry
    // would give a sum of exactly 0.
    for (size_t k = 6000; k < 8192; ++k)
        diff += std::abs (left[k] - input[k]);
    EXPECT_GT (diff, 1.0);
}

// A control that arrives as NaN or infinity (a host writing it through its own API,
// a damaged state in another format) stands for its last finite value: every model
// renders exactly as if the bad value had never come, and follows the next finite
// value at once, so no smoothing or sweep can freeze on it.
TEST (Renderer, NonFiniteControlsKeepTheLastFiniteValue)
{
    // The member pointer lets one loop spoil any control in turn, and next is the finite value
    // that the same control takes afterwards.
    struct Field { const char* name; float ChunkControls::* member; float next; };
    const Field fields[] = {
        { "On", &ChunkControls::on, 0.0f },         { "Model", &ChunkControls::model, 2.0f },
        { "Color", &ChunkControls::color, 0.3f },   { "Spread", &ChunkControls::spread, 0.4f },
        { "Depth", &ChunkControls::depth, 0.9f },   { "Speed", &ChunkControls::speed, 0.7f },
        { "Sync", &ChunkControls::sync, 1.0f },
    };
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
    // Each run has 3072 good samples, 3072 with the bad control and 15360 after it. The long last
    // part gives a smoothed value or a sweep that had been damaged time to show.
    constexpr int block = 256, goodBlocks = 12, badBlocks = 12, afterBlocks = 60;
    constexpr size_t length = (size_t) block * (goodBlocks + badBlocks + afterBlocks);
    const auto inputLeft = uniformNoise (length, 0.3f, 31), inputRight = uniformNoise (length, 0.3f, 32);

    HostPosition host;
    // The host plays with a tempo and a position, so the cases that turn Sync on pass through the
    // tempo lock as well.
    host.hasPosition = host.hasTempo = host.hasPpqPosition = host.isPlaying = true;
    host.bpm = 100.0;

    for (int model = 0; model < numModels; ++model)
        for (auto& field : fields)
            for (float bad : badValues)
            {
                SCOPED_TRACE (testing::Message() << "model " << model << ", " << field.name << " = " << bad);
                auto base = controlsFor (model);
                base.depth = 0.6f;
                base.speed = 0.6f;
                auto after = base;
                // Both runs end with this same change, so the comparison covers how the next
                // finite value is taken up, not just the stretch with the bad one.
                after.*field.member = field.next;
                auto broken = base;
                broken.*field.member = bad;

                // Renders the three stages from a fresh renderer, with only the middle one
                // varying: base gives the expected output, broken the one under test.
                auto run = [&] (const ChunkControls& middle)
                {
                    std::vector<float> left = inputLeft, right = inputRight;
                    Rig rig;
                    rig.prepare (48000.0, block, base);
                    for (int b = 0; b < goodBlocks + badBlocks + afterBlocks; ++b)
                    {
                        const auto& c = b < goodBlocks ? base : (b < goodBlocks + badBlocks ? middle : after);
                        // Worked out from the block index rather than accumulated, so both runs
                        // see identical positions. Each block adds 256 / 48000 * 100 / 60 = 0.0089
                        // quarters.
                        host.ppqPosition = b * block / 48000.0 * 100.0 / 60.0;
                        float* channels[2] = { left.data() + (size_t) b * block, right.data() + (size_t) b * block };
                        rig.renderer->renderChunk (channels, 2, 0, block, c, host, false);
                    }
                    return std::make_pair (left, right);
                };

                const auto expected = run (base);
                const auto heard = run (broken);
                // Exact equality also catches a NaN in the output, since NaN never equals itself.
                ASSERT_EQ (heard.first, expected.first);
                ASSERT_EQ (heard.second, expected.second);
            }
}

TEST (Renderer, NonFiniteControlsAtPrepareTakeTheDefaults)
{
    // Depth, Speed and Model have no earlier finite value to fall back on here, so the defaults
    // have to stand in. The same broken set goes to every chunk, which must not disturb them
    // either.
    ChunkControls broken;
    broken.depth = std::numeric_limits<float>::quiet_NaN();
    broken.speed = std::numeric_limits<float>::infinity();
    broken.model = std::numeric_limits<float>::quiet_NaN();

    const auto input = uniformNoise (48000, 0.3f, 33);
    auto left = input, right = input, plainLeft = input, plainRight = input;
    Rig rig, plain;
    rig.prepare (48000.0, 512, broken);
    // The comparison renderer gets an untouched ChunkControls, so the test follows the struct's
    // defaults if they ever change.
    plain.prepare (48000.0, 512, ChunkControls {});
    rig.render (left, right, 0, 48000, broken);
    plain.render (plainLeft, plainRight, 0, 48000, ChunkControls {});
    EXPECT_EQ (left, plainLeft);
    EXPECT_EQ (right, plainRight);
}

TEST (Renderer, EveryModelStaysBoundedAtExtremeSettings)
{
    struct Case { const char* name; float depth, color, speed; float level; };
    // The levels run from 1e-30 to 1e30, with Speed at its bottom, middle and top.
    const Case cases[] = {
        { "full everything, loud noise", 1.0f, 1.0f, 1.0f, 1.0f },
        { "full feedback, huge input", 1.0f, 1.0f, 0.5f, 1e30f },
        { "no depth, full feedback", 0.0f, 1.0f, 0.0f, 4.0f },
        { "slowest, tiny input", 0.5f, 0.5f, 0.0f, 1e-30f },
    };

    for (int model = 0; model < numModels; ++model)
        for (auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "model " << model << ": " << c.name);
            auto input = uniformNoise (48000, c.level, 13);
            auto left = input, right = uniformNoise (48000, c.level, 14);
            Rig rig;
            auto controls = controlsFor (model);
            controls.depth = c.depth;
            controls.color = c.color;
            controls.speed = c.speed;
            rig.prepare (48000.0, 512, controls);
            rig.render (left, right, 0, 48000, controls);

            double peak = 0.0;
            for (size_t k = 0; k < 48000; ++k)
            {
                ASSERT_TRUE (std::isfinite (left[k]) && std::isfinite (right[k])) << k;
                // One peak covers both channels, so the limit below holds for whichever side is
                // louder.
                peak = std::max ({ peak, (double) std::abs (left[k]), (double) std::abs (right[k]) });
            }
            // The limit scales with the input, so it is as strict for tiny signals as for huge
            // ones. For the 1e30 case it is 4e31, still far inside the float range.
            EXPECT_LT (peak, 40.0 * c.level);
        }
}

TEST (Renderer, PeakLevelRisesUntilTakenAndOnlyWithAScreen)
{
    auto input = uniformNoise (2048, 0.2f, 9);
    // A negative peak on the left and a larger positive one on the right show that the meter takes
    // magnitudes and looks at both channels.
    input[700] = -0.9f;
    auto left = input, right = input;
    right[1500] = 0.95f;

    Rig rig;
    rig.prepare (48000.0, 512, controlsFor (0));
    rig.render (left, right, 0, 1024, controlsFor (0), 512, {}, false);
    // The 0.9 peak at sample 700 was in this render, yet without the display flag nothing may be
    // recorded.
    EXPECT_EQ (rig.renderer->takePeakLevel(), 0.0f);

    // Rendering is in place, so the buffers hold output now and have to be refilled before the
    // meter can hear the known input again.
    left = input;
    right = input;
    right[1500] = 0.95f;
    rig.render (left, right, 0, 1024, controlsFor (0), 512, {}, true);
    rig.render (left, right, 1024, 1024, controlsFor (0), 512, {}, true);
    // The first call contains the 0.9 and the second the 0.95, so the meter must carry its maximum
    // across chunks until it is taken.
    EXPECT_FLOAT_EQ (rig.renderer->takePeakLevel(), 0.95f);
    // Taking the level also clears it: a second read with no chunk in between returns 0.
    EXPECT_EQ (rig.renderer->takePeakLevel(), 0.0f);

    // Raise only: a quieter chunk never lowers what the screen has not taken.
    left = input;
    right = input;
    rig.render (left, right, 0, 1024, controlsFor (0), 512, {}, true);
    auto quiet = std::vector<float> (512, 0.01f);
    auto quietR = quiet;
    // This chunk peaks at 0.01 while 0.9 is still waiting to be taken, so 0.9 must survive it.
    rig.render (quiet, quietR, 0, 512, controlsFor (0), 512, {}, true);
    EXPECT_FLOAT_EQ (rig.renderer->takePeakLevel(), 0.9f);
}

TEST (Renderer, OutputDoesNotDependOnBlockSize)
{
    for (int model = 0; model < numModels; ++model)
    {
        for (float spread : { 0.0f, 0.35f })
        {
            SCOPED_TRACE (testing::Message() << "model " << model << " spread " << spread);
            const size_t length = 24000;
            const auto input = uniformNoise (length, 0.3f, 10);
            auto c = controlsFor (model);
            c.spread = spread;
            c.depth = 0.8f;

            std::vector<float> referenceLeft, referenceRight;
            for (int block : { 1, 7, 64, 512, 4096 })
            {
                auto left = input, right = uniformNoise (length, 0.3f, 11);
                Rig rig;
                // Always prepared for 4096, so the chunk size passed to render is the only thing
                // that differs between the passes.
                rig.prepare (44100.0, 4096, c);
                rig.render (left, right, 0, length, c, block);

                // The first pass, with one-sample blocks, becomes the reference for the four
                // larger sizes.
                if (referenceLeft.empty())
                {
                    referenceLeft = left;
                    referenceRight = right;
                    continue;
                }

                double maxDiff = 0.0;
                for (size_t k = 0; k < length; ++k)
                {
                    maxDiff = std::max (maxDiff, (double) std::abs (left[k] - referenceLeft[k]));
                    maxDiff = std::max (maxDiff, (double) std::abs (right[k] - referenceRight[k]));
                }

                // With an offset the right oscillator is realigned at every chunk. For
                // the double-precision oscillators that differs only in the last bits
                // (below -120 dB). STONE's oscillator phase is single precision: a
                // slow increment added to a float phase rounds differently at the left
                // and right phases, so between realignments the right oscillator
                // drifts by up to about 1e-4 cycles, and the realignment at each chunk
                // start shows as differences near -70 dB.
                const double tolerance = model == 0 ? 5e-4 : 1e-6;
                // Without an offset the match must be exact for every model. With one, the limit
                // is about -66 dB for STONE and -120 dB for the others.
                if (spread == 0.0f)
                    EXPECT_EQ (maxDiff, 0.0) << "block " << block;
                else
                    EXPECT_LT (maxDiff, tolerance) << "block " << block;
            }
        }
    }
}

TEST (Renderer, ColorGainPerModelAtFullColor)
{
    // The level functions are held as plain function pointers, so one loop can check all four
    // models at Color 1.
    struct Case { const char* model; float (*levelDb) (float); double db; };
    const Case cases[] = { { "STONE", StonePair::colorLevelDb, 0.0 }, { "DPLUS", DplusPair::colorLevelDb, -2.5 },
                           { "BIPHA", BiphaPair::colorLevelDb, -2.0 }, { "MF12", Mf12Pair::colorLevelDb, 1.5 } };
    for (auto& c : cases)
        EXPECT_NEAR (20.0 * std::log10 (colorGainFromDb (c.levelDb (1.0f))), c.db, 1e-5) << c.model;

    // BIPHA's curve is pinned at three points: 0 dB at 0.49, -1 dB at 0.625 and -2 dB at 1. They
    // do not lie on one straight line, so checking the end alone would miss a change of shape.
    EXPECT_EQ (colorGainFromDb (BiphaPair::colorLevelDb (0.49f)), 1.0f);
    EXPECT_NEAR (20.0 * std::log10 (colorGainFromDb (BiphaPair::colorLevelDb (0.625f))), -1.0, 1e-5);
    // MF12 has half of its 1.5 dB at a quarter of the range, where a straight line from 0 would
    // give 0.375 dB.
    EXPECT_NEAR (20.0 * std::log10 (colorGainFromDb (Mf12Pair::colorLevelDb (0.25f))), 0.75, 1e-5);
    // Makeup is stored as a linear factor and checked in dB: 4.5 dB is a factor of about 1.679.
    EXPECT_NEAR (20.0 * std::log10 (StonePair::makeup), 4.5, 1e-5);
    EXPECT_NEAR (20.0 * std::log10 (DplusPair::makeup), 0.0, 1e-9);
    EXPECT_NEAR (20.0 * std::log10 (BiphaPair::makeup), 4.0, 1e-5);
    EXPECT_NEAR (20.0 * std::log10 (Mf12Pair::makeup), 5.2, 1e-5);
}

TEST (Renderer, ModelIndexIsTruncatedAndLimited)
{
    struct Case { float raw; Model model; };
    // Rounding would turn 2.9 into 3 and 0.99 into 1, so these tell truncation from rounding.
    // Rounding 3.7 would give 4, which is no model, and -1 must be raised to the first one.
    const Case cases[] = { { 2.9f, Model::bipha }, { 3.7f, Model::mf12 }, { -1.0f, Model::stone }, { 0.99f, Model::stone } };
    for (auto& c : cases)
    {
        Rig rig;
        auto controls = controlsFor (0);
        controls.model = c.raw;
        rig.prepare (48000.0, 64, controls);
        std::vector<float> l (64, 0.1f), r (64, 0.1f);
        rig.render (l, r, 0, 64, controls);
        EXPECT_EQ (rig.renderer->getActiveModel(), c.model) << c.raw;
    }
}

TEST (Renderer, ResetClearsTheRunningModelOnce)
{
    const auto input = uniformNoise (4096, 0.3f, 12);
    auto c = controlsFor (3);
    // A fresh renderer starts with no offset, so any spread would leave the two at different
    // points of the glide and the comparison would fail for a reason unrelated to the reset.
    c.spread = 0.0f;

    auto a = input, aR = input;
    Rig rig;
    rig.prepare (48000.0, 512, c);
    rig.render (a, aR, 0, 2048, c);
    // Two requests before one chunk must act as a single reset. The second half is four chunks
    // long, so a request left pending would clear the engines again at sample 2560 and break the
    // match.
    rig.renderer->requestReset();
    rig.renderer->requestReset();
    rig.render (a, aR, 2048, 2048, c);

    // A fresh renderer given only the second half hears the same thing: the engines
    // were cleared at the chunk, and only once.
    auto b = input, bR = input;
    Rig fresh;
    fresh.prepare (48000.0, 512, c);
    // Starts at sample 2048 on purpose, so this renderer has no past at the point where the other
    // one was cleared.
    fresh.render (b, bR, 2048, 2048, c);
    for (size_t k = 2048; k < 4096; ++k)
        ASSERT_EQ (a[k], b[k]) << k;
}

// Tempo lock ---------------------------------------------------------------------

ChunkControls syncedMf12 (float speed)
{
    // MF12 keeps its phase in double precision, which allows the tight phase limits below. Spread
    // is set to 0, so the right oscillator adds no offset of its own.
    auto c = controlsFor (3);
    c.sync = 1.0f;
    c.speed = speed;
    c.spread = 0.0f;
    return c;
}

TEST (RendererSync, QuarterAtTempo120RunsOneCyclePerQuarterAndLocks)
{
    const double fs = 48000.0;
    const int block = 480; // 10 ms
    auto c = syncedMf12 (0.5f); // "1/4"
    Rig rig;
    rig.prepare (fs, block, c);

    std::vector<float> l (block, 0.1f), r (block, 0.1f);
    // Starting at 0.3 of a quarter means an oscillator that simply began at phase 0 could not pass
    // for a locked one.
    double ppq = 0.3;
    rig.render (l, r, 0, block, c, block, playingAt (120.0, ppq));
    EXPECT_DOUBLE_EQ (rig.renderer->getRateHz(), 2.0);

    // Started on the beat: after the first chunk the left phase is the host phase.
    ppq += block / fs * 2.0;
    // At one cycle per quarter the fraction of the position is the phase itself. The chunk covers
    // 0.02 quarters, so the left phase should now read 0.32.
    EXPECT_NEAR (wrapPhaseDifference (ppq - rig.renderer->leftPhase (Model::mf12)), 0.0, 1e-6);

    // Throw the host a quarter cycle ahead; the error then shrinks with a 60 ms
    // time constant, corrected chunk by chunk.
    ppq += 0.25;
    // Thirty chunks of 10 ms are five time constants: the expected error falls from 0.212 cycles
    // after the first to 0.0017 after the last.
    for (int chunk = 1; chunk <= 30; ++chunk)
    {
        rig.render (l, r, 0, block, c, block, playingAt (120.0, ppq));
        ppq += block / fs * 2.0;
        // The position has already been moved to the end of the chunk, where the oscillator now
        // stands. A positive error means the oscillator is behind the host.
        const double error = wrapPhaseDifference (ppq - rig.renderer->leftPhase (Model::mf12));
        const double expected = 0.25 * std::exp (-chunk * 0.010 / 0.060);
        EXPECT_NEAR (error, expected, 0.01) << "chunk " << chunk;
    }
}

TEST (RendererSync, StoppedHostFollowsTempoWithoutCorrection)
{
    const double fs = 48000.0;
    auto c = syncedMf12 (0.6875f); // "1/8": half a quarter
    Rig rig;
    rig.prepare (fs, 256, c);
    std::vector<float> l (256, 0.1f), r (256, 0.1f);

    rig.render (l, r, 0, 256, c, 256, playingAt (90.0, 7.77, false));
    // 90 bpm is 1.5 quarters per second, and at half a quarter per cycle that makes 3 Hz.
    EXPECT_DOUBLE_EQ (rig.renderer->getRateHz(), 90.0 / 60.0 / 0.5);

    // The position jumps from 7.77 to 1.23 between the two chunks. A stopped host's position must
    // be ignored, so the phase may move only by the rate.
    const double before = rig.renderer->leftPhase (Model::mf12);
    rig.render (l, r, 0, 256, c, 256, playingAt (90.0, 1.23, false));
    const double advanced = rig.renderer->leftPhase (Model::mf12) - before;
    // The advance is 256 * 3 / 48000 = 0.016 cycles. This is a plain difference, so it relies on
    // the phase not passing the end of its cycle within the chunk.
    EXPECT_NEAR (advanced, 256 * 3.0 / fs, 1e-9);

    // No play head at all: tempo 120.
    rig.render (l, r, 0, 256, c, 256, HostPosition {});
    EXPECT_DOUBLE_EQ (rig.renderer->getRateHz(), 4.0);
}

TEST (RendererSync, TempoAndDivisionLimits)
{
    struct Case { double bpm; float speed; double hz; };
    // The slowest case is 20 / 60 / 32 = 0.0104 Hz, or 96 s per cycle; the fastest is 999 / 60 /
    // 0.125 = 133.2 Hz. In the last two, Speed * 16 falls halfway between two divisions: 0.53125
    // gives 8.5 and must land on the same division as Speed 0.5, which gives 8.
    const Case cases[] = {
        { 20.0, 0.0f, 20.0 / 60.0 / 32.0 },   // "8/1" at 20
        { 5.0, 0.0f, 20.0 / 60.0 / 32.0 },    // below 20 counts as 20
        { 999.0, 1.0f, 999.0 / 60.0 / 0.125 }, // "1/32" at 999
        { 5000.0, 1.0f, 999.0 / 60.0 / 0.125 },
        { 120.0, 0.53125f, 2.0 },              // 8.5 rounds to "1/4"
        { 120.0, 0.59375f, 120.0 / 60.0 / (2.0 / 3.0) }, // 9.5 rounds to "1/4T"
    };

    for (auto& c : cases)
    {
        Rig rig;
        auto controls = syncedMf12 (c.speed);
        rig.prepare (48000.0, 64, controls);
        std::vector<float> l (64, 0.1f), r (64, 0.1f);
        // The host is stopped, so no phase correction takes part and the rate follows from tempo
        // and division alone.
        rig.render (l, r, 0, 64, controls, 64, playingAt (c.bpm, 0.0, false));
        EXPECT_NEAR (rig.renderer->getRateHz(), c.hz, 1e-12) << c.bpm << " " << c.speed;
        // The rate meant for the screen is a float and must follow the clamped tempo just as the
        // exact one does.
        EXPECT_FLOAT_EQ (rig.renderer->getDisplayRateHz(), (float) c.hz);
    }
}

// The glide runs at one cycle per second, so rendering for a known time gives a known lead. The
// test follows it up to half a cycle and back again for every model.
TEST (RendererSpread, OffsetGlidesHalfACycleInHalfASecond)
{
    for (int model = 0; model < numModels; ++model)
    {
        SCOPED_TRACE (model);
        const double fs = 48000.0;
        auto c = controlsFor (model);
        c.spread = 0.0f;
        Rig rig;
        rig.prepare (fs, 480, c);
        std::vector<float> l (24000, 0.1f), r (24000, 0.1f);
        rig.render (l, r, 0, 4800, c);

        // Raw difference of the two phases; the checks wrap it, since either oscillator may
        // already have started a new cycle.
        auto lead = [&] { return rig.renderer->rightPhase (modelAt (model)) - rig.renderer->leftPhase (modelAt (model)); };
        EXPECT_NEAR (wrapPhaseDifference (lead()), 0.0, 1e-6);

        c.spread = 1.0f;
        rig.render (l, r, 0, 12000, c); // a quarter second: a quarter cycle
        EXPECT_NEAR (wrapPhaseDifference (lead()), 0.25, 1e-4);
        rig.render (l, r, 0, 12000, c); // half a second: half a cycle
        // A lead of +0.5 and one of -0.5 are the same point of the cycle and rounding decides
        // which one appears, so only the magnitude is compared.
        EXPECT_NEAR (std::abs (wrapPhaseDifference (lead())), 0.5, 1e-4);
        // The offset itself ends exactly on its target, while the measured phases carry rounding.
        EXPECT_DOUBLE_EQ (rig.renderer->getSpreadOffset(), 0.5);

        c.spread = 0.0f;
        rig.render (l, r, 0, 12000, c);
        // Halfway back the lead is +0.25 again: the offset returns the way it came and does not go
        // on round the cycle.
        EXPECT_NEAR (wrapPhaseDifference (lead()), 0.25, 1e-4);
        rig.render (l, r, 0, 12000, c);
        EXPECT_NEAR (wrapPhaseDifference (lead()), 0.0, 1e-4);
    }
}

TEST (RendererSpread, RightOscillatorTakesOffsetRightAfterASwitch)
{
    // Starts at model 1 because STONE is the one being left.
    for (int model = 1; model < numModels; ++model)
    {
        SCOPED_TRACE (model);
        auto c = controlsFor (0);
        c.spread = 0.5f; // a quarter cycle
        Rig rig;
        rig.prepare (48000.0, 512, c);
        std::vector<float> l (48000, 0.1f), r (48000, 0.1f);
        // The quarter-cycle offset needs 0.25 s to glide in and this renders 0.5 s, so the glide
        // is over before the switch.
        rig.render (l, r, 0, 24000, c); // offset fully glided in

        c.model = (float) model;
        // The fade-out and the hold take about 2500 samples, which leaves most of the 24000 for
        // the new model to run in.
        rig.render (l, r, 0, 24000, c); // switch happens inside
        // The limit can be tighter than in the glide test because the models reached here all keep
        // double-precision phases.
        EXPECT_NEAR (wrapPhaseDifference (rig.renderer->rightPhase (modelAt (model)) - rig.renderer->leftPhase (modelAt (model))), 0.25, 1e-6);
    }
}

} // namespace
} // namespace lumeto
