#pragma once

// Loads the first plug-in a format finds in a file or under an identifier, as a host
// does from its scan; null when there is none.

#include <juce_audio_processors/juce_audio_processors.h>

namespace lumeto::hosting
{

// The bundles built here, or with LUMETO_TEST_INSTALLED=1 the ones a package
// installed into the system folders.
inline bool testingInstalled()
{
    return juce::SystemStats::getEnvironmentVariable ("LUMETO_TEST_INSTALLED", {}) == "1";
}

#ifdef LUMETO_VST3_BUNDLE
inline juce::String vst3Bundle() { return testingInstalled() ? "/usr/lib/vst3/Lumeto.vst3" : LUMETO_VST3_BUNDLE; }
inline juce::String lv2Folder() { return testingInstalled() ? "/usr/lib/lv2" : LUMETO_LV2_FOLDER; }
#endif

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
