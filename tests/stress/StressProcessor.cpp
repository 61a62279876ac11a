// lumeto-stress: the stress run on the processor itself, with its window opening and
// closing. Built normally and with ThreadSanitizer.
//   lumeto-stress [--seconds S] [--seed N]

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
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String flag (argv[i]), value (argv[i + 1]);
        if (flag == "--seconds") options.seconds = value.getDoubleValue();
        else if (flag == "--seed") options.seed = (unsigned) value.getLargeIntValue();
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
    // its timer to fire and is destroyed there.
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
        lumeto::stress::print ("processor", report, options.seconds);
        failures += report.failure.isEmpty() ? 0 : 1;
        if (processor.displayActive.load())
        {
            std::printf ("processor: the screen's flag is still set after every window closed\n");
            ++failures;
        }
    }

    // The last one may be going, holding the message thread: keep the loop running.
    churning = false;
    while (! churnFinished.load())
        lumeto::compat::runMessagesFor (5);
    churn.join();
    std::printf ("other instances: %d destroyed off the message thread\n", instancesDestroyed.load());

    // Starved of its share of the machine, the churn would prove nothing.
    const auto neededInstances = (int) std::floor (0.5 * options.seconds);
    if (instancesDestroyed.load() < neededInstances)
    {
        std::printf ("other instances: starved, fewer than %d destroyed\n", neededInstances);
        ++failures;
    }

    const int checks = 3; // the run, the screen's flag, the churn
    std::printf ("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
