// The render tool's command line read in-process: it answers --help and --version
// and reports mistakes and warnings to its caller instead of ending the program,
// and reads a tempo map's numbers as every other number.

#include "tools/render/RenderError.h"
#include "tools/render/RenderOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

lumeto::render::CommandLine readArgs (std::initializer_list<const char*> args)
{
    juce::StringArray strings;
    for (const auto* arg : args)
        strings.add (arg);
    return lumeto::render::readCommandLine (strings);
}

// Set while the command line is read: a program that ended then would have been
// ended by the reading, which must fail the run whatever status it ended with.
bool readingTheCommandLine = false;

TEST (RenderOptions, HelpAndVersionAreAnsweredNotExited)
{
    using lumeto::render::Request;
    std::atexit ([] { if (readingTheCommandLine) std::_Exit (3); });
    readingTheCommandLine = true;
    // What comes after them is not read, as a user asking for help expects.
    EXPECT_EQ (readArgs ({ "--out", "x.wav", "--help", "--wobble" }).request, Request::help);
    EXPECT_EQ (readArgs ({ "-h" }).request, Request::help);
    EXPECT_EQ (readArgs ({ "--version", "--out" }).request, Request::version);
    EXPECT_EQ (readArgs ({ "--out", "x.wav" }).request, Request::render);
    readingTheCommandLine = false;
    EXPECT_TRUE (lumeto::render::versionText().startsWith ("lumeto-render "));
    EXPECT_TRUE (juce::String (lumeto::render::usageText).contains ("BPM 20 to 999"));
}

TEST (RenderOptions, MistakesComeBackWithTheirExitStatus)
{
    struct Case { std::initializer_list<const char*> args; int exitCode; const char* message; };
    const Case cases[] = {
        { { "--wobble" }, 2, "unknown option '--wobble'" },
        { { "--out" }, 2, "--out needs a value" },
        { { "--out", "x.wav", "--block", "0" }, 2, "block size must be 1 to 65536" },
        { { "--out", "-" }, 2, "--out needs a file name: lumeto-render reads and writes files" },
        { { "--at", "1", "Depth=3", "--params" }, 2, "--at has no effect without --out or --snapshot" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        try
        {
            readArgs (c.args);
            ADD_FAILURE() << "accepted";
        }
        catch (const lumeto::render::RenderError& error)
        {
            EXPECT_EQ (error.exitCode, c.exitCode);
            EXPECT_TRUE (error.message.startsWith (c.message)) << error.message;
        }
    }
}

TEST (RenderOptions, WarningsAreReturnedInTheOrderTheyApply)
{
    const auto commandLine = readArgs ({ "--in", "a.wav", "--out", "b.wav", "--rate", "96000", "--seconds", "2", "--width", "600" });
    EXPECT_EQ (commandLine.warnings, (juce::StringArray { "--rate has no effect with --in: the input's own sample rate is used",
                                                          "--seconds has no effect with --in: the whole input is rendered",
                                                          "--width and --scale have no effect without --snapshot" }));
    EXPECT_TRUE (readArgs ({ "--out", "b.wav" }).warnings.isEmpty());
}

TEST (RenderOptions, TempoMapNumbersReadAsEveryOtherNumber)
{
    const auto spaced = lumeto::render::parseTempoMap (" 120 @ 0 , 1.0e2@ 8");
    const auto plain = lumeto::render::parseTempoMap ("120@0,100@8");
    ASSERT_EQ (spaced.getChanges().size(), 2u);
    ASSERT_EQ (plain.getChanges().size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (spaced.getChanges()[i].bpm, plain.getChanges()[i].bpm);
        EXPECT_EQ (spaced.getChanges()[i].quarter, plain.getChanges()[i].quarter);
    }
    // The limits are --bpm's: both ends taken, what is past them not.
    EXPECT_EQ (lumeto::render::parseTempoMap ("20@0,999@4").getChanges()[1].bpm, 999.0);
    EXPECT_THROW (lumeto::render::parseTempoMap ("999.5@0"), lumeto::render::RenderError);
    EXPECT_EQ (readArgs ({ "--out", "x.wav", "--bpm", " 20 " }).options.bpm, 20.0);
}

} // namespace
