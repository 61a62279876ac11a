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

// JUCE 7 draws text on Windows through GDI, which sizes a typeface's outlines by
// its Windows line height instead of the horizontal header's line height that
// every other system uses (display/Look.cpp evens that out); JUCE 8 has its own
// font engine there.
#if JUCE_WINDOWS && JUCE_MAJOR_VERSION < 8
 #define LUMETO_GDI_TYPEFACE 1
#else
 #define LUMETO_GDI_TYPEFACE 0
#endif

// Runs the message loop on the message thread for a while, for programs built
// without modal loops (where runDispatchLoopUntil does not exist): the tests and
// the stress runs. The framework's own step, declared here as it is defined.
#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
 #if JUCE_MAJOR_VERSION >= 8
    namespace detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
 #else
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
 #endif
}
#endif

// The framework's X event loop, for code that reads the framework's X connection
// itself and must hand back the events such a read leaves queued.
#if JUCE_LINUX || JUCE_BSD
 #if JUCE_MAJOR_VERSION >= 8
  #define LUMETO_JUCE_EVENT_LOOP_INTERNAL_HEADER <juce_events/native/juce_EventLoopInternal_linux.h>
 #else
  #define LUMETO_JUCE_EVENT_LOOP_INTERNAL_HEADER <juce_events/native/juce_linux_EventLoopInternal.h>
 #endif
#endif

namespace lumeto::compat
{
    // Dispatches one pending message of the system's queue; false when none waits.
    inline bool dispatchOneMessage()
    {
       #if JUCE_LINUX || JUCE_BSD
        #if JUCE_MAJOR_VERSION >= 8
         return juce::detail::dispatchNextMessageOnSystemQueue (true);
        #else
         return juce::dispatchNextMessageOnSystemQueue (true);
        #endif
       #else
        return false;
       #endif
    }

    inline void runMessagesFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (0, milliseconds);

        while (juce::Time::getMillisecondCounter() < end)
            if (! dispatchOneMessage())
                juce::Thread::sleep (1);
    }

    // Runs the message loop until no message is waiting: whatever this thread
    // posted, and whatever those messages posted in turn, has been delivered.
    inline void runMessagesUntilIdle()
    {
        while (dispatchOneMessage())
        {
        }
    }
}
