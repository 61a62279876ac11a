#pragma once

// Runs a program for a test and says exactly how it ended: its exit status, the
// signal that ended it, or that it ran out of time (it is then killed). Only an
// exit with status 0 counts as success, so a program that does its work and then
// crashes fails the test that ran it. Standard output and standard error are
// read together while the program runs, so a chatty program cannot stall on a
// full pipe. The program runs in a process group of its own, so a program that
// runs out of time is ended with everything it started (an X server, a child
// that outlived it).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumeto::test
{

struct ProgramRun
{
    bool started = false;
    bool timedOut = false;
    bool exited = false; // ended through exit(); exitCode holds its status
    int exitCode = -1;
    int signal = 0; // the signal that ended it, 0 for none
    std::string output;

    bool succeeded() const { return started && ! timedOut && exited && exitCode == 0; }

    // How it ended, for a failure message.
    std::string ending() const
    {
        if (! started)
            return "did not start";
        if (timedOut)
            return "ran out of time and was killed";
        if (signal != 0)
            return std::string ("ended by signal ") + std::to_string (signal) + " (" + strsignal (signal) + ")";
        return "exited with status " + std::to_string (exitCode);
    }
};

// Runs args[0] (looked up on PATH) with the rest as its arguments and waits up to
// timeoutSeconds for it to end. While it runs, whileRunning (if given) is called
// with its process id every few milliseconds until it returns true: a test waits
// there for a state of the program's (a file it made) and then acts on it (sends
// a signal).
inline ProgramRun runProgram (const std::vector<std::string>& args, double timeoutSeconds = 120.0,
                              const std::function<bool (pid_t)>& whileRunning = {})
{
    ProgramRun run;

    if (args.empty())
        return run;

    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return run;

    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    const pid_t pid = fork();

    if (pid < 0)
    {
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        return run;
    }

    if (pid == 0)
    {
        // Only async-signal-safe calls between fork and exec.
        setpgid (0, 0);
        dup2 (pipeEnds[1], STDOUT_FILENO);
        dup2 (pipeEnds[1], STDERR_FILENO);
        execvp (argv[0], argv.data());
        _exit (127);
    }

    run.started = true;
    setpgid (pid, pid); // as the child does, whichever runs first
    close (pipeEnds[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    bool open = true;
    bool acted = false;
    char buffer[4096];

    while (open)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0)
        {
            run.timedOut = true;
            break;
        }

        bool watching = whileRunning && ! acted;
        if (watching)
            acted = whileRunning (pid);
        pollfd reading { pipeEnds[0], POLLIN, 0 };
        const int ready = poll (&reading, 1, (int) std::min<long long> (left, watching ? 5 : 1000));

        if (ready < 0 && errno != EINTR)
            break;

        if (ready > 0)
        {
            const ssize_t n = read (pipeEnds[0], buffer, sizeof buffer);

            if (n > 0)
                run.output.append (buffer, (size_t) n);
            else if (n == 0 || errno != EINTR)
                open = false;
        }
    }

    close (pipeEnds[0]);

    // The output closes when the program ends (or hands it on); wait for the end
    // itself within what is left of the time.
    int status = 0;
    while (! run.timedOut)
    {
        const pid_t done = waitpid (pid, &status, WNOHANG);

        if (done == pid)
            break;

        if (done < 0 && errno != EINTR)
        {
            run.started = false;
            return run;
        }

        if (std::chrono::steady_clock::now() >= deadline)
            run.timedOut = true;
        else
            usleep (5000);
    }

    if (run.timedOut)
    {
        kill (-pid, SIGKILL);
        waitpid (pid, &status, 0);
        return run;
    }

    if (WIFEXITED (status))
    {
        run.exited = true;
        run.exitCode = WEXITSTATUS (status);
    }
    else if (WIFSIGNALED (status))
    {
        run.signal = WTERMSIG (status);
    }

    return run;
}

} // namespace lumeto::test
