// lumeto-stress-hosted: the stress run on the built VST3 and LV2 bundles, loaded
// through the framework's hosting classes as a host loads them (no window: a hosted
// editor needs a display).
//   lumeto-stress-hosted [--seconds S] [--seed N] [--vst3 BUNDLE] [--lv2-folder FOLDER] [--only vst3|lv2]
// The time is split between the two; the bundles default to the ones built here.

#include "StressDriver.h"

#include "tests/hosting/LoadPlugin.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    lumeto::stress::Options options;
    juce::String vst3Bundle (LUMETO_VST3_BUNDLE), lv2Folder (LUMETO_LV2_FOLDER), only;
    std::setvbuf (stdout, nullptr, _IOLBF, 0); // each result as soon as it is known
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String flag (argv[i]), value (argv[i + 1]);
        if (flag == "--seconds") options.seconds = value.getDoubleValue();
        else if (flag == "--seed") options.seed = (unsigned) value.getLargeIntValue();
        else if (flag == "--vst3") vst3Bundle = value;
        else if (flag == "--lv2-folder") lv2Folder = value;
        else if (flag == "--only") only = value;
    }
    if (only.isEmpty())
        options.seconds *= 0.5;
    options.openEditor = false;
    options.compareParameterTexts = false;
    options.waitOnMessageThread = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    int passed = 0, failed = 0;
    auto stress = [&] (const char* name, juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
    {
        juce::String error;
        auto plugin = lumeto::hosting::loadPlugin (format, fileOrIdentifier, error);
        if (plugin == nullptr)
        {
            std::printf ("%s: could not load the plug-in: %s\n", name, error.toRawUTF8());
            ++failed;
            return;
        }
        const auto report = lumeto::stress::run (*plugin, options);
        lumeto::stress::print (name, report, options.seconds);
        (report.failure.isEmpty() ? passed : failed) += 1;
    };

    juce::VST3PluginFormat vst3;
    if (only.isEmpty() || only == "vst3")
        stress ("VST3", vst3, vst3Bundle);

    juce::LV2PluginFormat lv2;
    lv2.searchPathsForPlugins (juce::FileSearchPath (lv2Folder), false, false);
    options.stateOnlyWhileStopped = true;
    options.checkLastRestore = false;
    // State calls wait for the gap between sessions there: one restore a session.
    options.minimumRestoresPerSecond = options.minimumSessionsPerSecond;
    options.minimumResetsPerSecond = 0.02;
    if (only.isEmpty() || only == "lv2")
        stress ("LV2", lv2, LUMETO_LV2_URI);

    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
