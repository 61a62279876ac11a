// lumeto-screen-sheet: a contact sheet of the phase screen, to judge the picture
// without a host. One row per model (STONE, DPLUS, BIPHA, MF12), four columns: the
// glow at level 0, 0.5 and 1, and halfway through the crossfade from the previous
// model (at level 1). Each cell is the screen painted at the chosen width and
// display scale over a panel-coloured background.

#include "display/Palette.h"
#include "display/PhaseScreen.h"
#include "plugin/LumetoProcessor.h"
#include "plugin/NumberText.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{

const char* usageText =
    "usage: lumeto-screen-sheet --out FILE.png [--size PX] [--scale S] [--ticks N]\n"
    "  --size PX   width and height of the screen component (default 200)\n"
    "  --scale S   display scale the screen is painted at (default 1.6, a 320-pixel frame)\n"
    "  --ticks N   timer ticks before each picture, which turns the swirl (default 20)\n";

// A stand-in for the editor's background behind the screen: the panel's gold gradient.
juce::Image panelBackground (int size)
{
    // Both sides are raised to at least 1 because an image needs a real area, and a fractional
    // --size or a small --scale can round down to 0.
    juce::Image image (juce::Image::ARGB, std::max (1, size), std::max (1, size), true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (lumeto::palette::gold, 0.0f, 0.0f,
                                             lumeto::palette::bronze, (float) size, (float) size, false));
    g.fillAll();
    return image;
}

// Runs enough silent audio through the processor for the renderer to publish the model.
void publishModel (LumetoProcessor& processor, int model)
{
    // The host-facing value runs from 0 to 1, so the four models sit at thirds: model 2 is sent as
    // 0.667 and model 3 as 1.
    processor.apvts.getParameter ("Model")->setValueNotifyingHost ((float) model / 3.0f);
    juce::AudioBuffer<float> block (2, 1024);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        // processBlock works in place, so the block is silenced again before each pass; otherwise
        // the last output would become the next input.
        block.clear();
        processor.processBlock (block, midi);
    }
}

// Calls paint directly, so no window is needed. Rounding up matches the cell size in main, so each
// picture fits its grid place exactly.
juce::Image paintScreen (PhaseScreen& screen, float scale)
{
    const int w = std::max (1, (int) std::ceil ((float) screen.getWidth() * scale));
    const int h = std::max (1, (int) std::ceil ((float) screen.getHeight() * scale));
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    // The screen still draws in its own units: at scale 1.6, 200 units cover 320 pixels.
    g.addTransform (juce::AffineTransform::scale (scale));
    screen.paint (g);
    return image;
}

// Returns the fallback only when the option is absent. A value that is present but unusable ends
// the program with exit code 2 rather than being replaced.
double option (const juce::StringArray& args, const char* name, double fallback)
{
    const int index = args.indexOf (name);
    if (index < 0)
        return fallback;
    // When the option is the last argument, indexing past the end gives an empty string, which the
    // check below rejects.
    const auto text = args[index + 1];
    size_t used = 0;
    const double value = lumeto::readLeadingNumber ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, &used);
    // The whole text must be a number, so "200px" fails although it starts with one. Zero is
    // refused too, for --ticks as well.
    if (used == 0 || used != text.getNumBytesAsUTF8() || ! std::isfinite (value) || value <= 0.0)
    {
        std::cerr << "lumeto-screen-sheet: invalid " << name << " '" << text << "'\n";
        std::exit (2);
    }
    return value;
}

} // namespace

int main (int argc, char** argv)
{
    // Declared first so that JUCE is running before the processor and screens are built, and is
    // shut down after they are destroyed.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const int outIndex = args.indexOf ("--out");
    if (outIndex < 0 || outIndex + 1 >= args.size() || args.contains ("--help"))
    {
        std::cerr << usageText;
        return args.contains ("--help") ? 0 : 2;
    }

    const int size = (int) option (args, "--size", 200.0);
    const float scale = (float) option (args, "--scale", 1.6);
    const int ticks = (int) option (args, "--ticks", 20.0);
    // A relative path is taken from the working directory; an absolute one is used as it stands.
    const juce::File target = juce::File::getCurrentWorkingDirectory().getChildFile (args[outIndex + 1]);

    LumetoProcessor processor;
    processor.prepareToPlay (48000.0, 1024);

    // With the defaults a cell is 200 * 1.6 = 320 pixels and the sheet 4 * 320 + 5 * 8 = 1320
    // square, with columns starting at 8, 336, 664 and 992.
    const int cell = (int) std::ceil ((float) size * scale);
    const int gap = 8;
    juce::Image sheet (juce::Image::RGB, 4 * cell + 5 * gap, 4 * cell + 5 * gap, true);
    juce::Graphics sheetGraphics (sheet);
    sheetGraphics.fillAll (lumeto::palette::black);

    for (int model = 0; model < 4; ++model)
    {
        auto placeAt = [&] (int column, const juce::Image& picture)
        {
            sheetGraphics.drawImageAt (picture, gap + column * (cell + gap), gap + model * (cell + gap));
        };

        const float levels[] = { 0.0f, 0.5f, 1.0f };
        for (int column = 0; column < 3; ++column)
        {
            publishModel (processor, model);
            // A new screen for each cell, so ticks from one picture don't carry over into the
            // next.
            PhaseScreen screen (processor);
            screen.setSize (size, size);
            // Sized in output pixels (cell), not component units (size), to match the resolution
            // of the painted picture.
            screen.background = panelBackground (cell);
            for (int t = 0; t < ticks; ++t)
                screen.timerCallback();
            screen.setGlowLevel (levels[column]);
            placeAt (column, paintScreen (screen, scale));
        }

        // Halfway through the crossfade: six of its twelve ticks after the switch.
        publishModel (processor, (model + 3) % 4);
        // This screen has to live through the model switch below, since the crossfade needs one
        // screen that has seen both models. The previous model wraps round: for model 0 it is 3.
        PhaseScreen screen (processor);
        screen.setSize (size, size);
        screen.background = panelBackground (cell);
        for (int t = 0; t < ticks; ++t)
            screen.timerCallback();
        screen.setGlowLevel (1.0f);
        // Paints the previous model once before the switch; the image itself is dropped.
        paintScreen (screen, scale);
        publishModel (processor, model);
        for (int t = 0; t < 7; ++t)
        {
            screen.timerCallback();
            // Set again after each tick, so the level is 1 at painting whatever the tick did to
            // it.
            screen.setGlowLevel (1.0f);
        }
        placeAt (3, paintScreen (screen, scale));
    }

    // FileOutputStream appends to an existing file, so without this a new PNG would land behind
    // the old one's bytes.
    target.deleteFile();
    juce::FileOutputStream stream (target);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (sheet, stream))
    {
        std::cerr << "lumeto-screen-sheet: cannot write '" << target.getFullPathName() << "'\n";
        return 1;
    }

    std::cout << target.getFullPathName() << '\n';
    return 0;
}
