// lumeto-render: drives the Lumeto processor the way a host does (bus layout,
// prepareToPlay, processBlock in blocks, a play head, bypass and state calls) and
// writes the result as a 32-bit float WAV file.

#include "editor/LumetoEditor.h"
#include "plugin/FactoryPresets.h"
#include "plugin/LumetoProcessor.h"
#include "plugin/NumberText.h"
#include "dsp/SpeedMapping.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <unistd.h>

namespace
{

struct RenderError
{
    juce::String message;
    int exitCode = 1;
};

[[noreturn]] void fail (const juce::String& message, int exitCode = 1)
{
    throw RenderError { message, exitCode };
}

const char* usageText =
    "usage: lumeto-render [--in FILE] --out FILE [options]\n"
    "       lumeto-render [--in FILE] --snapshot FILE.png [--width W] [--scale S] [options]\n"
    "       lumeto-render [--state-in FILE] [--set ID=TEXT ...] --params\n"
    "\n"
    "  --in FILE            input audio (WAV, AIFF or FLAC; mono or stereo). Without it the\n"
    "                       built-in demo is rendered.\n"
    "  --out FILE           output WAV, 32-bit float, same channel count as the input\n"
    "  --rate HZ            sample rate of the demo (default 48000)\n"
    "  --seconds S          length of the demo (default 8)\n"
    "  --block N            host block size (default 512)\n"
    "  --set ID=TEXT        set a parameter from text before rendering, e.g. Model=MF12, Depth=75\n"
    "  --at SECONDS ID=TEXT change a parameter at that exact sample during the render\n"
    "  --bypass SECONDS on|off  switch host bypass at that exact sample\n"
    "  --bpm BPM, --ppq START, --playing  give the processor a play head\n"
    "  --preset NAME        apply a factory preset (after --state-in, before --set)\n"
    "  --presets            list the factory presets: name, model, what each is for\n"
    "  --state-in FILE      restore a saved state before --set is applied\n"
    "  --state-out FILE     write the processor's state after the render\n"
    "  --params             print the seven parameters (after --state-in and --set)\n"
    "  --snapshot FILE.png  write a picture of the plug-in window as it looks at the end of the\n"
    "                       render, its phase screen driven by the rendered audio\n"
    "  --width W            window width for --snapshot (450 to 1800; default the stored 900)\n"
    "  --scale S            display scale for --snapshot (default 1)\n";

double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto trimmed = text.trim();
    size_t used = 0;
    const double value = lumeto::readLeadingNumber ({ trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8() }, &used);

    if (trimmed.isEmpty() || used != trimmed.getNumBytesAsUTF8() || ! std::isfinite (value))
        fail ("invalid " + what + ": '" + text + "'", 2);

    return value;
}

struct TimedChange
{
    juce::int64 sample = 0;
    juce::String parameterId; // empty for a bypass switch
    juce::String text;
    bool bypass = false;
};

struct Options
{
    juce::String inputPath, outputPath, stateInPath, stateOutPath, snapshotPath;
    std::optional<int> snapshotWidth;
    float snapshotScale = 1.0f;
    double demoRate = 48000.0;
    double demoSeconds = 8.0;
    int blockSize = 512;
    juce::StringArray sets;
    struct TimedText { double seconds; juce::String assignment; };
    std::vector<TimedText> atChanges;
    struct TimedBypass { double seconds; bool on; };
    std::vector<TimedBypass> bypassChanges;
    std::optional<double> bpm, ppq;
    bool playing = false;
    bool printParams = false;
    juce::String preset;
    bool listPresets = false;
};

Options parseArguments (const juce::StringArray& args)
{
    Options options;

    auto next = [&] (int& i, const juce::String& flag) -> juce::String
    {
        if (i + 1 >= args.size())
            fail (flag + " needs a value", 2);
        return args[++i];
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];

        if (a == "--in") options.inputPath = next (i, a);
        else if (a == "--out") options.outputPath = next (i, a);
        else if (a == "--state-in") options.stateInPath = next (i, a);
        else if (a == "--state-out") options.stateOutPath = next (i, a);
        else if (a == "--rate") options.demoRate = parseNumber (next (i, a), "sample rate");
        else if (a == "--seconds") options.demoSeconds = parseNumber (next (i, a), "length in seconds");
        else if (a == "--block") options.blockSize = (int) parseNumber (next (i, a), "block size");
        else if (a == "--set") options.sets.add (next (i, a));
        else if (a == "--snapshot") options.snapshotPath = next (i, a);
        else if (a == "--width") options.snapshotWidth = (int) parseNumber (next (i, a), "window width");
        else if (a == "--scale") options.snapshotScale = (float) parseNumber (next (i, a), "display scale");
        else if (a == "--at")
        {
            const double seconds = parseNumber (next (i, a), "time");
            options.atChanges.push_back ({ seconds, next (i, a) });
        }
        else if (a == "--bypass")
        {
            const double seconds = parseNumber (next (i, a), "time");
            const auto state = next (i, a).toLowerCase();
            if (state != "on" && state != "off")
                fail ("--bypass takes on or off, not '" + state + "'", 2);
            options.bypassChanges.push_back ({ seconds, state == "on" });
        }
        else if (a == "--bpm") options.bpm = parseNumber (next (i, a), "tempo");
        else if (a == "--ppq") options.ppq = parseNumber (next (i, a), "quarter-note position");
        else if (a == "--playing") options.playing = true;
        else if (a == "--params") options.printParams = true;
        else if (a == "--preset") options.preset = next (i, a);
        else if (a == "--presets") options.listPresets = true;
        else if (a == "--help" || a == "-h")
        {
            std::cout << usageText;
            std::exit (0);
        }
        else
            fail ("unknown option '" + a + "'\n" + usageText, 2);
    }

    if (options.outputPath.isEmpty() && options.snapshotPath.isEmpty() && ! options.printParams && ! options.listPresets)
        fail (juce::String ("nothing to do: give --out FILE, --snapshot FILE.png, --params or --presets\n") + usageText, 2);
    if (options.preset.isNotEmpty() && lumeto::findFactoryPreset (options.preset) < 0)
    {
        juce::StringArray names;
        for (const auto& preset : lumeto::factoryPresets)
            names.add (juce::String ("\"") + preset.name + "\"");
        fail ("unknown preset '" + options.preset + "'; the presets are " + names.joinIntoString (", "), 2);
    }
    if (options.snapshotWidth && (*options.snapshotWidth < 450 || *options.snapshotWidth > 1800))
        fail ("window width must be 450 to 1800", 2);
    if (options.snapshotScale < 0.25f || options.snapshotScale > 4.0f)
        fail ("display scale must be 0.25 to 4", 2);
    if (options.blockSize < 1 || options.blockSize > 65536)
        fail ("block size must be 1 to 65536", 2);
    if (options.demoRate < 8000.0 || options.demoRate > 768000.0)
        fail ("sample rate must be 8000 to 768000 Hz", 2);
    if (options.demoSeconds <= 0.0 || options.demoSeconds > 3600.0)
        fail ("length must be above 0 and at most 3600 seconds", 2);
    if (options.bpm && (*options.bpm <= 0.0))
        fail ("tempo must be above 0", 2);

    return options;
}

// A play head that reports a fixed tempo and a position that follows the render.
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    bool enabled = false;
    std::optional<double> bpm;
    double ppqStart = 0.0;
    bool playing = false;
    double sampleRate = 48000.0;
    juce::int64 samplePosition = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! enabled)
            return {};

        PositionInfo info;
        const double tempo = bpm.value_or (120.0);
        if (bpm)
            info.setBpm (*bpm);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double) samplePosition / sampleRate);
        info.setPpqPosition (ppqStart + (double) samplePosition / sampleRate * tempo / 60.0);
        info.setIsPlaying (playing);
        return info;
    }
};

// About eight seconds of a rich stereo signal: a detuned saw chord that changes
// every two seconds, with short noise bursts on the beat.
juce::AudioBuffer<float> makeDemo (double sampleRate, double seconds)
{
    const int length = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();

    const double chords[4][3] = { { 110.0, 164.81, 220.0 }, { 98.0, 146.83, 233.08 },
                                  { 87.31, 130.81, 220.0 }, { 103.83, 155.56, 207.65 } };
    const double detune[2][2] = { { 0.997, 1.004 }, { 1.003, 0.996 } };

    // Band-limited saw (two-sample polynomial correction at the wrap).
    auto polyBlep = [] (double t, double dt)
    {
        if (t < dt) { t /= dt; return t + t - t * t - 1.0; }
        if (t > 1.0 - dt) { t = (t - 1.0) / dt; return t * t + t + t + 1.0; }
        return 0.0;
    };

    std::mt19937 random (20261216u);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        double phases[3][2] = {};

        for (int n = 0; n < length; ++n)
        {
            const double t = n / sampleRate;
            const int chord = (int) (t / 2.0) % 4;
            double sum = 0.0;

            for (int v = 0; v < 3; ++v)
                for (int d = 0; d < 2; ++d)
                {
                    const double dt = chords[chord][v] * detune[ch][d] / sampleRate;
                    double& p = phases[v][d];
                    sum += (2.0 * p - 1.0) - polyBlep (p, dt);
                    p += dt;
                    if (p >= 1.0)
                        p -= 1.0;
                }

            const double beat = std::fmod (t, 0.5);
            const double burst = beat < 0.06 ? std::exp (-beat * 60.0) : 0.0;
            const double fadeIn = std::min (1.0, t / 0.02);
            const double fadeOut = std::min (1.0, (seconds - t) / 0.05);
            out[n] = (float) ((sum * 0.045 + burst * 0.25 * noise (random)) * fadeIn * std::max (0.0, fadeOut));
        }
    }

    return buffer;
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file, double& sampleRate)
{
    if (! file.existsAsFile())
        fail ("cannot read input '" + file.getFullPathName() + "': no such file");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        fail ("cannot read input '" + file.getFullPathName() + "': not a WAV, AIFF or FLAC file");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        fail ("input '" + file.getFullPathName() + "' has " + juce::String (reader->numChannels) + " channels; Lumeto takes mono or stereo");
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
        fail ("input '" + file.getFullPathName() + "' is too long");

    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        fail ("cannot read input '" + file.getFullPathName() + "'");
    return buffer;
}

// Writes through a temporary file beside the target, so a failure never leaves a
// partial file or clobbers an existing one.
void writeFileAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    if (! target.getParentDirectory().isDirectory())
        fail ("cannot write '" + target.getFullPathName() + "': no such directory");

    juce::TemporaryFile temporary (target);
    bool written = false;

    if (auto stream = std::unique_ptr<juce::FileOutputStream> (temporary.getFile().createOutputStream()))
    {
        if (stream->openedOk())
        {
            written = write (*stream);
            stream->flush();
            written = written && stream->getStatus().wasOk();
        }
    }

    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot write '" + target.getFullPathName() + "'");
}

// 32-bit float WAV: a format chunk of 18 bytes (IEEE float with its empty extension
// size, which readers expect for any format other than integer PCM), a fact chunk
// with the frame count, then the interleaved samples.
void writeWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto numChannels = (juce::uint32) audio.getNumChannels();
    const auto numFrames = (juce::uint64) audio.getNumSamples();
    const juce::uint64 dataBytes = numFrames * numChannels * 4;

    if (dataBytes > 0xffffffffull - 64)
        fail ("the output is too long for a WAV file");

    writeFileAtomically (target, [&] (juce::OutputStream& stream)
    {
        const auto rate = (juce::uint32) juce::roundToInt (sampleRate);
        bool ok = stream.write ("RIFF", 4)
               && stream.writeInt ((int) (4 + (8 + 18) + (8 + 4) + (8 + dataBytes)))
               && stream.write ("WAVE", 4)
               && stream.write ("fmt ", 4) && stream.writeInt (18)
               && stream.writeShort (3) // IEEE float
               && stream.writeShort ((short) numChannels)
               && stream.writeInt ((int) rate)
               && stream.writeInt ((int) (rate * numChannels * 4))
               && stream.writeShort ((short) (numChannels * 4))
               && stream.writeShort (32)
               && stream.writeShort (0)
               && stream.write ("fact", 4) && stream.writeInt (4) && stream.writeInt ((int) numFrames)
               && stream.write ("data", 4) && stream.writeInt ((int) dataBytes);

        for (int i = 0; ok && i < audio.getNumSamples(); ++i)
            for (int ch = 0; ok && ch < audio.getNumChannels(); ++ch)
                ok = stream.writeFloat (audio.getSample (ch, i));

        return ok;
    });
}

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
// the parameter's own text conversion, as a host's text entry would.
void setParameterFromText (LumetoProcessor& processor, const juce::String& assignment)
{
    const int equals = assignment.indexOfChar ('=');
    if (equals <= 0)
        fail ("expected ID=TEXT, got '" + assignment + "'", 2);

    const auto id = assignment.substring (0, equals).trim();
    const auto text = assignment.substring (equals + 1).trim();
    auto* parameter = findParameter (processor, id);
    const bool syncOn = processor.syncValue != nullptr && processor.syncValue->load() > 0.5f;

    auto reject = [&] (const juce::String& expected)
    {
        fail ("parameter " + id + " cannot take '" + text + "' (" + expected + ")", 2);
    };

    auto leadingNumber = [&] (double low, double high, const juce::String& expected)
    {
        // The same reading as the parameter's own text conversion, which sets the value.
        size_t used = 0;
        const double value = lumeto::readLeadingNumber ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }, &used);
        if (used == 0 || ! std::isfinite (value) || value < low || value > high)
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
            leadingNumber (0.02, 20.0, "a rate from 0.02 to 20 Hz");
        }
    }
    else
    {
        leadingNumber (0.0, 100.0, "a percentage from 0 to 100");
    }

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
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

bool samePath (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    const std::filesystem::path pa (a.getFullPathName().toStdString());
    const std::filesystem::path pb (b.getFullPathName().toStdString());

    if (std::filesystem::exists (pa, error) && std::filesystem::exists (pb, error))
        return std::filesystem::equivalent (pa, pb, error);

    return std::filesystem::weakly_canonical (pa, error) == std::filesystem::weakly_canonical (pb, error);
}

class Progress
{
public:
    explicit Progress (juce::int64 totalSamples) : total (totalSamples), show (isatty (STDERR_FILENO) != 0) {}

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

    juce::File inputFile, outputFile, snapshotFile;
    if (options.inputPath.isNotEmpty())
        inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath);
    if (options.outputPath.isNotEmpty())
    {
        outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);
        if (options.inputPath.isNotEmpty() && samePath (inputFile, outputFile))
            fail ("the output path is the input path; choose another output");
        if (outputFile.isDirectory())
            fail ("cannot write '" + outputFile.getFullPathName() + "': it is a directory");
    }

    if (options.snapshotPath.isNotEmpty())
    {
        snapshotFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.snapshotPath);
        if (snapshotFile.isDirectory())
            fail ("cannot write '" + snapshotFile.getFullPathName() + "': it is a directory");
        if (options.inputPath.isNotEmpty() && samePath (inputFile, snapshotFile))
            fail ("the snapshot path is the input path; choose another");
    }

    const bool rendering = outputFile != juce::File() || snapshotFile != juce::File();
    double sampleRate = options.demoRate;
    juce::AudioBuffer<float> audio;

    if (rendering)
        audio = options.inputPath.isNotEmpty() ? readAudioFile (inputFile, sampleRate)
                                               : makeDemo (options.demoRate, options.demoSeconds);

    LumetoProcessor processor;
    const int numChannels = audio.getNumChannels() == 1 ? 1 : 2;
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        fail ("the processor refused the channel layout");

    if (options.stateInPath.isNotEmpty())
    {
        const juce::File stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.stateInPath);
        juce::MemoryBlock state;
        if (! stateFile.loadFileAsData (state))
            fail ("cannot read state '" + stateFile.getFullPathName() + "'");
        if (! processor.restoreState (state.getData(), (int) state.getSize()))
            std::cerr << "lumeto-render: the state in '" << stateFile.getFullPathName()
                      << "' was not accepted; rendering with the defaults\n";
    }

    if (options.listPresets)
        for (const auto& preset : lumeto::factoryPresets)
            std::cout << preset.name << '\t' << lumeto::modelNames[preset.model] << '\t' << preset.purpose << '\n';

    if (options.preset.isNotEmpty())
        lumeto::applyFactoryPreset (processor.apvts, lumeto::factoryPresets[(size_t) lumeto::findFactoryPreset (options.preset)]);

    for (auto& assignment : options.sets)
        setParameterFromText (processor, assignment);

    if (options.printParams)
        printParameters (processor);

    if (! rendering)
        return 0;

    // Timed changes, in time order; changes at the same time keep the given order.
    std::vector<TimedChange> changes;
    const juce::int64 totalSamples = audio.getNumSamples();
    auto toSample = [&] (double seconds)
    {
        if (seconds < 0.0)
            fail ("a change time cannot be negative", 2);
        return (juce::int64) std::llround (seconds * sampleRate);
    };

    for (auto& change : options.atChanges)
    {
        const int equals = change.assignment.indexOfChar ('=');
        if (equals <= 0)
            fail ("expected ID=TEXT after --at, got '" + change.assignment + "'", 2);
        findParameter (processor, change.assignment.substring (0, equals).trim());
        changes.push_back ({ toSample (change.seconds), change.assignment, {}, false });
    }
    for (auto& change : options.bypassChanges)
        changes.push_back ({ toSample (change.seconds), {}, change.on ? "on" : "off", true });
    std::stable_sort (changes.begin(), changes.end(), [] (auto& a, auto& b) { return a.sample < b.sample; });

    RenderPlayHead playHead;
    playHead.enabled = options.bpm.has_value() || options.ppq.has_value() || options.playing;
    playHead.bpm = options.bpm;
    playHead.ppqStart = options.ppq.value_or (0.0);
    playHead.playing = options.playing;
    playHead.sampleRate = sampleRate;
    processor.setPlayHead (&playHead);

    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    // The window for --snapshot lives through the render, so its phase screen sees the
    // audio; its timers tick on the audio clock, which makes the picture repeatable.
    std::optional<WindowClock> window;
    if (snapshotFile != juce::File())
        window.emplace (processor, options.snapshotWidth, options.snapshotScale, sampleRate);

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
                bypassed = change.text == "on";
            else
                setParameterFromText (processor, change.parameterId);
        }

        juce::int64 end = std::min (totalSamples, position + options.blockSize);
        if (nextChange < changes.size())
            end = std::min (end, changes[nextChange].sample);

        const int length = (int) (end - position);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), (int) position, length);
        playHead.samplePosition = position;

        if (bypassed)
            processor.processBlockBypassed (block, midi);
        else
            processor.processBlock (block, midi);

        position = end;
        if (window)
            window->advanceTo (position);
        progress.update (position);
    }

    if (window)
        writeFileAtomically (snapshotFile, [&] (juce::OutputStream& stream)
        {
            return juce::PNGImageFormat().writeImageToStream (window->snapshot(), stream);
        });
    window.reset();

    processor.releaseResources();
    if (outputFile != juce::File())
        writeWav (outputFile, audio, sampleRate);

    if (options.stateOutPath.isNotEmpty())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const juce::File stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.stateOutPath);
        writeFileAtomically (stateFile, [&] (juce::OutputStream& stream) { return stream.write (state.getData(), state.getSize()); });
    }

    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const RenderError& error)
    {
        std::cerr << "lumeto-render: " << error.message << '\n';
        return error.exitCode;
    }
}
