/*
 * Turns ID=TEXT assignments into parameter changes on the processor and prints the current values.
 * An assignment is split at its first '=', the identifier is looked up, the text is checked
 * against what that parameter takes, and then the value is set in the 0 to 1 form that hosts use.
 * Mistakes end in fail, which throws, so a refused text changes nothing. What Speed accepts
 * depends on the Sync value at that moment, so a batch has to go through syncFirst before it is
 * applied.
 */
#include "tools/render/ParameterText.h"

#include "tools/render/RenderError.h"
#include "plugin/NumberText.h"

#include <cmath>
#include <iostream>

namespace lumeto::render
{

namespace
{

bool namesOneOf (const juce::String& text, const juce::StringArray& names)
{
    for (auto& name : names)
        if (name.equalsIgnoreCase (text))
            return true;
    return false;
}

bool namesADivision (const juce::String& text)
{
    for (auto& division : lumeto::syncDivisions)
        if (text.equalsIgnoreCase (division.name))
            return true;
    return false;
}

// A number read whole, within the range, followed by nothing or by the unit.
bool isNumberWithUnit (const juce::String& text, double low, double high, const char* unit)
{
    // used counts UTF-8 bytes, not characters, so the rest is cut from the raw text at that
    // offset. For "5 Hz" it is 1 and the rest trims to "Hz"; for "7x5" the rest is "x5", which is
    // no unit.
    size_t used = 0;
    const double value = lumeto::readLeadingNumber ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, &used);
    const auto rest = juce::String::fromUTF8 (text.toRawUTF8() + used).trim();
    return used != 0 && std::isfinite (value) && value >= low && value <= high && (rest.isEmpty() || rest.equalsIgnoreCase (unit));
}

// What the parameter takes, in the words of the message, when the text is not it;
// nothing when it is.
juce::String refusalFor (LumetoProcessor& processor, const juce::String& id, juce::RangedAudioParameter* parameter,
                         const juce::String& text)
{
    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        return juce::StringArray { "on", "off", "true", "false", "yes", "no", "1", "0" }.contains (text.toLowerCase()) ? "" : "on or off";

    if (id == lumeto::ParamIDs::speed)
    {
        // Read from the processor at each call, where a value above 0.5 counts as on; a missing
        // pointer counts as off.
        const bool syncOn = processor.syncValue != nullptr && processor.syncValue->load() > 0.5f;
        if (syncOn)
            return namesADivision (text) ? "" : "a note division from 8/1 to 1/32, since Sync is on";
        return isNumberWithUnit (text, 0.02, 20.0, "Hz") ? "" : "a rate from 0.02 to 20 Hz";
    }

    return isNumberWithUnit (text, 0.0, 100.0, "%") ? "" : "a percentage from 0 to 100";
}

} // namespace

juce::RangedAudioParameter* findParameter (LumetoProcessor& processor, const juce::String& id)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        return parameter;

    juce::StringArray ids;
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            ids.add (withId->getParameterID());

    // fail does not return, so no path leaves here with a null parameter.
    fail ("unknown parameter '" + id + "'; valid identifiers: " + ids.joinIntoString (", "), usageMistake);
}

juce::String assignedId (const juce::String& assignment)
{
    // Without an '=' the whole text comes back, trimmed; the refusal is left to
    // setParameterFromText.
    return assignment.upToFirstOccurrenceOf ("=", false, false).trim();
}

void setParameterFromText (LumetoProcessor& processor, const juce::String& assignment)
{
    const int equals = assignment.indexOfChar ('=');
    // -1 means there is no '=' and 0 an empty identifier, as in "=5"; both are refused.
    if (equals <= 0)
        fail ("expected ID=TEXT, got '" + assignment + "'", usageMistake);

    const auto id = assignment.substring (0, equals).trim();
    const auto text = assignment.substring (equals + 1).trim();
    auto* parameter = findParameter (processor, id);
    auto reject = [&] (const juce::String& expected)
    {
        fail ("parameter " + id + " cannot take '" + text + "' (" + expected + ")", usageMistake);
    };

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        if (! namesOneOf (text, choice->choices))
            reject ("one of " + choice->choices.joinIntoString (", "));
        // The index cannot be -1 here, as namesOneOf has already matched the text, also ignoring
        // case. convertTo0to1 is needed because setValueNotifyingHost takes a normalised value.
        parameter->setValueNotifyingHost (choice->convertTo0to1 ((float) choice->choices.indexOf (text, true)));
        return;
    }

    if (const auto expected = refusalFor (processor, id, parameter, text); expected.isNotEmpty())
        reject (expected);

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

juce::StringArray syncFirst (const juce::StringArray& assignments)
{
    juce::StringArray sync, rest;
    // The order within each group is kept: "Speed=1/8", "Sync=on", "Depth=75" becomes Sync, Speed,
    // Depth.
    for (const auto& assignment : assignments)
        (assignedId (assignment) == lumeto::ParamIDs::sync ? sync : rest).add (assignment);
    sync.addArray (rest);
    return sync;
}

void printParameters (LumetoProcessor& processor)
{
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        std::cout << i << '\t' << (withId != nullptr ? withId->getParameterID() : juce::String()) << '\t'
                  << parameter->getName (64) << '\t' << parameter->getCurrentValueAsText() << '\t'
                  << parameter->getText (parameter->getDefaultValue(), 64) << '\n';
    }
}

} // namespace lumeto::render
