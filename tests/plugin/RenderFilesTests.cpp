// The render tool's outputs in process: each written whole to a temporary, then
// all moved over their targets together.

#include "tools/render/Files.h"
#include "tools/render/RenderError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// A folder of the test's own for the outputs, removed with everything in it.
struct OutputFolder
{
    juce::File dir = juce::File::createTempFile ("lumeto-render-files");

    OutputFolder() { dir.createDirectory(); }
    ~OutputFolder() { dir.deleteRecursively(); }

    juce::String path (const juce::String& name) const { return dir.getChildFile (name).getFullPathName(); }

    // Every name in it, hidden ones too (the temporaries start with a dot).
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator (dir.getFullPathName().toStdString()))
            found.insert (entry.path().filename().string());
        return found;
    }
};

} // namespace

// Three outputs, checked and written whole; then, before the moves, a folder is put
// where one of them goes, so its move is refused. When that is the first move,
// nothing is written and the message is the plain one. After another has landed,
// the old file is gone and cannot be put back: the render fails saying which
// outputs were written and which were not. No temporary is left behind.
TEST (RenderFiles, AMoveRefusedAfterAnotherLandedSaysWhichOutputsWereWritten)
{
    struct Case { size_t blocked; const char* message; };
    const Case cases[] = {
        { 0, "cannot write '{a}': Is a directory" },
        { 1, "cannot write '{b}': Is a directory; '{a}' was written, '{b}' and '{c}' were not" },
        { 2, "cannot write '{c}': Is a directory; '{a}' and '{b}' were written, '{c}' was not" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blocked);
        const OutputFolder folder;
        const juce::StringArray options { "--out", "--snapshot", "--state-out" };
        const juce::StringArray names { folder.path ("a.wav"), folder.path ("b.png"), folder.path ("c.state") };
        ASSERT_TRUE (juce::File (names[0]).replaceWithText ("old audio"));

        std::vector<std::unique_ptr<lumeto::render::AtomicFile>> files;
        std::vector<lumeto::render::AtomicFile*> committed;
        for (int i = 0; i < 3; ++i)
        {
            files.push_back (std::make_unique<lumeto::render::AtomicFile> (lumeto::render::checkOutput (options[i], names[i])));
            const auto bytes = "new " + options[i];
            files.back()->write (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8());
            committed.push_back (files.back().get());
        }
        juce::File (names[(int) c.blocked]).deleteFile();
        ASSERT_TRUE (juce::File (names[(int) c.blocked]).createDirectory());

        juce::String message;
        int exitCode = 0;
        try
        {
            lumeto::render::commitTogether (committed);
        }
        catch (const lumeto::render::RenderError& error)
        {
            message = error.message;
            exitCode = error.exitCode;
        }
        EXPECT_EQ (exitCode, lumeto::render::failure);
        EXPECT_EQ (message, juce::String (c.message).replace ("{a}", names[0]).replace ("{b}", names[1]).replace ("{c}", names[2]));

        files.clear();
        for (int i = 0; i < 3; ++i)
        {
            const juce::File file (names[i]);
            if (i < (int) c.blocked)
                EXPECT_EQ (file.loadFileAsString(), "new " + options[i]) << names[i];
            else if (i == (int) c.blocked)
                EXPECT_TRUE (file.isDirectory()) << names[i];
            else
                EXPECT_FALSE (file.exists()) << names[i];
        }
        std::set<std::string> expected { "a.wav" };
        for (int i = 1; i <= (int) c.blocked; ++i)
            expected.insert (juce::File (names[i]).getFileName().toStdString());
        EXPECT_EQ (folder.names(), expected);
    }
}
