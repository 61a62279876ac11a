// lumeto-preset-files: writes the factory presets as the LV2 and VST3 hosts read
// them, from the one table in the plug-in, with each preset's state block made by
// the plug-in itself (its parameters only: no window size).
//
//   lumeto-preset-files --lv2 path/to/Lumeto.lv2 --vst3 path/to/folder
//
// LV2: presets/<name>.ttl in the bundle, one pset:Preset each whose state holds the
// block under the key the framework's LV2 wrapper restores (its base-64 text of the
// block), listed in manifest.ttl with rdfs:seeAlso. The framework rewrites the
// manifest on every build; the entries are appended after a marker line, and a run
// on a manifest that has them replaces them, so they are never listed twice.
// VST3: <name>.vstpreset in the folder (plugin/Vst3PresetFile.h).

#include "plugin/FactoryPresets.h"
#include "plugin/LumetoProcessor.h"
#include "plugin/State.h"
#include "plugin/Vst3PresetFile.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{

const juce::String pluginUri (LUMETO_LV2_URI);
const char* const manifestMarker = "# Factory presets, written by lumeto-preset-files";

// A preset's name as a file name: without the characters file systems refuse.
juce::String safeName (const juce::String& name)
{
    return name.removeCharacters ("\\*?/:<>|\"");
}

// The LV2 file names and URIs also take no spaces.
juce::String fileNameOf (const juce::String& name)
{
    return safeName (name).replaceCharacter (' ', '_');
}

juce::MemoryBlock stateOf (const lumeto::FactoryPreset& preset)
{
    LumetoProcessor processor;
    lumeto::applyFactoryPreset (processor.apvts, preset);
    juce::MemoryBlock block;
    lumeto::writeState (processor.apvts, 0, 0, block);
    return block;
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

bool writeLv2 (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    auto text = manifest.loadFileAsString();
    if (text.isEmpty())
    {
        std::cerr << "lumeto-preset-files: no manifest in " << bundle.getFullPathName() << '\n';
        return false;
    }
    // The framework's part alone, ending in one line break, whether or not the
    // presets were appended before: every run writes the same file.
    text = text.upToFirstOccurrenceOf (manifestMarker, false, false).trimEnd() + "\n";

    const auto folder = bundle.getChildFile ("presets");
    folder.deleteRecursively();
    if (! folder.createDirectory())
        return false;

    juce::String entries;
    entries << "\n" << manifestMarker << "\n";
    for (const auto& preset : lumeto::factoryPresets)
    {
        const auto file = fileNameOf (preset.name);
        const auto uri = "<" + pluginUri + "/presets/" + file + ">";

        juce::String ttl;
        ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
            << "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
            << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
            << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
            << uri << "\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (preset.name) << " ;\n"
            << "\trdfs:comment " << turtleString (preset.purpose) << " ;\n"
            << "\tstate:state [\n"
            << "\t\t<" << pluginUri << ":StateString> " << turtleString (stateOf (preset).toBase64Encoding()) << "\n"
            << "\t] .\n";
        if (! folder.getChildFile (file + ".ttl").replaceWithText (ttl, false, false, "\n"))
            return false;

        entries << "\n" << uri << "\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:seeAlso <presets/" << file << ".ttl> .\n";
    }
    return manifest.replaceWithText (text + entries, false, false, "\n");
}

bool writeVst3 (const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;

    for (const auto& preset : lumeto::factoryPresets)
    {
        const auto file = lumeto::makeVst3PresetFile (stateOf (preset), preset.name);
        if (! folder.getChildFile (safeName (preset.name) + ".vstpreset").replaceWithData (file.getData(), file.getSize()))
            return false;
    }
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String lv2, vst3;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String flag (argv[i]);
        if (flag == "--lv2") lv2 = argv[i + 1];
        else if (flag == "--vst3") vst3 = argv[i + 1];
    }
    if (lv2.isEmpty() && vst3.isEmpty())
    {
        std::cerr << "usage: lumeto-preset-files [--lv2 path/to/Lumeto.lv2] [--vst3 folder]\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (lv2.isNotEmpty() && ! writeLv2 (cwd.getChildFile (lv2)))
    {
        std::cerr << "lumeto-preset-files: could not write the LV2 presets into " << lv2 << '\n';
        return 1;
    }
    if (vst3.isNotEmpty() && ! writeVst3 (cwd.getChildFile (vst3)))
    {
        std::cerr << "lumeto-preset-files: could not write the VST3 presets into " << vst3 << '\n';
        return 1;
    }
    std::cout << "lumeto-preset-files: " << lumeto::numFactoryPresets << " presets written\n";
    return 0;
}
