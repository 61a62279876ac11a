#pragma once

// A D-Bus daemon of the test's own, for the reader backend in-process.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lumeto::test
{

// A bus daemon of the test's own that plays the accessibility bus, named
// outright as a desktop without a session bus names it; stopped at the end.
class AccessibilityBusProcess
{
public:
    static constexpr juce::uint32 startLimitMs = 20000; // only against a hang

    AccessibilityBusProcess()
    {
        int out[2];
        if (pipe (out) != 0)
            return;
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, 2);
            dup2 (out[1], 1);
            close (out[0]);
            execlp ("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", (char*) nullptr);
            _exit (127);
        }
        close (out[1]);
        std::string line;
        const auto giveUp = juce::Time::getMillisecondCounter() + startLimitMs;
        while (line.find ('\n') == std::string::npos && juce::Time::getMillisecondCounter() < giveUp)
        {
            pollfd readable { out[0], POLLIN, 0 };
            if (poll (&readable, 1, 100) <= 0)
                continue;
            char buffer[256];
            const auto got = read (out[0], buffer, sizeof (buffer));
            if (got <= 0)
                break;
            line.append (buffer, (size_t) got);
        }
        close (out[0]);
        address = line.substr (0, line.find ('\n'));
        unsetenv ("DBUS_SESSION_BUS_ADDRESS");
        setenv ("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    }

    ~AccessibilityBusProcess()
    {
        unsetenv ("AT_SPI_BUS_ADDRESS");
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        int status = 0;
        waitpid (pid, &status, 0);
    }

    std::string address;

private:
    pid_t pid = -1;
};

} // namespace lumeto::test
