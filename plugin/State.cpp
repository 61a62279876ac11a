#include "plugin/State.h"

#include "plugin/NumberText.h"

#include <cmath>
#include <optional>

namespace lumeto
{

namespace
{
    const juce::Identifier editorWidthId { "EditorW" };
    const juce::Identifier editorHeightId { "EditorH" };
    const juce::Identifier valueId { "value" };

    double readNumber (const juce::var& property)
    {
        const auto text = property.toString();
        return readLeadingNumber ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
    }

    int readInteger (const juce::var& property)
    {
        const auto text = property.toString();
        return readLeadingInteger ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
    }

    // The element with each attribute once, the first occurrence winning (a value
    // tree keeps repeated names apart: it plays the first and would save the last).
    std::unique_ptr<juce::XmlElement> copyWithCleanAttributes (const juce::XmlElement& element)
    {
        auto copy = std::make_unique<juce::XmlElement> (element.getTagName());

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i);
            const auto value = element.getAttributeValue (i);

            if (copy->hasAttribute (name))
                continue;

            copy->setAttribute (juce::Identifier (name), value);
        }

        return copy;
    }

    // The restored document with clean attributes on the root and on each of its
    // children; anything deeper is copied as it is.
    std::unique_ptr<juce::XmlElement> cleanedCopy (const juce::XmlElement& root)
    {
        auto copy = copyWithCleanAttributes (root);

        for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement())
            {
                copy->addChildElement (new juce::XmlElement (*child));
                continue;
            }

            auto cleanChild = copyWithCleanAttributes (*child);
            for (auto* grandchild = child->getFirstChildElement(); grandchild != nullptr; grandchild = grandchild->getNextElement())
                cleanChild->addChildElement (new juce::XmlElement (*grandchild));
            copy->addChildElement (cleanChild.release());
        }

        return copy;
    }

    // Whether the document keeps to what a saved state contains: one declaration at
    // the start and no other processing instruction, no document type, and no
    // reference but XML's own character references. The framework's parser can
    // loop forever on an unknown entity, or on a processing instruction followed by
    // text, so anything else is refused before it is parsed.
    bool isPlainDocument (const juce::String& text)
    {
        if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
            return false;

        const auto start = text.trimStart();
        const int afterDeclaration = start.startsWith ("<?") ? start.indexOf ("?>") : 0;
        if (afterDeclaration < 0 || start.indexOf (afterDeclaration, "<?") >= 0)
            return false;

        auto isHex = [] (juce::juce_wchar c) { return juce::CharacterFunctions::getHexDigitValue (c) >= 0; };
        auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

        for (int i = text.indexOfChar ('&'); i >= 0; i = text.indexOfChar (i + 1, '&'))
        {
            const auto rest = text.substring (i + 1, i + 12);
            bool plain = false;

            for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
                plain = plain || rest.startsWith (name);

            if (! plain && rest.startsWithChar ('#'))
            {
                const bool hex = rest[1] == 'x';
                int digits = 0;
                int pos = hex ? 2 : 1;
                while (pos < rest.length() && (hex ? isHex (rest[pos]) : isDigit (rest[pos])))
                {
                    ++digits;
                    ++pos;
                }
                plain = digits > 0 && digits <= 8 && rest[pos] == ';';
            }

            if (! plain)
                return false;
        }

        return true;
    }

    // Well-formed UTF-8: no stray continuation bytes, no sequence cut short, no
    // overlong form, no surrogate, nothing above U+10FFFF.
    bool isStrictUtf8 (const unsigned char* text, int numBytes)
    {
        for (int i = 0; i < numBytes;)
        {
            const unsigned char lead = text[i];
            int length = 0;
            unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte

            if (lead < 0x80)        { ++i; continue; }
            else if (lead >= 0xc2 && lead <= 0xdf) length = 2;
            else if (lead == 0xe0)  { length = 3; low = 0xa0; }
            else if (lead == 0xed)  { length = 3; high = 0x9f; }
            else if (lead >= 0xe1 && lead <= 0xef) length = 3;
            else if (lead == 0xf0)  { length = 4; low = 0x90; }
            else if (lead == 0xf4)  { length = 4; high = 0x8f; }
            else if (lead >= 0xf1 && lead <= 0xf3) length = 4;
            else return false;

            if (i + length > numBytes || text[i + 1] < low || text[i + 1] > high)
                return false;

            for (int k = 2; k < length; ++k)
                if ((text[i + k] & 0xc0) != 0x80)
                    return false;

            i += length;
        }

        return true;
    }

    constexpr juce::uint32 xmlMagicNumber = 0x21324356;

    // The XML text of a block: from offset 8, of the stored length cut to the data,
    // up to its first zero byte (where the framework's reading of it ends too).
    // Nothing when the block is too short, carries another magic number or a length
    // that is not positive.
    std::optional<juce::String> textOfBlock (const void* data, int sizeInBytes)
    {
        if (sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != xmlMagicNumber)
            return {};

        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (length <= 0)
            return {};

        const auto* text = static_cast<const char*> (data) + 8;
        const int available = std::min (length, sizeInBytes - 8);
        int textBytes = 0;
        while (textBytes < available && text[textBytes] != 0)
            ++textBytes;

        // The framework reads whole UTF-8 sequences, running past the end of a text cut
        // inside one, and sizes its strings on the assumption that every sequence is
        // the shortest for its character; so a text that is not strictly valid UTF-8
        // is refused here. A saved state is always written as valid UTF-8.
        if (! isStrictUtf8 (reinterpret_cast<const unsigned char*> (text), textBytes))
            return {};

        return juce::String::fromUTF8 (text, textBytes);
    }
}

void writeState (juce::AudioProcessorValueTreeState& parameters, int editorWidth, int editorHeight, juce::MemoryBlock& destination)
{
    auto state = parameters.copyState();

    if (! state.isValid())
        return;

    if (editorWidth > 0 && editorHeight > 0)
    {
        state.setProperty (editorWidthId, editorWidth, nullptr);
        state.setProperty (editorHeightId, editorHeight, nullptr);
    }

    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool readState (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes,
                const std::function<void (int width, int height)>& acceptEditorSize)
{
    if (data == nullptr)
        return false;

    // Size, magic number, a positive length (cut to the data) and a document that parses.
    const auto text = textOfBlock (data, sizeInBytes);

    // The framework's parser accepts a document cut off inside the root's opening
    // tag and returns an empty root, which would reset every parameter; a complete
    // document always ends with '>'.
    if (! text.has_value() || ! text->trimEnd().endsWithChar ('>') || ! isPlainDocument (*text))
        return false;

    auto xml = juce::parseXML (*text);
    if (xml == nullptr)
        return false;

    if (! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    auto cleaned = cleanedCopy (*xml);

    auto tree = juce::ValueTree::fromXml (*cleaned);

    if (! tree.isValid())
        return false;

    // Each child's "value" is read here, once, and handed on as a number, so the
    // framework never parses a state's text itself: a non-finite value is removed
    // (its parameter then takes its default), any other reading replaces the text.
    // Parameters hold floats, so a finite value beyond the float range is handed on
    // as the largest float; the parameter limits it to its range either way.
    for (auto child : tree)
    {
        if (! child.hasProperty (valueId))
            continue;

        const double number = readNumber (child.getProperty (valueId));

        if (std::isfinite (number))
            child.setProperty (valueId, limitToFloatRange (number), nullptr);
        else
            child.removeProperty (valueId, nullptr);
    }

    const int width = readInteger (tree.getProperty (editorWidthId));
    const int height = readInteger (tree.getProperty (editorHeightId));

    if (width >= minStoredEditorWidth && width <= maxStoredEditorWidth
        && height >= minStoredEditorHeight && height <= maxStoredEditorHeight)
        acceptEditorSize (width, height);

    parameters.replaceState (tree);
    return true;
}

} // namespace lumeto
