#pragma once

// A D-Bus daemon of the test's own, for the reader backend in-process.

#include "tests/common/BusDaemon.h"

#include <cstdlib>
#include <string>

namespace lumeto::test
{

// A bus daemon of the test's own that plays the accessibility bus, named
// outright as a desktop without a session bus names it; stopped at the end.
class AccessibilityBusProcess : public BusDaemon
{
public:
    AccessibilityBusProcess()
    {
        unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        setenv ("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    }

    ~AccessibilityBusProcess() { unsetenv ("AT_SPI_BUS_ADDRESS"); }
};

} // namespace lumeto::test
