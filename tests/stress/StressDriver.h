#pragma once

// Drives one audio processor the way a busy, careless host would, from a fixed
// seed: every block a new size (1 to the prepared maximum, odd sizes included),
// sessions at 22.05 to 192 kHz, every parameter automated on every block, host
// bypass, a play head that moves, stops and changes tempo, state saved and restored
// from another thread while audio runs, reset from that thread, and the window
// opened and closed on the message thread. Every output sample must be finite and
// within a bound, and after the last restore the processor must play exactly the
// restored settings.
//
// A run ends on work done, not on time: once every kind of work has reached its
// count, so a slow or loaded machine takes longer and reaches the same verdict.
// Wall time only guards against a hang.
//
// Output bound: the input is noise at full scale (peak 1). The loudest model with
// full feedback and its makeup gain stays below about 12 (22 dB) at full scale in
// the renderer's own tests; 40 leaves room for transients while still catching any
// runaway loop, which grows without bound within a few blocks.

#include "plugin/JuceCompat.h"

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

using Clock = std::chrono::steady_clock;

// The work a run does before it ends: every count must reach its figure.
struct Work
{
    long long blocks = 0;
    long long sessions = 0;
    long long restores = 0;
    long long resets = 0;
    long long windows = 0; // where windows are opened

    Work scaled (double factor) const
    {
        auto times = [factor] (long long n) { return (long long) std::ceil ((double) n * factor); };
        return { times (blocks), times (sessions), times (restores), times (resets), times (windows) };
    }
};

struct Options
{
    unsigned seed = 1;
    // One unit of work: about what an idle 2-core machine does in ten seconds with
    // a plain build (about forty under ThreadSanitizer); a run does `amount` of these.
    Work work { 2000000, 50, 800, 90, 70 };
    double amount = 1.0;
    // Run by hand for a long campaign: at least this long, as well as the work.
    double seconds = 0.0;
    // A run that has not done its work this long after its time is over has hung
    // (a stuck thread); it fails and says what was left undone.
    double hangGuardSeconds = 480.0;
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
    // How the message thread waits: a hosted plug-in needs the message loop to run
    // (its wrapper hands some calls to the message thread), a bare processor does not.
    std::function<void (int milliseconds)> waitOnMessageThread = [] (int ms)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
    };

    Work target() const { return work.scaled (amount); }
};

// Reads the options every stress program shares: --seed N, --amount X (units of
// work), --seconds S (at least this long), --hang-guard S. Unknown flags are left
// to the program; returns false on a bad value.
inline bool readOption (Options& options, const juce::String& flag, const juce::String& value)
{
    const auto number = value.getDoubleValue();
    if (flag == "--seed") options.seed = (unsigned) value.getLargeIntValue();
    else if (flag == "--amount" && number > 0.0) options.amount = number;
    else if (flag == "--seconds" && number >= 0.0) options.seconds = number;
    else if (flag == "--hang-guard" && number > 0.0) options.hangGuardSeconds = number;
    else return false;
    return true;
}

struct Report
{
    long long blocks = 0;
    long long samples = 0;
    long long sessions = 0;
    long long restores = 0;
    long long resets = 0;
    long long editorsOpened = 0;
    double seconds = 0.0;
    float largestOutput = 0.0f;
    juce::String failure;
};

// Counts the threads of a run raise while the message thread watches them.
struct Progress
{
    std::atomic<long long> blocks { 0 }, samples { 0 }, sessions { 0 }, restores { 0 }, resets { 0 }, windows { 0 };

    bool reached (const Work& w, bool withWindows) const
    {
        return blocks.load() >= w.blocks && sessions.load() >= w.sessions && restores.load() >= w.restores
               && resets.load() >= w.resets && (! withWindows || windows.load() >= w.windows);
    }

    juce::String describe (const Work& w, bool withWindows) const
    {
        auto of = [] (const char* what, long long done, long long needed)
        {
            return juce::String (done) + " of " + juce::String (needed) + " " + what;
        };
        auto text = of ("blocks", blocks.load(), w.blocks) + ", " + of ("sessions", sessions.load(), w.sessions) + ", "
                    + of ("restores", restores.load(), w.restores) + ", " + of ("resets", resets.load(), w.resets);
        if (withWindows)
            text << ", " << of ("windows", windows.load(), w.windows);
        return text;
    }

    void copyTo (Report& report) const
    {
        report.blocks = blocks.load();
        report.samples = samples.load();
        report.sessions = sessions.load();
        report.restores = restores.load();
        report.resets = resets.load();
        report.editorsOpened = windows.load();
    }
};

// When a run may end and when it has hung: the work done and the time asked for
// passed ends it; the hang guard after that time fails it.
class Schedule
{
public:
    explicit Schedule (const Options& o)
        : start (Clock::now()),
          minimumEnd (start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (o.seconds))),
          giveUp (minimumEnd + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (o.hangGuardSeconds)))
    {
    }

    bool mayEnd() const { return Clock::now() >= minimumEnd; }
    bool hung() const { return Clock::now() >= giveUp; }
    double elapsedSeconds() const { return std::chrono::duration<double> (Clock::now() - start).count(); }

private:
    Clock::time_point start, minimumEnd, giveUp;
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

// Runs the stress on the processor; the calling thread acts as the message thread.
inline Report run (juce::AudioProcessor& processor, const Options& options)
{
    Report report;
    Progress progress;
    const auto target = options.target();
    const bool withWindows = options.openEditor && processor.hasEditor();
    std::atomic<bool> running { true }, automating { true };
    std::atomic<int> threadsLeft { 2 };
    std::atomic<bool> stateThreadQuiet { false };
    std::atomic<float> largestOutput { 0.0f };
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
            ++progress.restores;
        }

        if (stateRandom() % 8 == 0)
        {
            processor.reset();
            ++progress.resets;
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
        float largest = 0.0f;

        while (running.load())
        {
            const double rate = rates[random() % 6];
            const int maximum = maxima[random() % 8];
            processor.setRateAndBufferSizeDetails (rate, maximum);
            processor.prepareToPlay (rate, maximum);
            juce::AudioBuffer<float> buffer (2, maximum);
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
                        largest = std::max (largest, std::abs (y));
                    }
                largestOutput = largest;

                if (playHead.playing)
                    playHead.ppq += size / rate * playHead.bpm / 60.0;
                playHead.samplePosition += size;
                done += size;
                progress.samples += size;
                ++progress.blocks;
            }

            processor.releaseResources();
            if (done >= sessionSamples)
                ++progress.sessions;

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

    // The message thread: windows open and close while the rest goes on, until the
    // work is done (and the time asked for has passed).
    const Schedule schedule (options);
    std::mt19937 random (options.seed + 2);

    while (running.load() && ! (progress.reached (target, withWindows) && schedule.mayEnd()))
    {
        if (schedule.hung())
        {
            fail ("unfinished after " + juce::String (schedule.elapsedSeconds(), 1) + " s: "
                  + progress.describe (target, withWindows));
            break;
        }

        if (withWindows)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            if (editor != nullptr)
            {
                ++progress.windows;
                juce::Image image (juce::Image::RGB, std::max (1, editor->getWidth()), std::max (1, editor->getHeight()), true);
                for (int frame = 0; frame < 3; ++frame)
                {
                    if (options.onEditorFrame)
                        options.onEditorFrame (*editor);
                    juce::Graphics g (image);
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
        // No restore of the state thread's may land after this one: wait until it
        // has seen that automation stopped.
        while (! stateThreadQuiet.load() && running.load())
        {
            if (schedule.hung())
            {
                fail ("the state thread did not stop restoring");
                return;
            }
            options.waitOnMessageThread (5);
        }

        // A hosted plug-in gets parameter changes with the audio (VST3 does): wait
        // until two more blocks have run, the second begun after the changes, so
        // they have arrived before the state is saved or restored.
        auto waitForChangesToArrive = [&]
        {
            const long long from = progress.blocks.load();
            while (progress.blocks.load() < from + 2 && running.load())
            {
                if (schedule.hung())
                {
                    fail ("the audio stopped before parameter changes could arrive");
                    return;
                }
                options.waitOnMessageThread (1);
            }
        };

        // Compared as the host shows them: a switch set to 0.3 holds 0.3 but reads Off.
        juce::StringArray expected;
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (0.3f);
        for (auto* parameter : parameters)
            expected.add (parameter->getCurrentValueAsText());
        waitForChangesToArrive();
        juce::MemoryBlock chosen;
        processor.getStateInformation (chosen);
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (0.9f);
        waitForChangesToArrive();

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
        checkLastRestore ([] { lumeto::compat::runMessagesUntilIdle(); });

    running = false;
    while (threadsLeft.load() > 0)
        options.waitOnMessageThread (5);
    audio.join();
    state.join();

    processor.setPlayHead (nullptr);
    progress.copyTo (report);
    report.largestOutput = largestOutput.load();
    report.seconds = schedule.elapsedSeconds();
    return report;
}

inline void print (const char* name, const Report& report)
{
    std::printf ("%s: %.1f s, %lld blocks, %lld samples, %lld sessions, %lld restores, %lld resets, %lld windows, largest output %.3f: %s\n",
                 name, report.seconds, report.blocks, report.samples, report.sessions, report.restores, report.resets,
                 report.editorsOpened, (double) report.largestOutput,
                 report.failure.isEmpty() ? "clean" : report.failure.toRawUTF8());
}

} // namespace lumeto::stress
