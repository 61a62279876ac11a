#pragma once

// The render tool's files, handled with care: every path is checked before
// anything is rendered (no output may be the input or another output, also
// through a link; outputs are regular files in folders that exist, and a file
// made read-only is refused), outputs are written through a temporary file
// beside the target and renamed over it only once whole (a link stays a link to
// the new file), and a signal during the render removes the temporaries and
// leaves every target as it was. The renames come only once every output is
// whole, so a failed write replaces no target; a rename itself refused after
// another has landed (a folder put in the target's place meanwhile) cannot be
// undone, as the old file is gone, and the message then names the outputs written
// and the ones not.
//
// What is common to both systems lives in Files.cpp; the file calls are in
// FilesPosix.cpp and FilesWindows.cpp, of which the build compiles one.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace lumeto::render
{

namespace fs = std::filesystem;

// The program's arguments as typed (on Windows from the UTF-16 command line, as
// argv holds them in the local code page, where a name outside it is lost).
juce::StringArray commandLineArguments (int argc, char* argv[]);

// A name as the file system takes it (on Windows in UTF-16, so any name works),
// and back.
fs::path toPath (const juce::String& name);
juce::String fromPath (const fs::path& path);

bool isTerminal (std::FILE* stream);

// The file a path names once every symbolic link on the way is followed, even when
// that file does not exist yet (a link to a file the render will create).
fs::path followLinks (const fs::path& path);

// What identifies a file: its device and inode where it exists (on Windows its
// volume and file index), its real path where it does not yet.
struct FileIdentity
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    fs::path path;

    bool operator== (const FileIdentity& other) const;
};

// Whether two paths name one file as the file system compares names, for files
// that are not there yet: on Windows made whole and without regard to letter
// case, as its names are; elsewhere byte for byte.
bool sameName (const fs::path& a, const fs::path& b);

FileIdentity identityOf (const fs::path& target);

// An input must be a readable regular file: a folder, a FIFO or a device is
// refused before it is read (a FIFO with no writer would block for ever).
struct InputInfo
{
    std::int64_t size = 0;
};

InputInfo checkInput (const juce::String& option, const juce::String& given);

// An output named on the command line: the file that will be written (a link is
// followed, so the link stays and its target is replaced), checked before the
// render starts.
struct OutputFile
{
    juce::String option, given;
    fs::path target;
    FileIdentity identity;
};

OutputFile checkOutput (const juce::String& option, const juce::String& given);

// What each system refuses in an output whose links are followed: not a regular
// file, read-only, no folder to write in. Empty when it may be written.
juce::String whyNotWritable (const OutputFile& output);

// A file named by an option, for the check that no output is an input or another
// output.
struct NamedFile
{
    juce::String option;
    FileIdentity identity;
};

NamedFile inputNamed (const juce::String& option, const juce::String& given);
void refuseSameFiles (const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

// Written to a temporary beside the target, under a short name of its own (the
// target's name may be as long as a name can be), and moved over the target only
// once every byte is written, flushed and closed without an error; a temporary
// never moved is removed. A write that fails throws a RenderError naming the file.
class AtomicFile
{
public:
    explicit AtomicFile (const OutputFile& output);
    ~AtomicFile();

    AtomicFile (const AtomicFile&) = delete;
    AtomicFile& operator= (const AtomicFile&) = delete;

    void write (const void* data, size_t size);

    // Everything on the disk and the file closed: only then may it replace the target.
    void finish();

    // After finish(): the move, which leaves the target either old or whole.
    void commit();

    // The name the output was given on the command line, for the messages.
    const juce::String& name() const { return given; }

private:
    [[noreturn]] void failWriting();

    fs::path target;
    juce::String given;
    int slot = 0;                // in the table of temporaries a signal removes
    std::intptr_t handle = -1;   // a descriptor, or a Windows HANDLE; -1 when closed
    bool committed = false;
};

// Each file finished, then all of them moved over their targets with signals
// held, so a failed write or a signal replaces no target. A move that fails after
// others have landed fails the render saying which outputs were written and which
// were not.
void commitTogether (const std::vector<AtomicFile*>& files);

// Ctrl-C, a terminal closed or a kill leave the user's files as they were: the
// temporaries are removed and the program ends with 128 plus the signal's number.
void removeTemporariesOnSignals();

// While it lives, a signal waits (for the moves, which a signal must not split).
class SignalsHeld
{
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld (const SignalsHeld&) = delete;
    SignalsHeld& operator= (const SignalsHeld&) = delete;
};

} // namespace lumeto::render
