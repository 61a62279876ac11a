#pragma once

// The plug-in's window on the Linux accessibility bus, for screen readers such
// as Orca. It costs nothing while no reader runs: it asks the session bus whether
// one does (org.a11y.Status) and waits to be told; only then does it connect to
// the accessibility bus, register as an application named Lumeto with the
// registry and serve the window's objects. One link serves one plug-in instance
// (several in one host each have their own connection and objects); it outlives
// its windows, so a reader that still holds the objects of a closed window is
// told they have gone. Where the D-Bus library or a session bus is missing it
// does nothing at all. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace lumeto::atspi
{

class ScreenReaderLink
{
public:
    ScreenReaderLink();
    ~ScreenReaderLink();

    // The window served from now on (one at a time), and its going.
    void attach (juce::Component& window);
    void detach (juce::Component& window);

    // For tests: whether it is registered on the accessibility bus, and its name there.
    bool isServing() const;
    juce::String getBusName() const;
    // Whether the session bus has answered that no reader runs (and the link waits).
    bool hasHeardNoReaderRuns() const;
    // How many components have an object path now (its memory of them).
    size_t objectPathCount() const;

    // A link kept in an opaque slot of its owner's (the processor's), created on
    // first use and destroyed on the message thread whatever thread drops it.
    static ScreenReaderLink& in (std::shared_ptr<void>& slot);

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace lumeto::atspi
