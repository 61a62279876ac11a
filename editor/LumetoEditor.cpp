#include "editor/LumetoEditor.h"

#include "plugin/LumetoProcessor.h"

LumetoEditor::LumetoEditor (LumetoProcessor& owner, juce::AudioProcessorValueTreeState&)
    : juce::AudioProcessorEditor (owner), processorRef (owner)
{
    setOpaque (true);
    setResizable (true, false);
    getConstrainer()->setFixedAspectRatio ((double) (900.0f / 350.0f));

    const int width = processorRef.getEditorWidth();
    setSize (width, width * 350 / 900);
    setResizeLimits (450, 175, 1800, 700);
}

LumetoEditor::~LumetoEditor() = default;

void LumetoEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffedcc3a), 0.25f * w, 0.06f * h,
                                             juce::Colour (0xff705e0a), 0.85f * w, 0.99f * h, true));
    g.fillAll();
}

void LumetoEditor::resized()
{
    processorRef.storeEditorSize (getWidth(), getHeight());
}
