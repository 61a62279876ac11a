#pragma once

// The Standalone's main window: the framework's window round the editor, with
// its title bar, Options button and the bar saying the input is muted, that keeps
// the editor inside its limits (450 x 175 to 1800 x 700 at 900:350) whoever sizes
// it. Its own border resizes it through the editor's limits, as before. A window
// manager is told the limits, with the bars added, so its drags and other
// programs' requests stay inside them. Whatever size the window is given all the
// same, the editor takes the largest size its limits allow inside it (the
// smallest one where it has less room) and the window fits round the editor
// again: every time, also when the request is the same as the one before. A
// correction the window manager took without a word (during its own drag) is
// found by asking the X server once the window is left alone, and made again;
// and X events the framework left in its queue (it looks there only when its
// socket wakes it) are handed to it twice a second, so a new size never waits
// for the next event.

#include "plugin/standalone/WindowSizeHints.h"

// The framework's window needs these before it.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <optional>

class StandaloneWindow final : public juce::StandaloneFilterWindow,
                               private juce::AsyncUpdater
{
public:
    StandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings);

    ~StandaloneWindow() override;

    void resized() override;

private:
    juce::AudioProcessorEditor* editor();
    juce::BorderSize<int> aroundTheEditor (const juce::Component& content);
    std::optional<juce::Point<int>> editorSizeForTheWindow();
    void handleAsyncUpdate() override;
    void tellTheWindowManager();
    void checkTheServerHoldsTheSize();

    // Runs the server check once the window has been left alone for a moment.
    struct ServerCheck final : juce::Timer
    {
        explicit ServerCheck (StandaloneWindow& w) : window (w) {}
        void timerCallback() override
        {
            stopTimer();
            window.checkTheServerHoldsTheSize();
        }
        StandaloneWindow& window;
    };
    ServerCheck serverCheck { *this };

    // Now and then, the framework's X events left queued are handed to it.
    struct QueuedEventsCheck final : juce::Timer
    {
        void timerCallback() override;
    };
    QueuedEventsCheck queuedEventsCheck;

    juce::Point<int> lastCorrected, keptAsGiven;
    int correctionsRefused = 0;
    juce::ComponentPeer* hintedPeer = nullptr;
    lumeto::WindowSizeRange hinted;
};
