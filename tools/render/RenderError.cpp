/*
 * Throws the error that ends a run, prints warnings without stopping, and puts paths in single
 * quotes.
 */
#include "tools/render/RenderError.h"

#include <iostream>

namespace lumeto::render
{

void fail (const juce::String& message, int exitCode)
{
    throw RenderError { message, exitCode };
}

void warn (const juce::String& message)
{
    std::cerr << "lumeto-render: warning: " << message << '\n';
}

juce::String inQuotes (const juce::String& path) { return "'" + path + "'"; }

} // namespace lumeto::render
