#pragma once

// Parameters set from text as a host's text entry sets them, and printed as a
// host shows them.

#include "plugin/LumetoProcessor.h"

namespace lumeto::render
{

// The parameter with that identifier; an unknown one is a mistake that lists the
// identifiers there are.
juce::RangedAudioParameter* findParameter (LumetoProcessor& processor, const juce::String& id);

// "ID=TEXT": checks that the text names a value the parameter can take, then sets
// it through the parameter's own text conversion. A number is read whole: after it
// may come only the unit the parameter's own text uses ("%" for the percentages,
// "Hz" for a free Speed), so "7x5" or "1,5" is refused rather than read as 7 or 1.
void setParameterFromText (LumetoProcessor& processor, const juce::String& assignment);

// The identifier of an "ID=TEXT".
juce::String assignedId (const juce::String& assignment);

// Sync first, so that what Speed means does not depend on the order the settings
// were given in; otherwise in the order given.
juce::StringArray syncFirst (const juce::StringArray& assignments);

// Index, identifier, name, current text and default text, a line each.
void printParameters (LumetoProcessor& processor);

} // namespace lumeto::render
