/*
 * Holds named colour constants as inline variables, so the files that include it share one object
 * per name instead of each keeping a copy.
 */
#pragma once

// The plug-in's own colours, 32-bit ARGB. Every drawing of the editor, the look
// and the screen takes its colours from here.

#include <juce_graphics/juce_graphics.h>

namespace lumeto::palette
{
    inline const juce::Colour gold { 0xffeecc30 };
    inline const juce::Colour lightGold { 0xfffae670 };
    inline const juce::Colour deepGold { 0xffa08818 };
    inline const juce::Colour bronze { 0xff705e0a };
    inline const juce::Colour darkBronze { 0xff685a0e };
    // The first two hex digits are the opacity: 0x21 is 33 of 255, about 13 percent of the same
    // gold as above.
    inline const juce::Colour faintGold { 0x21eecc30 };
    inline const juce::Colour white { 0xfffafbfb };
    inline const juce::Colour paleGrey { 0xffe6e7e7 };
    inline const juce::Colour lightGrey { 0xffd2d3d3 };
    inline const juce::Colour midGrey { 0xff969798 };
    inline const juce::Colour blueGrey { 0xffaaacb1 };
    inline const juce::Colour darkGrey { 0xff414242 };
    inline const juce::Colour charcoal { 0xff323333 };
    inline const juce::Colour nearBlack { 0xff282929 };
    inline const juce::Colour black { 0xff191a1a };
    inline const juce::Colour smoke { 0xd91a1a1a };
    // 0x4c is 76 of 255, so this covers what lies beneath with about 30 percent black.
    inline const juce::Colour shade30 { 0x4c000000 };
    inline const juce::Colour pale60 { 0x99e6e6e6 };
    inline const juce::Colour pale30 { 0x4ce6e6e6 };
    inline const juce::Colour pale20 { 0x33e6e6e6 };
    inline const juce::Colour wellShade { 0x66121213 };
}
