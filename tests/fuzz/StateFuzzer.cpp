// Fuzzes setStateInformation: whatever bytes a host hands back, restoring must not
// crash, leak or leave a parameter outside its range, and what was restored must
// save and restore again unchanged. The same bytes are also read as number text,
// as a host's text entry would hand them to a parameter.
//
// Seeds: when the corpus folder given on the command line is empty, real saved
// states and damaged variants of them are written into it first. The committed
// corpus in tests/fuzz/corpus holds those seeds and every finding so far.

#include "plugin/LumetoProcessor.h"
#include "plugin/NumberText.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{

const char* const parameterIds[] = { "On", "Model", "Color", "Spread", "Depth", "Speed", "Sync" };

// One processor for the whole run, kept until the process ends: the framework's
// own statics go first at exit, so neither is destroyed.
LumetoProcessor& processor()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new LumetoProcessor();
    juce::ignoreUnused (juceInitialiser);
    return *instance;
}

juce::MemoryBlock savedState (LumetoProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void writeSeed (const juce::File& folder, int index, const void* data, size_t size)
{
    folder.getChildFile ("seed-" + juce::String (index).paddedLeft ('0', 3)).replaceWithData (data, size);
}

void writeSeeds (const juce::File& folder)
{
    auto& p = processor();
    int index = 0;
    auto add = [&] (const juce::MemoryBlock& block) { writeSeed (folder, index++, block.getData(), block.getSize()); };
    auto addText = [&] (const juce::String& xml)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.getNumBytesAsUTF8());
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte (0);
        out.flush();
        add (block);
    };

    const auto fresh = savedState (p);
    add (fresh);

    const float settings[][7] = { { 0, 3, 1, 0, 1, 1, 1 }, { 1, 1, 0.25f, 0.5f, 0.75f, 0.5f, 0 }, { 1, 2, 0, 1, 0, 0, 1 } };
    for (auto& values : settings)
    {
        for (size_t i = 0; i < 7; ++i)
        {
            auto* parameter = p.apvts.getParameter (parameterIds[i]);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[i]));
        }
        p.storeEditorSize (450 + index * 100, (450 + index * 100) * 350 / 900);
        add (savedState (p));
    }

    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (fresh.getData()) + 8, (int) fresh.getSize() - 9);
    addText (xml.replace ("Parameters", "parameters"));
    addText (xml.replace ("Parameters", "Other"));
    addText (xml.replace ("value=\"0.5\"", "value=\"nan\""));
    addText (xml.replace ("value=\"0.5\"", "value=\"1e999\""));
    addText (xml.replace ("EditorW=\"900\"", "EditorW=\"299\""));
    addText (xml.replace ("EditorH=\"350\" ", ""));
    addText (xml.substring (0, 60));
    addText (xml.replace ("/>", "><x a=\"&amp;\"/></PARAM>"));

    auto damaged = fresh;
    static_cast<char*> (damaged.getData())[0] = 'X';
    add (damaged);
    auto longLength = fresh;
    const std::int32_t huge = 0x7fffffff;
    std::memcpy (static_cast<char*> (longLength.getData()) + 4, &huge, 4);
    add (longLength);
    add (juce::MemoryBlock (fresh.getData(), 8));

    p.setStateInformation (fresh.getData(), (int) fresh.getSize());
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
    {
        const char* argument = (*argv)[i];
        if (argument[0] == '-')
            continue;

        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argument));
        if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFiles) == 0)
            writeSeeds (folder);
        break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;

    auto& p = processor();

    const std::string_view text (reinterpret_cast<const char*> (data), size);
    size_t used = 0;
    const double number = lumeto::readLeadingNumber (text, &used);
    check (used <= size && (used > 0 || number == 0.0), "a number was read from nothing");
    volatile int integer = lumeto::readLeadingInteger (text);
    juce::ignoreUnused (integer);

    p.setStateInformation (data, (int) size);

    float values[7];
    for (size_t i = 0; i < 7; ++i)
    {
        auto* parameter = p.apvts.getParameter (parameterIds[i]);
        const auto range = parameter->getNormalisableRange();
        values[i] = p.apvts.getRawParameterValue (parameterIds[i])->load();
        check (std::isfinite (values[i]), "a parameter is not finite");
        check (values[i] >= range.start && values[i] <= range.end, "a parameter is out of range");
    }

    const int width = p.getEditorWidth(), height = p.getEditorHeight();
    check (width >= 300 && width <= 4000 && height >= 100 && height <= 4000, "the editor size is out of its limits");

    // What was restored saves and restores again unchanged: the saved state is
    // what was playing.
    const auto savedAgain = savedState (p);
    p.setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    for (size_t i = 0; i < 7; ++i)
        check (p.apvts.getRawParameterValue (parameterIds[i])->load() == values[i], "a value changed on a second round trip");
    check (p.getEditorWidth() == width && p.getEditorHeight() == height, "the size changed on a second round trip");
    return 0;
}
