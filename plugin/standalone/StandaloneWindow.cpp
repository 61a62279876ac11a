#include "plugin/standalone/StandaloneWindow.h"

#include "plugin/standalone/EditorFit.h"
#include "plugin/standalone/ServerWindowSize.h"

namespace
{
// Long enough for a window manager's drag to have let go of the window.
constexpr int quietBeforeServerCheckMs = 250;
// Often enough that a size left queued shows at once to a user; a look at a
// counter each time.
constexpr int queuedEventsCheckMs = 500;
} // namespace

StandaloneWindow::StandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title, background, settings, false)
{
    // The editor opens at the width it was last given, which its limits may round.
    handleAsyncUpdate();
    tellTheWindowManager();
    queuedEventsCheck.startTimer (queuedEventsCheckMs);
}

void StandaloneWindow::QueuedEventsCheck::timerCallback()
{
    lumeto::handQueuedEventsToTheFramework();
}

StandaloneWindow::~StandaloneWindow()
{
    serverCheck.stopTimer();
    queuedEventsCheck.stopTimer();
    if (auto* peer = getPeer())
        lumeto::forgetWindowSizeHints (*peer);
}

juce::AudioProcessorEditor* StandaloneWindow::editor()
{
    auto* processor = getAudioProcessor();
    auto* active = processor != nullptr ? processor->getActiveEditor() : nullptr;
    return active != nullptr && isParentOf (active) ? active : nullptr;
}

// The window's parts round the editor: its border, the title bar and the bar
// saying the input is muted (which comes and goes).
juce::BorderSize<int> StandaloneWindow::aroundTheEditor (const juce::Component& content)
{
    const auto border = getContentComponentBorder();
    const auto place = getLocalArea (&content, content.getLocalBounds()).getTopLeft();
    return { place.y, place.x, border.getBottom(), border.getRight() };
}

// The framework lays out the window's content at whatever size the window was
// given and hands the editor that space through the editor's constrainer, which
// corrects it only by changing the editor: a window smaller or larger than its
// editor allows stays so when the editor already had the corrected size, and the
// framework's choice between the two sides depends on the size before. Here the
// editor's size is worked out from the space alone: kept where the editor may
// take it, else the largest it may take inside (the smallest where the space is
// smaller than that).
std::optional<juce::Point<int>> StandaloneWindow::editorSizeForTheWindow()
{
    auto* content = editor();
    if (content == nullptr || isMinimised() || isFullScreen() || isKioskMode() || content->getConstrainer() == nullptr)
        return std::nullopt;
    const auto limits = lumeto::EditorLimits::of (*content->getConstrainer());
    const auto around = aroundTheEditor (*content);
    const int spaceWidth = getWidth() - around.getLeftAndRight(), spaceHeight = getHeight() - around.getTopAndBottom();
    if (lumeto::isAllowedEditorSize (limits, spaceWidth, spaceHeight))
        return juce::Point<int> (spaceWidth, spaceHeight);
    return lumeto::editorSizeWithin (limits, spaceWidth, spaceHeight);
}

// A size the window may keep is laid out at once, the editor given exactly its
// share. Any other is corrected once the message that brought it is over: while
// the framework handles the X server's news of a new size it does not pass a
// size of its own on to the server (JUCE 8), so a correction made then would
// stay inside the program. Until then the content is not laid out, so the
// framework's own correction does not run either.
void StandaloneWindow::resized()
{
    const auto target = editorSizeForTheWindow();
    auto* content = editor();
    if (target.has_value() && content != nullptr)
    {
        const auto around = aroundTheEditor (*content);
        const bool fits = getWidth() == target->x + around.getLeftAndRight() && getHeight() == target->y + around.getTopAndBottom();
        if (! fits && juce::Point<int> (getWidth(), getHeight()) != keptAsGiven)
        {
            triggerAsyncUpdate();
            tellTheWindowManager();
            return;
        }
        if (fits)
        {
            correctionsRefused = 0;
            keptAsGiven = {};
        }
        // The window keeps its size as the editor follows: the framework sizes the
        // window round its editor, here to the size it already has.
        if (content->getWidth() != target->x || content->getHeight() != target->y)
            content->setSize (target->x, target->y);
    }
    juce::StandaloneFilterWindow::resized();
    tellTheWindowManager();
}

void StandaloneWindow::handleAsyncUpdate()
{
    const auto target = editorSizeForTheWindow();
    auto* content = editor();
    if (! target.has_value() || content == nullptr)
        return;
    const auto around = aroundTheEditor (*content);
    const int width = target->x + around.getLeftAndRight(), height = target->y + around.getTopAndBottom();
    if (getWidth() == width && getHeight() == height)
    {
        resized();
        return;
    }
    // A window manager that puts the window back at the same size each time it
    // is corrected (one that holds a maximised window at the screen's size, or a
    // screen smaller than the limits) has it as it is, laid out as the framework
    // does, rather than an exchange without end.
    const juce::Point<int> given (getWidth(), getHeight());
    correctionsRefused = given == lastCorrected ? correctionsRefused + 1 : 0;
    lastCorrected = given;
    if (correctionsRefused >= 3)
    {
        keptAsGiven = given;
        resized();
        return;
    }
    setSize (width, height); // lays out through resized(), the editor at its size
    serverCheck.startTimer (quietBeforeServerCheckMs);
}

// Where the server holds another size than the one asked for, the window takes
// the server's size as if just given it, and is corrected from there as any
// size it is given (the window manager that keeps refusing has it as it is).
void StandaloneWindow::checkTheServerHoldsTheSize()
{
    auto* peer = getPeer();
    if (peer == nullptr || isMinimised() || isFullScreen() || isKioskMode())
        return;
    // (Asking may hand the framework events it had not seen yet, this window's
    // new size among them: the comparison is with the size after those.)
    const auto held = lumeto::windowSizeOnServer (*peer);
    if (held.has_value() && getPeer() == peer && (held->x != getWidth() || held->y != getHeight()))
        setSize (held->x, held->y);
}

void StandaloneWindow::tellTheWindowManager()
{
    auto* content = editor();
    auto* peer = getPeer();
    if (content == nullptr || peer == nullptr || content->getConstrainer() == nullptr)
        return;
    const auto limits = lumeto::EditorLimits::of (*content->getConstrainer());
    const auto around = aroundTheEditor (*content);
    const lumeto::WindowSizeRange range { limits.minWidth + around.getLeftAndRight(), limits.minHeight + around.getTopAndBottom(),
                                          limits.maxWidth + around.getLeftAndRight(), limits.maxHeight + around.getTopAndBottom() };
    // Once given, the limits go out with every placing of the window.
    if (hintedPeer != peer || ! (range == hinted))
        lumeto::setWindowSizeHints (*peer, range);
    hintedPeer = peer;
    hinted = range;
}
