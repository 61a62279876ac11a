#pragma once

// How the render tool stops on a mistake or a failure: a RenderError thrown from
// wherever it is found, carrying the one line the user reads and the exit status;
// main prints it. Warnings go to standard error and the render goes on.

#include <juce_core/juce_core.h>

namespace lumeto::render
{

// Exit status 2 for a mistake in the command line, 1 for a failure (a file that
// cannot be read or written, a state that is not accepted).
constexpr int usageMistake = 2;
constexpr int failure = 1;

struct RenderError
{
    juce::String message;
    int exitCode = failure;
};

[[noreturn]] void fail (const juce::String& message, int exitCode = failure);

void warn (const juce::String& message);

// A path as the messages show it.
juce::String inQuotes (const juce::String& path);

} // namespace lumeto::render
