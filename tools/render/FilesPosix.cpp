// The render tool's file calls on POSIX systems (see Files.h).

#include "tools/render/Files.h"

#include "tools/render/RenderError.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumeto::render
{

namespace
{

juce::String errorText (int error) { return juce::String (std::strerror (error)); }

const char* kindOf (mode_t mode)
{
    return S_ISFIFO (mode) ? "a FIFO" : S_ISCHR (mode) || S_ISBLK (mode) ? "a device" : "not a regular file";
}

// The temporaries being written, where a signal handler can find them: fixed
// storage, since a handler may only make async-signal-safe calls (unlink, _exit).
struct PendingTemporaries
{
    static constexpr int capacity = 4;
    char paths[capacity][PATH_MAX] {};
    volatile sig_atomic_t used[capacity] {};
};
PendingTemporaries pendingTemporaries;

extern "C" void removeTemporariesAndExit (int signalNumber)
{
    for (int i = 0; i < PendingTemporaries::capacity; ++i)
        if (pendingTemporaries.used[i] != 0)
            ::unlink (pendingTemporaries.paths[i]);
    ::_exit (128 + signalNumber);
}

constexpr int cleanedUpSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };

sigset_t signalsBeforeHolding;

// The permissions a new file gets: the old one's, or the usual ones for a new file.
mode_t permissionsFor (const fs::path& target)
{
    struct stat info {};
    if (::stat (target.c_str(), &info) == 0)
        return info.st_mode & 07777;
    const mode_t mask = ::umask (0);
    ::umask (mask);
    return 0666 & ~mask;
}

} // namespace

juce::StringArray commandLineArguments (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}

fs::path toPath (const juce::String& name) { return fs::path (name.toStdString()); }
juce::String fromPath (const fs::path& path) { return juce::String (path.string()); }

bool isTerminal (std::FILE* stream) { return ::isatty (::fileno (stream)) != 0; }

bool sameName (const fs::path& a, const fs::path& b) { return a == b; }

FileIdentity identityOf (const fs::path& target)
{
    FileIdentity identity;
    identity.path = target;
    struct stat info {};
    if (::stat (target.c_str(), &info) == 0)
    {
        identity.exists = true;
        identity.device = (std::uint64_t) info.st_dev;
        identity.inode = (std::uint64_t) info.st_ino;
    }
    return identity;
}

InputInfo checkInput (const juce::String& option, const juce::String& given)
{
    const auto cannot = [&] (const juce::String& why) { fail ("cannot read " + option + " " + inQuotes (given) + ": " + why); };
    struct stat info {};
    if (::stat (given.toRawUTF8(), &info) != 0)
        cannot (errorText (errno));
    if (S_ISDIR (info.st_mode))
        cannot ("it is a folder");
    if (! S_ISREG (info.st_mode))
        cannot (juce::String ("it is ") + kindOf (info.st_mode) + "; lumeto-render reads regular files only");
    const int descriptor = ::open (given.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        cannot (errorText (errno));
    ::close (descriptor);
    return { (std::int64_t) info.st_size };
}

juce::String whyNotWritable (const OutputFile& output)
{
    // What the name is as the system opens it: a link to /dev/stdout, which is a
    // link the system itself resolves, ends at a pipe or a terminal.
    struct stat info {};
    if (::stat (output.given.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
        return juce::String ("it is ") + kindOf (info.st_mode) + "; lumeto-render writes regular files only";

    if (::stat (output.target.c_str(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return "it is a folder";
        if (! S_ISREG (info.st_mode))
            return juce::String ("it is ") + kindOf (info.st_mode) + "; lumeto-render writes regular files only";
        // The file is replaced by renaming, which its own permissions would not
        // stop: a file made read-only is refused, as cp refuses it, and for every
        // user: root, whom the permissions do not stop, too.
        if (::access (output.target.c_str(), W_OK) != 0)
            return "it is read-only (" + errorText (errno) + ")";
        if ((info.st_mode & 0222) == 0)
            return "it is read-only (" + errorText (EACCES) + ")";
    }
    else if (errno != ENOENT)
    {
        return errorText (errno);
    }

    const auto folder = output.target.parent_path();
    struct stat folderInfo {};
    if (::stat (folder.c_str(), &folderInfo) != 0 || ! S_ISDIR (folderInfo.st_mode))
        return "no such folder " + inQuotes (fromPath (folder));
    if (::access (folder.c_str(), W_OK | X_OK) != 0)
        return errorText (errno);
    return {};
}

void removeTemporariesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndExit;
    sigemptyset (&action.sa_mask);
    for (const int signalNumber : cleanedUpSignals)
        sigaddset (&action.sa_mask, signalNumber);
    for (const int signalNumber : cleanedUpSignals)
        ::sigaction (signalNumber, &action, nullptr);
}

SignalsHeld::SignalsHeld()
{
    sigset_t held;
    sigemptyset (&held);
    for (const int signalNumber : cleanedUpSignals)
        sigaddset (&held, signalNumber);
    ::sigprocmask (SIG_BLOCK, &held, &signalsBeforeHolding);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask (SIG_SETMASK, &signalsBeforeHolding, nullptr); }

AtomicFile::AtomicFile (const OutputFile& output)
    : target (output.target), given (output.given)
{
    for (slot = 0; slot < PendingTemporaries::capacity && pendingTemporaries.used[slot] != 0; ++slot) {}
    const auto pattern = (target.parent_path() / ".lumeto-render-XXXXXX").string();
    if (slot == PendingTemporaries::capacity || pattern.size() >= PATH_MAX)
        fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it");

    auto* name = pendingTemporaries.paths[slot];
    std::memcpy (name, pattern.c_str(), pattern.size() + 1);
    pendingTemporaries.used[slot] = 1;
    handle = ::mkostemp (name, O_CLOEXEC);
    if (handle < 0)
    {
        pendingTemporaries.used[slot] = 0;
        fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it (" + errorText (errno) + ")");
    }
    if (::fchmod ((int) handle, permissionsFor (target)) != 0)
    {
        // A constructor that throws runs no destructor: the temporary goes here.
        const int error = errno;
        ::close ((int) handle);
        ::unlink (name);
        pendingTemporaries.used[slot] = 0;
        handle = -1;
        errno = error;
        failWriting();
    }
}

AtomicFile::~AtomicFile()
{
    if (handle >= 0)
        ::close ((int) handle);
    if (! committed)
    {
        ::unlink (pendingTemporaries.paths[slot]);
        pendingTemporaries.used[slot] = 0;
    }
}

void AtomicFile::write (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const ssize_t written = ::write ((int) handle, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing sets no error: the disk has no room, as cp takes it.
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            failWriting();
        bytes += written;
        size -= (size_t) written;
    }
}

void AtomicFile::finish()
{
    if (::fsync ((int) handle) != 0)
        failWriting();
    const int closing = (int) handle;
    handle = -1;
    if (::close (closing) != 0)
        failWriting();
}

void AtomicFile::commit()
{
    if (::rename (pendingTemporaries.paths[slot], target.c_str()) != 0)
        failWriting();
    committed = true;
    pendingTemporaries.used[slot] = 0;
}

void AtomicFile::failWriting()
{
    const int error = errno;
    fail ("cannot write " + inQuotes (given) + ": " + errorText (error)
          + (error == ENOSPC || error == EFBIG || error == EDQUOT ? " (is the disk full?)" : ""));
}

} // namespace lumeto::render
