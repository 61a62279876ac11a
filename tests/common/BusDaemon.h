#pragma once

// A D-Bus daemon of the test's own, started and waited for (it prints its
// address once it listens), gone with the test however the test ends, and
// stopped at the end.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace lumeto::test
{

class BusDaemon
{
public:
    explicit BusDaemon (juce::uint32 startLimitMs = 20000) // only against a hang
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
    }

    ~BusDaemon() { stop(); }

    BusDaemon (const BusDaemon&) = delete;
    BusDaemon& operator= (const BusDaemon&) = delete;

    void stop()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        int status = 0;
        waitpid (pid, &status, 0);
        pid = -1;
    }

    std::string address;

private:
    pid_t pid = -1;
};

} // namespace lumeto::test
