/*
 * Reads the state file once when constructed, then lays the settings on whichever processor it is
 * given. Because applyTo is const and works from stored copies, several processors can be given
 * the same start. It also prints the list of factory presets.
 */
#include "tools/render/StartingSettings.h"

#include "tools/render/Files.h"
#include "tools/render/ParameterText.h"
#include "tools/render/RenderError.h"
#include "plugin/FactoryPresets.h"
#include "plugin/Vst3PresetFile.h"

#include <iostream>

namespace lumeto::render
{

namespace
{

// A saved state is a few kilobytes; a file much larger is not one.
constexpr std::int64_t largestStateFile = 1 << 20;

// The plug-in's state block (as --state-out writes it, or a host saves it), or
// one of Lumeto's .vstpreset files.
juce::MemoryBlock readStateFile (const juce::String& given)
{
    const auto info = checkInput ("--state-in", given);
    if (info.size > largestStateFile)
        fail ("the state in " + inQuotes (given) + " is not accepted: it is larger than 1 MB, and a saved state is a few kilobytes");
    juce::MemoryBlock data;
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (given).loadFileAsData (data))
        fail ("cannot read state " + inQuotes (given));
    // Data that is not recognised as a preset file goes back unchanged, and restoreState decides
    // later whether it is a valid state.
    if (auto fromPreset = lumeto::readVst3PresetState (data))
        return *fromPreset;
    return data;
}

} // namespace

StartingSettings::StartingSettings (const Options& options)
    : stateInPath (options.stateInPath), preset (options.preset), sets (syncFirst (options.sets))
{
    if (stateInPath.isNotEmpty())
        stateIn = readStateFile (stateInPath);
}

void StartingSettings::applyTo (LumetoProcessor& processor) const
{
    // The path, not the data, tells whether a state was asked for, so an empty file is refused
    // instead of being passed over.
    if (stateInPath.isNotEmpty() && (stateIn.isEmpty() || ! processor.restoreState (stateIn.getData(), (int) stateIn.getSize())))
        fail ("the state in " + inQuotes (stateInPath) + " is not accepted: --state-in takes a file written by "
              "--state-out (the plug-in's saved state) or one of Lumeto's .vstpreset files");

    // The name must be one findFactoryPreset knows, as its result is used directly as the index.
    // The preset goes over the restored state, and the assignments below go over both.
    if (preset.isNotEmpty())
        lumeto::applyFactoryPreset (processor.apvts, lumeto::factoryPresets[(size_t) lumeto::findFactoryPreset (preset)]);

    for (auto& assignment : sets)
        setParameterFromText (processor, assignment);
}

void listPresets()
{
    for (const auto& preset : lumeto::factoryPresets)
        std::cout << preset.name << '\t' << lumeto::modelNames[preset.model] << '\t' << preset.purpose << '\n';
}

} // namespace lumeto::render
