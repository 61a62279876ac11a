// lumeto-stress: the stress run on the processor itself, with its window opening and
// closing. Built normally and with ThreadSanitizer.
//   lumeto-stress [--amount X] [--seconds S] [--seed N] [--hang-guard S]
// --amount scales the work the run does before it ends (1 is about ten seconds of
// an idle machine); --seconds makes it run at least that long as well.

#include "StressDriver.h"

#include "editor/LumetoEditor.h"
#include "plugin/JuceCompat.h"
#include "plugin/LumetoProcessor.h"

#include <atomic>
#include <memory>
#include <thread>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    lumeto::stress::Options options;
    for (int i = 1; i < argc; i += 2)
    {
        if (i + 1 >= argc || ! lumeto::stress::readOption (options, argv[i], argv[i + 1]))
        {
            std::fprintf (stderr, "usage: lumeto-stress [--amount X] [--seconds S] [--seed N] [--hang-guard S]\n");
            return 2;
        }
    }

    // The window's timers, as the message loop would run them.
    options.onEditorFrame = [] (juce::AudioProcessorEditor& editor)
    {
        if (auto* window = dynamic_cast<LumetoEditor*> (&editor))
        {
            window->timerCallback();
            window->getScreen().timerCallback();
        }
    };

    // The message loop runs while the driver waits, so the parameters' timers fire
    // as in a host.
    options.waitOnMessageThread = [] (int ms) { lumeto::compat::runMessagesFor (ms); };

    // Meanwhile other instances come and go on a thread of their own, as an LV2
    // host makes a new one at every new sample rate: each lives long enough for
    // its timer to fire and is destroyed there. They go on until the run is over
    // and at least this many have gone.
    const auto instancesNeeded = (int) std::ceil (200.0 * options.amount);
    std::atomic<bool> churning { true };
    std::atomic<int> instancesDestroyed { 0 };
    std::atomic<bool> churnFinished { false };
    std::thread churn ([&]
    {
        struct Finished { std::atomic<bool>& flag; ~Finished() { flag = true; } } finished { churnFinished };
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;

        for (int i = 0; churning.load(); ++i)
        {
            auto other = std::make_unique<LumetoProcessor>();
            other->prepareToPlay (44100.0, 128);

            for (int block = 0; block < 10 && churning.load(); ++block)
            {
                for (auto* parameter : other->getParameters())
                    parameter->setValueNotifyingHost ((float) ((i + block) % 5) / 5.0f);
                buffer.clear();
                other->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
            }

            other.reset();
            ++instancesDestroyed;
        }
    });

    int failures = 0;
    {
        LumetoProcessor processor;
        const auto report = lumeto::stress::run (processor, options);
        lumeto::stress::print ("processor", report);
        failures += report.failure.isEmpty() ? 0 : 1;
        if (processor.displayActive.load())
        {
            std::printf ("processor: the screen's flag is still set after every window closed\n");
            ++failures;
        }
    }

    // The churn ends once enough instances have gone; the last one may be going,
    // holding the message thread, so the loop keeps running meanwhile.
    const lumeto::stress::Schedule schedule (options);
    bool churnHung = false;
    while (instancesDestroyed.load() < instancesNeeded && ! churnFinished.load())
    {
        if (schedule.hung())
        {
            churnHung = true;
            break;
        }
        lumeto::compat::runMessagesFor (5);
    }
    churning = false;
    while (! churnFinished.load())
        lumeto::compat::runMessagesFor (5);
    churn.join();
    std::printf ("other instances: %d destroyed off the message thread\n", instancesDestroyed.load());
    if (churnHung || instancesDestroyed.load() < instancesNeeded)
    {
        std::printf ("other instances: unfinished, fewer than %d destroyed\n", instancesNeeded);
        ++failures;
    }

    const int checks = 3; // the run, the screen's flag, the churn
    std::printf ("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
