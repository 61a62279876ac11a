// The editor's size the Standalone's window picks for any room it is given
// (plugin/standalone/EditorFit.h), with the editor's own limits: always an
// allowed size, the largest that fits, one the framework's constrainer then
// keeps as it is (or the window and the constrainer would take turns), and the
// same again when given its own size.

#include "editor/LumetoEditor.h"
#include "plugin/LumetoProcessor.h"
#include "plugin/standalone/EditorFit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

std::string text (juce::Point<int> size)
{
    return std::to_string (size.x) + " x " + std::to_string (size.y);
}

TEST (StandaloneEditorFit, EveryRoomGetsTheLargestAllowedEditorInsideIt)
{
    LumetoProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto& constrainer = *editor->getConstrainer();
    const auto limits = lumeto::EditorLimits::of (constrainer);
    ASSERT_EQ (limits.minWidth, 450);
    ASSERT_EQ (limits.minHeight, 175);
    ASSERT_EQ (limits.maxWidth, 1800);
    ASSERT_EQ (limits.maxHeight, 700);

    // The height within half a pixel of the width at 900:350.
    const auto allowed = [] (juce::Point<int> size)
    {
        return size.x >= 450 && size.x <= 1800 && size.y >= 175 && size.y <= 700 && std::abs (900 * size.y - 350 * size.x) <= 450;
    };

    int faults = 0;
    for (int width = 1; width <= 2100 && faults < 10; ++width)
        for (int height = 1; height <= 900 && faults < 10; height += 3)
        {
            const auto size = lumeto::editorSizeWithin (limits, width, height);
            const auto fault = [&] (const char* what)
            {
                ADD_FAILURE() << what << ": " << text (size) << " in " << text ({ width, height });
                ++faults;
            };
            if (! allowed (size) || ! lumeto::isAllowedEditorSize (limits, size.x, size.y))
                fault ("not allowed");
            if (size.x > std::max (width, 450) || size.y > std::max (height, 175))
                fault ("larger than the room");
            // One pixel wider, at the ratio as the constrainer rounds it, no longer
            // fits or is past the limits.
            const juce::Point<int> wider { size.x + 1, juce::roundToInt ((size.x + 1) / constrainer.getFixedAspectRatio()) };
            if (width >= 450 && height >= 175 && allowed (wider) && wider.x <= width && wider.y <= height)
                fault ("not the largest");
            if (lumeto::editorSizeWithin (limits, size.x, size.y) != size)
                fault ("another size in its own room");

            auto kept = juce::Rectangle<int> (size.x, size.y);
            constrainer.checkBounds (kept, kept, { 4000, 4000 }, false, false, false, false);
            if (kept.getWidth() != size.x || kept.getHeight() != size.y)
                fault ("changed by the framework's constrainer");
        }
    processor.editorBeingDeleted (editor.get());
}

} // namespace
