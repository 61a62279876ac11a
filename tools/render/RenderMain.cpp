// lumeto-render: drives the Lumeto processor the way a host does (bus layout,
// prepareToPlay, processBlock in blocks, a play head, bypass and state calls) and
// writes the result as a 32-bit float WAV file, a picture of the window, or the
// state. main reads as the steps of a render; each step's room is named for it.

#include "tools/render/Files.h"
#include "tools/render/ParameterText.h"
#include "tools/render/RenderError.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderSession.h"
#include "tools/render/RenderSource.h"
#include "tools/render/StartingSettings.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>

namespace
{

using namespace lumeto::render;

// What was printed sent on now: a standard output that cannot take it (a full
// disk, /dev/full) fails the run, before any file is written, instead of being
// lost behind an exit status of 0.
void sendPrinted()
{
    errno = 0;
    if (std::cout.flush())
        return;
    const int error = errno;
    fail ("cannot write to standard output" + (error != 0 ? ": " + juce::String (std::strerror (error)) : juce::String()));
}

int render (const juce::StringArray& args)
{
    const auto commandLine = readCommandLine (args);
    if (commandLine.request == Request::help)
        std::cout << usageText;
    if (commandLine.request == Request::version)
        std::cout << versionText();
    if (commandLine.request != Request::render)
    {
        sendPrinted();
        return 0;
    }
    for (const auto& warning : commandLine.warnings)
        warn (warning);

    const auto& options = commandLine.options;
    const auto outputs = checkOutputs (options);
    std::optional<RenderSource> source;
    if (options.rendering())
        source.emplace (options);

    LumetoProcessor processor;
    setChannelLayout (processor, source ? source->numChannels : 2);
    const StartingSettings settings (options);
    settings.applyTo (processor);

    if (options.listPresets)
        listPresets();
    if (options.printParams)
        printParameters (processor);
    if (options.listPresets || options.printParams)
        sendPrinted();

    if (! source)
        writeStateOnly (processor, outputs);
    else
        renderAndCommit (options, settings, processor, *source, outputs);
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = commandLineArguments (argc, argv);
    removeTemporariesOnSignals();

    try
    {
        return render (args);
    }
    catch (const RenderError& error)
    {
        std::cerr << "lumeto-render: " << error.message << '\n';
        return error.exitCode;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "lumeto-render: out of memory\n";
        return failure;
    }
}
