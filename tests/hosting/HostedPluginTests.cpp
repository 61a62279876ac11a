// The plug-in under test as a host loads it: the VST3 and LV2 bundles through the
// framework's own hosting classes, with no display.

#include "tests/common/FramesThatDiffer.h"
#include "tests/common/PrivateHome.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/StereoWav.h"
#include "tests/hosting/LoadPlugin.h"
#include "tests/plugin/TempoMapPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace
{

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::String error;
    auto instance = lumeto::hosting::loadPlugin (format, fileOrIdentifier, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

const char* const parameterNames[] = { "ON", "MODEL", "COLOR", "SPREAD", "DEPTH", "SPEED", "SYNC" };

// The seven parameters in host order with the texts of their defaults, as a VST3
// host shows them.
void checkParametersInOrderWithTexts (juce::AudioPluginInstance& plugin)
{
    const char* const defaultTexts[] = { "On", "STONE", "80", "10", "50", "0.100", "Off" };

    const auto& parameters = plugin.getParameters();
    ASSERT_GE (parameters.size(), 7);
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (parameterNames[i]);
        EXPECT_EQ (parameters[i]->getName (64), juce::String (parameterNames[i]));
        EXPECT_EQ (parameters[i]->getCurrentValueAsText(), juce::String (defaultTexts[i]));
    }
    // Anything past the seven is the host format's own bypass, never a parameter of ours.
    for (int i = 7; i < parameters.size(); ++i)
        EXPECT_TRUE (parameters[i]->getName (64).containsIgnoreCase ("bypass")) << parameters[i]->getName (64);
}

void checkSound (juce::AudioPluginInstance& plugin)
{
    EXPECT_EQ (plugin.getName(), "Lumeto");
    EXPECT_EQ (plugin.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin.getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (plugin.acceptsMidi());

    plugin.prepareToPlay (48000.0, 512);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double difference = 0.0;

    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> input (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 512; ++k)
                input.setSample (ch, k, noise (random));
        buffer.makeCopyOf (input);
        plugin.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 512; ++k)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, k)));
                difference += std::abs (buffer.getSample (ch, k) - input.getSample (ch, k));
            }
    }
    plugin.releaseResources();
    EXPECT_GT (difference / (40 * 512 * 2), 0.01); // the phaser is heard
}

TEST (HostedPlugin, Vst3LoadsWithItsParametersAndProcesses)
{
    juce::VST3PluginFormat vst3;
    auto plugin = load (vst3, lumeto::hosting::vst3Bundle());
    ASSERT_NE (plugin, nullptr) << "could not load " << lumeto::hosting::vst3Bundle();
    checkParametersInOrderWithTexts (*plugin);
    checkSound (*plugin);

    // A state saved through the host wrapper restores into a second instance.
    plugin->getParameters()[4]->setValueNotifyingHost (0.75f);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto second = load (vst3, lumeto::hosting::vst3Bundle());
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (second->getParameters()[4]->getCurrentValueAsText(), "75");
}

// A host may write any normalised value to a switch or a choice. After a restore
// every parameter reads exactly what the state holds, whatever was written before,
// and a state saved after such a write holds what played.
TEST (HostedPlugin, Vst3RestoreSetsEveryParameterWhateverWasWritten)
{
    juce::VST3PluginFormat vst3;
    auto plugin = load (vst3, lumeto::hosting::vst3Bundle());
    ASSERT_NE (plugin, nullptr) << "could not load " << lumeto::hosting::vst3Bundle();
    plugin->prepareToPlay (48000.0, 512);

    // On, Model, Depth and Sync: two switches, a choice and a continuous control.
    const int indices[] = { 0, 1, 4, 6 };
    const char* const names[] = { "On", "Model", "Depth", "Sync" };
    const auto& parameters = plugin->getParameters();

    auto write = [&] (const std::array<float, 4>& values)
    {
        for (size_t i = 0; i < 4; ++i)
            parameters[indices[i]]->setValueNotifyingHost (values[i]);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        plugin->processBlock (buffer, midi);
    };

    auto stateOf = [&] (const std::array<float, 4>& values)
    {
        write (values);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return state;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        std::array<float, 4> before; // written before the restore
        std::array<float, 4> reads;  // read after it
    };

    const Case cases[] = {
        { "on after values near the middle", stateOf ({ 1.0f, 2.0f / 3.0f, 0.7f, 1.0f }), { 0.519f, 0.519f, 0.3f, 0.636f }, { 1.0f, 2.0f / 3.0f, 0.7f, 1.0f } },
        { "off after values just below", stateOf ({ 0.0f, 1.0f / 3.0f, 0.2f, 0.0f }), { 0.3f, 0.1f, 0.69f, 0.2f }, { 0.0f, 1.0f / 3.0f, 0.2f, 0.0f } },
        { "saved after odd values", stateOf ({ 0.636f, 0.519f, 0.45f, 0.519f }), { 0.0f, 0.0f, 0.0f, 0.0f }, { 1.0f, 2.0f / 3.0f, 0.45f, 1.0f } },
        { "off after all at 1", stateOf ({ 0.0f, 0.0f, 0.0f, 0.0f }), { 1.0f, 1.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        write (c.before);
        plugin->setStateInformation (c.state.getData(), (int) c.state.getSize());

        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (parameters[indices[i]]->getValue(), c.reads[i], 1e-6f) << names[i];
    }

    plugin->releaseResources();
}

// Each factory preset file loads into the VST3 as a host loads a .vstpreset, and
// the parameters then read what the render tool reads for the same preset.
TEST (HostedPlugin, Vst3FactoryPresetFilesLoad)
{
    const juce::String renderTool = lumeto::test::renderTool();
    const juce::File folder (lumeto::test::vst3Presets());

    auto run = [&] (std::vector<std::string> args)
    {
        args.insert (args.begin(), renderTool.toStdString());
        const auto result = lumeto::test::runProgram (args, 60.0);
        EXPECT_TRUE (result.succeeded()) << result.ending() << result.output;
        return juce::StringArray::fromLines (juce::String (result.output).trimEnd());
    };

    const auto presets = run ({ "--presets" });
    ASSERT_EQ (presets.size(), 12);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset").size(), 12);

    juce::VST3PluginFormat vst3;
    auto plugin = load (vst3, lumeto::hosting::vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    for (const auto& line : presets)
    {
        const auto name = line.upToFirstOccurrenceOf ("\t", false, false);
        SCOPED_TRACE (name);
        juce::MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (name + ".vstpreset").loadFileAsData (file));
        // Away from the preset first, so a load that does nothing shows.
        for (auto* parameter : plugin->getParameters())
            parameter->setValueNotifyingHost (0.37f);
        ASSERT_TRUE (juce::VST3PluginFormat::setStateFromVSTPresetFile (plugin.get(), file));

        juce::StringArray expected, shown;
        for (const auto& row : run ({ "--preset", name.toStdString(), "--params" }))
            expected.add (juce::StringArray::fromTokens (row, "\t", "")[3]);
        for (int i = 0; i < 7; ++i)
            shown.add (plugin->getParameters()[i]->getCurrentValueAsText());
        EXPECT_EQ (shown, expected);
    }
}

// Through a tempo change (120 BPM, then 100 from quarter note 8) the VST3 plays bit
// for bit what the render tool plays with the same tempo map: the format carries
// the tempo and the position as doubles, so nothing is rounded on the way.
TEST (HostedPlugin, Vst3FollowsATempoMapAsTheRenderTool)
{
    const size_t length = 12 * 48000;
    const int block = 512;
    std::string pattern = (std::filesystem::temp_directory_path() / "lumeto-hosting-XXXXXX").string();
    ASSERT_NE (mkdtemp (pattern.data()), nullptr);
    const std::filesystem::path dir (pattern);
    struct Cleanup { std::filesystem::path dir; ~Cleanup() { std::filesystem::remove_all (dir); } } cleanup { dir };

    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    lumeto::test::Stereo input;
    for (size_t k = 0; k < length; ++k)
    {
        input.left.push_back (noise (random));
        input.right.push_back (noise (random));
    }
    const auto in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
    lumeto::test::writeWav (in, input);

    // Sync first, so Speed reads as a division.
    struct Setting { int index; const char* id; const char* text; };
    const Setting settings[] = { { 6, "Sync", "On" }, { 5, "Speed", "1/1" }, { 1, "Model", "MF12" }, { 4, "Depth", "75" } };
    std::vector<std::string> command { lumeto::test::renderTool(), "--in", in, "--out", out, "--block", std::to_string (block),
                                       "--tempo", "120@0,100@8", "--ppq", "0", "--playing" };
    for (const auto& setting : settings)
        command.insert (command.end(), { "--set", std::string (setting.id) + "=" + setting.text });
    const auto run = lumeto::test::runProgram (command, 120.0);
    ASSERT_TRUE (run.succeeded()) << "lumeto-render " << run.ending() << "\n" << run.output;
    lumeto::test::Stereo rendered;
    std::string error;
    ASSERT_TRUE (lumeto::test::readWav (out, rendered, error)) << error;
    ASSERT_EQ (rendered.size(), length);

    juce::VST3PluginFormat vst3;
    auto plugin = load (vst3, lumeto::hosting::vst3Bundle());
    ASSERT_NE (plugin, nullptr) << "could not load " << lumeto::hosting::vst3Bundle();
    for (const auto& setting : settings)
    {
        auto* parameter = plugin->getParameters()[setting.index];
        parameter->setValueNotifyingHost (parameter->getValueForText (setting.text));
        EXPECT_EQ (parameter->getCurrentValueAsText(), setting.text);
    }
    TempoMapPlayHead head (lumeto::TempoMap ({ { 0.0, 120.0 }, { 8.0, 100.0 } }), 48000.0); // quarter note, tempo
    plugin->setPlayHead (&head);
    plugin->prepareToPlay (48000.0, block);

    auto left = input.left, right = input.right;
    juce::MidiBuffer midi;
    for (size_t start = 0; start < length; start += (size_t) block)
    {
        float* channels[2] = { left.data() + start, right.data() + start };
        juce::AudioBuffer<float> part (channels, 2, (int) std::min<size_t> ((size_t) block, length - start));
        head.blockStart = (juce::int64) start;
        plugin->processBlock (part, midi);
    }
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);

    const auto differing = lumeto::test::framesThatDiffer (left, right, rendered.left, rendered.right, length);
    EXPECT_EQ (differing.count, 0u) << "first at sample " << differing.first;
    EXPECT_NE (left, input.left);
}

TEST (HostedPlugin, Lv2LoadsWithItsParametersAndProcesses)
{
    // The bundle under test, not one installed for the user (the program runs with
    // an empty home of its own, so ~/.lv2 holds nothing).
    juce::LV2PluginFormat lv2;
    lv2.searchPathsForPlugins (juce::FileSearchPath (lumeto::hosting::lv2Folder()), false, false);
    auto plugin = load (lv2, LUMETO_LV2_URI);
    ASSERT_NE (plugin, nullptr) << "could not load " << LUMETO_LV2_URI;

    // An LV2 host lists the parameters in its own order, beside the port that
    // enables the plug-in, and shows their plain values.
    juce::StringArray names;
    for (auto* parameter : plugin->getParameters())
        names.add (parameter->getName (64));
    for (auto* name : parameterNames)
        EXPECT_TRUE (names.contains (name)) << name << " in " << names.joinIntoString (", ");
    EXPECT_LE (names.size(), 8);
    checkSound (*plugin);
}

} // namespace

int main (int argc, char** argv)
{
    lumeto::test::PrivateHome home;
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
