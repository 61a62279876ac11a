// The whole processBlock per model at 48 kHz in blocks of 512 and of 32, as a
// host calls it. Reported per stereo sample, to set beside the bare engine pairs;
// the difference between the two block sizes is the cost of a block itself.

#include "bench/dsp/BenchSignals.h"
#include "plugin/LumetoProcessor.h"
#include "dsp/SpeedMapping.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <random>

namespace
{

void processBlockForModel (benchmark::State& state)
{
    const int model = (int) state.range (0);
    const int blockSize = (int) state.range (1);

    LumetoProcessor processor;
    auto set = [&] (const char* id, float value) { processor.apvts.getParameter (id)->setValueNotifyingHost (value); };
    set ("Model", (float) model / 3.0f);
    set ("Color", 1.0f);
    set ("Depth", 0.5f);
    set ("Speed", (float) lumeto::hzToSpeed (0.5));
    processor.prepareToPlay (48000.0, blockSize);

    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    juce::AudioBuffer<float> source (2, blockSize * 16);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < source.getNumSamples(); ++k)
            source.setSample (ch, k, noise (random));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int offset = 0;

    for (auto _ : state)
    {
        // Fresh input as a host would hand it; the copy is timed too (pausing the
        // clock costs more than the copy on this machine).
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, offset, blockSize);
        offset = (offset + blockSize) % source.getNumSamples();

        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    lumeto::bench::reportTimePerStereoSample (state, blockSize);
    state.SetLabel (lumeto::modelNames[model].toStdString());
}

BENCHMARK (processBlockForModel)->ArgsProduct ({ { 0, 1, 2, 3 }, { 512, 32 } })->Unit (benchmark::kMicrosecond);

} // namespace

// The framework is set up for the whole run and taken down before its own statics
// go at exit, so the program ends cleanly.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
