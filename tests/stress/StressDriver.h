#pragma once

// Drives one audio processor the way a busy, careless host would, for a bounded
// time from a fixed seed: every block a new size (1 to the prepared maximum, odd
// sizes included), sessions at 22.05 to 192 kHz, every parameter automated on every
// block, host bypass, a play head that moves, stops and changes tempo, state saved
// and restored from another thread while audio runs, reset from that thread, and
// the window opened and closed on the message thread. Every output sample must be
// finite and within a bound, and after the last restore the processor must play
// exactly the restored settings.
//
// Output bound: the input is noise at full scale (peak 1). The loudest model with
// full feedback and its makeup gain stays below about 12 (22 dB) at full scale in
// the renderer's own tests; 40 leaves room for transients while still catching any
// runaway loop, which grows without bound within a few blocks.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace lumeto::stress
{

inline constexpr float outputBound = 40.0f;

struct Options
{
    double seconds = 60.0;
    unsigned seed = 1;
    bool openEditor = true;
    // The framework's LV2 host maps URIs without a lock, so state calls to its
    // instances race with its own audio path; they are made only while audio is
    // stopped there (between sessions). That host also sends its own copies of the
    // parameters when audio starts again, so the last-restore check is left to the
    // LV2 host tests on lilv for that format.
    bool stateOnlyWhileStopped = false;
    bool checkLastRestore = true;
    bool compareParameterTexts = true;
    // Called on the message thread for each frame of an open window, in place of the
    // window's own timers (nothing here runs the message loop).
    std::function<void (juce::AudioProcessorEditor&)> onEditorFrame;
    // The least work a run must show per second of its time, so a run starved
    // by a slow or stuck thread fails instead of passing on little. Set well
    // below what a loaded machine under ThreadSanitizer does.
    double minimumBlocksPerSecond = 1000.0;
    double minimumSessionsPerSecond = 0.2;
    double minimumRestoresPerSecond = 2.0;
    double minimumResetsPerSecond = 0.2;
    double minimumWindowsPerSecond = 0.5; // where windows are opened
    // How the message thread waits: a hosted plug-in needs the message loop to run
    // (its wrapper hands some calls to the message thread), a bare processor does not.
    std::function<void (int milliseconds)> waitOnMessageThread = [] (int ms)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
    };
};

struct Report
{
    long long blocks = 0;
    long long samples = 0;
    int sessions = 0;
    int restores = 0;
    int resets = 0;
    int editorsOpened = 0;
    float largestOutput = 0.0f;
    juce::String failure;
};

// A play head whose position the audio thread moves; tempo and transport change now and then.
class StressPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        info.setTimeInSamples ((juce::int64) samplePosition);
        return info;
    }

    double bpm = 120.0, ppq = 0.0, samplePosition = 0.0;
    bool playing = true;
};

inline juce::String parameterId (juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->getParameterID();
    return parameter.getName (64);
}

// Fails a run that did less of something than its minimum for its time (unless
// it failed already), so a starved run cannot pass on little.
inline void requireWork (Report& report, const char* what, long long done, double perSecond, double seconds)
{
    const auto needed = (long long) std::floor (perSecond * seconds);
    if (done < needed && report.failure.isEmpty())
        report.failure = juce::String ("starved: ") + juce::String (done) + " " + what + ", fewer than "
                         + juce::String (needed) + " in " + juce::String (seconds) + " s";
}

// Runs the stress on the processor; the calling thread acts as the message thread.
inline Report run (juce::AudioProcessor& processor, const Options& options)
{
    Report report;
    std::atomic<bool> running { true }, automating { true };
    std::atomic<int> threadsLeft { 2 };
    std::atomic<bool> stateThreadQuiet { false };
    std::mutex failureLock;
    auto fail = [&] (const juce::String& what)
    {
        const std::lock_guard<std::mutex> lock (failureLock);
        if (report.failure.isEmpty())
            report.failure = what;
        running = false;
    };

    // The processor's own parameters: the format's bypass parameter is left to the host.
    juce::Array<juce::AudioProcessorParameter*> parameters;
    for (auto* parameter : processor.getParameters())
        if (! parameter->getName (64).containsIgnoreCase ("bypass"))
            parameters.add (parameter);

    StressPlayHead playHead;
    processor.setPlayHead (&playHead);

    std::mt19937 stateRandom (options.seed + 1);
    auto saveRestoreReset = [&] (const std::function<void (int)>& wait)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        wait (2 + (int) (stateRandom() % 20));

        if (automating.load())
        {
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            ++report.restores;
        }

        if (stateRandom() % 8 == 0)
        {
            processor.reset();
            ++report.resets;
        }
    };

    std::thread audio ([&]
    {
        struct Done { std::atomic<int>& left; ~Done() { --left; } } finished { threadsLeft };
        std::mt19937 random (options.seed);
        const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
        const int maxima[] = { 1, 17, 64, 256, 511, 512, 1024, 4096 };
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f), unit (0.0f, 1.0f);
        juce::MidiBuffer midi;

        while (running.load())
        {
            const double rate = rates[random() % 6];
            const int maximum = maxima[random() % 8];
            processor.setRateAndBufferSizeDetails (rate, maximum);
            processor.prepareToPlay (rate, maximum);
            juce::AudioBuffer<float> buffer (2, maximum);
            ++report.sessions;
            playHead.ppq = 0.0;
            playHead.samplePosition = 0.0;

            // A session lasts a few seconds of audio, or fewer blocks at small sizes.
            const long long sessionSamples = (long long) (rate * (1.0 + 3.0 * unit (random)));
            long long done = 0;

            while (running.load() && done < sessionSamples)
            {
                const int size = 1 + (int) (random() % (unsigned) maximum);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < size; ++k)
                        block.setSample (ch, k, noise (random));

                if (automating.load())
                {
                    for (auto* parameter : parameters)
                        if (random() % 3 == 0)
                            parameter->setValueNotifyingHost (unit (random));

                    if (random() % 200 == 0)
                    {
                        playHead.playing = ! playHead.playing;
                        playHead.bpm = 40.0 + 200.0 * unit (random);
                    }
                }

                const bool bypassed = automating.load() && random() % 50 < 3;
                if (bypassed)
                    processor.processBlockBypassed (block, midi);
                else
                    processor.processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < size; ++k)
                    {
                        const float y = block.getSample (ch, k);
                        if (! std::isfinite (y) || std::abs (y) > outputBound)
                        {
                            fail ("output sample " + juce::String (y) + " at " + juce::String (rate) + " Hz, block of "
                                  + juce::String (size));
                            return;
                        }
                        report.largestOutput = std::max (report.largestOutput, std::abs (y));
                    }

                if (playHead.playing)
                    playHead.ppq += size / rate * playHead.bpm / 60.0;
                playHead.samplePosition += size;
                done += size;
                report.samples += size;
                ++report.blocks;
            }

            processor.releaseResources();

            if (options.stateOnlyWhileStopped && running.load())
                saveRestoreReset ([] (int) {});
        }
    });


    // State saved and restored, and resets, from a thread of its own while audio runs.
    std::thread state ([&]
    {
        struct Done { std::atomic<int>& left; ~Done() { --left; } } finished { threadsLeft };
        const std::function<void (int)> sleep = [] (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); };

        while (running.load() && ! options.stateOnlyWhileStopped)
        {
            if (! automating.load())
            {
                stateThreadQuiet = true;
                sleep (5);
                continue;
            }
            saveRestoreReset (sleep);
        }
    });

    // The message thread: windows open and close while the rest goes on.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double> (options.seconds);
    std::mt19937 random (options.seed + 2);

    while (running.load() && std::chrono::steady_clock::now() < end)
    {
        if (options.openEditor && processor.hasEditor())
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            if (editor != nullptr)
            {
                ++report.editorsOpened;
                juce::Image target (juce::Image::RGB, std::max (1, editor->getWidth()), std::max (1, editor->getHeight()), true);
                for (int frame = 0; frame < 3; ++frame)
                {
                    if (options.onEditorFrame)
                        options.onEditorFrame (*editor);
                    juce::Graphics g (target);
                    editor->paintEntireComponent (g, true);
                    options.waitOnMessageThread (5 + (int) (random() % 30));
                }

                // As a host does before deleting the window; JUCE 8's editor no
                // longer tells the processor itself, and without this no second
                // window would open.
                processor.editorBeingDeleted (editor.get());
            }
        }
        else
        {
            options.waitOnMessageThread (20);
        }

    }

    // The last restore, with automation stopped: what it carried is what must play.
    // It is made while audio runs, or after it stopped where state calls must wait.
    automating = false;
    auto checkLastRestore = [&] (const std::function<void()>& settle)
    {
        // No restore of the state thread's may land after this one.
        for (int waited = 0; ! stateThreadQuiet.load() && waited < 5000; waited += 5)
            options.waitOnMessageThread (5);
        options.waitOnMessageThread (50);

        // Compared as the host shows them: a switch set to 0.3 holds 0.3 but reads Off.
        juce::StringArray expected;
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (0.3f);
        for (auto* parameter : parameters)
            expected.add (parameter->getCurrentValueAsText());
        juce::MemoryBlock chosen;
        processor.getStateInformation (chosen);
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (0.9f);

        processor.setStateInformation (chosen.getData(), (int) chosen.getSize());
        settle();

        // The plug-in saves what it restored, byte for byte ...
        juce::MemoryBlock after;
        processor.getStateInformation (after);
        if (after != chosen)
            fail ("the state saved after the last restore differs from the state restored");

        // ... and, where the parameters are its own, shows it (a host's copies of the
        // values follow at the host's pace).
        if (options.compareParameterTexts)
            for (int i = 0; i < parameters.size(); ++i)
                if (parameters[i]->getCurrentValueAsText() != expected[i])
                    fail ("after the last restore " + parameterId (*parameters[i]) + " reads "
                          + parameters[i]->getCurrentValueAsText() + ", not " + expected[i]);
    };

    if (running.load() && options.checkLastRestore)
        checkLastRestore ([&] { options.waitOnMessageThread (100); });

    running = false;
    while (threadsLeft.load() > 0)
        options.waitOnMessageThread (5);
    audio.join();
    state.join();

    processor.setPlayHead (nullptr);

    auto atLeast = [&] (const char* what, long long done, double perSecond)
    {
        requireWork (report, what, done, perSecond, options.seconds);
    };
    atLeast ("blocks", report.blocks, options.minimumBlocksPerSecond);
    atLeast ("sessions", report.sessions, options.minimumSessionsPerSecond);
    atLeast ("restores", report.restores, options.minimumRestoresPerSecond);
    atLeast ("resets", report.resets, options.minimumResetsPerSecond);
    if (options.openEditor && processor.hasEditor())
        atLeast ("windows", report.editorsOpened, options.minimumWindowsPerSecond);

    return report;
}

inline void print (const char* name, const Report& report, double seconds)
{
    std::printf ("%s: %.0f s, %lld blocks, %lld samples, %d sessions, %d restores, %d resets, %d windows, largest output %.3f: %s\n",
                 name, seconds, report.blocks, report.samples, report.sessions, report.restores, report.resets,
                 report.editorsOpened, (double) report.largestOutput,
                 report.failure.isEmpty() ? "clean" : report.failure.toRawUTF8());
}

} // namespace lumeto::stress
