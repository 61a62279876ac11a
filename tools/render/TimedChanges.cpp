/*
 * Turns the timed options into one list sorted by sample, tries the parameter changes on a
 * separate processor, and hands them out as the render advances. The constructor sorts once, and
 * the rehearsal and the render both walk that same order. Only applyDue moves the schedule
 * forward, so the checks can run before it without using anything up.
 */
#include "tools/render/TimedChanges.h"

#include "tools/render/ParameterText.h"
#include "tools/render/RenderError.h"

#include <algorithm>
#include <cmath>

namespace lumeto::render
{

namespace
{

juce::int64 sampleAt (double seconds, double sampleRate)
{
    if (seconds < 0.0)
        fail ("a change time cannot be negative", usageMistake);
    // The cap of ten million seconds keeps the product well inside 64 bits before rounding. Half a
    // second at 48000 Hz gives sample 24000.
    return (juce::int64) std::llround (std::min (seconds, 1.0e7) * sampleRate);
}

const ParameterChange* parameterChangeOf (const TimedChange& change) { return std::get_if<ParameterChange> (&change.action); }

bool setsSync (const TimedChange& change)
{
    const auto* parameter = parameterChangeOf (change);
    return parameter != nullptr && assignedId (parameter->assignment) == lumeto::ParamIDs::sync;
}

} // namespace

ChangeSchedule::ChangeSchedule (const Options& options, LumetoProcessor& processor, double sampleRate)
{
    for (const auto& change : options.atChanges)
    {
        const int equals = change.assignment.indexOfChar ('=');
        // Catches both a missing equals sign (-1) and an empty name before it (0).
        if (equals <= 0)
            fail ("expected ID=TEXT after --at, got '" + change.assignment + "'", usageMistake);
        // Called only so that an unknown name fails now; the result is not needed.
        findParameter (processor, change.assignment.substring (0, equals).trim());
        changes.push_back ({ sampleAt (change.seconds, sampleRate), ParameterChange { change.assignment },
                             "--at " + change.secondsText + " " + change.assignment });
    }
    for (const auto& change : options.bypassChanges)
        changes.push_back ({ sampleAt (change.seconds, sampleRate), BypassSwitch { change.on },
                             "--bypass " + change.secondsText + (change.on ? " on" : " off") });

    // Compares samples, not seconds, so times that round to one sample count as equal. The sort
    // must be stable to keep the given order among equals, where bypass switches follow parameter
    // changes because they were added later.
    std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b)
    {
        return a.sample != b.sample ? a.sample < b.sample : setsSync (a) && ! setsSync (b);
    });
}

void ChangeSchedule::rehearse (const StartingSettings& settings) const
{
    // With bypass switches alone there is no value to check, so no second processor is built.
    if (std::none_of (changes.begin(), changes.end(), [] (const auto& c) { return parameterChangeOf (c) != nullptr; }))
        return;

    LumetoProcessor rehearsal;
    settings.applyTo (rehearsal);
    for (const auto& change : changes)
    {
        if (const auto* parameter = parameterChangeOf (change))
        {
            try
            {
                setParameterFromText (rehearsal, parameter->assignment);
            }
            catch (const RenderError& error)
            {
                // Fails again with the option as given in front, keeping the original exit code.
                fail (change.given + ": " + error.message, error.exitCode);
            }
        }
    }
}

void ChangeSchedule::warnAfterTheEnd (juce::int64 totalSamples, double sampleRate) const
{
    // A change exactly at the total is also too late, as the last rendered sample is one before
    // it.
    for (const auto& change : changes)
        if (change.sample >= totalSamples)
            warn (change.given + " comes after the end of the render (" + juce::String ((double) totalSamples / sampleRate, 3)
                  + " s); it has no effect");
}

bool ChangeSchedule::sets (const juce::String& id) const
{
    return std::any_of (changes.begin(), changes.end(), [&] (const auto& c)
    {
        const auto* parameter = parameterChangeOf (c);
        return parameter != nullptr && assignedId (parameter->assignment) == id;
    });
}

void ChangeSchedule::applyDue (juce::int64 position, LumetoProcessor& processor, bool& bypassed)
{
    // Each change is applied once, so positions must not go backwards. When no switch is due,
    // bypassed keeps its value; when several are, the last one wins.
    for (; next < changes.size() && changes[next].sample <= position; ++next)
    {
        if (const auto* parameter = parameterChangeOf (changes[next]))
            setParameterFromText (processor, parameter->assignment);
        else
            bypassed = std::get<BypassSwitch> (changes[next].action).on;
    }
}

} // namespace lumeto::render
