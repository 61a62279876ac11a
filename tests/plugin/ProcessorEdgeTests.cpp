// The processor at the edges a host can take it to: extreme sample rates, blocks
// of one sample and blocks larger than prepared, mono, subnormal input, very hot
// input, a re-prepare in the middle of a ramp, a transport far into a session,
// states from older and newer versions, and the window open while a host
// restores and bypasses.

#include "editor/LumetoEditor.h"
#include "plugin/JuceCompat.h"
#include "plugin/LumetoProcessor.h"
#include "ProcessorDriving.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Renders the whole buffer in place in host blocks of blockSize (the last one shorter).
void render (LumetoProcessor& p, juce::AudioBuffer<float>& buffer, int blockSize, bool bypassed = false)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        if (bypassed)
            p.processBlockBypassed (block, midi);
        else
            p.processBlock (block, midi);
    }
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int k = 0; k < a.getNumSamples(); ++k)
            if (a.getSample (ch, k) != b.getSample (ch, k))
                return false;
    return true;
}

// At every sample rate a host may run, every model makes a bounded sound of its
// own, and host blocks of one sample or of more than prepared sound exactly as
// blocks of the prepared size. (With a stereo offset the right oscillator is
// realigned at every chunk, so the comparison runs without one.)
TEST (ProcessorEdges, ExtremeRatesAndBlockSizesSoundTheSame)
{
    for (double fs : { 8000.0, 384000.0, 768000.0 })
    {
        for (int model = 0; model < 4; ++model)
        {
            SCOPED_TRACE (juce::String (fs) + " Hz, model " + juce::String (model));
            const auto input = noiseBuffer (2, (int) (fs / 4), 5);

            auto renderInBlocks = [&] (int blockSize)
            {
                LumetoProcessor p;
                setParam (p, "Model", (float) model / 3.0f);
                setParam (p, "Speed", 0.8f);
                setParam (p, "Spread", 0.0f);
                p.prepareToPlay (fs, 256);
                auto buffer = input;
                render (p, buffer, blockSize);
                return buffer;
            };

            const auto prepared = renderInBlocks (256);
            double heard = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < prepared.getNumSamples(); ++k)
                {
                    ASSERT_TRUE (std::isfinite (prepared.getSample (ch, k)));
                    ASSERT_LT (std::abs (prepared.getSample (ch, k)), 8.0f);
                    heard = std::max (heard, (double) std::abs (prepared.getSample (ch, k) - input.getSample (ch, k)));
                }
            EXPECT_GT (heard, 0.05);

            EXPECT_TRUE (identical (renderInBlocks (1), prepared, 2));
            EXPECT_TRUE (identical (renderInBlocks (3 * 256 + 5), prepared, 2));
        }
    }
}

// A mono track: both engines hear the one channel and the left result is written
// back, exactly what the left channel of a stereo track with the same signal on
// both sides plays.
TEST (ProcessorEdges, MonoPlaysTheLeftOfTheSameSignalInStereo)
{
    for (int model = 0; model < 4; ++model)
    {
        SCOPED_TRACE (model);
        const auto mono = noiseBuffer (1, 24000, 6);
        juce::AudioBuffer<float> stereo (2, 24000);
        stereo.copyFrom (0, 0, mono, 0, 0, 24000);
        stereo.copyFrom (1, 0, mono, 0, 0, 24000);

        LumetoProcessor monoProcessor, stereoProcessor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (monoProcessor.setBusesLayout (layout));

        for (auto* p : { &monoProcessor, &stereoProcessor })
        {
            setParam (*p, "Model", (float) model / 3.0f);
            setParam (*p, "Spread", 0.8f); // the two engines differ, so the left one must be the one heard
            p->prepareToPlay (48000.0, 512);
        }

        auto monoOut = mono;
        render (monoProcessor, monoOut, 512);
        render (stereoProcessor, stereo, 512);

        EXPECT_TRUE (identical (monoOut, stereo, 1));
        bool sidesDiffer = false;
        for (int k = 0; k < 24000; ++k)
            sidesDiffer |= stereo.getSample (0, k) != stereo.getSample (1, k);
        EXPECT_TRUE (sidesDiffer);
    }
}

// With the effect off, a subnormal input sample comes out as exactly zero.
TEST (ProcessorEdges, SubnormalInputWithTheEffectOffComesOutAsZero)
{
    LumetoProcessor p;
    setParam (p, "On", 0.0f);
    p.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    const float subnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
    ASSERT_EQ (std::fpclassify (subnormal), FP_SUBNORMAL);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 64; ++k)
            buffer.setSample (ch, k, (k % 2 == 0 ? 1.0f : -1.0f) * subnormal);

    render (p, buffer, 64);

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ (buffer.getSample (ch, k), 0.0f) << ch << " " << k;
}

// DC and a full-scale square at +24 dBFS, at every corner of Depth and Color:
// each model stays finite and within 20 dB over the input level times its makeup
// and its largest Color gain. The loudest case (BIPHA's resonance on a 3 kHz
// square) reaches about 7.6 times that level; a feedback loop that runs away
// passes the bound within a few samples.
TEST (ProcessorEdges, HotInputStaysWithinTheModelsHeadroom)
{
    const float level = std::pow (10.0f, 24.0f / 20.0f);
    const float makeup[] = { 1.6788040399551392f, 1.0f, 1.5848932266235352f, 1.8197009563446045f };
    const float largestColorGain[] = { 1.0f, 1.0f, 1.0f, std::pow (10.0f, 1.5f / 20.0f) };
    const double fs = 48000.0;

    for (int model = 0; model < 4; ++model)
    {
        const float bound = level * makeup[model] * largestColorGain[model] * 10.0f;

        for (double hz : { 0.0, 50.0, 440.0, 3000.0 })
        {
            for (int corner = 0; corner < 4; ++corner)
            {
                SCOPED_TRACE ("model " + juce::String (model) + ", " + juce::String (hz) + " Hz, corner " + juce::String (corner));
                LumetoProcessor p;
                setParam (p, "Model", (float) model / 3.0f);
                setParam (p, "Depth", (corner & 1) ? 1.0f : 0.0f);
                setParam (p, "Color", (corner & 2) ? 1.0f : 0.0f);
                p.prepareToPlay (fs, 512);

                juce::AudioBuffer<float> buffer (2, (int) fs);
                for (int k = 0; k < buffer.getNumSamples(); ++k)
                {
                    const float x = hz == 0.0 || std::fmod (k * hz / fs, 1.0) < 0.5 ? level : -level;
                    buffer.setSample (0, k, x);
                    buffer.setSample (1, k, x);
                }
                render (p, buffer, 512);

                float peak = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < buffer.getNumSamples(); ++k)
                    {
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, k))) << k;
                        peak = std::max (peak, std::abs (buffer.getSample (ch, k)));
                    }
                EXPECT_LE (peak, bound);
            }
        }
    }
}

// A host that changes the sample rate in the middle of the on/off ramp or a model
// fade gets exactly what a fresh instance prepared at the new rate plays.
TEST (ProcessorEdges, RePrepareMidRampSoundsLikeAFreshInstance)
{
    struct Case { const char* name; const char* id; float value; };
    const Case cases[] = { { "on/off ramp", "On", 0.0f }, { "model fade", "Model", 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LumetoProcessor moved, fresh;
        setParam (moved, "Spread", 0.6f);
        moved.prepareToPlay (48000.0, 256);
        auto warmUp = noiseBuffer (2, 4800, 7);
        render (moved, warmUp, 256);

        // The change starts a 10 ms ramp or a 12 ms fade; 3 ms in, the rate changes.
        setParam (moved, c.id, c.value);
        auto into = noiseBuffer (2, 144, 8);
        render (moved, into, 144);
        moved.prepareToPlay (96000.0, 512);

        setParam (fresh, "Spread", 0.6f);
        setParam (fresh, c.id, c.value);
        fresh.prepareToPlay (96000.0, 512);

        auto a = noiseBuffer (2, 48000, 9);
        auto b = a;
        render (moved, a, 512);
        render (fresh, b, 512);
        EXPECT_TRUE (identical (a, b, 2));
    }
}

// A play head that reports only its time in samples (as some LV2 hosts do), or a
// quarter-note position a million quarters in: the sweep locks there as it does
// at the start of a session.
TEST (ProcessorEdges, TempoLockHoldsFarIntoASession)
{
    const double fs = 48000.0;
    const int block = 480; // a whole number of quarter notes' hundredths at 120 BPM

    auto playFrom = [&] (double ppq, juce::int64 samples, bool givesPpq)
    {
        LumetoProcessor p;
        setParam (p, "Sync", 1.0f);
        setParam (p, "Speed", 0.5f); // "1/4"
        setParam (p, "Model", 1.0f);
        TestPlayHead head (120.0);
        head.givesPpq = givesPpq;
        p.setPlayHead (&head);
        p.setRateAndBufferSizeDetails (fs, block); // as a host does before preparing
        p.prepareToPlay (fs, block);

        auto buffer = noiseBuffer (2, (int) fs * 2, 10);
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            head.ppq = ppq + start / fs * 2.0;
            head.samples = samples + start;
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, block);
            p.processBlock (view, midi);
        }
        p.setPlayHead (nullptr);
        return buffer;
    };

    // The start of a session against the same beat a million quarters later and
    // 2^33 + 2^20 samples (24 quarter notes' worth past a whole number of cycles) in.
    const auto atStart = playFrom (0.25, 0, true);
    const auto farByQuarters = playFrom (1.0e6 + 0.25, 0, true);
    const juce::int64 farSamples = ((juce::int64) 1 << 33) + ((juce::int64) 1 << 20);
    const double farSamplesPpq = (double) farSamples / fs * 2.0;
    const auto farBySamples = playFrom (0.0, farSamples, false);
    const auto sameBeatAsSamples = playFrom (farSamplesPpq - std::floor (farSamplesPpq), 0, true);

    float byQuarters = 0.0f, bySamples = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < atStart.getNumSamples(); ++k)
        {
            byQuarters = std::max (byQuarters, std::abs (atStart.getSample (ch, k) - farByQuarters.getSample (ch, k)));
            bySamples = std::max (bySamples, std::abs (sameBeatAsSamples.getSample (ch, k) - farBySamples.getSample (ch, k)));
        }

    // The positions' own rounding is far below a sample's worth of sweep.
    EXPECT_LT (byQuarters, 1e-4f);
    EXPECT_LT (bySamples, 1e-4f);
}

// A host that gives only its time in samples and a tempo: the quarter notes are
// counted block by block, so the lock follows a tempo change without a jump; a
// locate (a block that does not start where the last one ended) starts the count
// afresh from the time at the present tempo, as at the start of a session.
TEST (ProcessorEdges, QuarterNotesCountedFromSamplesRestartAtALocate)
{
    const double fs = 48000.0;
    const int block = 512;

    struct Step { juce::int64 samples; double bpm; };
    auto play = [&] (const std::vector<Step>& steps)
    {
        LumetoProcessor p;
        setParam (p, "Sync", 1.0f);
        setParam (p, "Speed", 0.5f); // "1/4"
        setParam (p, "Model", 1.0f);
        TestPlayHead head (120.0);
        head.givesPpq = false;
        p.setPlayHead (&head);
        p.setRateAndBufferSizeDetails (fs, block); // as a host does before preparing
        p.prepareToPlay (fs, block);

        auto buffer = noiseBuffer (2, (int) steps.size() * block, 12);
        juce::MidiBuffer midi;
        for (size_t b = 0; b < steps.size(); ++b)
        {
            head.samples = steps[b].samples;
            head.bpm = steps[b].bpm;
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, (int) b * block, block);
            p.processBlock (view, midi);
        }
        p.setPlayHead (nullptr);
        return buffer;
    };

    // 300 blocks (3.2 s); the last 100 (1.07 s) are compared, long after the lock
    // has pulled in (a 60 ms time constant).
    const int blocks = 300, compared = 100;
    const juce::int64 far = 10'000'000;
    auto steps = [&] (auto makeStep)
    {
        std::vector<Step> all;
        for (int b = 0; b < blocks; ++b)
            all.push_back (makeStep (b));
        return all;
    };
    auto lastDifference = [&] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = (blocks - compared) * block; k < blocks * block; ++k)
                worst = std::max (worst, std::abs (a.getSample (ch, k) - b.getSample (ch, k)));
        return worst;
    };

    // Played from far into the timeline at 100 BPM from the start: the reference.
    const auto reference = play (steps ([&] (int b) { return Step { far + b * block, 100.0 }; }));

    struct Case { const char* name; std::function<Step (int)> step; bool same; };
    const Case cases[] = {
        // 120 BPM from sample 0, then a locate to where the reference is: the count
        // starts again there.
        { "a locate", [&] (int b) { return b < 100 ? Step { (juce::int64) b * block, 120.0 }
                                                   : Step { far + b * block, 100.0 }; }, true },
        // Counting on through a tempo change keeps the quarters of the blocks at 120:
        // not where the reference is.
        { "a tempo change, no locate", [&] (int b) { return Step { far + b * block, b < 100 ? 120.0 : 100.0 }; }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto difference = lastDifference (play (steps (c.step)), reference);
        if (c.same)
            EXPECT_LT (difference, 1e-4f);
        else
            EXPECT_GT (difference, 1e-2f);
    }
}

// A state from an older version lacks a parameter: that one takes its default,
// the rest are restored. A newer one may hold a model index past the last: it
// plays the last model.
TEST (ProcessorEdges, StatesFromOlderAndNewerVersions)
{
    LumetoProcessor source;
    setParam (source, "Depth", 0.9f);
    setParam (source, "Color", 0.25f);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    struct Case { const char* name; const char* removed; const char* modelValue; float depth, color, model; };
    const Case cases[] = {
        { "without Depth", "Depth", nullptr, 0.5f, 0.25f, 0.0f },
        { "without Color", "Color", nullptr, 0.9f, 0.8f, 0.0f },
        { "model 3.7", nullptr, "3.7", 0.9f, 0.25f, 3.0f },
        { "model 7", nullptr, "7", 0.9f, 0.25f, 3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::XmlElement edited (*xml);
        if (c.removed != nullptr)
            edited.removeChildElement (edited.getChildByAttribute ("id", c.removed), true);
        if (c.modelValue != nullptr)
            edited.getChildByAttribute ("id", "Model")->setAttribute ("value", c.modelValue);
        juce::MemoryBlock editedBlock;
        juce::AudioProcessor::copyXmlToBinary (edited, editedBlock);

        LumetoProcessor p;
        setParam (p, "Depth", 0.1f);
        setParam (p, "Color", 0.1f);
        setParam (p, "Model", 2.0f / 3.0f);
        p.setStateInformation (editedBlock.getData(), (int) editedBlock.getSize());

        EXPECT_EQ (p.apvts.getRawParameterValue ("Depth")->load(), c.depth);
        EXPECT_EQ (p.apvts.getRawParameterValue ("Color")->load(), c.color);
        EXPECT_EQ (p.apvts.getRawParameterValue ("Model")->load(), c.model);

        // And it plays that model.
        p.prepareToPlay (48000.0, 512);
        auto buffer = noiseBuffer (2, 512, 11);
        render (p, buffer, 512);
        EXPECT_EQ (p.displayModel(), (int) c.model);
    }
}

// With the window open, a host restores a session and bypasses: the controls show
// the restored values and the bypass sounds as it does with the window closed.
TEST (ProcessorEdges, RestoreAndBypassWithTheWindowOpen)
{
    LumetoProcessor source;
    setParam (source, "Depth", 0.9f);
    setParam (source, "Color", 0.25f);
    setParam (source, "Model", 1.0f / 3.0f);
    setParam (source, "On", 0.0f);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    LumetoProcessor withWindow, without;
    withWindow.prepareToPlay (48000.0, 256);
    without.prepareToPlay (48000.0, 256);
    auto editor = std::unique_ptr<LumetoEditor> (dynamic_cast<LumetoEditor*> (withWindow.createEditor()));
    ASSERT_NE (editor, nullptr);

    withWindow.setStateInformation (block.getData(), (int) block.getSize());
    without.setStateInformation (block.getData(), (int) block.getSize());
    lumeto::compat::runMessagesUntilIdle(); // anything the attachments left for the message thread

    EXPECT_EQ (editor->getDepthKnob().getTextFromValue (editor->getDepthKnob().getValue()).upToFirstOccurrenceOf (" ", false, false), "90");
    EXPECT_EQ (editor->getColorKnob().getTextFromValue (editor->getColorKnob().getValue()).upToFirstOccurrenceOf (" ", false, false), "25");
    EXPECT_FALSE (editor->getOnButton().getToggleState());
    editor->timerCallback();
    EXPECT_TRUE (editor->getModelButton (1).getToggleState());

    // On is off in the state: turn it on, then the host bypasses.
    setParam (withWindow, "On", 1.0f);
    setParam (without, "On", 1.0f);
    auto a = noiseBuffer (2, 24000, 12);
    auto b = a;
    render (withWindow, a, 256, true);
    render (without, b, 256, true);
    EXPECT_TRUE (identical (a, b, 2));
    EXPECT_TRUE (editor->getOnButton().getToggleState());
    editor.reset();
}

// STONE keeps its phase in single precision, as designed. At its slowest free
// rate at 192 kHz the step is a few ulps of the phase, so rounding shortens the
// sweep's period by 2.2 % (9 388 032 samples instead of 9 600 000): pinned
// here, so any change to that arithmetic is a decision, not an accident.
TEST (ProcessorEdges, StoneSlowestSweepAt192kHasItsKnownPeriod)
{
    LumetoProcessor p;
    setParam (p, "Speed", 0.0f); // 0.02 Hz
    setParam (p, "Color", 0.0f); // the rate factor is 1
    p.prepareToPlay (192000.0, 4096);

    // The phase starts at 0 on the first sample; the first wrap ends the first cycle.
    juce::AudioBuffer<float> silence (2, 4096);
    juce::MidiBuffer midi;
    double previous = 0.0;
    long long samples = 0, wrappedAt = -1;

    while (wrappedAt < 0 && samples < 12'000'000)
    {
        silence.clear();
        p.processBlock (silence, midi);
        samples += 4096;
        const double phase = p.engine.leftPhase (lumeto::Model::stone);
        if (phase < previous)
            wrappedAt = samples;
        previous = phase;
    }

    ASSERT_GT (wrappedAt, 0) << "no full cycle within 12 million samples";
    const double period = (double) wrappedAt;
    const double nominal = 192000.0 / 0.02;
    EXPECT_NEAR (period / nominal, 0.9779, 0.001) << period << " samples";
}

} // namespace
