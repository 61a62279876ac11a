#pragma once

// Loads the first plug-in a format finds in a file or under an identifier, as a host
// does from its scan; null when there is none.

#include "tests/common/TestedProducts.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumeto::hosting
{

// The bundles under test (tests/common/TestedProducts.h).
inline juce::String vst3Bundle() { return lumeto::test::vst3Bundle(); }
inline juce::String lv2Folder() { return lumeto::test::lv2Folder(); }

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier,
                                                              juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fileOrIdentifier);
    if (types.isEmpty())
    {
        error = "no plug-in found in " + fileOrIdentifier;
        return nullptr;
    }

    return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
}

} // namespace lumeto::hosting
