#pragma once

// Waiting for a state that the framework's message loop brings (a window's bus
// work, an X event handled): messages are dispatched one at a time until the
// state holds; the limit is only against a hang.

#include "plugin/JuceCompat.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace lumeto::test
{

inline bool runMessageLoopUntil (const std::function<bool()>& state, juce::uint32 limitMs,
                                 const std::function<void()>& alsoEachTime = {})
{
    const auto giveUp = juce::Time::getMillisecondCounter() + limitMs;
    while (! state())
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
            return false;
        if (alsoEachTime)
            alsoEachTime();
        if (! lumeto::compat::dispatchOneMessage())
            juce::Thread::sleep (1);
    }
    return true;
}

} // namespace lumeto::test
