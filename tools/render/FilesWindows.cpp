// The render tool's file calls on Windows (see Files.h).

#include "tools/render/Files.h"

#include "tools/render/RenderError.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cwchar>
#include <random>

namespace lumeto::render
{

namespace
{

// A Windows error as text, for the one-line messages.
juce::String windowsErrorText (DWORD error)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer,
    // hence the cast of &text. The block must go back through LocalFree, after the String has
    // copied it.
    const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    // System messages end in a full stop and a line break. The break is trimmed first, or the full
    // stop would not be at the end to be removed. An error without a text still shows its number.
    juce::String result = length > 0 ? juce::String (text).trim().trimCharactersAtEnd (".") : "error " + juce::String ((int) error);
    ::LocalFree (text);
    return result;
}

bool isDiskFull (DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// INVALID_HANDLE_VALUE is -1 as a pointer, so the closed mark in AtomicFile::handle survives the
// cast both ways.
HANDLE toHandle (std::intptr_t handle) { return reinterpret_cast<HANDLE> (handle); }

// Opened for nothing but its identity: any file, folders too, whoever else has it open.
HANDLE openForIdentity (const fs::path& path)
{
    // An access of 0 asks for no reading or writing, so another program's sharing mode does not
    // get in the way. CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    return ::CreateFileW (path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A path as the system reads it: whole, its separators the system's own, "." and
// ".." gone, and the dots and spaces that end a name dropped.
std::wstring fullPathName (const fs::path& path)
{
    // Asked with no buffer, the call returns the size with the closing null; given room, it
    // returns the length without it. For C:\a that is 5, then 4, so a second result of needed or
    // more means the path did not fit, and the path is used as given.
    const DWORD needed = ::GetFullPathNameW (path.c_str(), 0, nullptr, nullptr);
    std::wstring full (needed, L'\0');
    const DWORD length = needed > 0 ? ::GetFullPathNameW (path.c_str(), needed, full.data(), nullptr) : 0;
    if (length == 0 || length >= needed)
        return path.wstring();
    full.resize (length);
    return full;
}

// The temporaries being written, where a console interrupt can find them: fixed
// storage, as the handler runs while the render goes on.
struct PendingTemporaries
{
    static constexpr int capacity = 4;
    // Counted in wide characters with the closing null; createTemporary refuses a longer name
    // before copying it here.
    static constexpr int longestPath = 32768;
    wchar_t paths[capacity][longestPath] {};
    std::atomic<int> used[capacity] {};
};
PendingTemporaries pendingTemporaries;

// Running, replacing the targets, or ending on an interrupt: whichever comes first
// wins, so an interrupt never lands between two replacements.
enum class Stage { rendering, replacing, interrupted };
// The handler and SignalsHeld both try to move this on from rendering in one atomic step, so only
// one of them can succeed. interrupted is final, while replacing goes back to rendering when
// SignalsHeld ends.
std::atomic<Stage> stage { Stage::rendering };
std::atomic<int> heldSignal { 0 };

extern "C" void removeTemporariesAndExit (int signalNumber)
{
    auto expected = Stage::rendering;
    if (! stage.compare_exchange_strong (expected, Stage::interrupted))
    {
        // The moves are under way, so the number is left for the SignalsHeld destructor, which
        // ends the program once they are over.
        heldSignal = signalNumber;
        return;
    }
    for (int i = 0; i < PendingTemporaries::capacity; ++i)
        if (pendingTemporaries.used[i] != 0)
            ::DeleteFileW (pendingTemporaries.paths[i]);
    ::_exit (128 + signalNumber);
}

// A temporary's name beside the target, not yet taken; the handle it is open with.
HANDLE createTemporary (const fs::path& folder, int slot, const juce::String& given)
{
    std::random_device entropy;
    std::mt19937 pick (entropy());
    const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Starting with this error lets the first attempt in. Afterwards only a name already taken is
    // tried again; another error, such as a denied access, ends the loop at once.
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt)
    {
        std::wstring name = L".lumeto-render-";
        // The 26 + 26 + 10 letters and digits make 62, so the remainder never picks the array's
        // closing null.
        for (int i = 0; i < 6; ++i)
            name += letters[pick() % 62];
        const auto path = (folder / name).wstring();
        if (path.size() >= PendingTemporaries::longestPath)
            fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it (the name is too long)");

        // The order matters: the name, then the flag, then the file. Were the flag set after the
        // file is created, an interrupt between the two would leave the temporary behind.
        std::wmemcpy (pendingTemporaries.paths[slot], path.c_str(), path.size() + 1);
        pendingTemporaries.used[slot] = 1;
        // Others may delete it meanwhile: an interrupt's handler does.
        handle = ::CreateFileW (path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
        if (error != ERROR_SUCCESS)
            pendingTemporaries.used[slot] = 0;
    }
    if (error != ERROR_SUCCESS)
        fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it (" + windowsErrorText (error) + ")");
    return handle;
}

} // namespace

juce::StringArray commandLineArguments (int, char*[])
{
    juce::StringArray args;
    int count = 0;
    // The array and its strings are one block, so a single LocalFree releases them after the
    // copies are made. If the split fails, the list stays empty.
    if (auto** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));
        ::LocalFree (wide);
    }
    return args;
}

fs::path toPath (const juce::String& name) { return fs::path (name.toWideCharPointer()); }
juce::String fromPath (const fs::path& path) { return juce::String (path.wstring().c_str()); }

bool isTerminal (std::FILE* stream) { return ::_isatty (::_fileno (stream)) != 0; }

bool sameName (const fs::path& a, const fs::path& b)
{
    // Both are made whole first, so a relative name can match an absolute one: in C:\out, a.wav
    // equals c:/OUT/A.WAV.
    const auto first = fullPathName (a), second = fullPathName (b);
    return ::CompareStringOrdinal (first.c_str(), (int) first.size(), second.c_str(), (int) second.size(), TRUE) == CSTR_EQUAL;
}

FileIdentity identityOf (const fs::path& target)
{
    FileIdentity identity;
    identity.path = target;
    const HANDLE handle = openForIdentity (target);
    // exists stays false when the target cannot be opened, so FileIdentity then compares it by
    // path.
    if (handle == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileInformationByHandle (handle, &info))
    {
        identity.exists = true;
        identity.device = info.dwVolumeSerialNumber;
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. High 1 and low 5 give 4294967301.
        identity.inode = ((std::uint64_t) info.nFileIndexHigh << 32) | info.nFileIndexLow;
    }
    ::CloseHandle (handle);
    return identity;
}

InputInfo checkInput (const juce::String& option, const juce::String& given)
{
    const auto cannot = [&] (const juce::String& why) { fail ("cannot read " + option + " " + inQuotes (given) + ": " + why); };
    const auto path = toPath (given);
    // Asking for GENERIC_READ is itself the test that the input may be read. The backup flag lets
    // a folder open too, so it can be refused as a folder and not with an unclear access error.
    const HANDLE handle = ::CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        cannot (windowsErrorText (::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info {};
    const bool known = ::GetFileInformationByHandle (handle, &info) != 0;
    // Everything needed is taken before the handle is closed, and judged only afterwards: cannot
    // throws, which would skip the close.
    const DWORD type = ::GetFileType (handle);
    ::CloseHandle (handle);
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        cannot ("it is a folder");
    if (! known || type != FILE_TYPE_DISK)
        cannot ("it is not a regular file; lumeto-render reads regular files only");
    return { (std::int64_t) (((std::uint64_t) info.nFileSizeHigh << 32) | info.nFileSizeLow) };
}

juce::String whyNotWritable (const OutputFile& output)
{
    const DWORD attributes = ::GetFileAttributesW (output.target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
    {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return "it is a folder";
        // Attributes do not tell a device from a file on disk, but the type of an open handle
        // does. A target that cannot be opened counts as unknown and is refused as well.
        const HANDLE handle = openForIdentity (output.target);
        const DWORD type = handle != INVALID_HANDLE_VALUE ? ::GetFileType (handle) : FILE_TYPE_UNKNOWN;
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle (handle);
        if (type != FILE_TYPE_DISK)
            return "it is not a regular file; lumeto-render writes regular files only";
        // The file is replaced by renaming, which its read-only flag would not
        // stop: a file made read-only is refused, as copy refuses it.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return "it is read-only";
    }
    else if (const DWORD why = ::GetLastError(); why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND)
    {
        // A missing file or path is no refusal yet: the check below decides, and can name the
        // missing folder. Other errors are reported as they are.
        return windowsErrorText (why);
    }

    const auto folder = output.target.parent_path();
    const DWORD folderAttributes = ::GetFileAttributesW (folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return "no such folder " + inQuotes (fromPath (folder));
    return {};
}

// Ctrl-C, Ctrl-Break or a termination leave the user's files as they were.
void removeTemporariesOnSignals()
{
    for (const int signalNumber : { SIGINT, SIGTERM, SIGBREAK })
        std::signal (signalNumber, removeTemporariesAndExit);
}

SignalsHeld::SignalsHeld()
{
    auto expected = Stage::rendering;
    // Interrupted a moment ago: the handler is removing the temporaries and ends
    // the program.
    while (! stage.compare_exchange_strong (expected, Stage::replacing))
    {
        // A failed exchange writes the stage it found into expected. The sleep keeps this thread
        // from starting a move while the handler ends the process.
        expected = Stage::rendering;
        ::Sleep (INFINITE);
    }
}

SignalsHeld::~SignalsHeld()
{
    // A signal kept during the moves takes effect here, with the exit code the handler would have
    // given: SIGINT, 2, ends with 130.
    if (const int signalNumber = heldSignal.load(); signalNumber != 0)
        ::_exit (128 + signalNumber);
    stage = Stage::rendering;
}

AtomicFile::AtomicFile (const OutputFile& output)
    : target (output.target), given (output.given)
{
    // Takes the first free slot; reaching capacity means four temporaries are already pending.
    // createTemporary marks the slot as used.
    for (slot = 0; slot < PendingTemporaries::capacity && pendingTemporaries.used[slot] != 0; ++slot) {}
    if (slot == PendingTemporaries::capacity)
        fail ("cannot write " + inQuotes (given) + ": cannot create a file beside it");
    // If this throws, the destructor does not run, but createTemporary has already released the
    // slot by then.
    handle = reinterpret_cast<std::intptr_t> (createTemporary (target.parent_path(), slot, given));
}

AtomicFile::~AtomicFile()
{
    // Closed before the delete below, since Windows keeps an open file's name until its last
    // handle goes.
    if (toHandle (handle) != INVALID_HANDLE_VALUE)
        ::CloseHandle (toHandle (handle));
    // After a commit the slot may already belong to another AtomicFile, so deleting by slot would
    // then remove that file's temporary.
    if (! committed)
    {
        ::DeleteFileW (pendingTemporaries.paths[slot]);
        pendingTemporaries.used[slot] = 0;
    }
}

void AtomicFile::write (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        // WriteFile counts in 32 bits, so a large block goes out in pieces of at most 1 GiB: 2.5
        // GiB takes three writes when each is taken whole. The loop never asks for 0 bytes, so a
        // count of 0 is a failure.
        const auto chunk = (DWORD) std::min<size_t> (size, 1u << 30);
        DWORD written = 0;
        if (! ::WriteFile (toHandle (handle), bytes, chunk, &written, nullptr))
            failWriting();
        // A write that takes nothing sets no error: the disk has no room.
        if (written == 0)
        {
            ::SetLastError (ERROR_DISK_FULL);
            failWriting();
        }
        bytes += written;
        size -= written;
    }
}

void AtomicFile::finish()
{
    // Flushed before the close and the move, so that the new name does not come to stand for data
    // still held in the cache.
    if (! ::FlushFileBuffers (toHandle (handle)))
        failWriting();
    const HANDLE closing = toHandle (handle);
    // Marked closed before the result is known: if the close fails and throws, the destructor must
    // not close the same handle again.
    handle = reinterpret_cast<std::intptr_t> (INVALID_HANDLE_VALUE);
    if (! ::CloseHandle (closing))
        failWriting();
}

void AtomicFile::commit()
{
    // WRITE_THROUGH returns only once the move is on the disk. Copying is not allowed as a
    // fallback, so the target is never filled bit by bit; the temporary's place in the same folder
    // makes a plain rename enough.
    if (! ::MoveFileExW (pendingTemporaries.paths[slot], target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failWriting();
    // Reached only after a successful move; otherwise the destructor still deletes the temporary.
    committed = true;
    pendingTemporaries.used[slot] = 0;
}

void AtomicFile::failWriting()
{
    // Read before the message is built, as later system calls may overwrite it.
    const DWORD error = ::GetLastError();
    fail ("cannot write " + inQuotes (given) + ": " + windowsErrorText (error) + (isDiskFull (error) ? " (is the disk full?)" : ""));
}

} // namespace lumeto::render
