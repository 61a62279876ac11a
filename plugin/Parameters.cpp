/*
 * Converts parameter values to display text and text back to values. Speed has two readings, a
 * division name or a rate in hertz, and each call picks one from the current Sync value. Text made
 * under one Sync setting has to be read under the same setting to return to its value.
 */
#include "plugin/Parameters.h"

#include "plugin/NumberText.h"
#include "dsp/SpeedMapping.h"

namespace lumeto
{

const juce::StringArray modelNames { "STONE", "DPLUS", "BIPHA", "MF12" };

namespace
{
    bool isSyncOn (const std::atomic<float>* syncValue)
    {
        return syncValue != nullptr && syncValue->load() > 0.5f;
    }

    double leadingNumber (const juce::String& text)
    {
        return readLeadingNumber ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
    }
}

juce::String percentText (float value, int)
{
    return juce::String (juce::roundToInt (value * 100.0f));
}

float percentValue (const juce::String& text)
{
    // Divided in double, so "10" gives the float nearest 0.1 (the value a saved
    // 0.1 restores to), not one step below it as a product with 0.01f would.
    return toFloatLimited (leadingNumber (text) / 100.0);
}

juce::String speedText (float value, const std::atomic<float>* syncValue)
{
    // With Sync on, 0.23299 * 16 is 3.73, so entry 4 is named; the limit keeps the index inside
    // the table.
    if (isSyncOn (syncValue))
        return syncDivisions[(size_t) juce::jlimit (0, numSyncDivisions - 1, juce::roundToInt ((double) value * 16.0))].name;

    const double hz = speedToHz (value);
    // 0.05 reads 0.050, 5 reads 5.00 and 20 reads 20.0.
    const int decimalPlaces = hz < 0.1 ? 3 : (hz < 10.0 ? 2 : 1);
    return juce::String (hz, decimalPlaces);
}

float speedValue (const juce::String& text, const std::atomic<float>* syncValue)
{
    if (isSyncOn (syncValue))
    {
        const auto trimmed = text.trim();

        // Entry i stands at i / 16: entry 4 gives 0.25, which speedText turns back into 4.
        for (int i = 0; i < numSyncDivisions; ++i)
            if (trimmed.equalsIgnoreCase (syncDivisions[(size_t) i].name))
                return (float) i * 0.0625f;

        return 0.5f; // "1/4"
    }

    return toFloatLimited (hzToSpeed (leadingNumber (text)));
}

} // namespace lumeto
