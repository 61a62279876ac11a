// lumeto-stress: the stress run on the processor itself, with its window opening and
// closing. Built normally and with ThreadSanitizer.
//   lumeto-stress [--seconds S] [--seed N]

#include "StressDriver.h"

#include "editor/LumetoEditor.h"
#include "plugin/LumetoProcessor.h"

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

    std::printf ("%d passed, %d failed\n", 1 - failures, failures);
    return failures == 0 ? 0 : 1;
}
