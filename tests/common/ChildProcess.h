#pragma once

// A program a test runs (a real host, its server, a window manager, the
// Standalone): in a process group of its own, with its output in a log file,
// killed with the test should the test itself be killed, and asked at the end
// how it ended. Every wait is for a state, under one limit against a hang.

#include "tests/common/WaitFor.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumeto::test
{

inline std::string fileText (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
}

class ChildProcess
{
public:
    // Runs args[0] (looked up on PATH) with the environment changed as given (an
    // empty value removes the variable). With a standard input of its own, the
    // test writes to it and closes it to end a program that reads commands.
    ChildProcess (const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
                  const std::string& logFile, bool withInput = false)
    {
        int inputEnds[2] = { -1, -1 };
        if (withInput && pipe2 (inputEnds, O_CLOEXEC) != 0)
            return;

        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);

        // The environment is made before the fork: the child of a process with
        // threads (a JACK client's) may only make async-signal-safe calls.
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            if (environment.count (entry.substr (0, entry.find ('='))) == 0)
                variables.push_back (entry);
        }
        for (const auto& [name, value] : environment)
            if (! value.empty())
                variables.push_back (name + "=" + value);
        std::vector<char*> envp;
        for (auto& v : variables)
            envp.push_back (v.data());
        envp.push_back (nullptr);

        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
        {
            setpgid (0, 0);
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit (127);
            const int log = open (logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0)
            {
                dup2 (log, STDOUT_FILENO);
                dup2 (log, STDERR_FILENO);
            }
            const int in = withInput ? inputEnds[0] : open ("/dev/null", O_RDONLY);
            dup2 (in, STDIN_FILENO);
            execvpe (argv[0], argv.data(), envp.data());
            _exit (127);
        }
        if (pid > 0)
            setpgid (pid, pid);
        if (withInput)
        {
            close (inputEnds[0]);
            input = inputEnds[1];
        }
    }

    // With the test's own environment.
    ChildProcess (const std::vector<std::string>& args, const std::string& logFile)
        : ChildProcess (args, {}, logFile)
    {
    }

    ~ChildProcess()
    {
        closeInput();
        if (! hasEnded())
        {
            kill (-pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool started() const { return pid > 0; }
    pid_t id() const { return pid; }
    bool running() const { return pid > 0 && ! ended; }

    bool send (const std::string& text) const
    {
        return input >= 0 && write (input, text.data(), text.size()) == (ssize_t) text.size();
    }

    void closeInput()
    {
        if (input >= 0)
            close (input);
        input = -1;
    }

    void signal (int number) const
    {
        if (pid > 0 && ! ended)
            kill (pid, number);
    }

    // Whether it has ended; how, in ending().
    bool hasEnded()
    {
        if (ended || pid <= 0)
            return true;
        if (waitpid (pid, &status, WNOHANG) == pid)
            ended = true;
        return ended;
    }

    bool waitForEnd (HostClock::time_point deadline)
    {
        return waitFor ([this] { return hasEnded(); }, deadline);
    }

    std::string ending() const
    {
        if (pid <= 0)
            return "did not start";
        if (! ended)
            return "still running";
        if (WIFSIGNALED (status))
            return "ended by signal " + std::to_string (WTERMSIG (status)) + " (" + strsignal (WTERMSIG (status)) + ")";
        return "exited with status " + std::to_string (WEXITSTATUS (status));
    }

    bool exitedCleanly() const { return ended && WIFEXITED (status) && WEXITSTATUS (status) == 0; }

private:
    pid_t pid = -1;
    int input = -1;
    bool ended = false;
    int status = 0;
};

} // namespace lumeto::test
