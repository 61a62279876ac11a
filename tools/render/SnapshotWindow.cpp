/*
 * Makes the plug-in's editor, moves its timers on by the count of rendered samples and turns it
 * into a PNG. Sample positions are expected to grow from call to call, as ticks already given are
 * not taken back.
 */
#include "tools/render/SnapshotWindow.h"

#include "tools/render/RenderError.h"

namespace lumeto::render
{

SnapshotWindow::SnapshotWindow (LumetoProcessor& processor, std::optional<int> width, float displayScale, double rate)
    : scale (displayScale), sampleRate (rate)
{
    // Stored before the editor is created, so that it can open at this size. The height keeps 900
    // to 350 in whole pixels: a width of 1200 gives 466.
    if (width)
        processor.storeEditorSize (*width, *width * 350 / 900);

    editor.reset (dynamic_cast<LumetoEditor*> (processor.createEditor()));
    if (editor == nullptr)
        fail ("the processor gave no window");

    // At a display scale above 1 the window renders the screen's background at
    // that scale, as it would on such a display.
    if (scale > 1.0f)
    {
        editor->setTransform (juce::AffineTransform::scale (scale));
        editor->resized();
    }
}

void SnapshotWindow::advanceTo (juce::int64 samples)
{
    const double seconds = (double) samples / sampleRate;

    // Ticks are counted and multiplied, so rounding does not build up over a long render. At 0.1 s
    // three screen ticks have run, and the fourth waits for 0.132 s.
    while (screenTicks * 0.033 <= seconds - 0.033)
    {
        ++screenTicks;
        editor->getScreen().timerCallback();
    }

    while (windowTicks * 0.05 <= seconds - 0.05)
    {
        ++windowTicks;
        editor->timerCallback();
    }
}

juce::MemoryBlock SnapshotWindow::picture()
{
    editor->timerCallback();
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return {};
    return png.getMemoryBlock();
}

} // namespace lumeto::render
