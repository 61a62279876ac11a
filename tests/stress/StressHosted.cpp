// lumeto-stress-hosted: the stress run on the built VST3 and LV2 bundles, loaded
// through the framework's hosting classes as a host loads them (no window: a hosted
// editor needs a display).
//   lumeto-stress-hosted [--seconds S] [--seed N]     (the time is split between the two)

#include "StressDriver.h"

namespace
{

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fileOrIdentifier);
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
}

} // namespace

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
    options.seconds *= 0.5;
    options.openEditor = false;
    options.compareParameterTexts = false;
    options.waitOnMessageThread = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    int passed = 0, failed = 0;
    auto stress = [&] (const char* name, std::unique_ptr<juce::AudioPluginInstance> plugin)
    {
        if (plugin == nullptr)
        {
            std::printf ("%s: could not load the plug-in\n", name);
            ++failed;
            return;
        }
        const auto report = lumeto::stress::run (*plugin, options);
        lumeto::stress::print (name, report, options.seconds);
        (report.failure.isEmpty() ? passed : failed) += 1;
    };

    juce::VST3PluginFormat vst3;
    stress ("VST3", load (vst3, LUMETO_VST3_BUNDLE));

    juce::LV2PluginFormat lv2;
    lv2.searchPathsForPlugins (juce::FileSearchPath (LUMETO_LV2_FOLDER), false, false);
    options.stateOnlyWhileStopped = true;
    options.checkLastRestore = false;
    stress ("LV2", load (lv2, LUMETO_LV2_URI));

    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
