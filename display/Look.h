#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's look-and-feel: bitmap knobs with a lit ring and a pointer, bitmap
// pills and discs for buttons, the embedded typeface for every text, and the
// dark-and-gold colours for the framework's own windows and menus.
class Look final : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;

    // Where a text button's text goes, from its size and its connected edges.
    static juce::Rectangle<int> buttonTextArea (int width, int height, bool connectedOnLeft, bool connectedOnRight);
    // The pale highlight of an image button under the mouse.
    static juce::Rectangle<float> imageButtonHoverArea (int width, int height);

    juce::Image knobImage;
    juce::Image knobGlowImage;
    juce::Image pillOffImage;
    juce::Image pillOnImage;
    juce::Image roundOffImage;
    juce::Image roundOnImage;
    float labelFontHeight = 16.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Look)
};
