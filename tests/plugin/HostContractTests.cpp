// The answers a host gets from the processor, and the bus layouts it accepts.

#include "plugin/LumetoProcessor.h"

#include <gtest/gtest.h>

namespace
{

// Asked of a new processor that has never been prepared, as a host may do while it scans plug-ins.
TEST (HostContract, Answers)
{
    LumetoProcessor p;
    EXPECT_EQ (p.getName(), "Lumeto");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.5);
    EXPECT_TRUE (p.hasEditor());
    // One program is the least the framework allows, so a plug-in without presets reports a single
    // one with an empty name, and gives the same empty name for an index out of range.
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());
    EXPECT_EQ (p.getProgramName (5), juce::String());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getLatencySamples(), 0);

    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (p.getMainBusNumOutputChannels(), 2);
}

TEST (HostContract, ProgramsChangeNothing)
{
    LumetoProcessor p;
    // Depth is moved first, so that a program change that restored defaults would show.
    p.apvts.getParameter ("Depth")->setValueNotifyingHost (0.3f);
    p.setCurrentProgram (0);
    // Index 3 lies beyond the single program and must be ignored just the same.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (p.apvts.getRawParameterValue ("Depth")->load(), 0.3f);
    EXPECT_EQ (p.getProgramName (0), juce::String());
}

TEST (HostContract, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    LumetoProcessor p;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();

    // The name only labels a failure. The 5.1 row has equal sides and is still refused, so
    // matching channel counts alone are not enough.
    struct Case { const char* name; juce::AudioChannelSet in, out; bool accepted; };
    const Case cases[] = {
        { "mono to mono", mono, mono, true },
        { "stereo to stereo", stereo, stereo, true },
        { "mono to stereo", mono, stereo, false },
        { "stereo to mono", stereo, mono, false },
        { "disabled input", none, stereo, false },
        { "disabled output", stereo, none, false },
        { "surround", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
    };

    for (auto& c : cases)
    {
        // One bus each way. The check only asks about a layout and leaves the processor's own as
        // it is, so one processor serves all rows.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (HostContract, EditorOpensAtStoredSize)
{
    LumetoProcessor p;
    // The test owns the window, which goes before the processor it belongs to. Nothing was stored,
    // so it opens at the default size.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 350);
}

} // namespace
