#include "plugin/State.h"

#include <cmath>
#include <cstdlib>

namespace lumeto
{

namespace
{
    const juce::Identifier editorWidthId { "EditorW" };
    const juce::Identifier editorHeightId { "EditorH" };
    const juce::Identifier valueId { "value" };

    bool isFiniteNumberText (const juce::String& text)
    {
        // strtod reads "nan", "inf" and out-of-range exponents the way a double would
        // hold them, so every non-finite spelling is caught.
        const double number = std::strtod (text.toRawUTF8(), nullptr);
        return std::isfinite (number);
    }

    // The framework's parser accepts a document cut off inside the root's opening
    // tag and returns an empty root, which would reset every parameter. A complete
    // document always ends with '>'.
    bool endsWithClosedTag (const void* data, int sizeInBytes)
    {
        const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (data) + 8, std::min (sizeInBytes - 8, declaredLength));
        return text.trimEnd().endsWithChar ('>');
    }
}

void writeState (juce::AudioProcessorValueTreeState& parameters, int editorWidth, int editorHeight, juce::MemoryBlock& destination)
{
    auto state = parameters.copyState();

    if (! state.isValid())
        return;

    state.setProperty (editorWidthId, editorWidth, nullptr);
    state.setProperty (editorHeightId, editorHeight, nullptr);

    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
}

bool readState (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes,
                const std::function<void (int width, int height)>& acceptEditorSize)
{
    if (data == nullptr)
        return false;

    // Size, magic number, a positive length (cut to the data) and a document that parses.
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! endsWithClosedTag (data, sizeInBytes))
        return false;

    if (! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute (valueId.toString()) && ! isFiniteNumberText (child->getStringAttribute (valueId.toString())))
            child->removeAttribute (valueId);

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return false;

    const int width = (int) tree.getProperty (editorWidthId);
    const int height = (int) tree.getProperty (editorHeightId);

    if (width >= minStoredEditorWidth && width <= maxStoredEditorWidth
        && height >= minStoredEditorHeight && height <= maxStoredEditorHeight)
        acceptEditorSize (width, height);

    parameters.replaceState (tree);
    return true;
}

} // namespace lumeto
