#pragma once

// Waiting for a state, the one way a test waits: the state is looked at every
// few milliseconds until it holds, and the deadline is only a limit against a hang.

#include <chrono>
#include <functional>
#include <unistd.h>

namespace lumeto::test
{

using HostClock = std::chrono::steady_clock;

inline bool waitFor (const std::function<bool()>& state, HostClock::time_point deadline)
{
    while (HostClock::now() < deadline)
    {
        if (state())
            return true;
        usleep (10 * 1000);
    }
    return state();
}

} // namespace lumeto::test
