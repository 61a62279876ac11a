// The screen reader backend's own X connection, in-process on the private X server
// with a reader running (an accessibility bus of the test's own): a host that opens
// and closes the plug-in's window again and again, and then drops the instance, is
// left with the file descriptors and X connections it had before.

#include "editor/accessibility/ReaderXConnection.h"
#include "plugin/JuceCompat.h"
#include "tests/common/MessageLoopWait.h"
#include "plugin/LumetoProcessor.h"
#include "tests/standalone/AccessibilityBusProcess.h"

#include <gtest/gtest.h>

#include <dirent.h>


// The X library's, declared here: its header's macros clash with the plug-in's.
extern "C"
{
    int (*XSetErrorHandler (int (*) (void*, void*))) (void*, void*);
    void* XOpenDisplay (const char*);
    int XCloseDisplay (void*);
    int XSelectInput (void*, unsigned long, long);
    int XSync (void*, int);
    unsigned long XDefaultRootWindow (void*);
    unsigned long XCreateSimpleWindow (void*, unsigned long, int, int, unsigned int, unsigned int, unsigned int, unsigned long, unsigned long);
    int XDestroyWindow (void*, unsigned long);
}

namespace
{

constexpr juce::uint32 hangLimitMs = 20000; // only against a hang: the waits are for states

bool runLoopUntil (const std::function<bool()>& state)
{
    return lumeto::test::runMessageLoopUntil (state, hangLimitMs);
}

int openFileDescriptors()
{
    int count = 0;
    if (auto* folder = opendir ("/proc/self/fd"))
    {
        while (auto* entry = readdir (folder))
            if (entry->d_name[0] != '.')
                ++count;
        closedir (folder);
    }
    return count - 1; // the listing's own
}

TEST (ReaderXConnection, OpeningAndClosingTheWindowFiftyTimesLeavesNoConnectionOpen)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "no X display";
    // No window manager runs: the framework's window properties name atoms one
    // would have named, which the X library's own handler would end the process for.
    XSetErrorHandler ([] (void*, void*) { return 0; });
    {
        // What the framework opens for its first window stays for the next.
        juce::Component first;
        first.setSize (100, 100);
        first.addToDesktop (0);
        first.setVisible (true);
        lumeto::compat::runMessagesUntilIdle();
    }
    lumeto::test::AccessibilityBusProcess bus;
    ASSERT_FALSE (bus.address.empty()) << "dbus-daemon did not start";
    lumeto::compat::runMessagesUntilIdle();
    const int before = openFileDescriptors();

    int whileServed = 0, afterFirst = 0;
    {
        LumetoProcessor processor;
        for (int round = 0; round < 50; ++round)
        {
            SCOPED_TRACE (round);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            editor->addToDesktop (0);
            editor->setVisible (true);
            // The window is served: its key events are read on the backend's connection.
            ASSERT_TRUE (runLoopUntil ([] { return lumeto::atspi::ReaderXConnection::openCount() == 1; }))
                << "the window was never served";
            whileServed = openFileDescriptors();
            editor->removeFromDesktop();
            processor.editorBeingDeleted (editor.get());
            editor.reset();
            lumeto::compat::runMessagesUntilIdle();
            EXPECT_EQ (lumeto::atspi::ReaderXConnection::openCount(), 0);
            if (round == 0)
                afterFirst = openFileDescriptors();
            ASSERT_EQ (openFileDescriptors(), afterFirst) << "a window left a file descriptor open";
        }
    }
    lumeto::compat::runMessagesUntilIdle();
    // The bus connection went with the instance, the X connection with the window.
    EXPECT_GT (whileServed, afterFirst);
    EXPECT_GT (afterFirst, before);
    EXPECT_EQ (openFileDescriptors(), before);
}

// A window that has gone is an X error on the backend's connection, which it
// drops there: the process's handler (the host's) is neither called nor replaced,
// and still hears the errors of every other connection.
TEST (ReaderXConnection, ItsErrorsStayOnItsOwnConnection)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "no X display";
    static int heard = 0;
    auto hostsHandler = [] (void*, void*) { ++heard; return 0; };
    auto* previous = XSetErrorHandler (hostsHandler);
    const auto connection = lumeto::atspi::ReaderXConnection::acquire();
    ASSERT_NE (connection, nullptr);
    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    const auto goneWindow = XCreateSimpleWindow (other, XDefaultRootWindow (other), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow (other, goneWindow);
    XSync (other, 0);
    ASSERT_EQ (heard, 0);
    connection->listenTo (goneWindow, true);
    connection->setProperty (goneWindow, "_XEMBED_AT_SPI_PATH", ":1.1:/org/a11y/atspi/accessible/1");
    connection->sendWake (goneWindow);
    connection->readKeys(); // a round trip: every error has come back
    EXPECT_EQ (heard, 0);

    XSelectInput (other, goneWindow, 1L);
    XSync (other, 0);
    EXPECT_EQ (heard, 1);
    XCloseDisplay (other);
    EXPECT_EQ (XSetErrorHandler (previous), +hostsHandler);
}

} // namespace
