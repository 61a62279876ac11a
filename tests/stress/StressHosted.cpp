// lumeto-stress-hosted: the stress run on the built VST3 and LV2 bundles, loaded
// through the framework's hosting classes as a host loads them (no window: a hosted
// editor needs a display), and on the built CLAP in our own CLAP host.
//   lumeto-stress-hosted [--amount X] [--seconds S] [--seed N] [--hang-guard S] [--only vst3|lv2|clap]
// Each format does its own amount of work (1 is about ten seconds of an idle
// machine); --seconds makes each run at least that long as well. The plug-ins
// are the ones the environment names (tests/common/TestedProducts.h).

#include "StressDriver.h"

#include "tests/common/PrivateHome.h"
#include "tests/hosting/LoadPlugin.h"

#if LUMETO_WITH_CLAP_HOST
 #include "tests/claphost/ClapTestHost.h"

namespace
{
// The CLAP as a busy host drives it, by the CLAP's threading rules: sessions at
// 22.05 to 192 kHz with largest blocks of 1 to 4096, activated on the main
// thread and processed on an audio thread of their own, every block a new size
// with parameter events for random parameters at random offsets, and now and then
// a reset; the main thread saves and loads the state between process calls and
// runs the plug-in's timers.
// Every sample finite and bounded; after the last load, the state saved is the
// state loaded; no host call from a forbidden thread.
lumeto::stress::Report stressClap (const lumeto::stress::Options& options)
{
    lumeto::stress::Report report;
    clapHost::Instance clap;
    if (clap.plugin == nullptr)
    {
        report.failure = "could not load the plug-in";
        return report;
    }
    std::vector<clap_param_info_t> infos (clap.params->count (clap.plugin));
    for (uint32_t i = 0; i < infos.size(); ++i)
        clap.params->get_info (clap.plugin, i, &infos[i]);

    std::mt19937 random (options.seed), stateRandom (options.seed + 1);
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    const uint32_t maxima[] = { 1, 17, 64, 256, 511, 512, 1024, 4096 };
    std::vector<uint8_t> lastLoaded;
    const auto target = options.target();
    lumeto::stress::Progress progress;
    const lumeto::stress::Schedule schedule (options);
    float largestOutput = 0.0f;

    // Sessions follow one another until the work is done.
    while (report.failure.isEmpty() && ! (progress.reached (target, false) && schedule.mayEnd()))
    {
        if (schedule.hung())
        {
            report.failure = "unfinished after " + juce::String (schedule.elapsedSeconds(), 1) + " s: "
                             + progress.describe (target, false);
            break;
        }

        const double rate = rates[random() % 6];
        const uint32_t maximum = maxima[random() % 8];
        if (! clap.activate (rate, maximum, false))
        {
            report.failure = "activation failed at " + juce::String (rate) + " Hz";
            break;
        }
        const long long sessionSamples = (long long) (rate * (1.0 + 3.0 * (double) (random() % 1000) / 1000.0));

        std::atomic<bool> sessionOver { false };
        juce::String audioFailure;
        std::thread audio ([&]
        {
            if (! clap.startProcessingHere())
                audioFailure = "start_processing failed";
            std::vector<float> left (maximum), right (maximum);
            long long done = 0;
            while (audioFailure.isEmpty() && done < sessionSamples && ! schedule.hung())
            {
                const auto n = 1 + (uint32_t) (random() % maximum);
                for (uint32_t k = 0; k < n; ++k)
                {
                    left[k] = (float) ((int) (random() % 2001) - 1000) / 1000.0f;
                    right[k] = (float) ((int) (random() % 2001) - 1000) / 1000.0f;
                }
                clapHost::EventList events;
                for (int e = 0; e < 3; ++e)
                {
                    const auto& info = infos[random() % infos.size()];
                    const double unit = (double) (random() % 1001) / 1000.0;
                    events.add (info.id, info.min_value + unit * (info.max_value - info.min_value), (uint32_t) (random() % n));
                }
                events.sortByTime();
                if (! clap.processBlock (left.data(), right.data(), n, events))
                    audioFailure = "process reported an error";

                for (uint32_t k = 0; k < n && audioFailure.isEmpty(); ++k)
                    for (const float y : { left[k], right[k] })
                    {
                        if (! std::isfinite (y) || std::abs (y) > lumeto::stress::outputBound)
                            audioFailure = "output sample " + juce::String (y) + " at " + juce::String (rate) + " Hz, block of "
                                           + juce::String (n);
                        largestOutput = std::max (largestOutput, std::abs (y));
                    }
                if (random() % 500 == 0)
                {
                    clap.plugin->reset (clap.plugin);
                    ++progress.resets;
                }
                done += n;
                progress.samples += n;
                ++progress.blocks;
            }
            clap.plugin->stop_processing (clap.plugin);
            if (done >= sessionSamples)
                ++progress.sessions;
            sessionOver = true;
        });

        while (! sessionOver.load())
        {
            lastLoaded = clap.saveState();
            if (lastLoaded.empty() || ! clap.loadState (lastLoaded))
                report.failure = "the state did not save and load";
            ++progress.restores;
            clap.runMainLoop (std::chrono::milliseconds (2 + (int) (stateRandom() % 20)));
        }
        audio.join();
        clap.plugin->deactivate (clap.plugin);
        clap.active = false;
        if (report.failure.isEmpty())
            report.failure = audioFailure;
    }

    // Every parameter moved away, then the last state loaded: it is all that remains.
    clapHost::EventList elsewhere;
    for (const auto& info : infos)
        elsewhere.add (info.id, info.min_value + 0.3 * (info.max_value - info.min_value));
    clap.flush (elsewhere);
    if (report.failure.isEmpty() && (lastLoaded.empty() || ! clap.loadState (lastLoaded) || clap.saveState() != lastLoaded))
        report.failure = "the state saved after the last load differs from the state loaded";
    if (report.failure.isEmpty() && ! clap.record.misuse.empty())
        report.failure = clap.record.misuse.front();

    progress.copyTo (report);
    report.largestOutput = largestOutput;
    report.seconds = schedule.elapsedSeconds();
    return report;
}
} // namespace
#endif

int main (int argc, char** argv)
{
    lumeto::test::PrivateHome home;
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    lumeto::stress::Options options;
    juce::String only;
    std::setvbuf (stdout, nullptr, _IOLBF, 0); // each result as soon as it is known
    for (int i = 1; i < argc; i += 2)
    {
        const bool known = i + 1 < argc
                           && (lumeto::stress::readOption (options, argv[i], argv[i + 1]) || juce::String (argv[i]) == "--only");
        if (! known)
        {
            std::fprintf (stderr, "usage: lumeto-stress-hosted [--amount X] [--seconds S] [--seed N] [--hang-guard S] [--only vst3|lv2|clap]\n");
            return 2;
        }
        if (juce::String (argv[i]) == "--only")
            only = argv[i + 1];
    }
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
        lumeto::stress::print (name, report);
        (report.failure.isEmpty() ? passed : failed) += 1;
    };

    juce::VST3PluginFormat vst3;
    if (only.isEmpty() || only == "vst3")
        stress ("VST3", vst3, lumeto::hosting::vst3Bundle());

    juce::LV2PluginFormat lv2;
    lv2.searchPathsForPlugins (juce::FileSearchPath (lumeto::hosting::lv2Folder()), false, false);
    auto shared = options;
    options.stateOnlyWhileStopped = true;
    options.checkLastRestore = false;
    // State calls wait for the gap between sessions there: one restore a session,
    // and a reset after one restore in eight.
    options.work.restores = options.work.sessions;
    options.work.resets = 0;
    if (only.isEmpty() || only == "lv2")
        stress ("LV2", lv2, LUMETO_LV2_URI);
    options = shared;

#if LUMETO_WITH_CLAP_HOST
    if (only.isEmpty() || only == "clap")
    {
        const auto report = stressClap (options);
        lumeto::stress::print ("CLAP", report);
        (report.failure.isEmpty() ? passed : failed) += 1;
    }
#endif

    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
