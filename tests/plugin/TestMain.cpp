// The processor's parameter state runs a timer, so the framework's message
// machinery must exist while the tests run.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // The windows the tests open meet no desktop's screen reader: the tests of the
    // accessibility bus bring a bus of their own.
    unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    unsetenv ("AT_SPI_BUS_ADDRESS");
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
