#pragma once

// The few places where JUCE 7 (Debian's) and JUCE 8 differ, kept in one spot.

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION >= 8
 #include <juce_graphics/juce_graphics.h>

namespace lumeto::compat
{
    // A plain font of the given height in the default typeface.
    inline juce::Font plainFont (float height) { return juce::Font (juce::FontOptions (height)); }

    // A bold font of the given height in the default typeface.
    inline juce::Font boldFont (float height) { return juce::Font (juce::FontOptions (height).withStyle ("Bold")); }
}
#else
 #include <juce_graphics/juce_graphics.h>

namespace lumeto::compat
{
    inline juce::Font plainFont (float height) { return juce::Font (height); }
    inline juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }
}
#endif
