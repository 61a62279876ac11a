#pragma once

// The changes given at times (--at, --bypass): each at its exact sample, in time
// order, and at one time Sync first, then in the order given. Every parameter
// value is checked before the first sample, on a stand-in processor that goes
// through the same changes in the same order, as what Speed takes depends on Sync
// at that moment.

#include "plugin/LumetoProcessor.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/StartingSettings.h"

#include <limits>
#include <variant>
#include <vector>

namespace lumeto::render
{

struct ParameterChange
{
    juce::String assignment; // ID=TEXT
};

struct BypassSwitch
{
    bool on = false;
};

struct TimedChange
{
    juce::int64 sample = 0;
    std::variant<ParameterChange, BypassSwitch> action;
    juce::String given; // as the command line gave it, for the messages
};

class ChangeSchedule
{
public:
    // The changes at their samples; an identifier that names no parameter or a
    // negative time is a mistake.
    ChangeSchedule (const Options& options, LumetoProcessor& processor, double sampleRate);

    // Each parameter change tried on a stand-in that starts from the same settings;
    // the first that is refused is a mistake that names the change.
    void rehearse (const StartingSettings& settings) const;

    // Changes the render does not reach say so.
    void warnAfterTheEnd (juce::int64 totalSamples, double sampleRate) const;

    // Whether a change sets this parameter.
    bool sets (const juce::String& id) const;

    // The changes due at or before the position, applied in order.
    void applyDue (juce::int64 position, LumetoProcessor& processor, bool& bypassed);

    // Where the next change not yet applied is, or the largest sample.
    juce::int64 nextSample() const
    {
        return next < changes.size() ? changes[next].sample : std::numeric_limits<juce::int64>::max();
    }

private:
    std::vector<TimedChange> changes;
    size_t next = 0;
};

} // namespace lumeto::render
