/*
 * Builds a preset file in memory and takes the plug-in's state block back out of one. The writer
 * lays out header, state, info and chunk list without gaps, so each offset follows from the sizes
 * before it. The reader goes from the header to the list and from there to the state, checking
 * offsets and counts against the file's size before it relies on them.
 */
#include "plugin/Vst3PresetFile.h"

#include <cstring>

namespace lumeto
{

namespace
{
constexpr int headerSize = 4 + 4 + 32 + 8; // magic, version, class ID, chunk list offset
constexpr int listEntrySize = 4 + 8 + 8;   // chunk ID, offset, size

// The Info chunk: the preset's name and the plug-in's, as the framework's XML
// writer escapes them.
juce::MemoryBlock infoChunk (const juce::String& name)
{
    juce::XmlElement info ("MetaInfo");
    auto attribute = [&] (const char* id, const juce::String& value)
    {
        auto* attr = info.createNewChildElement ("Attr");
        attr->setAttribute ("id", id);
        attr->setAttribute ("value", value);
        attr->setAttribute ("type", "string");
        attr->setAttribute ("flags", "writeProtected");
    };
    attribute ("MediaType", "VstPreset");
    attribute ("PlugInName", "Lumeto");
    attribute ("PlugInCategory", "Fx|Modulation");
    attribute ("Name", name);

    juce::XmlElement::TextFormat format;
    format.customEncoding = "utf-8";
    format.newLineChars = "\n";
    const auto text = info.toString (format);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

juce::MemoryBlock makeVst3PresetFile (const juce::MemoryBlock& state, const juce::String& name)
{
    const auto info = infoChunk (name);
    const juce::int64 compOffset = headerSize, compSize = (juce::int64) state.getSize();
    const juce::int64 infoOffset = compOffset + compSize, infoSize = (juce::int64) info.getSize();

    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (vst3ClassId, 32);
    // The header points to the list, which comes last: a 100-byte state and 400 bytes of info put
    // it at 48 + 100 + 400 = 548.
    out.writeInt64 (infoOffset + infoSize);
    out.write (state.getData(), state.getSize());
    out.write (info.getData(), info.getSize());

    out.write ("List", 4);
    out.writeInt (2);
    out.write ("Comp", 4);
    out.writeInt64 (compOffset);
    out.writeInt64 (compSize);
    out.write ("Info", 4);
    out.writeInt64 (infoOffset);
    out.writeInt64 (infoSize);
    return out.getMemoryBlock();
}

std::optional<juce::MemoryBlock> readVst3PresetState (const juce::MemoryBlock& file)
{
    const auto* bytes = static_cast<const char*> (file.getData());
    const auto size = (juce::int64) file.getSize();
    // The size is tested first, so both comparisons stay inside the data; the version in bytes 4
    // to 7 is not compared.
    if (size < headerSize || std::memcmp (bytes, "VST3", 4) != 0 || std::memcmp (bytes + 8, vst3ClassId, 32) != 0)
        return std::nullopt;

    juce::MemoryInputStream in (file, false);
    in.setPosition (40);
    const auto listOffset = in.readInt64();
    if (listOffset < headerSize || listOffset > size - 8)
        return std::nullopt;
    in.setPosition (listOffset);
    char id[4];
    if (in.read (id, 4) != 4 || std::memcmp (id, "List", 4) != 0)
        return std::nullopt;
    const auto entries = in.readInt();
    // The count may not exceed the entries that fit after the list's ID and count: 88 bytes from
    // the list's start leave (88 - 8) / 20 = 4, so the loop's reads stay inside the file.
    if (entries < 0 || (juce::int64) entries > (size - listOffset - 8) / listEntrySize)
        return std::nullopt;

    for (int i = 0; i < entries; ++i)
    {
        in.read (id, 4);
        const auto offset = in.readInt64();
        const auto length = in.readInt64();
        if (std::memcmp (id, "Comp", 4) != 0)
            continue;
        // Comparing with size - offset avoids the overflow that offset + length could reach;
        // offset is limited first, so the difference is not negative.
        if (offset < headerSize || length <= 0 || offset > size || length > size - offset)
            return std::nullopt;
        // The first Comp entry decides, and its bytes are copied out of the file.
        return juce::MemoryBlock (bytes + offset, (size_t) length);
    }
    return std::nullopt;
}

} // namespace lumeto
