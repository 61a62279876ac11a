// The processor driven as a host drives it: chunking of large blocks, the play
// head, bypass, reset, and no allocation on the audio thread.

#include "plugin/LumetoProcessor.h"
#include "ProcessorDriving.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{

// A play head at a fixed tempo whose position the test moves, counting the calls.
class TestPlayHead final : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;
    // Mutable because getPosition() is const in the base class, yet each call has to be counted.
    mutable int calls = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        ++calls;
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

// The big processor must split the block itself, while the small one is fed the same pieces by
// hand. Matching output shows that the inner chunks behave like separate host blocks.
TEST (Processor, LargeHostBlockIsRenderedInChunksThatEachReadTheHostAfresh)
{
    const double fs = 48000.0;
    const auto input = noiseBuffer (2, 1000, 1);

    // One block of 1000 samples into a processor prepared for 256.
    LumetoProcessor big;
    setParam (big, "Sync", 1.0f);
    setParam (big, "Model", 1.0f); // MF12
    TestPlayHead bigHead;
    // This position never moves during the block, so the two outputs agree only if the processor
    // adds each later chunk's own offset to what the host reports.
    bigHead.ppq = 3.1;
    big.setPlayHead (&bigHead);
    big.prepareToPlay (fs, 256);
    auto bigBuffer = input;
    juce::MidiBuffer midi;
    big.processBlock (bigBuffer, midi);
    // 1000 samples in chunks of at most 256 make 256 + 256 + 256 + 232, with one play head call
    // for each.
    EXPECT_EQ (bigHead.calls, 4);

    // The same audio as four host blocks of at most 256, the position moved on by hand.
    LumetoProcessor small;
    setParam (small, "Sync", 1.0f);
    setParam (small, "Model", 1.0f);
    TestPlayHead smallHead;
    small.setPlayHead (&smallHead);
    small.prepareToPlay (fs, 256);
    auto smallBuffer = input;
    for (int start = 0; start < 1000; start += 256)
    {
        const int n = std::min (256, 1000 - start);
        // At 120 BPM two quarter notes pass per second, hence the factor 2.0. The second block, at
        // sample 256, starts at 3.1 + 256 / 48000 * 2 = about 3.1107. As fs is a double, the
        // division keeps its fraction.
        smallHead.ppq = 3.1 + start / fs * 2.0;
        // The view refers to smallBuffer's own samples, so processing it writes the result
        // straight into that buffer.
        juce::AudioBuffer<float> view (smallBuffer.getArrayOfWritePointers(), 2, start, n);
        small.processBlock (view, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 1000; ++k)
            ASSERT_NEAR (bigBuffer.getSample (ch, k), smallBuffer.getSample (ch, k), 1e-7f) << ch << " " << k;
}

// Sync is left at its default, off, so a single processed block must not call the play head at
// all.
TEST (Processor, PlayHeadIsAskedOnlyWithSyncOn)
{
    LumetoProcessor p;
    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 512);
    auto buffer = noiseBuffer (2, 512, 2);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (head.calls, 0);
}

// Two processors get the same noise in the same blocks: one is bypassed through the host's call,
// the other switched with the On parameter.
TEST (Processor, HostBypassSoundsLikeOnOffAndLeavesOnAlone)
{
    const double fs = 44100.0;
    const auto input = noiseBuffer (2, 4410, 3);
    juce::MidiBuffer midi;

    LumetoProcessor bypassedProc, switchedProc;
    bypassedProc.prepareToPlay (fs, 441);
    switchedProc.prepareToPlay (fs, 441);

    auto a = input, b = input;
    for (int start = 0; start < 4410; start += 441)
    {
        juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), 2, start, 441);
        juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), 2, start, 441);
        // Off covers the third to the seventh block, samples 882 to 3086, so both the way into
        // bypass and the way out are rendered.
        const bool off = start >= 882 && start < 3087;

        if (off)
            bypassedProc.processBlockBypassed (viewA, midi);
        else
            bypassedProc.processBlock (viewA, midi);

        // Set before the block is processed, so that the switch starts at the same sample as the
        // bypass of the other processor.
        setParam (switchedProc, "On", off ? 0.0f : 1.0f);
        switchedProc.processBlock (viewB, midi);
    }

    // Host bypass must not be carried out by writing the user's On parameter.
    EXPECT_EQ (bypassedProc.apvts.getRawParameterValue ("On")->load(), 1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 4410; ++k)
            ASSERT_EQ (a.getSample (ch, k), b.getSample (ch, k)) << ch << " " << k;
    // Fully dry inside the bypass once the 10 ms ramp is over.
    for (int k = 882 + 441; k < 3087; ++k)
        ASSERT_EQ (a.getSample (0, k), input.getSample (0, k)) << k;
}

TEST (Processor, BlockBeforePrepareOrWithoutChannelsPassesUnchanged)
{
    LumetoProcessor p;
    auto buffer = noiseBuffer (2, 128, 4);
    const auto copy = buffer;
    juce::MidiBuffer midi;
    // prepareToPlay() has not been called yet, so the block must come back as it went in.
    p.processBlock (buffer, midi);
    for (int k = 0; k < 128; ++k)
        ASSERT_EQ (buffer.getSample (0, k), copy.getSample (0, k));

    p.prepareToPlay (48000.0, 128);
    // Zero channels but 128 samples: there is no output to compare, and the call only has to
    // return normally.
    juce::AudioBuffer<float> empty (0, 128);
    p.processBlock (empty, midi);
}

TEST (Processor, ResetTwiceClearsOnce)
{
    const auto input = noiseBuffer (2, 2048, 5);
    juce::MidiBuffer midi;

    LumetoProcessor p, fresh;
    setParam (p, "Spread", 0.0f);
    setParam (fresh, "Spread", 0.0f);
    p.prepareToPlay (48000.0, 1024);
    fresh.prepareToPlay (48000.0, 1024);

    auto a = input;
    juce::AudioBuffer<float> first (a.getArrayOfWritePointers(), 2, 0, 1024);
    p.processBlock (first, midi);
    // The first reset has to clear what the first half left behind; the second, with no audio in
    // between, must not disturb that cleared state.
    p.reset();
    p.reset();
    juce::AudioBuffer<float> second (a.getArrayOfWritePointers(), 2, 1024, 1024);
    p.processBlock (second, midi);

    auto b = input;
    // The fresh processor never hears the first 1024 samples, so any trace of them left in p would
    // make the second halves differ.
    juce::AudioBuffer<float> freshSecond (b.getArrayOfWritePointers(), 2, 1024, 1024);
    fresh.processBlock (freshSecond, midi);

    for (int k = 1024; k < 2048; ++k)
        ASSERT_EQ (a.getSample (0, k), b.getSample (0, k)) << k;
}

} // namespace

// A host that writes NaN into a parameter through the framework's own API: the sound
// carries on as before it, and the next finite value is followed as usual.
TEST (Processor, NaNWrittenByTheHostDoesNotFreezeAnyModel)
{
    const double fs = 48000.0;
    const int block = 480;
    const auto input = noiseBuffer (2, block * 100, 9);
    juce::MidiBuffer midi;

    for (int model = 0; model < 4; ++model)
        for (auto* id : { "Depth", "Color", "Speed", "Spread" })
        {
            SCOPED_TRACE (testing::Message() << "model " << model << ", " << id);
            LumetoProcessor hit, plain;
            for (auto* p : { &hit, &plain })
            {
                // Parameter values are normalised: the four models lie at 0, 1/3, 2/3 and 1.
                setParam (*p, "Model", (float) model / 3.0f);
                p->prepareToPlay (fs, block);
            }

            auto a = input, b = input;
            for (int n = 0; n < 100; ++n)
            {
                if (n == 10)
                {
                    hit.apvts.getParameter (id)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
                    // Confirms that the NaN really reached the stored value; if it had been
                    // dropped on the way, the comparison below would prove nothing.
                    ASSERT_TRUE (std::isnan (hit.apvts.getRawParameterValue (id)->load()));
                }
                // The NaN stays in place for blocks 10 to 29, which is 200 ms at 10 ms a block.
                // Then both processors get the same finite value, and hit must follow it exactly
                // as plain does.
                if (n == 30)
                    for (auto* p : { &hit, &plain })
                        setParam (*p, id, 0.85f);

                juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), 2, n * block, block);
                juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), 2, n * block, block);
                hit.processBlock (viewA, midi);
                plain.processBlock (viewB, midi);
            }

            // Exact equality covers the time before, during and after the NaN. A NaN in the output
            // fails as well, since it equals nothing, not even itself.
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < a.getNumSamples(); ++k)
                    ASSERT_EQ (a.getSample (ch, k), b.getSample (ch, k)) << ch << " " << k;
        }
}
