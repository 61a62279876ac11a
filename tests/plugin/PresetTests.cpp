// The factory presets: each sets every parameter to its table's values, through
// the plug-in and through the state block the LV2 and VST3 preset files carry,
// leaves the window's size alone, and keeps the host's program list as it was.

#include "plugin/FactoryPresets.h"
#include "plugin/LumetoProcessor.h"
#include "plugin/State.h"
#include "plugin/Vst3PresetFile.h"
#include "tests/common/TestedProducts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace
{

using lumeto::factoryPresets;

// What each parameter reads after a preset: the table's values, as texts.
std::map<juce::String, juce::String> expectedTexts (const lumeto::FactoryPreset& preset)
{
    return { { "On", preset.on ? "On" : "Off" },          { "Model", lumeto::modelNames[preset.model] },
             { "Color", juce::String (preset.color) },    { "Spread", juce::String (preset.spread) },
             { "Depth", juce::String (preset.depth) },    { "Sync", preset.sync ? "On" : "Off" },
             { "Speed", preset.speed } };
}

std::map<juce::String, juce::String> textsOf (LumetoProcessor& p)
{
    std::map<juce::String, juce::String> texts;
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            texts[withId->getParameterID()] = parameter->getCurrentValueAsText();
    return texts;
}

// Every parameter away from every preset's value, and a window of its own size.
void moveEverythingElsewhere (LumetoProcessor& p)
{
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (parameter->getName (16) == "SYNC" ? 0.0f : 0.37f);
    p.storeEditorSize (1234, 480);
}

TEST (FactoryPresets, TwelveWithPlainUniqueNamesThreePerModel)
{
    std::set<std::string> names;
    int perModel[4] {};
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (names.insert (preset.name).second);
        ASSERT_GE (preset.model, 0);
        ASSERT_LT (preset.model, 4);
        ++perModel[preset.model];
        EXPECT_TRUE (juce::String (preset.name).startsWith (lumeto::modelNames[preset.model] + " "));
        EXPECT_FALSE (juce::String (preset.name).containsAnyOf ("\\*?/:<>|\""));
        EXPECT_GT (std::strlen (preset.purpose), 10u);
    }
    EXPECT_EQ (names.size(), 12u);
    for (int m = 0; m < 4; ++m)
        EXPECT_EQ (perModel[m], 3) << lumeto::modelNames[m];
    EXPECT_EQ (lumeto::findFactoryPreset ("MF12 Sync Eighths"), 9);
    EXPECT_EQ (lumeto::findFactoryPreset ("mf12 sync eighths"), -1);
}

TEST (FactoryPresets, EachSetsEveryParameterAndLeavesTheWindowAndPrograms)
{
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        LumetoProcessor p;
        moveEverythingElsewhere (p);
        lumeto::applyFactoryPreset (p.apvts, preset);
        EXPECT_EQ (textsOf (p), expectedTexts (preset));
        // Exactly the value the text gives, as a host's text entry sets it.
        for (const auto& [id, percent] : { std::pair<const char*, int> { "Color", preset.color }, { "Spread", preset.spread },
                                           { "Depth", preset.depth } })
        {
            auto* parameter = p.apvts.getParameter (id);
            EXPECT_EQ (parameter->getValue(), parameter->getValueForText (juce::String (percent))) << id;
        }
        EXPECT_EQ (p.getEditorWidth(), 1234);
        EXPECT_EQ (p.getEditorHeight(), 480);
        EXPECT_EQ (p.getNumPrograms(), 1);
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_EQ (p.getProgramName (0), juce::String());
    }
}

// The block the preset files carry restores the same values exactly, whatever was
// set before, and no window size.
TEST (FactoryPresets, PresetStateRestoresExactlyWithoutAWindowSize)
{
    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        LumetoProcessor source;
        lumeto::applyFactoryPreset (source.apvts, preset);
        juce::MemoryBlock block;
        lumeto::writeState (source.apvts, 0, 0, block);
        EXPECT_FALSE (block.toString().contains ("EditorW"));

        LumetoProcessor p;
        moveEverythingElsewhere (p);
        p.setStateInformation (block.getData(), (int) block.getSize());
        for (auto* parameter : source.getParameters())
        {
            const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
            EXPECT_EQ (p.apvts.getParameter (withId->getParameterID())->getValue(), parameter->getValue()) << withId->getParameterID();
        }
        EXPECT_EQ (textsOf (p), expectedTexts (preset));
        EXPECT_EQ (p.getEditorWidth(), 1234);
        EXPECT_EQ (p.getEditorHeight(), 480);
    }
}

// The README's table of presets names the same twelve, with their models and uses.
TEST (FactoryPresets, ReadmeTableMatchesTheTable)
{
    const auto readme = juce::File (lumeto::test::sourceFolder()).getChildFile ("README.md").loadFileAsString();
    juce::StringArray rows;
    bool inTable = false;
    for (const auto& line : juce::StringArray::fromLines (readme))
    {
        if (line == "| Preset | Model | What it is for |")
            inTable = true;
        else if (inTable && ! line.startsWith ("|"))
            break;
        else if (inTable && ! line.startsWith ("|---"))
            rows.add (line);
    }
    ASSERT_EQ (rows.size(), 12) << "no table of the twelve presets in the README";
    for (size_t i = 0; i < factoryPresets.size(); ++i)
    {
        const auto& preset = factoryPresets[i];
        EXPECT_EQ (rows[(int) i], juce::String ("| ") + preset.name + " | " + lumeto::modelNames[preset.model] + " | "
                                      + preset.purpose + " |");
    }
}

} // namespace

namespace
{

// The bytes of one chunk of a preset file, found through its chunk list.
juce::MemoryBlock chunkOf (const juce::MemoryBlock& file, const char* id)
{
    juce::MemoryInputStream in (file, false);
    in.setPosition (40);
    in.setPosition (in.readInt64());
    char tag[4];
    in.read (tag, 4);
    const int entries = in.readInt();
    for (int i = 0; i < entries; ++i)
    {
        in.read (tag, 4);
        const auto offset = in.readInt64(), size = in.readInt64();
        if (std::memcmp (tag, id, 4) == 0)
            return juce::MemoryBlock (static_cast<const char*> (file.getData()) + offset, (size_t) size);
    }
    return {};
}

// A preset file's name is written into its XML escaped, so any name makes a file
// a host can read, and the name and the state read back as they went in.
TEST (Vst3PresetFiles, NamesAreEscapedAndTheStateReadsBack)
{
    const juce::MemoryBlock state ("<Parameters a=\"1\"/>", 19);
    for (const juce::String name : { "Plain", "Rock & Roll <Live> \"Best\" 'Take'", "Ünïcödé ☆" })
    {
        SCOPED_TRACE (name);
        const auto file = lumeto::makeVst3PresetFile (state, name);
        const auto info = chunkOf (file, "Info");
        const auto xml = juce::parseXML (info.toString());
        ASSERT_NE (xml, nullptr) << info.toString();
        const juce::XmlElement* nameAttr = nullptr;
        for (auto* attr : xml->getChildWithTagNameIterator ("Attr"))
            if (attr->getStringAttribute ("id") == "Name")
                nameAttr = attr;
        ASSERT_NE (nameAttr, nullptr);
        EXPECT_EQ (nameAttr->getStringAttribute ("value"), name);

        const auto read = lumeto::readVst3PresetState (file);
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (*read, state);
    }
}

// What is not a preset file of this plug-in gives no state.
TEST (Vst3PresetFiles, OtherFilesGiveNoState)
{
    const auto good = lumeto::makeVst3PresetFile (juce::MemoryBlock ("state", 5), "Name");
    auto withByte = [&] (size_t at, char value)
    {
        auto copy = good;
        static_cast<char*> (copy.getData())[at] = value;
        return copy;
    };
    struct Case { const char* name; juce::MemoryBlock data; };
    const Case cases[] = {
        { "empty", {} },
        { "text", juce::MemoryBlock ("not a preset at all, but long enough to have a header in it", 60) },
        { "cut short", juce::MemoryBlock (good.getData(), 30) },
        { "another plug-in's", withByte (8, 'X') },
        { "no chunk list where it says", withByte (40, 0x7f) },
        { "cut before its chunk list", juce::MemoryBlock (good.getData(), good.getSize() - 30) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (lumeto::readVst3PresetState (c.data).has_value()) << c.name;
}

} // namespace
