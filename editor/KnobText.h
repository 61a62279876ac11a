#pragma once

// What the knobs' text boxes show, and how a typed text becomes a knob value. The
// percent knobs show whole percent; the speed knob shows hertz while Sync is off
// and note divisions while it is on. All values are normalised parameter values.

#include <juce_core/juce_core.h>

namespace lumeto
{

// Percent knobs (Depth, Color, Spread): 0.8 shows 80, and "75 %" reads 0.75.
juce::String knobPercentText (double value);
double knobPercentValue (const juce::String& text);

// The speed knob in division mode stops at the 17 divisions, i / 16.
double snapToDivision (double rangeStart, double rangeEnd, double value);
juce::String divisionKnobText (double value);
double divisionKnobValue (const juce::String& text);

// The speed knob in hertz mode: three decimals below 0.1 Hz, two below 10 Hz, then one.
juce::String hertzKnobText (double value);
double hertzKnobValue (const juce::String& text);

} // namespace lumeto
