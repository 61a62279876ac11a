// lumeto-render: drives the Lumeto processor the way a host does (bus layout,
// prepareToPlay, processBlock in blocks, a play head, bypass and state calls) and
// writes the result as a 32-bit float WAV file.
//
// A user's files are handled with care: every path is checked before anything is
// rendered (no output may be the input or another output, also through a link;
// outputs are regular files in folders that exist), outputs are written through a
// temporary file renamed over the target (a link stays a link to the new file),
// and the audio streams through in bounded memory, so a long render neither holds
// the whole signal nor leaves a partial file when it fails.

#include "editor/LumetoEditor.h"
#include "plugin/FactoryPresets.h"
#include "plugin/LumetoProcessor.h"
#include "plugin/NumberText.h"
#include "plugin/Vst3PresetFile.h"
#include "dsp/SpeedMapping.h"
#include "tools/render/TempoMap.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <random>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cwchar>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
 #include <shellapi.h>
 #include <io.h>
#else
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{

struct RenderError
{
    juce::String message;
    int exitCode = 1;
};

// Exit status 2 for a mistake in the command line, 1 for a failure (a file that
// cannot be read or written, a state that is not accepted).
constexpr int usageMistake = 2;
constexpr int failure = 1;

[[noreturn]] void fail (const juce::String& message, int exitCode = failure)
{
    throw RenderError { message, exitCode };
}

void warn (const juce::String& message)
{
    std::cerr << "lumeto-render: warning: " << message << '\n';
}

const char* usageText =
    "usage: lumeto-render [--in FILE] --out FILE.wav [options]\n"
    "       lumeto-render [--in FILE] --snapshot FILE.png [--width W] [--scale S] [options]\n"
    "       lumeto-render [--state-in FILE] [--set ID=TEXT ...] --params\n"
    "       lumeto-render [--state-in FILE] [--preset NAME] [--set ID=TEXT ...] --state-out FILE\n"
    "\n"
    "  --in FILE            input audio (WAV, AIFF or FLAC; mono or stereo; 8 to 768 kHz).\n"
    "                       Without it the built-in demo is rendered.\n"
    "  --out FILE.wav       output WAV, 32-bit float, same channel count as the input\n"
    "                       (at most 4 GB, as WAV sizes are 32-bit: about 3.1 hours of\n"
    "                       stereo at 48 kHz)\n"
    "  --rate HZ            sample rate of the demo (8000 to 768000, default 48000)\n"
    "  --seconds S          length of the demo (above 0, at most 3600, default 8)\n"
    "  --block N            host block size (a whole number, 1 to 65536, default 512)\n"
    "  --set ID=TEXT        set a parameter from text before rendering, e.g. Model=MF12, Depth=75\n"
    "                       (Sync is set first, so Speed=1/8 reads as a division with Sync=on)\n"
    "  --at SECONDS ID=TEXT change a parameter at that exact sample during the render\n"
    "  --bypass SECONDS on|off  switch host bypass at that exact sample\n"
    "  --bpm BPM, --ppq START, --playing  give the processor a play head (120 BPM if\n"
    "                       only --ppq or --playing is given)\n"
    "  --tempo BPM@QUARTER[,BPM@QUARTER...]  a tempo map instead of --bpm: each tempo\n"
    "                       (quarter notes per minute) from its position in quarter notes\n"
    "                       from the song's start, e.g. 120@0,100@8\n"
    "  --preset NAME        apply a factory preset (after --state-in, before --set)\n"
    "  --presets            list the factory presets: name, model, what each is for\n"
    "  --state-in FILE      restore a saved state (a file written by --state-out, or one\n"
    "                       of Lumeto's .vstpreset files; at most 1 MB) before --set\n"
    "  --state-out FILE     write the processor's state after the render; without\n"
    "                       --out or --snapshot, the state the settings make\n"
    "  --params             print the seven parameters (after --state-in and --set)\n"
    "  --snapshot FILE.png  write a picture of the plug-in window as it looks at the end of the\n"
    "                       render, its phase screen driven by the rendered audio\n"
    "  --width W            window width for --snapshot (450 to 1800; default the stored 900)\n"
    "  --scale S            display scale for --snapshot (0.25 to 4, default 1)\n"
    "  --version            print the version\n";

// A number given on the command line, read whole: trailing text is a mistake.
double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto trimmed = text.trim();
    size_t used = 0;
    const double value = lumeto::readLeadingNumber ({ trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8() }, &used);

    if (trimmed.isEmpty() || used != trimmed.getNumBytesAsUTF8() || ! std::isfinite (value))
        fail ("invalid " + what + ": '" + text + "'", usageMistake);

    return value;
}

// A count (a block size, a width): a whole number, like every other count.
double parseWholeNumber (const juce::String& text, const juce::String& what)
{
    const double value = parseNumber (text, what);
    if (value - std::floor (value) > 0.0)
        fail ("invalid " + what + ": '" + text + "' (a whole number)", usageMistake);
    return value;
}

struct TimedChange
{
    juce::int64 sample = 0;
    juce::String assignment; // ID=TEXT; empty for a bypass switch
    bool bypass = false;
    bool bypassOn = false;
    juce::String given;      // as the command line gave it, for a warning
};

struct Options
{
    juce::String inputPath, outputPath, stateInPath, stateOutPath, snapshotPath;
    std::optional<int> snapshotWidth;
    std::optional<float> snapshotScale;
    std::optional<double> demoRate, demoSeconds;
    int blockSize = 512;
    juce::StringArray sets;
    struct TimedText { double seconds; juce::String assignment; juce::String secondsText; };
    std::vector<TimedText> atChanges;
    struct TimedBypass { double seconds; bool on; juce::String secondsText; };
    std::vector<TimedBypass> bypassChanges;
    std::optional<double> bpm, ppq;
    std::optional<lumeto::TempoMap> tempo;
    bool playing = false;
    bool printParams = false;
    juce::String preset;
    bool listPresets = false;

    static constexpr double defaultRate = 48000.0;
    static constexpr double defaultSeconds = 8.0;
    static constexpr double lowestRate = 8000.0;
    static constexpr double highestRate = 768000.0;

    bool rendering() const { return outputPath.isNotEmpty() || snapshotPath.isNotEmpty(); }
};

Options parseArguments (const juce::StringArray& args)
{
    Options options;
    juce::StringArray given;

    auto next = [&] (int& i, const juce::String& flag) -> juce::String
    {
        if (i + 1 >= args.size())
            fail (flag + " needs a value", usageMistake);
        return args[++i];
    };
    // Options that take one value may be given once.
    auto once = [&] (int& i, const juce::String& flag) -> juce::String
    {
        if (given.contains (flag))
            fail (flag + " is given more than once", usageMistake);
        given.add (flag);
        return next (i, flag);
    };

    // A file name may not be empty (an unset shell variable, most often).
    auto path = [&] (int& i, const juce::String& flag) -> juce::String
    {
        const auto value = once (i, flag);
        if (value.isEmpty())
            fail (flag + " needs a file name, not an empty one", usageMistake);
        return value;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];

        if (a == "--in") options.inputPath = path (i, a);
        else if (a == "--out") options.outputPath = path (i, a);
        else if (a == "--state-in") options.stateInPath = path (i, a);
        else if (a == "--state-out") options.stateOutPath = path (i, a);
        else if (a == "--rate") options.demoRate = parseNumber (once (i, a), "sample rate");
        else if (a == "--seconds") options.demoSeconds = parseNumber (once (i, a), "length in seconds");
        else if (a == "--block") options.blockSize = (int) std::clamp (parseWholeNumber (once (i, a), "block size"), -1.0, 1.0e6);
        else if (a == "--set") options.sets.add (next (i, a));
        else if (a == "--snapshot") options.snapshotPath = path (i, a);
        else if (a == "--width") options.snapshotWidth = (int) std::clamp (parseWholeNumber (once (i, a), "window width"), -1.0, 1.0e6);
        else if (a == "--scale") options.snapshotScale = (float) parseNumber (once (i, a), "display scale");
        else if (a == "--at")
        {
            const auto secondsText = next (i, a);
            const double seconds = parseNumber (secondsText, "time");
            options.atChanges.push_back ({ seconds, next (i, a), secondsText });
        }
        else if (a == "--bypass")
        {
            const auto secondsText = next (i, a);
            const double seconds = parseNumber (secondsText, "time");
            const auto state = next (i, a).toLowerCase();
            if (state != "on" && state != "off")
                fail ("--bypass takes on or off, not '" + state + "'", usageMistake);
            options.bypassChanges.push_back ({ seconds, state == "on", secondsText });
        }
        else if (a == "--bpm") options.bpm = parseNumber (once (i, a), "tempo");
        else if (a == "--tempo")
        {
            const auto text = once (i, a);
            std::string error;
            options.tempo = lumeto::TempoMap::parse (text.toStdString(), error);
            if (! options.tempo)
                fail ("invalid tempo map '" + text + "': " + juce::String (error) + " (--tempo takes BPM@QUARTER[,BPM@QUARTER...])",
                      usageMistake);
        }
        else if (a == "--ppq") options.ppq = parseNumber (once (i, a), "quarter-note position");
        else if (a == "--playing") options.playing = true;
        else if (a == "--params") options.printParams = true;
        else if (a == "--preset") options.preset = once (i, a);
        else if (a == "--presets") options.listPresets = true;
        else if (a == "--help" || a == "-h")
        {
            std::cout << usageText;
            std::exit (0);
        }
        else if (a == "--version")
        {
            std::cout << "lumeto-render " << JucePlugin_VersionString << '\n';
            std::exit (0);
        }
        else
            fail ("unknown option '" + a + "'\n" + usageText, usageMistake);
    }

    if (! options.rendering() && ! options.printParams && ! options.listPresets && options.stateOutPath.isEmpty())
        fail (juce::String ("nothing to do: give --out FILE, --snapshot FILE.png, --state-out FILE, --params or --presets\n") + usageText, usageMistake);
    if (options.preset.isNotEmpty() && lumeto::findFactoryPreset (options.preset) < 0)
    {
        juce::StringArray names;
        for (const auto& preset : lumeto::factoryPresets)
            names.add (juce::String ("\"") + preset.name + "\"");
        fail ("unknown preset '" + options.preset + "'; the presets are " + names.joinIntoString (", "), usageMistake);
    }
    if (options.snapshotWidth && (*options.snapshotWidth < 450 || *options.snapshotWidth > 1800))
        fail ("window width must be 450 to 1800", usageMistake);
    if (options.snapshotScale && (*options.snapshotScale < 0.25f || *options.snapshotScale > 4.0f))
        fail ("display scale must be 0.25 to 4", usageMistake);
    if (options.blockSize < 1 || options.blockSize > 65536)
        fail ("block size must be 1 to 65536", usageMistake);
    if (options.demoRate && (*options.demoRate < Options::lowestRate || *options.demoRate > Options::highestRate))
        fail ("sample rate must be 8000 to 768000 Hz", usageMistake);
    if (options.demoSeconds && (*options.demoSeconds <= 0.0 || *options.demoSeconds > 3600.0))
        fail ("length must be above 0 and at most 3600 seconds", usageMistake);
    if (options.bpm && (*options.bpm <= 0.0))
        fail ("tempo must be above 0", usageMistake);
    if (options.bpm && options.tempo)
        fail ("--bpm and --tempo cannot be given together: give one tempo with --bpm or a tempo map with --tempo", usageMistake);

    // The output is a WAV file; a name that asks for another format is refused
    // rather than given a WAV under a misleading name.
    const auto extension = juce::File::createFileWithoutCheckingPath (options.outputPath).getFileExtension().toLowerCase();
    const juce::StringArray otherAudio { ".flac", ".aif", ".aiff", ".aifc", ".ogg", ".oga", ".opus", ".mp3", ".m4a", ".wma" };
    if (otherAudio.contains (extension))
        fail ("--out writes 32-bit float WAV only; name the output .wav, not " + extension, usageMistake);

    // The picture is a PNG; a name that asks for another image format is refused.
    const auto pictureExtension = juce::File::createFileWithoutCheckingPath (options.snapshotPath).getFileExtension().toLowerCase();
    const juce::StringArray otherImages { ".jpg", ".jpeg", ".gif", ".bmp", ".tif", ".tiff", ".webp", ".avif", ".heic", ".ico", ".svg", ".pdf" };
    if (otherImages.contains (pictureExtension))
        fail ("--snapshot writes PNG only; name the picture .png, not " + pictureExtension, usageMistake);

    // Options that would change nothing say so.
    if (options.inputPath.isNotEmpty() && options.demoRate)
        warn ("--rate has no effect with --in: the input's own sample rate is used");
    if (options.inputPath.isNotEmpty() && options.demoSeconds)
        warn ("--seconds has no effect with --in: the whole input is rendered");
    if (! options.rendering() && (options.demoRate || options.demoSeconds))
        warn ("--rate and --seconds have no effect without --out or --snapshot");
    if (options.snapshotPath.isEmpty() && (options.snapshotWidth || options.snapshotScale))
        warn ("--width and --scale have no effect without --snapshot");

    return options;
}

// A play head whose position follows the render through a tempo map (one tempo
// for --bpm). As a host does, it gives each block the position and tempo at the
// block's first sample.
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    bool enabled = false;
    lumeto::TempoMap map { 120.0 };
    bool givesTempo = false; // with --ppq or --playing alone the host says no tempo
    double ppqStart = 0.0;
    bool playing = false;
    double sampleRate = 48000.0;
    juce::int64 samplePosition = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! enabled)
            return {};

        PositionInfo info;
        const double seconds = (double) samplePosition / sampleRate;
        const auto point = map.at (ppqStart, seconds);
        if (givesTempo)
            info.setBpm (point.bpm);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (point.quarter);
        info.setIsPlaying (playing);
        return info;
    }
};

// ---------------------------------------------------------------------------
// Files

namespace fs = std::filesystem;

juce::String inQuotes (const juce::String& path) { return "'" + path + "'"; }

// A name as the file system takes it: on Windows in UTF-16, so that any name
// works, not only those of the local code page.
fs::path toPath (const juce::String& name)
{
   #if JUCE_WINDOWS
    return fs::path (name.toWideCharPointer());
   #else
    return fs::path (name.toStdString());
   #endif
}

juce::String fromPath (const fs::path& path)
{
   #if JUCE_WINDOWS
    return juce::String (path.wstring().c_str());
   #else
    return juce::String (path.string());
   #endif
}

bool isTerminal (std::FILE* stream)
{
   #if JUCE_WINDOWS
    return ::_isatty (::_fileno (stream)) != 0;
   #else
    return ::isatty (::fileno (stream)) != 0;
   #endif
}

// The file a path names once every symbolic link on the way is followed, even when
// that file does not exist yet (a link to a file the render will create).
fs::path followLinks (const fs::path& path)
{
    fs::path current = fs::absolute (path);
    for (int hops = 0; hops < 40; ++hops)
    {
        std::error_code error;
        if (! fs::is_symlink (fs::symlink_status (current, error)))
            break;
        const auto target = fs::read_symlink (current, error);
        if (error)
            break;
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    std::error_code error;
    const auto folder = fs::weakly_canonical (current.parent_path(), error);
    return (error ? current.parent_path() : folder) / current.filename();
}

// What identifies a file: its device and inode where it exists (on Windows its
// volume and file index, read from an open handle, since stat gives no inode
// there), its real path where it does not yet.
struct FileIdentity
{
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    fs::path path;

    bool operator== (const FileIdentity& other) const
    {
        return exists == other.exists && (exists ? device == other.device && inode == other.inode : path == other.path);
    }
};

// What an input is found to be before it is opened.
struct InputInfo
{
    juce::int64 size = 0;
};

#if JUCE_WINDOWS

// A Windows error as text, for the one-line messages.
juce::String windowsErrorText (DWORD error)
{
    wchar_t* text = nullptr;
    const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    juce::String result = length > 0 ? juce::String (text).trim().trimCharactersAtEnd (".") : "error " + juce::String ((int) error);
    ::LocalFree (text);
    return result;
}

bool isDiskFull (DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Opened for nothing but its identity: any file, folders too, whoever else has it open.
HANDLE openForIdentity (const fs::path& path)
{
    return ::CreateFileW (path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileIdentity identityOf (const fs::path& target)
{
    FileIdentity identity;
    identity.path = target;
    const HANDLE handle = openForIdentity (target);
    if (handle == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileInformationByHandle (handle, &info))
    {
        identity.exists = true;
        identity.device = info.dwVolumeSerialNumber;
        identity.inode = ((std::uint64_t) info.nFileIndexHigh << 32) | info.nFileIndexLow;
    }
    ::CloseHandle (handle);
    return identity;
}

// The input must be a readable regular file: a folder or a device is refused
// before it is read.
InputInfo checkInput (const juce::String& option, const juce::String& given)
{
    const auto cannot = [&] (const juce::String& why) { fail ("cannot read " + option + " " + inQuotes (given) + ": " + why); };
    const auto path = toPath (given);
    const HANDLE handle = ::CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        cannot (windowsErrorText (::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = ::GetFileInformationByHandle (handle, &info) != 0;
    const DWORD type = ::GetFileType (handle);
    ::CloseHandle (handle);
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        cannot ("it is a folder");
    if (! known || type != FILE_TYPE_DISK)
        cannot ("it is not a regular file; lumeto-render reads regular files only");
    return { (juce::int64) (((std::uint64_t) info.nFileSizeHigh << 32) | info.nFileSizeLow) };
}

#else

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

// The input must be a readable regular file: a folder, a FIFO or a device is
// refused before it is opened (a FIFO with no writer would block for ever).
InputInfo checkInput (const juce::String& option, const juce::String& given)
{
    struct stat info {};
    if (::stat (given.toRawUTF8(), &info) != 0)
        fail ("cannot read " + option + " " + inQuotes (given) + ": " + juce::String (std::strerror (errno)));
    if (S_ISDIR (info.st_mode))
        fail ("cannot read " + option + " " + inQuotes (given) + ": it is a folder");
    if (! S_ISREG (info.st_mode))
        fail ("cannot read " + option + " " + inQuotes (given) + ": it is "
              + (S_ISFIFO (info.st_mode) ? "a FIFO" : S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode) ? "a device" : "not a regular file")
              + "; lumeto-render reads regular files only");
    const int descriptor = ::open (given.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        fail ("cannot read " + option + " " + inQuotes (given) + ": " + juce::String (std::strerror (errno)));
    ::close (descriptor);
    return { (juce::int64) info.st_size };
}

#endif

// An output named on the command line: the file that will be written (a link is
// followed, so the link stays and its target is replaced), checked before the
// render starts.
struct OutputFile
{
    juce::String option, given;
    fs::path target;
    FileIdentity identity;
};

#if JUCE_WINDOWS

OutputFile checkOutput (const juce::String& option, const juce::String& given)
{
    OutputFile output { option, given, followLinks (toPath (given)), {} };
    output.identity = identityOf (output.target);
    const auto cannot = [&] (const juce::String& why) { fail ("cannot write " + option + " " + inQuotes (given) + ": " + why); };

    std::error_code error;
    if (fs::is_symlink (fs::symlink_status (output.target, error)))
        cannot ("too many levels of symbolic links (a loop?)");

    const DWORD attributes = ::GetFileAttributesW (output.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
    {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            cannot ("it is a folder");
        const HANDLE handle = openForIdentity (output.target);
        const DWORD type = handle != INVALID_HANDLE_VALUE ? ::GetFileType (handle) : FILE_TYPE_UNKNOWN;
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle (handle);
        if (type != FILE_TYPE_DISK)
            cannot ("it is not a regular file; lumeto-render writes regular files only");
        // The file is replaced by renaming, which its read-only flag would not
        // stop: a file made read-only is refused, as copy refuses it.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            cannot ("it is read-only");
    }
    else if (const DWORD why = ::GetLastError(); why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND)
    {
        cannot (windowsErrorText (why));
    }

    const auto folder = output.target.parent_path();
    const DWORD folderAttributes = ::GetFileAttributesW (folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        cannot ("no such folder " + inQuotes (fromPath (folder)));
    return output;
}

// The temporaries being written, where a console interrupt can find them: fixed
// storage, as the handler runs while the render goes on.
struct PendingTemporaries
{
    static constexpr int capacity = 4;
    static constexpr int longestPath = 32768;
    wchar_t paths[capacity][longestPath] {};
    std::atomic<int> used[capacity] {};
};
PendingTemporaries pendingTemporaries;

// Running, replacing the targets, or ending on an interrupt: whichever comes first
// wins, so an interrupt never lands between two replacements.
enum class Stage { rendering, replacing, interrupted };
std::atomic<Stage> stage { Stage::rendering };
std::atomic<int> heldSignal { 0 };

extern "C" void removeTemporariesAndExit (int signalNumber)
{
    auto expected = Stage::rendering;
    if (! stage.compare_exchange_strong (expected, Stage::interrupted))
    {
        heldSignal = signalNumber;
        return;
    }
    for (int i = 0; i < PendingTemporaries::capacity; ++i)
        if (pendingTemporaries.used[i] != 0)
            ::DeleteFileW (pendingTemporaries.paths[i]);
    ::_exit (128 + signalNumber);
}

// Ctrl-C, Ctrl-Break or a termination leave the user's files as they were.
void removeTemporariesOnSignals()
{
    for (const int signalNumber : { SIGINT, SIGTERM, SIGBREAK })
        std::signal (signalNumber, removeTemporariesAndExit);
}

// While the outputs replace their targets, an interrupt waits, so they are
// replaced all or none.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        auto expected = Stage::rendering;
        // Interrupted a moment ago: the handler is removing the temporaries and ends
        // the program.
        while (! stage.compare_exchange_strong (expected, Stage::replacing))
        {
            expected = Stage::rendering;
            ::Sleep (INFINITE);
        }
    }

    ~SignalsHeld()
    {
        if (const int signalNumber = heldSignal.load(); signalNumber != 0)
            ::_exit (128 + signalNumber);
        stage = Stage::rendering;
    }
};

// Written to a temporary beside the target, under a short name of its own, and
// moved over the target only once every byte is written, flushed and closed
// without an error; a temporary never moved is removed.
class AtomicFile
{
public:
    explicit AtomicFile (const OutputFile& output)
        : target (output.target), given (output.given)
    {
        for (slot = 0; slot < PendingTemporaries::capacity && pendingTemporaries.used[slot] != 0; ++slot) {}
        if (slot == PendingTemporaries::capacity)
            fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it");

        std::random_device entropy;
        std::mt19937 pick (entropy());
        const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        DWORD error = ERROR_FILE_EXISTS;
        for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt)
        {
            std::wstring name = L".lumeto-render-";
            for (int i = 0; i < 6; ++i)
                name += letters[pick() % 62];
            const auto path = (target.parent_path() / name).wstring();
            if (path.size() >= PendingTemporaries::longestPath)
                fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it (the name is too long)");

            std::wmemcpy (pendingTemporaries.paths[slot], path.c_str(), path.size() + 1);
            pendingTemporaries.used[slot] = 1;
            // Others may delete it meanwhile: an interrupt's handler does.
            handle = ::CreateFileW (path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
            error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
            if (error != ERROR_SUCCESS)
                pendingTemporaries.used[slot] = 0;
        }
        if (error != ERROR_SUCCESS)
            fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it (" + windowsErrorText (error) + ")");
    }

    ~AtomicFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle (handle);
        if (! committed)
        {
            ::DeleteFileW (pendingTemporaries.paths[slot]);
            pendingTemporaries.used[slot] = 0;
        }
    }

    AtomicFile (const AtomicFile&) = delete;
    AtomicFile& operator= (const AtomicFile&) = delete;

    void write (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto chunk = (DWORD) std::min<size_t> (size, 1u << 30);
            DWORD written = 0;
            if (! ::WriteFile (handle, bytes, chunk, &written, nullptr) || written == 0)
                failWriting();
            bytes += written;
            size -= written;
        }
    }

    // Everything on the disk and the file closed: only then may it replace the target.
    void finish()
    {
        if (! ::FlushFileBuffers (handle))
            failWriting();
        const HANDLE closing = handle;
        handle = INVALID_HANDLE_VALUE;
        if (! ::CloseHandle (closing))
            failWriting();
    }

    // After finish(): the move, which leaves the target either old or whole.
    void commit()
    {
        if (! ::MoveFileExW (pendingTemporaries.paths[slot], target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            failWriting();
        committed = true;
        pendingTemporaries.used[slot] = 0;
    }

private:
    [[noreturn]] void failWriting()
    {
        const DWORD error = ::GetLastError();
        fail ("cannot write " + inQuotes (given) + ": " + windowsErrorText (error) + (isDiskFull (error) ? " (is the disk full?)" : ""));
    }

    fs::path target;
    juce::String given;
    int slot = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool committed = false;
};

#else

OutputFile checkOutput (const juce::String& option, const juce::String& given)
{
    OutputFile output { option, given, followLinks (toPath (given)), {} };
    output.identity = identityOf (output.target);
    const auto cannot = [&] (const juce::String& why) { fail ("cannot write " + option + " " + inQuotes (given) + ": " + why); };

    std::error_code error;
    if (fs::is_symlink (fs::symlink_status (output.target, error)))
        cannot ("too many levels of symbolic links (a loop?)");

    struct stat info {};
    if (::stat (output.target.c_str(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            cannot ("it is a folder");
        if (! S_ISREG (info.st_mode))
            cannot (juce::String ("it is ") + (S_ISFIFO (info.st_mode) ? "a FIFO"
                                             : S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode) ? "a device"
                                             : "not a regular file")
                    + "; lumeto-render writes regular files only");
        // The file is replaced by renaming, which its own permissions would not
        // stop: a file its owner made read-only is refused, as cp refuses it.
        if (::access (output.target.c_str(), W_OK) != 0)
            cannot ("it is read-only (" + juce::String (std::strerror (errno)) + ")");
    }
    else if (errno != ENOENT)
    {
        cannot (std::strerror (errno));
    }

    const auto folder = output.target.parent_path();
    struct stat folderInfo {};
    if (::stat (folder.c_str(), &folderInfo) != 0 || ! S_ISDIR (folderInfo.st_mode))
        cannot ("no such folder " + inQuotes (fromPath (folder)));
    if (::access (folder.c_str(), W_OK | X_OK) != 0)
        cannot (std::strerror (errno));
    return output;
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

// Ctrl-C, a terminal closed or a kill leave the user's files as they were.
void removeTemporariesOnSignals()
{
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndExit;
    sigemptyset (&action.sa_mask);
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        sigaddset (&action.sa_mask, signalNumber);
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        ::sigaction (signalNumber, &action, nullptr);
}

// While the outputs replace their targets, a signal waits, so they are replaced
// all or none.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset (&held);
        for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            sigaddset (&held, signalNumber);
        ::sigprocmask (SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { ::sigprocmask (SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

// Written to a temporary beside the target, under a short name of its own (the
// target's name may be as long as a name can be), and renamed over the target
// only once every byte is written, flushed and closed without an error; a
// temporary never renamed is removed. The new file keeps the old one's
// permissions, or takes the usual ones for a new file.
class AtomicFile
{
public:
    explicit AtomicFile (const OutputFile& output)
        : target (output.target), given (output.given)
    {
        for (slot = 0; slot < PendingTemporaries::capacity && pendingTemporaries.used[slot] != 0; ++slot) {}
        const auto pattern = (target.parent_path() / ".lumeto-render-XXXXXX").string();
        if (slot == PendingTemporaries::capacity || pattern.size() >= PATH_MAX)
            fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it");

        auto* name = pendingTemporaries.paths[slot];
        std::memcpy (name, pattern.c_str(), pattern.size() + 1);
        pendingTemporaries.used[slot] = 1;
        descriptor = ::mkostemp (name, O_CLOEXEC);
        if (descriptor < 0)
        {
            pendingTemporaries.used[slot] = 0;
            fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it ("
                  + juce::String (std::strerror (errno)) + ")");
        }

        struct stat info {};
        mode_t mode = 0;
        if (::stat (target.c_str(), &info) == 0)
        {
            mode = info.st_mode & 07777;
        }
        else
        {
            const mode_t mask = ::umask (0);
            ::umask (mask);
            mode = 0666 & ~mask;
        }
        if (::fchmod (descriptor, mode) != 0)
            failWriting();
    }

    ~AtomicFile()
    {
        if (descriptor >= 0)
            ::close (descriptor);
        if (! committed)
        {
            ::unlink (pendingTemporaries.paths[slot]);
            pendingTemporaries.used[slot] = 0;
        }
    }

    AtomicFile (const AtomicFile&) = delete;
    AtomicFile& operator= (const AtomicFile&) = delete;

    void write (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const ssize_t written = ::write (descriptor, bytes, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                failWriting();
            bytes += written;
            size -= (size_t) written;
        }
    }

    // Everything on the disk and the file closed: only then may it replace the target.
    void finish()
    {
        if (::fsync (descriptor) != 0)
            failWriting();
        const int closing = descriptor;
        descriptor = -1;
        if (::close (closing) != 0)
            failWriting();
    }

    // After finish(): the rename, which leaves the target either old or whole.
    void commit()
    {
        if (::rename (pendingTemporaries.paths[slot], target.c_str()) != 0)
            failWriting();
        committed = true;
        pendingTemporaries.used[slot] = 0;
    }

private:
    [[noreturn]] void failWriting()
    {
        const int error = errno;
        fail ("cannot write " + inQuotes (given) + ": " + juce::String (std::strerror (error))
              + (error == ENOSPC || error == EFBIG || error == EDQUOT ? " (is the disk full?)" : ""));
    }

    fs::path target;
    juce::String given;
    int slot = 0;
    int descriptor = -1;
    bool committed = false;
};

#endif

// A saved state is a few kilobytes; a file much larger is not one, and is refused
// before it is read.
constexpr juce::int64 largestStateFile = 1 << 20;

// A state given with --state-in: the plug-in's state block (as --state-out writes
// it, or a host saves it), or one of Lumeto's .vstpreset files.
juce::MemoryBlock readStateFile (const juce::String& given)
{
    const auto info = checkInput ("--state-in", given);
    if (info.size > largestStateFile)
        fail ("the state in " + inQuotes (given) + " is not accepted: it is larger than 1 MB, and a saved state is a few kilobytes");
    juce::MemoryBlock data;
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (given).loadFileAsData (data))
        fail ("cannot read state " + inQuotes (given));
    if (auto fromPreset = lumeto::readVst3PresetState (data))
        return *fromPreset;
    return data;
}

// ---------------------------------------------------------------------------
// Audio in and out, a stretch at a time

// About eight seconds of a rich stereo signal: a detuned saw chord that changes
// every two seconds, with short noise bursts on the beat. Made a stretch at a time,
// sample for sample as if the whole signal were made at once (the right channel's
// noise continues where the left channel's ends).
class DemoSignal
{
public:
    static juce::int64 lengthOf (double rate, double lengthSeconds) { return (juce::int64) std::llround (rate * lengthSeconds); }

    DemoSignal (double rate, double lengthSeconds)
        : sampleRate (rate), seconds (lengthSeconds), length (lengthOf (rate, lengthSeconds))
    {
        for (auto& channel : channels)
            channel.random.seed (seed);
        channels[1].random.discard ((unsigned long long) length);
    }

    juce::int64 getLength() const { return length; }

    void fill (juce::AudioBuffer<float>& buffer, int count)
    {
        static const double chords[4][3] = { { 110.0, 164.81, 220.0 }, { 98.0, 146.83, 233.08 },
                                             { 87.31, 130.81, 220.0 }, { 103.83, 155.56, 207.65 } };
        static const double detune[2][2] = { { 0.997, 1.004 }, { 1.003, 0.996 } };

        // Band-limited saw (two-sample polynomial correction at the wrap).
        auto polyBlep = [] (double t, double dt)
        {
            if (t < dt) { t /= dt; return t + t - t * t - 1.0; }
            if (t > 1.0 - dt) { t = (t - 1.0) / dt; return t * t + t + t + 1.0; }
            return 0.0;
        };

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& state = channels[(size_t) ch];
            auto* out = buffer.getWritePointer (ch);

            for (int k = 0; k < count; ++k)
            {
                const juce::int64 n = position + k;
                const double t = (double) n / sampleRate;
                const int chord = (int) (t / 2.0) % 4;
                double sum = 0.0;

                for (int v = 0; v < 3; ++v)
                    for (int d = 0; d < 2; ++d)
                    {
                        const double dt = chords[chord][v] * detune[ch][d] / sampleRate;
                        double& p = state.phases[v][d];
                        sum += (2.0 * p - 1.0) - polyBlep (p, dt);
                        p += dt;
                        if (p >= 1.0)
                            p -= 1.0;
                    }

                const double beat = std::fmod (t, 0.5);
                const double burst = beat < 0.06 ? std::exp (-beat * 60.0) : 0.0;
                const double fadeIn = std::min (1.0, t / 0.02);
                const double fadeOut = std::min (1.0, (seconds - t) / 0.05);
                out[k] = (float) ((sum * 0.045 + burst * 0.25 * noise (state.random)) * fadeIn * std::max (0.0, fadeOut));
            }
        }
        position += count;
    }

private:
    static constexpr unsigned seed = 20261216u;
    struct Channel
    {
        double phases[3][2] = {};
        std::mt19937 random;
    };
    std::array<Channel, 2> channels;
    std::uniform_real_distribution<float> noise { -1.0f, 1.0f };
    double sampleRate, seconds;
    juce::int64 length, position = 0;
};

// How many whole frames of a WAV file's data chunk are really in the file, or
// nothing for a file that is not a plain RIFF WAV.
std::optional<juce::int64> wavFramesPresent (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return std::nullopt;
    char id[4];
    if (in.read (id, 4) != 4 || std::memcmp (id, "RIFF", 4) != 0)
        return std::nullopt;
    in.readInt();
    if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
        return std::nullopt;

    int blockAlign = 0;
    while (! in.isExhausted())
    {
        if (in.read (id, 4) != 4)
            return std::nullopt;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto start = in.getPosition();
        if (std::memcmp (id, "fmt ", 4) == 0 && size >= 14)
        {
            in.setPosition (start + 12);
            blockAlign = (int) (juce::uint16) in.readShort();
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            if (blockAlign <= 0)
                return std::nullopt;
            const auto present = std::min (size, in.getTotalLength() - start);
            return std::max<juce::int64> (0, present) / blockAlign;
        }
        in.setPosition (start + size + (size & 1));
    }
    return std::nullopt;
}

// Where the audio comes from: an input file read a stretch at a time, or the demo.
class AudioSource
{
public:
    AudioSource (const Options& options, const juce::String& inputPath)
    {
        if (inputPath.isEmpty())
        {
            // Made when the first sample is asked for: a long demo takes a while to
            // set up, and the render's checks come first.
            sampleRate = options.demoRate.value_or (Options::defaultRate);
            demoSeconds = options.demoSeconds.value_or (Options::defaultSeconds);
            numChannels = 2;
            length = DemoSignal::lengthOf (sampleRate, demoSeconds);
            return;
        }

        checkInput ("--in", inputPath);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (inputPath);
        formats.registerBasicFormats();
        reader.reset (formats.createReaderFor (file));
        if (reader == nullptr)
            fail ("cannot read input " + inQuotes (inputPath) + ": not a WAV, AIFF or FLAC file");
        if (reader->numChannels < 1 || reader->numChannels > 2)
            fail ("input " + inQuotes (inputPath) + " has " + juce::String (reader->numChannels) + " channels; Lumeto takes mono or stereo");
        // A rate outside what a session can have would drive the engines far from
        // anything they are made for.
        if (! (reader->sampleRate >= Options::lowestRate && reader->sampleRate <= Options::highestRate))
            fail ("input " + inQuotes (inputPath) + " has a sample rate of " + juce::String (reader->sampleRate)
                  + " Hz; Lumeto renders 8000 to 768000 Hz");
        sampleRate = reader->sampleRate;
        numChannels = (int) reader->numChannels;
        length = reader->lengthInSamples;

        // A WAV file cut short (a copy that stopped, a recorder that crashed) is
        // read to its header's length, the missing end as silence: say where the
        // audio really ends.
        if (const auto frames = wavFramesPresent (file); frames && *frames < length)
            warn ("input " + inQuotes (inputPath) + " ends at " + juce::String ((double) *frames / sampleRate, 3)
                  + " s, before the " + juce::String ((double) length / sampleRate, 3)
                  + " s its header gives; the rest is rendered from silence");
    }

    double sampleRate = Options::defaultRate;
    int numChannels = 2;
    juce::int64 length = 0;

    void read (juce::AudioBuffer<float>& buffer, int count)
    {
        if (reader == nullptr && ! demo)
            demo.emplace (sampleRate, demoSeconds);
        if (demo)
            demo->fill (buffer, count);
        else if (! reader->read (&buffer, 0, count, position, true, true))
            fail ("cannot read the input at sample " + juce::String (position));
        position += count;
    }

private:
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::optional<DemoSignal> demo;
    double demoSeconds = 0.0;
    juce::int64 position = 0;
};

// 32-bit float WAV: a format chunk of 18 bytes (IEEE float with its empty extension
// size, which readers expect for any format other than integer PCM), a fact chunk
// with the frame count, then the interleaved samples. The length is known before
// the render, so the header is written first and the samples as they come.
class WavWriter
{
public:
    WavWriter (const OutputFile& output, int channels, double sampleRate, juce::int64 frames)
        : file (output), numChannels (channels)
    {
        const auto dataBytes = (juce::uint32) ((juce::uint64) frames * (juce::uint64) channels * 4);
        const auto rate = (juce::uint32) juce::roundToInt (sampleRate);
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt ((int) (4 + (8 + 18) + (8 + 4) + (8 + dataBytes)));
        header.write ("WAVE", 4);
        header.write ("fmt ", 4);
        header.writeInt (18);
        header.writeShort (3); // IEEE float
        header.writeShort ((short) channels);
        header.writeInt ((int) rate);
        header.writeInt ((int) (rate * (juce::uint32) channels * 4));
        header.writeShort ((short) (channels * 4));
        header.writeShort (32);
        header.writeShort (0);
        header.write ("fact", 4);
        header.writeInt (4);
        header.writeInt ((int) frames);
        header.write ("data", 4);
        header.writeInt ((int) dataBytes);
        file.write (header.getData(), header.getDataSize());
    }

    // Whether a WAV file can hold that many frames (its sizes are 32-bit).
    static bool fits (int channels, juce::int64 frames)
    {
        return (juce::uint64) frames * (juce::uint64) channels * 4 <= 0xffffffffull - 64;
    }

    void write (const juce::AudioBuffer<float>& audio, int count)
    {
        // Little-endian, whatever the machine.
        interleaved.resize ((size_t) count * (size_t) numChannels);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* in = audio.getReadPointer (ch);
            for (int k = 0; k < count; ++k)
            {
                juce::uint32 bits;
                std::memcpy (&bits, in + k, sizeof bits);
                interleaved[(size_t) k * (size_t) numChannels + (size_t) ch] = juce::ByteOrder::swapIfBigEndian (bits);
            }
        }
        file.write (interleaved.data(), interleaved.size() * sizeof (juce::uint32));
    }

    AtomicFile& getFile() { return file; }

private:
    AtomicFile file;
    int numChannels;
    std::vector<juce::uint32> interleaved;
};

// ---------------------------------------------------------------------------
// Parameters from text

juce::RangedAudioParameter* findParameter (LumetoProcessor& processor, const juce::String& id)
{
    if (auto* parameter = processor.apvts.getParameter (id))
        return parameter;

    juce::StringArray ids;
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            ids.add (withId->getParameterID());

    fail ("unknown parameter '" + id + "'; valid identifiers: " + ids.joinIntoString (", "), 2);
}

// Checks that the text names a value the parameter can take, then sets it through
// the parameter's own text conversion, as a host's text entry would. A number is
// read whole: after it may come only the unit the parameter's own text uses ("%"
// for the percentages, "Hz" for a free Speed), so "7x5" or "1,5" is refused rather
// than read as 7 or 1.
void setParameterFromText (LumetoProcessor& processor, const juce::String& assignment)
{
    const int equals = assignment.indexOfChar ('=');
    if (equals <= 0)
        fail ("expected ID=TEXT, got '" + assignment + "'", usageMistake);

    const auto id = assignment.substring (0, equals).trim();
    const auto text = assignment.substring (equals + 1).trim();
    auto* parameter = findParameter (processor, id);
    const bool syncOn = processor.syncValue != nullptr && processor.syncValue->load() > 0.5f;

    auto reject = [&] (const juce::String& expected)
    {
        fail ("parameter " + id + " cannot take '" + text + "' (" + expected + ")", usageMistake);
    };

    auto wholeNumber = [&] (double low, double high, const char* unit, const juce::String& expected)
    {
        size_t used = 0;
        const double value = lumeto::readLeadingNumber ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, &used);
        const auto rest = juce::String::fromUTF8 (text.toRawUTF8() + used).trim();
        if (used == 0 || ! std::isfinite (value) || value < low || value > high || ! (rest.isEmpty() || rest.equalsIgnoreCase (unit)))
            reject (expected);
    };

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        bool known = false;
        for (auto& name : choice->choices)
            known = known || name.equalsIgnoreCase (text);
        if (! known)
            reject ("one of " + choice->choices.joinIntoString (", "));
        parameter->setValueNotifyingHost (choice->convertTo0to1 ((float) choice->choices.indexOf (text, true)));
        return;
    }

    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto lower = text.toLowerCase();
        const juce::StringArray words { "on", "off", "true", "false", "yes", "no", "1", "0" };
        if (! words.contains (lower))
            reject ("on or off");
    }
    else if (id == lumeto::ParamIDs::speed)
    {
        if (syncOn)
        {
            bool known = false;
            for (auto& division : lumeto::syncDivisions)
                known = known || text.equalsIgnoreCase (division.name);
            if (! known)
                reject ("a note division from 8/1 to 1/32, since Sync is on");
        }
        else
        {
            wholeNumber (0.02, 20.0, "Hz", "a rate from 0.02 to 20 Hz");
        }
    }
    else
    {
        wholeNumber (0.0, 100.0, "%", "a percentage from 0 to 100");
    }

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
}

// Sync first, so that what Speed means does not depend on the order the settings
// were given in; otherwise in the order given.
juce::StringArray syncFirst (const juce::StringArray& assignments)
{
    juce::StringArray sync, rest;
    for (const auto& assignment : assignments)
        (assignment.upToFirstOccurrenceOf ("=", false, false).trim() == lumeto::ParamIDs::sync ? sync : rest).add (assignment);
    sync.addArray (rest);
    return sync;
}

void printParameters (LumetoProcessor& processor)
{
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        std::cout << i << '\t' << (withId != nullptr ? withId->getParameterID() : juce::String()) << '\t'
                  << parameter->getName (64) << '\t' << parameter->getCurrentValueAsText() << '\t'
                  << parameter->getText (parameter->getDefaultValue(), 64) << '\n';
    }
}

class Progress
{
public:
    explicit Progress (juce::int64 totalSamples) : total (totalSamples), show (isTerminal (stderr)) {}

    void update (juce::int64 done)
    {
        if (! show)
            return;

        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed < std::chrono::seconds (1))
            return;

        const int percent = (int) (100 * done / std::max<juce::int64> (1, total));
        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const int filled = percent / 4;
        std::fprintf (stderr, "\rrendering [%-25s] %3d%%", std::string ((size_t) filled, '#').c_str(), percent);
        shown = true;
    }

    ~Progress()
    {
        if (shown)
            std::fprintf (stderr, "\n");
    }

private:
    juce::int64 total;
    bool show;
    bool shown = false;
    int lastPercent = -1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// The plug-in window for --snapshot, headless, with its timers driven by the number
// of samples rendered: the phase screen ticks every 33 ms of audio and the window
// every 50 ms, as they would in real time.
class WindowClock
{
public:
    WindowClock (LumetoProcessor& processor, std::optional<int> width, float displayScale, double rate)
        : scale (displayScale), sampleRate (rate)
    {
        if (width)
            processor.storeEditorSize (*width, *width * 350 / 900);

        editor.reset (dynamic_cast<LumetoEditor*> (processor.createEditor()));
        if (editor == nullptr)
            fail ("the processor gave no window");

        // At a display scale above 1 the window renders the screen's background at
        // that scale, as it would on such a display.
        if (scale > 1.0f)
        {
            editor->setTransform (juce::AffineTransform::scale (scale));
            editor->resized();
        }
    }

    void advanceTo (juce::int64 samples)
    {
        const double seconds = (double) samples / sampleRate;

        while (screenTicks * 0.033 <= seconds - 0.033)
        {
            ++screenTicks;
            editor->getScreen().timerCallback();
        }

        while (windowTicks * 0.05 <= seconds - 0.05)
        {
            ++windowTicks;
            editor->timerCallback();
        }
    }

    juce::Image snapshot()
    {
        editor->timerCallback();
        return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
    }

private:
    std::unique_ptr<LumetoEditor> editor;
    float scale;
    double sampleRate;
    juce::int64 screenTicks = 0, windowTicks = 0;
};

int run (const juce::StringArray& args)
{
    const auto options = parseArguments (args);

    // Every path is checked before anything is rendered: the outputs are regular
    // files (or new ones) in folders that exist, and none is the input or another
    // output, also through a link.
    std::vector<OutputFile> outputs;
    if (options.outputPath.isNotEmpty())
        outputs.push_back (checkOutput ("--out", options.outputPath));
    if (options.snapshotPath.isNotEmpty())
        outputs.push_back (checkOutput ("--snapshot", options.snapshotPath));
    if (options.stateOutPath.isNotEmpty())
        outputs.push_back (checkOutput ("--state-out", options.stateOutPath));

    std::vector<std::pair<juce::String, FileIdentity>> inputs;
    if (options.inputPath.isNotEmpty())
        inputs.push_back ({ "--in", identityOf (followLinks (toPath (options.inputPath))) });
    if (options.stateInPath.isNotEmpty())
        inputs.push_back ({ "--state-in", identityOf (followLinks (toPath (options.stateInPath))) });

    for (size_t i = 0; i < outputs.size(); ++i)
    {
        for (const auto& [option, identity] : inputs)
            if (outputs[i].identity == identity)
                fail (outputs[i].option + " names the same file as " + option + "; choose another output", usageMistake);
        for (size_t j = 0; j < i; ++j)
            if (outputs[i].identity == outputs[j].identity)
                fail (outputs[i].option + " names the same file as " + outputs[j].option + "; choose another", usageMistake);
    }
    auto outputFor = [&] (const char* option) -> const OutputFile*
    {
        for (auto& output : outputs)
            if (output.option == option)
                return &output;
        return nullptr;
    };

    std::optional<AudioSource> source;
    if (options.rendering())
        source.emplace (options, options.inputPath);

    LumetoProcessor processor;
    const int numChannels = source && source->numChannels == 1 ? 1 : 2;
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        fail ("the processor refused the channel layout");

    // The settings the render starts from: the state, then the preset, then --set.
    juce::MemoryBlock stateIn;
    if (options.stateInPath.isNotEmpty())
        stateIn = readStateFile (options.stateInPath);
    auto startFromSettings = [&] (LumetoProcessor& target)
    {
        if (options.stateInPath.isNotEmpty()
            && (stateIn.isEmpty() || ! target.restoreState (stateIn.getData(), (int) stateIn.getSize())))
            fail ("the state in " + inQuotes (options.stateInPath) + " is not accepted: --state-in takes a file written by "
                  "--state-out (the plug-in's saved state) or one of Lumeto's .vstpreset files");

        if (options.preset.isNotEmpty())
            lumeto::applyFactoryPreset (target.apvts, lumeto::factoryPresets[(size_t) lumeto::findFactoryPreset (options.preset)]);

        for (auto& assignment : syncFirst (options.sets))
            setParameterFromText (target, assignment);
    };
    startFromSettings (processor);

    if (options.listPresets)
        for (const auto& preset : lumeto::factoryPresets)
            std::cout << preset.name << '\t' << lumeto::modelNames[preset.model] << '\t' << preset.purpose << '\n';

    if (options.printParams)
        printParameters (processor);

    // Without a render, --state-out writes the state the settings make.
    if (! source)
    {
        if (const auto* stateTarget = outputFor ("--state-out"))
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            AtomicFile stateOut (*stateTarget);
            stateOut.write (state.getData(), state.getSize());
            stateOut.finish();
            const SignalsHeld held;
            stateOut.commit();
        }
        return 0;
    }

    const double sampleRate = source->sampleRate;
    const juce::int64 totalSamples = source->length;
    const auto* audioOut = outputFor ("--out");
    if (audioOut != nullptr && ! WavWriter::fits (numChannels, totalSamples))
        fail ("the output is too long for a WAV file (4 GB at most)");

    // Timed changes, in time order; at one time, Sync first, then the order given.
    std::vector<TimedChange> changes;
    auto toSample = [&] (double seconds)
    {
        if (seconds < 0.0)
            fail ("a change time cannot be negative", usageMistake);
        return (juce::int64) std::llround (std::min (seconds, 1.0e7) * sampleRate);
    };

    for (const auto& change : options.atChanges)
    {
        const int equals = change.assignment.indexOfChar ('=');
        if (equals <= 0)
            fail ("expected ID=TEXT after --at, got '" + change.assignment + "'", usageMistake);
        findParameter (processor, change.assignment.substring (0, equals).trim());
        changes.push_back ({ toSample (change.seconds), change.assignment, false, false,
                             "--at " + change.secondsText + " " + change.assignment });
    }
    for (const auto& change : options.bypassChanges)
        changes.push_back ({ toSample (change.seconds), {}, true, change.on,
                             "--bypass " + change.secondsText + (change.on ? " on" : " off") });
    auto isSync = [] (const TimedChange& c) { return ! c.bypass && c.assignment.upToFirstOccurrenceOf ("=", false, false).trim() == lumeto::ParamIDs::sync; };
    std::stable_sort (changes.begin(), changes.end(), [&] (const auto& a, const auto& b)
    {
        return a.sample != b.sample ? a.sample < b.sample : isSync (a) && ! isSync (b);
    });
    // Every timed value is checked before the first sample, on a stand-in that
    // goes through the same changes in the same order (what Speed takes depends
    // on Sync at that moment).
    if (! options.atChanges.empty())
    {
        LumetoProcessor rehearsal;
        startFromSettings (rehearsal);
        for (const auto& change : changes)
        {
            if (change.bypass)
                continue;
            try
            {
                setParameterFromText (rehearsal, change.assignment);
            }
            catch (const RenderError& error)
            {
                fail (change.given + ": " + error.message, error.exitCode);
            }
        }
    }

    for (const auto& change : changes)
        if (change.sample >= totalSamples)
            warn (change.given + " comes after the end of the render (" + juce::String ((double) totalSamples / sampleRate, 3)
                  + " s); it has no effect");

    RenderPlayHead playHead;
    playHead.enabled = options.bpm.has_value() || options.tempo.has_value() || options.ppq.has_value() || options.playing;
    playHead.map = options.tempo.value_or (lumeto::TempoMap (options.bpm.value_or (120.0)));
    playHead.givesTempo = options.bpm.has_value() || options.tempo.has_value();
    playHead.ppqStart = options.ppq.value_or (0.0);
    playHead.playing = options.playing;
    playHead.sampleRate = sampleRate;
    processor.setPlayHead (&playHead);

    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    // The window for --snapshot lives through the render, so its phase screen sees the
    // audio; its timers tick on the audio clock, which makes the picture repeatable.
    std::optional<WindowClock> window;
    if (options.snapshotPath.isNotEmpty())
        window.emplace (processor, options.snapshotWidth, options.snapshotScale.value_or (1.0f), sampleRate);

    std::optional<WavWriter> wav;
    if (audioOut != nullptr)
        wav.emplace (*audioOut, numChannels, sampleRate, totalSamples);

    // The audio goes through a host block at a time: read, rendered (blocks are
    // split at every timed change) and written, so memory stays the same however
    // long the render.
    juce::AudioBuffer<float> audio (source->numChannels, options.blockSize);
    juce::MidiBuffer midi;
    bool bypassed = false;
    size_t nextChange = 0;
    Progress progress (totalSamples);

    for (juce::int64 position = 0; position < totalSamples;)
    {
        while (nextChange < changes.size() && changes[nextChange].sample <= position)
        {
            const auto& change = changes[nextChange++];
            if (change.bypass)
                bypassed = change.bypassOn;
            else
                setParameterFromText (processor, change.assignment);
        }

        juce::int64 end = std::min (totalSamples, position + options.blockSize);
        if (nextChange < changes.size())
            end = std::min (end, changes[nextChange].sample);

        const int length = (int) (end - position);
        source->read (audio, length);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, length);
        playHead.samplePosition = position;

        if (bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        if (wav)
            wav->write (audio, length);
        position = end;
        if (window)
            window->advanceTo (position);
        progress.update (position);
    }
    processor.releaseResources();

    // Everything is written, flushed and closed before anything replaces its
    // target; then the targets are replaced together, with signals held.
    std::optional<AtomicFile> snapshot, stateOut;
    if (window)
    {
        snapshot.emplace (*outputFor ("--snapshot"));
        juce::MemoryOutputStream picture;
        if (! juce::PNGImageFormat().writeImageToStream (window->snapshot(), picture))
            fail ("cannot write " + inQuotes (options.snapshotPath));
        snapshot->write (picture.getData(), picture.getDataSize());
    }
    window.reset();
    if (options.stateOutPath.isNotEmpty())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        stateOut.emplace (*outputFor ("--state-out"));
        stateOut->write (state.getData(), state.getSize());
    }

    std::vector<AtomicFile*> written;
    if (wav)
        written.push_back (&wav->getFile());
    if (snapshot)
        written.push_back (&*snapshot);
    if (stateOut)
        written.push_back (&*stateOut);
    for (auto* file : written)
        file->finish();

    const SignalsHeld held;
    for (auto* file : written)
        file->commit();
    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
   #if JUCE_WINDOWS
    // The arguments as typed, in UTF-16: argv holds them in the local code page,
    // where a name outside it is lost.
    juce::ignoreUnused (argc, argv);
    int count = 0;
    if (auto** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));
        ::LocalFree (wide);
    }
   #else
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
   #endif

    removeTemporariesOnSignals();

    try
    {
        return run (args);
    }
    catch (const RenderError& error)
    {
        std::cerr << "lumeto-render: " << error.message << '\n';
        return error.exitCode;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "lumeto-render: out of memory\n";
        return failure;
    }
}
