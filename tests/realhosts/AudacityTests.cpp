// The LV2 in Audacity, the audio editor most Linux users have (Debian's build
// hosts LV2 and not VST3), driven as a script drives it: through its scripting
// pipe (the mod-script-pipe module, switched on in Audacity's own settings, as a
// user switches it on in its Modules preferences), under Xvfb with a window
// manager that focuses Audacity's window as a desktop does (Audacity takes
// commands only for the project whose window is active). Audacity must find the
// tree's bundle valid at its plug-in scan, and apply it to a file with its
// default settings as the render tool plays it (in Audacity a user sets Lumeto in
// Lumeto's own window: its generic controls reach only LV2 control ports).
//
// Audacity opens dialogs on a first start (a welcome screen), after a killed run
// (crash recovery) and on quitting a changed project (save changes?): its settings
// are written before the start so that none appears (no welcome screen, a private
// home and temporary folder with nothing to recover, an empty project closed
// without asking). Every wait is for a state (the pipe's files, a command's
// reply, the process's end), under one limit against a hang. Run through
// scripts/with-xvfb.sh and scripts/with-private-tmp.sh: the pipe has one fixed
// name for every Audacity of a user.

#include "tests/common/ChildProcess.h"
#include "tests/common/PrivateHome.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/StereoWav.h"
#include "tests/common/TestedProducts.h"
#include "tests/realhosts/SweepRate.h"

#include <gtest/gtest.h>

// After the test framework: X's headers define names it uses.
#include "tests/common/WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

using namespace lumeto::test;
namespace fs = std::filesystem;

constexpr double sampleRate = 48000.0;
constexpr int audacityBlock = 8192;
const std::string pluginUri = "https://lumeto.audio/plugins/lumeto";

// Where Debian (and a build from source) puts Audacity's modules, beside the
// program found on PATH.
std::string findScriptPipeModule()
{
    const auto program = runProgram ({ "sh", "-c", "command -v audacity" });
    if (! program.succeeded())
        return {};
    std::error_code error;
    const auto prefix = fs::canonical (program.output.substr (0, program.output.find ('\n')), error).parent_path().parent_path();
    if (error)
        return {};
    std::vector<fs::path> candidates { prefix / "lib/audacity/modules/mod-script-pipe.so" };
    for (const auto& entry : fs::directory_iterator (prefix / "lib", error))
        candidates.push_back (entry.path() / "audacity/modules/mod-script-pipe.so");
    for (const auto& candidate : candidates)
        if (fs::is_regular_file (candidate, error))
            return candidate.string();
    return {};
}

// The module's modification time as Audacity compares it (local time, here UTC:
// Audacity runs with TZ=UTC), or it takes the module for a new one and asks.
std::string isoModificationTime (const std::string& path)
{
    struct stat info {};
    if (stat (path.c_str(), &info) != 0)
        return {};
    std::tm utc {};
    gmtime_r (&info.st_mtime, &utc);
    char text[32];
    std::strftime (text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

// The installed Audacity's version as its settings record it ("3.2.4" as
// Major, Minor, Micro), from the package: settings of another version count as
// an upgrade, which shows the welcome screen whatever they say.
std::vector<std::string> installedVersion()
{
    const auto query = runProgram ({ "dpkg-query", "-W", "-f", "${Version}", "audacity" });
    std::vector<std::string> parts;
    if (! query.succeeded())
        return parts;
    std::string part;
    for (char c : query.output.substr (query.output.find_first_of ("0123456789")))
    {
        if (std::isdigit ((unsigned char) c))
            part += c;
        else if (c == '.' && ! part.empty() && parts.size() < 2)
            parts.push_back (part), part.clear();
        else
            break;
    }
    if (! part.empty())
        parts.push_back (part);
    return parts.size() == 3 ? parts : std::vector<std::string> {};
}

// Audacity's settings before its first start: the pipe's module on, no welcome
// screen, a temporary folder of its own, WAV exported as 32-bit float, and an
// empty project that closes without asking to be saved.
std::string audacitySettings (const std::string& module, const std::string& temporaryFolder,
                              const std::vector<std::string>& version)
{
    return "[Version]\nMajor=" + version[0] + "\nMinor=" + version[1] + "\nMicro=" + version[2] + "\n"
           "[GUI]\nShowSplashScreen=0\nEmptyCanBeDirty=0\n"
           "[Directories]\nTempDir=" + temporaryFolder + "\n"
           "[Module]\nmod-script-pipe=1\n"
           "[ModulePath]\nmod-script-pipe=" + module + "\n"
           "[ModuleDateTime]\nmod-script-pipe=" + isoModificationTime (module) + "\n"
           "[FileFormats]\nExportFormat_SF1=65542\n"
           "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n";
}

// What Audacity's plug-in registry says of the LV2 with this URI: the lines of
// its section ("Valid=1", "Enabled=1"...), empty where it has none.
std::vector<std::string> registryEntry (const std::string& registry, const std::string& uri)
{
    std::istringstream in (fileText (registry));
    std::vector<std::string> section, found;
    for (std::string line; std::getline (in, line);)
    {
        if (! line.empty() && line[0] == '[')
        {
            if (std::find (section.begin(), section.end(), "Path=" + uri) != section.end())
                found = section;
            section.clear();
        }
        section.push_back (line);
    }
    if (std::find (section.begin(), section.end(), "Path=" + uri) != section.end())
        found = section;
    return found;
}

bool has (const std::vector<std::string>& lines, const std::string& line)
{
    return std::find (lines.begin(), lines.end(), line) != lines.end();
}

// The windows a process shows, as the window manager lists them.
std::vector<Window> windowsOf (Display* display, pid_t pid)
{
    std::vector<Window> windows;
    for (auto window : windowList (display, DefaultRootWindow (display), "_NET_CLIENT_LIST"))
    {
        const auto owner = windowList (display, (Window) window, "_NET_WM_PID");
        if (owner.size() == 1 && (pid_t) owner[0] == pid)
            windows.push_back ((Window) window);
    }
    return windows;
}

// Their titles.
std::vector<std::string> windowTitles (Display* display, pid_t pid)
{
    std::vector<std::string> titles;
    for (auto window : windowsOf (display, pid))
    {
        char* name = nullptr;
        if (XFetchName (display, (Window) window, &name) != 0 && name != nullptr)
        {
            titles.emplace_back (name);
            XFree (name);
        }
        else
        {
            titles.emplace_back();
        }
    }
    return titles;
}

std::string joined (const std::vector<std::string>& lines, const char* separator = ", ")
{
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : separator) + ("\"" + line + "\"");
    return text.empty() ? "none" : text;
}

// Audacity's end of the scripting pipe: a command out, its reply back, which
// ends with an empty line. Audacity answers a command with an empty reply, at
// once, while no project window is active.
class ScriptPipe
{
public:
    ~ScriptPipe()
    {
        for (int fd : { toAudacity, fromAudacity })
            if (fd >= 0)
                close (fd);
    }

    // Once Audacity reads the pipe: opening its writing end fails until then.
    bool connect (const std::string& folder)
    {
        const auto uid = std::to_string (getuid());
        if (toAudacity < 0)
            toAudacity = open ((folder + "/audacity_script_pipe.to." + uid).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (toAudacity < 0)
            return false;
        fcntl (toAudacity, F_SETFL, fcntl (toAudacity, F_GETFL) & ~O_NONBLOCK);
        fromAudacity = open ((folder + "/audacity_script_pipe.from." + uid).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return fromAudacity >= 0;
    }

    // The reply, or nothing where none came before the deadline or the pipe
    // closed, or abandon() said to stop waiting.
    std::optional<std::string> command (const std::string& text, HostClock::time_point deadline,
                                        const std::function<bool()>& abandon = {})
    {
        const auto line = text + "\n";
        if (write (toAudacity, line.data(), line.size()) != (ssize_t) line.size())
            return std::nullopt;
        std::string reply;
        while (HostClock::now() < deadline && ! (abandon && abandon()))
        {
            pollfd reading { fromAudacity, POLLIN, 0 };
            if (poll (&reading, 1, 20) < 0 && errno != EINTR)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = read (fromAudacity, buffer, sizeof buffer);
            if (n > 0)
                reply.append (buffer, (size_t) n);
            else if (n == 0 && (reading.revents & POLLHUP) != 0)
                return std::nullopt;
            if (reply == "\n" || (reply.size() >= 2 && reply.compare (reply.size() - 2, 2, "\n\n") == 0))
                return reply;
        }
        return std::nullopt;
    }

private:
    int toAudacity = -1, fromAudacity = -1;
};

// A command Audacity carried out: one that came back unanswered (no project
// window active, for a moment after a dialog of Audacity's own closes) is sent
// again once a project is active, as nothing was done.
std::optional<std::string> carryOut (ScriptPipe& pipe, const std::string& text, HostClock::time_point deadline)
{
    std::optional<std::string> reply;
    waitFor ([&] {
        reply = pipe.command (text, deadline);
        return reply != "\n";
    }, deadline);
    return reply;
}

bool finishedOk (const std::optional<std::string>& reply)
{
    return reply.has_value() && reply->find ("BatchCommand finished: OK") != std::string::npos;
}

// A stereo file that keeps every model busy: the sweep probe's comb of tones on
// the left, the same a little later with a quiet, fixed noise on the right.
Stereo testSignal (double seconds)
{
    Stereo audio;
    uint32_t noise = 1;
    for (long long i = 0; i < (long long) (seconds * sampleRate); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        audio.left.push_back (sweepProbeSample (i, sampleRate));
        audio.right.push_back (sweepProbeSample (i + 12345, sampleRate) + 0.05f * ((float) (noise >> 8) / 8388608.0f - 1.0f));
    }
    return audio;
}

std::string maps (pid_t pid)
{
    return fileText ("/proc/" + std::to_string (pid) + "/maps");
}

TEST (Audacity, FindsTheLv2ValidAndAppliesItAsTheRenderToolPlays)
{
    PrivateHome home;
    const std::string folder = std::getenv ("HOME");
    const auto bundle = lv2Bundle();
    const auto render = renderTool();
    ASSERT_FALSE (bundle.empty() || render.empty());
    const auto module = findScriptPipeModule();
    ASSERT_FALSE (module.empty()) << "Audacity or its mod-script-pipe module is missing (scripts/install-deps.sh installs Debian's audacity)";
    ASSERT_EQ (runProgram ({ "sh", "-c", "command -v openbox" }).exitCode, 0) << "openbox is needed (scripts/install-deps.sh installs it)";

    const auto deadline = HostClock::now() + std::chrono::seconds (150);
    // Audacity's windows come and go (a progress window while an effect runs): a
    // window gone between listing and reading is no error of the test's.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X server: run through scripts/with-xvfb.sh";
    std::unique_ptr<Display, int (*) (Display*)> closeDisplay (display, XCloseDisplay);

    // A window manager that focuses each new window.
    const auto openboxConfig = folder + "/openbox-rc.xml";
    std::ofstream (openboxConfig) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                     "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
                                     "</openbox_config>\n";
    ChildProcess windowManager ({ "openbox", "--sm-disable", "--config-file", openboxConfig }, {}, folder + "/openbox.log");
    ASSERT_TRUE (waitFor ([&] {
        return windowManager.hasEnded() || ! windowList (display, DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK").empty();
    }, deadline) && ! windowManager.hasEnded()) << "openbox did not start: " << windowManager.ending() << "\n" << fileText (folder + "/openbox.log");

    // Audacity's settings, as they stand before its first start.
    const auto temporaryFolder = folder + "/audacity-temporary";
    fs::create_directories (temporaryFolder);
    fs::create_directories (folder + "/.config/audacity");
    const auto version = installedVersion();
    ASSERT_EQ (version.size(), 3u) << "no version of Debian's audacity package";
    std::ofstream (folder + "/.config/audacity/audacity.cfg") << audacitySettings (module, temporaryFolder, version);
    const auto registry = folder + "/.config/audacity/pluginregistry.cfg";

    const auto input = folder + "/in.wav";
    const auto exported = folder + "/audacity-out.wav";
    writeWav (input, testSignal (4.0));

    // Audacity searches LV2_PATH first, then the usual folders (the user's is in
    // the private home, empty), so it loads the tree's bundle.
    std::error_code error;
    const auto bundleFolder = fs::canonical (bundle, error).parent_path().string();
    ASSERT_FALSE (error) << bundle;
    ChildProcess audacity ({ "audacity" },
                          { { "LV2_PATH", bundleFolder }, { "TZ", "UTC" }, { "JACK_NO_START_SERVER", "1" } },
                          folder + "/audacity.log");
    ASSERT_TRUE (audacity.started());
    auto whatAudacityShows = [&] {
        return "; Audacity " + audacity.ending() + ", its windows: " + joined (windowTitles (display, audacity.id()))
               + "\nits log:\n" + fileText (folder + "/audacity.log").substr (0, 4000);
    };

    // The pipe opens once the module has loaded; commands are taken once the
    // project window is active. Meanwhile the plug-in scan has run: a plug-in it
    // rejects is written to the registry as not valid, under a dialog that would
    // hold every command.
    ScriptPipe pipe;
    ASSERT_TRUE (waitFor ([&] { return audacity.hasEnded() || pipe.connect ("/tmp"); }, deadline) && ! audacity.hasEnded())
        << "the scripting pipe did not open" << whatAudacityShows();
    bool rejected = false, active = false;
    const auto scanRejected = [&] { return rejected = has (registryEntry (registry, pluginUri), "Valid=0"); };
    waitFor ([&] {
        if (scanRejected() || audacity.hasEnded())
            return true;
        const auto reply = pipe.command ("GetInfo: Type=Tracks", deadline, [&] { return scanRejected() || audacity.hasEnded(); });
        active = finishedOk (reply);
        return active || ! reply.has_value();
    }, deadline);
    ASSERT_FALSE (rejected) << "Audacity's plug-in scan found the LV2 not valid: " << joined (registryEntry (registry, pluginUri))
                            << whatAudacityShows();
    ASSERT_TRUE (active) << "Audacity took no command" << whatAudacityShows();
    const auto entry = registryEntry (registry, pluginUri);
    EXPECT_TRUE (has (entry, "Valid=1") && has (entry, "Enabled=1"))
        << "the registry's entry for the LV2: " << joined (entry);

    // A file opened, everything selected, the effect applied by its name with
    // its defaults, the result exported.
    for (const auto& step : { "Import2: Filename=" + input, std::string ("SelectAll:"), std::string ("Lumeto:"),
                              "Export2: Filename=" + exported + " NumChannels=2" })
    {
        const auto reply = carryOut (pipe, step, deadline);
        ASSERT_TRUE (finishedOk (reply)) << step << ": " << reply.value_or ("no reply") << whatAudacityShows();
        if (step == "Lumeto:")
        {
            // The library Audacity ran is the tree's.
            const auto ours = fs::canonical (bundle, error).string() + "/libLumeto.so";
            std::istringstream mapped (maps (audacity.id()));
            int seen = 0;
            for (std::string line; std::getline (mapped, line);)
                if (line.find ("libLumeto.so") != std::string::npos)
                {
                    ++seen;
                    EXPECT_EQ (line.substr (line.find ('/')), ours) << "Audacity runs another copy of the LV2";
                }
            std::printf ("the tree's LV2 library mapped in Audacity: %s\n", seen > 0 ? "yes" : "no (unloaded after use)");
        }
    }

    // Nothing but the project's window stays: no dialog of any kind (the export's
    // progress windows close soon after its reply).
    std::vector<std::string> titles;
    EXPECT_TRUE (waitFor ([&] { return (titles = windowTitles (display, audacity.id())).size() == 1; }, deadline))
        << "Audacity's windows: " << joined (titles);

    // Quit with nothing left to save, so no dialog asks, as a user quits: the
    // project's window closed through the window manager, and Audacity ends on
    // its own with its last project. (Not with the pipe's "Exit:": Audacity 3.2
    // then may destroy the project on the pipe's thread and crash on the way out,
    // with or without any plug-in. Its plug-in scan's helper process, too, crashes
    // as it ends, with or without Lumeto among the plug-ins it scans: the scan's
    // answers are in by then, and nothing here depends on how it ended.)
    for (const char* step : { "SelectAll:", "RemoveTracks:" })
        ASSERT_TRUE (finishedOk (carryOut (pipe, step, deadline))) << step << whatAudacityShows();
    const auto projectWindows = windowsOf (display, audacity.id());
    ASSERT_EQ (projectWindows.size(), 1u) << "Audacity's windows: " << joined (windowTitles (display, audacity.id()));
    askWindowManagerToClose (display, projectWindows[0]);
    ASSERT_TRUE (audacity.waitForEnd (deadline)) << "Audacity did not quit" << whatAudacityShows();
    EXPECT_TRUE (audacity.exitedCleanly()) << whatAudacityShows();
    windowManager.signal (SIGTERM);
    EXPECT_TRUE (windowManager.waitForEnd (deadline));

    // The render tool at the same settings (its defaults) on the same file, in
    // the blocks Audacity hands an LV2 (8192 frames, its default buffer size).
    const auto rendered = folder + "/rendered.wav";
    const auto renderRun = runProgram ({ render, "--in", input, "--out", rendered, "--block", std::to_string (audacityBlock) });
    ASSERT_TRUE (renderRun.succeeded()) << "the render tool " << renderRun.ending() << ":\n" << renderRun.output;

    Stereo fromAudacity, fromRenderTool, dry;
    std::string readError;
    ASSERT_TRUE (readWav (exported, fromAudacity, readError)) << readError;
    ASSERT_TRUE (readWav (rendered, fromRenderTool, readError)) << readError;
    ASSERT_TRUE (readWav (input, dry, readError)) << readError;
    ASSERT_EQ (fromAudacity.size(), dry.size());
    ASSERT_EQ (fromRenderTool.size(), dry.size());

    double largest = 0.0, wetPower = 0.0;
    size_t largestAt = 0;
    int largestChannel = 0;
    for (size_t i = 0; i < dry.size(); ++i)
        for (int c = 0; c < 2; ++c)
        {
            const float a = c == 0 ? fromAudacity.left[i] : fromAudacity.right[i];
            const float r = c == 0 ? fromRenderTool.left[i] : fromRenderTool.right[i];
            const float d = c == 0 ? dry.left[i] : dry.right[i];
            if (std::fabs (a - r) > largest)
                largest = std::fabs (a - r), largestAt = i, largestChannel = c;
            wetPower += (double) (a - d) * (a - d);
        }
    if (std::getenv ("LUMETO_KEEP_AUDACITY_OUTPUT") != nullptr)
        for (const auto& file : { exported, rendered, input })
            fs::copy_file (file, std::string (std::getenv ("LUMETO_KEEP_AUDACITY_OUTPUT")) + "/" + fs::path (file).filename().string(),
                           fs::copy_options::overwrite_existing, error);
    std::printf ("largest difference at frame %zu of %zu, %s\n", largestAt, dry.size(), largestChannel == 0 ? "left" : "right");
    const double differenceDb = 20.0 * std::log10 (std::max (largest, 1.0e-12));
    const double effectRms = std::sqrt (wetPower / (2.0 * (double) dry.size()));
    std::printf ("Audacity against the render tool: largest difference %.1f dBFS; the effect's own change %.4f rms\n",
                 differenceDb, effectRms);
    // The effect was applied (not the dry file back), as the render tool plays it.
    EXPECT_GT (effectRms, 0.01);
    EXPECT_LT (differenceDb, -120.0);
}

} // namespace
