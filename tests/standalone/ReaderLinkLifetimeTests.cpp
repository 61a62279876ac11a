// A host that unloads the plug-in as it ends: its message manager (and the rest of
// the framework's shared objects) goes first, the instance after it. The instance's
// screen reader link, which served a window while a reader ran, then ends without
// the message manager, calling into nothing of the framework's that has gone and
// making nothing anew.

#include "editor/accessibility/ScreenReaderLink.h"
#include "plugin/JuceCompat.h"
#include "plugin/LumetoProcessor.h"
#include "tests/common/MessageLoopWait.h"
#include "tests/standalone/AccessibilityBusProcess.h"

#include <gtest/gtest.h>

namespace
{

constexpr juce::uint32 hangLimitMs = 20000; // only against a hang: the waits are for states

extern "C" int (*XSetErrorHandler (int (*) (void*, void*))) (void*, void*);

TEST (ReaderLinkLifetime, ALinkThatOutlivesTheMessageManagerEndsQuietly)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "no X display";
    lumeto::test::AccessibilityBusProcess bus;
    ASSERT_FALSE (bus.address.empty()) << "dbus-daemon did not start";
    auto processor = std::make_unique<LumetoProcessor>();
    {
        // No window manager runs: the framework's window properties name atoms one
        // would have named, which the X library's own handler would end the process for.
        XSetErrorHandler ([] (void*, void*) { return 0; });
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        editor->addToDesktop (0);
        editor->setVisible (true);
        auto& link = lumeto::atspi::ScreenReaderLink::in (processor->readerLink);
        lumeto::test::runMessageLoopUntil ([&] { return link.objectPathCount() > 0; }, hangLimitMs);
        ASSERT_GT (link.objectPathCount(), 0u) << "the window was never served";
        editor->removeFromDesktop();
        processor->editorBeingDeleted (editor.get());
    }
    lumeto::compat::runMessagesUntilIdle();

    juce::shutdownJuce_GUI();
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    processor.reset();
    EXPECT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr) << "the instance's end made a message manager anew";
    juce::initialiseJuce_GUI(); // for the program's own end
}

} // namespace
