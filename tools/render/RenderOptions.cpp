/*
 * Turns the argument list into a checked CommandLine. OptionReader walks the arguments once and
 * stores the values in Options, refusing text that is not a number as it goes; the check functions
 * then look at ranges and at options in combination, which needs the whole line read. Numbers pass
 * through numberFromWholeText, so options and tempo maps share one notion of a number. Mistakes
 * leave through fail, while options without effect become warnings that the caller prints. A help
 * or version request ends the reading and skips the checks.
 */
#include "tools/render/RenderOptions.h"

#include "tools/render/RenderError.h"
#include "plugin/FactoryPresets.h"
#include "plugin/NumberText.h"

#include <algorithm>
#include <cmath>

namespace lumeto::render
{

// Also appended to the messages for an unknown option and for a command line with nothing to do.
// The limits here and in the messages below are written out by hand, so a change to a limit in
// Options or checkRanges has to be repeated in them.
const char* const usageText =
    "usage: lumeto-render [--in FILE] --out FILE.wav [options]\n"
    "       lumeto-render [--in FILE] --snapshot FILE.png [--width W] [--scale S] [options]\n"
    "       lumeto-render [--state-in FILE] [--set ID=TEXT ...] --params\n"
    "       lumeto-render [--state-in FILE] [--preset NAME] [--set ID=TEXT ...] --state-out FILE\n"
    "\n"
    "  --in FILE            input audio (WAV, AIFF or FLAC, told by its contents; mono or\n"
    "                       stereo; 8 to 768 kHz). Without it the built-in demo is rendered.\n"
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
    "                       only --ppq or --playing is given; BPM 20 to 999); the plug-in\n"
    "                       reads it while Sync is on\n"
    "  --tempo BPM@QUARTER[,BPM@QUARTER...]  a tempo map instead of --bpm: each tempo\n"
    "                       (quarter notes per minute, 20 to 999) from its position in\n"
    "                       quarter notes from the song's start, e.g. 120@0,100@8\n"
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

juce::String versionText() { return juce::String ("lumeto-render ") + JucePlugin_VersionString + "\n"; }

namespace
{

// The number the whole text is, infinities included; nothing when anything but
// white space is left over.
std::optional<double> numberFromWholeText (const juce::String& text)
{
    const auto trimmed = text.trim();
    size_t used = 0;
    const double value = lumeto::readLeadingNumber ({ trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8() }, &used);
    // used is in bytes, hence the UTF-8 length: "48k" has 3 bytes and a number of 2, so it is
    // refused. Empty text needs its own test, as 0 bytes used out of 0 would pass for a number
    // read whole.
    if (trimmed.isEmpty() || used != trimmed.getNumBytesAsUTF8())
        return std::nullopt;
    return value;
}

// Both ends count as inside, and a NaN is outside, as comparisons with it are false.
bool tempoInRange (double bpm) { return bpm >= Options::lowestTempo && bpm <= Options::highestTempo; }

// One option at args[i] and its values, read into the options; i moves past them.
class OptionReader
{
public:
    explicit OptionReader (const juce::StringArray& arguments) : args (arguments) {}

    // Request::render from readOne means carry on. Help or version returns at once, so arguments
    // after it are not looked at, but a mistake before it has already thrown.
    Request readAll (Options& options)
    {
        for (int i = 0; i < args.size(); ++i)
            if (const auto request = readOne (i, options); request != Request::render)
                return request;
        return Request::render;
    }

private:
    // Handles the option at i and leaves i on the last argument it used, so the loop's own
    // increment lands on the next option: "--at 2 Depth=75" moves i by 2 here and by 1 there.
    Request readOne (int& i, Options& options)
    {
        // Bound to the array element, not to i, so it still names the flag after the helpers move
        // i.
        const auto& a = args[i];

        // Counts are clamped before the cast because converting a double too large for an int is
        // undefined. The clamp's ends lie outside the accepted ranges, so a bad count stays bad:
        // --block 9999999999 becomes 1000000 and checkRanges refuses it. --set, --at and --bypass
        // may be repeated, adding an entry each time; the other options that take a value go
        // through once.
        if (a == "--in") options.inputPath = path (i, a);
        else if (a == "--out") options.outputPath = path (i, a);
        else if (a == "--state-in") options.stateInPath = path (i, a);
        else if (a == "--state-out") options.stateOutPath = path (i, a);
        else if (a == "--rate") options.demoRate = parseNumber (once (i, a), "sample rate");
        else if (a == "--seconds") options.demoSeconds = parseNumber (once (i, a), "length in seconds");
        else if (a == "--block") options.blockSize = (int) std::clamp (parseCount (once (i, a), "block size"), -1.0, 1.0e6);
        else if (a == "--set") options.sets.add (next (i, a));
        else if (a == "--snapshot") options.snapshotPath = path (i, a);
        else if (a == "--width") options.snapshotWidth = (int) std::clamp (parseCount (once (i, a), "window width"), -1.0, 1.0e6);
        else if (a == "--scale") options.snapshotScale = (float) parseNumber (once (i, a), "display scale");
        else if (a == "--at") readTimedSetting (i, a, options);
        else if (a == "--bypass") readTimedBypass (i, a, options);
        else if (a == "--bpm") options.bpm = parseNumber (once (i, a), "tempo");
        else if (a == "--tempo") { options.tempoText = once (i, a); options.tempo = parseTempoMap (options.tempoText); }
        else if (a == "--ppq") options.ppq = parseNumber (once (i, a), "quarter-note position");
        else if (a == "--playing") options.playing = true;
        else if (a == "--params") options.printParams = true;
        else if (a == "--preset") options.preset = once (i, a);
        else if (a == "--presets") options.listPresets = true;
        else if (a == "--help" || a == "-h") return Request::help;
        else if (a == "--version") return Request::version;
        else fail ("unknown option '" + a + "'\n" + usageText, usageMistake);
        return Request::render;
    }

    // Takes the next argument whatever it looks like, so a value may begin with a dash, as in
    // "--ppq -4".
    juce::String next (int& i, const juce::String& flag)
    {
        if (i + 1 >= args.size())
            fail (flag + " needs a value", usageMistake);
        return args[++i];
    }

    // Options that take one value may be given once.
    juce::String once (int& i, const juce::String& flag)
    {
        if (given.contains (flag))
            fail (flag + " is given more than once", usageMistake);
        given.add (flag);
        return next (i, flag);
    }

    // A file name may not be empty (an unset shell variable, most often), nor the
    // dash that other tools take for a standard stream: only files are read and
    // written, so no file named '-' is ever made.
    juce::String path (int& i, const juce::String& flag)
    {
        const auto value = once (i, flag);
        if (value.isEmpty())
            fail (flag + " needs a file name, not an empty one", usageMistake);
        if (value == "-")
            fail (flag + " needs a file name: lumeto-render reads and writes files, not standard input or output ('-')", usageMistake);
        return value;
    }

    // Stores the change unapplied. The time is known to be finite here, but its range and the
    // ID=TEXT are not checked at this point.
    void readTimedSetting (int& i, const juce::String& flag, Options& options)
    {
        const auto secondsText = next (i, flag);
        const double seconds = parseNumber (secondsText, "time");
        options.atChanges.push_back ({ seconds, next (i, flag), secondsText });
    }

    void readTimedBypass (int& i, const juce::String& flag, Options& options)
    {
        const auto secondsText = next (i, flag);
        const double seconds = parseNumber (secondsText, "time");
        // Lower-cased, so ON and Off are accepted.
        const auto state = next (i, flag).toLowerCase();
        if (state != "on" && state != "off")
            fail ("--bypass takes on or off, not '" + state + "'", usageMistake);
        options.bypassChanges.push_back ({ seconds, state == "on", secondsText });
    }

    // A reference, so the array must outlive the reader; readCommandLine uses the reader within
    // one statement.
    const juce::StringArray& args;
    // Flags already seen by once, which catches a repeat.
    juce::StringArray given;
};

// --state-in, --set and --preset do not count, as they prepare a state but ask for no result.
void checkSomethingToDo (const Options& options)
{
    if (! options.rendering() && ! options.printParams && ! options.listPresets && options.stateOutPath.isEmpty())
        fail (juce::String ("nothing to do: give --out FILE, --snapshot FILE.png, --state-out FILE, --params or --presets\n") + usageText, usageMistake);
}

void checkPreset (const Options& options)
{
    if (options.preset.isEmpty() || lumeto::findFactoryPreset (options.preset) >= 0)
        return;
    juce::StringArray names;
    for (const auto& preset : lumeto::factoryPresets)
        names.add (juce::String ("\"") + preset.name + "\"");
    fail ("unknown preset '" + options.preset + "'; the presets are " + names.joinIntoString (", "), usageMistake);
}

// An option left out stays an empty optional and skips its test; blockSize has a default instead,
// 512, which passes. Limits are inclusive except the lower one for the length: 3600 seconds pass,
// 0 does not.
void checkRanges (const Options& options)
{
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
    if (options.bpm && ! tempoInRange (*options.bpm))
        fail ("tempo must be 20 to 999 BPM", usageMistake);
    // Both would name the tempo, and RenderPlayHead would take the map and ignore the single
    // number.
    if (options.bpm && options.tempo)
        fail ("--bpm and --tempo cannot be given together: give one tempo with --bpm or a tempo map with --tempo", usageMistake);
    // A change at a time needs a render to happen in: refused rather than dropped,
    // as a state written without one would silently lack it.
    if (! options.rendering() && ! options.atChanges.empty())
        fail ("--at has no effect without --out or --snapshot, as nothing is rendered; give the value with --set", usageMistake);
}

// The output is a WAV file and the picture a PNG; a name that asks for anything
// else is refused rather than given a file of another kind under it.
void checkOutputNames (const Options& options)
{
    // The extension keeps its dot and is lower-cased, so "Mix.WAV" gives ".wav".
    // createFileWithoutCheckingPath is used as the name may be relative, which File's constructor
    // asserts against.
    auto extensionOf = [] (const juce::String& name)
    {
        return juce::File::createFileWithoutCheckingPath (name).getFileExtension().toLowerCase();
    };
    auto shown = [] (const juce::String& extension) { return extension.isEmpty() ? juce::String ("a name without an extension") : extension; };

    // An option not given has an empty path and so an empty extension; the isNotEmpty test keeps
    // it from being refused.
    if (const auto extension = extensionOf (options.outputPath); options.outputPath.isNotEmpty() && extension != ".wav")
        fail ("--out writes 32-bit float WAV only; name the output .wav, not " + shown (extension), usageMistake);
    if (const auto extension = extensionOf (options.snapshotPath); options.snapshotPath.isNotEmpty() && extension != ".png")
        fail ("--snapshot writes PNG only; name the picture .png, not " + shown (extension), usageMistake);
}

// Options that would change nothing say so.
juce::StringArray warningsFor (const Options& options)
{
    juce::StringArray warnings;
    if (options.inputPath.isNotEmpty() && options.demoRate)
        warnings.add ("--rate has no effect with --in: the input's own sample rate is used");
    if (options.inputPath.isNotEmpty() && options.demoSeconds)
        warnings.add ("--seconds has no effect with --in: the whole input is rendered");
    if (! options.rendering() && (options.demoRate || options.demoSeconds))
        warnings.add ("--rate and --seconds have no effect without --out or --snapshot");
    if (options.snapshotPath.isEmpty() && (options.snapshotWidth || options.snapshotScale))
        warnings.add ("--width and --scale have no effect without --snapshot");
    if (! options.rendering() && ! options.bypassChanges.empty())
        warnings.add ("--bypass has no effect without --out or --snapshot");
    // For "120@4,100@8" the first change sits at quarter 4, so the warning names "120@4" and says
    // that it holds before that too.
    if (options.tempo && options.tempo->getChanges().front().quarter > 0.0)
        warnings.add ("--tempo " + options.tempoText + " starts after quarter note 0: its first tempo, "
                      + options.tempoText.upToFirstOccurrenceOf (",", false, false).trim() + ", holds from the song's start");
    return warnings;
}

} // namespace

double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto value = numberFromWholeText (text);
    // numberFromWholeText lets infinities through, so they are stopped here.
    if (! value || ! std::isfinite (*value))
        fail ("invalid " + what + ": '" + text + "'", usageMistake);
    return *value;
}

double parseCount (const juce::String& text, const juce::String& what)
{
    const double value = parseNumber (text, what);
    // 512.5 leaves 0.5 over its floor and is refused. A whole negative such as -3 leaves 0 and
    // passes, so the range is the caller's to check.
    if (value - std::floor (value) > 0.0)
        fail ("invalid " + what + ": '" + text + "' (a whole number)", usageMistake);
    return value;
}

TempoMap parseTempoMap (const juce::String& text)
{
    std::string why;
    // The first function reads a number by the command line's rules, giving nothing for text that
    // is not one. The second judges a tempo: an empty string accepts it, and other text is the
    // reason for refusing it.
    const auto map = TempoMap::parse (
        text.toStdString(), why,
        [] (const std::string& number) { return numberFromWholeText (juce::String::fromUTF8 (number.c_str())); },
        [] (double bpm) { return tempoInRange (bpm) ? std::string() : std::string ("must be 20 to 999 BPM"); });
    if (! map)
        fail ("invalid tempo map '" + text + "': " + juce::String::fromUTF8 (why.c_str())
                  + " (--tempo takes BPM@QUARTER[,BPM@QUARTER...])",
              usageMistake);
    return *map;
}

CommandLine readCommandLine (const juce::StringArray& args)
{
    CommandLine commandLine;
    auto& options = commandLine.options;
    commandLine.request = OptionReader (args).readAll (options);
    // Stops before the checks, since "--help" alone would otherwise fail as nothing to do.
    if (commandLine.request != Request::render)
        return commandLine;

    // Each check throws at its first mistake, so the order decides which one is reported.
    // warningsFor runs last, on options already accepted.
    checkSomethingToDo (options);
    checkPreset (options);
    checkRanges (options);
    checkOutputNames (options);
    commandLine.warnings = warningsFor (options);
    return commandLine;
}

} // namespace lumeto::render
