// The runner every test uses for a program: how the program ended decides, and
// only an exit with status 0 is success. A crash after the work is done, or a
// hang, must fail the test that ran it.

#include "tests/common/ProgramRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace
{

using lumeto::test::runProgram;

TEST (ProgramRun, OnlyAnExitWithStatusZeroSucceeds)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> command;
        bool succeeded;
        bool exited;
        int exitCode;
        int signal;
        const char* ending;
    };

    const Case cases[] = {
        { "exit 0", { "sh", "-c", "echo out; echo err >&2" }, true, true, 0, 0, "exited with status 0" },
        { "exit 3", { "sh", "-c", "exit 3" }, false, true, 3, 0, "exited with status 3" },
        { "aborts after its work", { "sh", "-c", "echo done; kill -ABRT $$" }, false, false, -1, SIGABRT, "ended by signal 6" },
        { "killed", { "sh", "-c", "kill -KILL $$" }, false, false, -1, SIGKILL, "ended by signal 9" },
        { "no such program", { "/nonexistent/lumeto-program" }, false, true, 127, 0, "exited with status 127" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runProgram (c.command, 30.0);
        EXPECT_TRUE (run.started);
        EXPECT_FALSE (run.timedOut);
        EXPECT_EQ (run.succeeded(), c.succeeded);
        EXPECT_EQ (run.exited, c.exited);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_EQ (run.signal, c.signal);
        EXPECT_EQ (run.ending().rfind (c.ending, 0), 0u) << run.ending();
    }
}

TEST (ProgramRun, ReadsBothStreamsWhileTheProgramRuns)
{
    const auto small = runProgram ({ "sh", "-c", "echo out; echo err >&2" }, 30.0);
    EXPECT_EQ (small.output, "out\nerr\n");

    // Far more than a pipe holds: a runner that read only at the end would hang here.
    const auto large = runProgram ({ "head", "-c", "3000000", "/dev/zero" }, 30.0);
    EXPECT_TRUE (large.succeeded()) << large.ending();
    EXPECT_EQ (large.output.size(), 3000000u);
}

TEST (ProgramRun, AProgramThatOverstaysIsKilledAndFails)
{
    const auto run = runProgram ({ "sleep", "30" }, 0.3);
    EXPECT_TRUE (run.timedOut);
    EXPECT_FALSE (run.succeeded());
    EXPECT_EQ (run.ending(), "ran out of time and was killed");

    // A program that closes its output but keeps running is waited for, within the time.
    const auto quiet = runProgram ({ "sh", "-c", "exec >&- 2>&-; sleep 30" }, 0.3);
    EXPECT_TRUE (quiet.timedOut);
    EXPECT_FALSE (quiet.succeeded());
}

// Whether a process is still running: gone, or dead and waiting to be reaped, is not.
bool running (const std::string& pid)
{
    std::ifstream stat ("/proc/" + pid + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return false;
    const auto afterName = line.rfind (')');
    return afterName != std::string::npos && afterName + 2 < line.size() && line[afterName + 2] != 'Z' && line[afterName + 2] != 'X';
}

// A program that runs out of time is ended with all it started: a grandchild left
// running would hold a display, a port or a file, and outlive the test.
TEST (ProgramRun, AProgramThatOverstaysIsEndedWithWhatItStarted)
{
    const auto run = runProgram ({ "sh", "-c", "sleep 300 & echo $!; wait" }, 3.0);
    EXPECT_TRUE (run.timedOut);
    const auto grandchild = run.output.substr (0, run.output.find ('\n'));
    ASSERT_FALSE (grandchild.empty()) << run.output;

    // It was sent its end; wait until it has taken it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (running (grandchild) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_FALSE (running (grandchild)) << "process " << grandchild << " still runs";
}

} // namespace
