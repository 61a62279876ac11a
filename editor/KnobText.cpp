/*
 * Converts between normalised knob values and their text for the percent, hertz and division
 * forms, leaving number parsing and the speed curve to the included helpers.
 */
#include "editor/KnobText.h"

#include "plugin/NumberText.h"
#include "dsp/SpeedMapping.h"

#include <algorithm>

namespace lumeto
{

namespace
{
    double leadingNumber (const juce::String& text)
    {
        return readLeadingNumber ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
    }
}

juce::String knobPercentText (double value)
{
    return juce::String (juce::roundToInt (value * 100.0));
}

double knobPercentValue (const juce::String& text)
{
    // Not limited here: 150 gives 1.5, which Knob::editTo cuts to 1.
    return leadingNumber (text) * 0.01;
}

// The range ends are unused, as the divisions always span 0 to 1.
double snapToDivision (double, double, double value)
{
    return speedToDivision (value) * 0.0625;
}

juce::String divisionKnobText (double value)
{
    return syncDivisions[(size_t) speedToDivision (value)].name;
}

double divisionKnobValue (const juce::String& text)
{
    const auto trimmed = text.trim();

    for (int i = 0; i < numSyncDivisions; ++i)
        if (trimmed.equalsIgnoreCase (syncDivisions[(size_t) i].name))
            return i * 0.0625;

    // Unknown text falls back to the middle division, 8 x 0.0625.
    return 0.5; // "1/4"
}

juce::String hertzKnobText (double value)
{
    // Limited first, so the curve gets no value outside the knob's travel.
    const double hz = speedToHz (std::clamp (value, 0.0, 1.0));
    const int decimalPlaces = hz < 0.1 ? 3 : (hz < 10.0 ? 2 : 1);
    return juce::String (hz, decimalPlaces);
}

double hertzKnobValue (const juce::String& text)
{
    return hzToSpeed (leadingNumber (text));
}

} // namespace lumeto
