// lumeto-render end to end: what a user of the command line sees.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include "display/Palette.h"
#include "plugin/FactoryPresets.h"
#include "plugin/LumetoProcessor.h"
#include "plugin/Parameters.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestedProducts.h"
#include "tests/plugin/TempoMapPlayHead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

struct Result
{
    int exitCode = -1; // the status it exited with; -1 when it did not exit
    juce::String output;
};

// Runs a built program. One that is ended by a signal or runs out of time fails
// the test whatever the test expects of its exit status.
Result runBuilt (const std::string& program, const juce::StringArray& args)
{
    std::vector<std::string> command { program };
    for (const auto& a : args)
        command.push_back (a.toStdString());

    const auto run = lumeto::test::runProgram (command, 120.0);

    if (! run.exited)
        ADD_FAILURE() << program << " " << args.joinIntoString (" ") << ": " << run.ending() << "\n" << run.output;

    Result result;
    result.exitCode = run.exited ? run.exitCode : -1;
    result.output = juce::String::fromUTF8 (run.output.data(), (int) run.output.size());
    return result;
}

Result runTool (const juce::StringArray& args)
{
    return runBuilt (lumeto::test::renderTool(), args);
}

class RenderTool : public testing::Test
{
protected:
    juce::File dir = juce::File::createTempFile ("lumeto-render-test");

    void SetUp() override { ASSERT_TRUE (dir.createDirectory()); }
    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }

    void writeWav (const juce::String& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
    {
        juce::File (file).deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (juce::File (file).createOutputStream().release(),
                                                                              rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::AudioBuffer<float> readWav (const juce::String& file, double* rate = nullptr, unsigned* bits = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (juce::File (file).createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (rate != nullptr)
            *rate = reader->sampleRate;
        if (bits != nullptr)
            *bits = reader->bitsPerSample;
        return audio;
    }

    static juce::AudioBuffer<float> noise (int channels, int samples)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        juce::AudioBuffer<float> audio (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < samples; ++k)
                audio.setSample (ch, k, dist (random));
        return audio;
    }
};

TEST_F (RenderTool, EffectOffIsBitIdenticalPassThrough)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto input = noise (channels, 30000);
        writeWav (path ("in.wav"), input, 44100.0);
        const auto result = runTool ({ "--in", path ("in.wav"), "--out", path ("out.wav"), "--set", "On=off", "--block", "333" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        double rate = 0.0;
        unsigned bits = 0;
        const auto output = readWav (path ("out.wav"), &rate, &bits);
        EXPECT_EQ (rate, 44100.0);
        EXPECT_EQ (bits, 32u);
        ASSERT_EQ (output.getNumChannels(), channels);
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < input.getNumSamples(); ++k)
                ASSERT_EQ (output.getSample (ch, k), input.getSample (ch, k)) << ch << " " << k;
    }
}

TEST_F (RenderTool, DemoRendersEightSecondsOfStereoThatTheEffectChanges)
{
    const auto result = runTool ({ "--out", path ("demo.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto dry = runTool ({ "--out", path ("dry.wav"), "--set", "On=off" });
    ASSERT_EQ (dry.exitCode, 0) << dry.output;

    double rate = 0.0;
    const auto wet = readWav (path ("demo.wav"), &rate);
    const auto plain = readWav (path ("dry.wav"));
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (wet.getNumChannels(), 2);
    EXPECT_EQ (wet.getNumSamples(), 8 * 48000);
    EXPECT_GT (plain.getRMSLevel (0, 0, plain.getNumSamples()), 0.05f);
    EXPECT_LT (plain.getMagnitude (0, plain.getNumSamples()), 1.0f);

    double difference = 0.0;
    for (int k = 0; k < wet.getNumSamples(); ++k)
        difference += std::abs (wet.getSample (0, k) - plain.getSample (0, k));
    EXPECT_GT (difference / wet.getNumSamples(), 0.01);
}

TEST_F (RenderTool, ParamsPrintsHostOrderWithTexts)
{
    const auto result = runTool ({ "--params" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (result.output,
               "0\tOn\tON\tOn\tOn\n"
               "1\tModel\tMODEL\tSTONE\tSTONE\n"
               "2\tColor\tCOLOR\t80\t80\n"
               "3\tSpread\tSPREAD\t10\t10\n"
               "4\tDepth\tDEPTH\t50\t50\n"
               "5\tSpeed\tSPEED\t0.100\t0.100\n"
               "6\tSync\tSYNC\tOff\tOff\n");

    const auto synced = runTool ({ "--set", "Sync=on", "--set", "Model=mf12", "--set", "Depth=75", "--params" });
    ASSERT_EQ (synced.exitCode, 0) << synced.output;
    EXPECT_TRUE (synced.output.contains ("5\tSpeed\tSPEED\t1/2D\t1/2D\n")) << synced.output;
    EXPECT_TRUE (synced.output.contains ("1\tModel\tMODEL\tMF12\tSTONE\n")) << synced.output;
    EXPECT_TRUE (synced.output.contains ("4\tDepth\tDEPTH\t75\t50\n")) << synced.output;

    const auto division = runTool ({ "--set", "Sync=on", "--set", "Speed=1/8T", "--params" });
    EXPECT_TRUE (division.output.contains ("5\tSpeed\tSPEED\t1/8T\t1/2D\n")) << division.output;
}

// Everything a file the tool was not asked to write holds, to see that it is untouched.
struct FileSnapshot
{
    bool exists = false;
    std::string kind;
    juce::MemoryBlock bytes;

    static FileSnapshot of (const juce::String& path)
    {
        FileSnapshot s;
        struct stat info {};
        if (::lstat (path.toRawUTF8(), &info) != 0)
            return s;
        s.exists = true;
        s.kind = S_ISLNK (info.st_mode) ? "link" : S_ISREG (info.st_mode) ? "file" : S_ISFIFO (info.st_mode) ? "fifo"
               : S_ISCHR (info.st_mode) ? "device" : S_ISDIR (info.st_mode) ? "folder" : "other";
        if (S_ISREG (info.st_mode))
            juce::File (path).loadFileAsData (s.bytes);
        return s;
    }

    bool operator== (const FileSnapshot& other) const { return exists == other.exists && kind == other.kind && bytes == other.bytes; }
};

// Every name in a folder, hidden ones too (the tool's temporaries start with a dot).
std::set<std::string> namesIn (const juce::String& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (folder.toStdString(), error))
        names.insert (entry.path().filename().string());
    return names;
}

// A WAV file at the given sample rate, whatever the framework's writer allows: the
// rate and byte rate of its format chunk rewritten.
void setWavSampleRate (const juce::String& path, juce::uint32 rate)
{
    juce::MemoryBlock bytes;
    juce::File (path).loadFileAsData (bytes);
    auto* b = static_cast<char*> (bytes.getData());
    const char tag[] = "fmt ";
    auto* found = std::search (b, b + bytes.getSize(), tag, tag + 4);
    ASSERT_NE (found, b + bytes.getSize());
    auto* chunk = found + 8;
    const auto channels = (juce::uint32) juce::ByteOrder::littleEndianShort (chunk + 2);
    const auto bits = (juce::uint32) juce::ByteOrder::littleEndianShort (chunk + 14);
    const juce::uint32 fields[] = { juce::ByteOrder::swapIfBigEndian (rate), juce::ByteOrder::swapIfBigEndian (rate * channels * bits / 8) };
    std::memcpy (chunk + 4, fields, sizeof fields);
    juce::File (path).replaceWithData (bytes.getData(), bytes.getSize());
}

// Bad input, one row a case: the exit status (2 for a mistake in the command line,
// 1 for a failure), one line naming the problem, nothing rendered, and every file
// it was not asked to write as it was, whatever kind of file it is.
TEST_F (RenderTool, BadInputFailsCleanlyAndTouchesNoFile)
{
    writeWav (path ("in.wav"), noise (2, 4800), 48000.0);
    writeWav (path ("surround.wav"), noise (3, 4800), 48000.0);
    writeWav (path ("one-hertz.wav"), noise (2, 48), 48000.0);
    setWavSampleRate (path ("one-hertz.wav"), 1);
    juce::File (path ("text.wav")).replaceWithText ("not audio");
    juce::File (path ("keep.wav")).replaceWithText ("precious");
    juce::File (path ("empty.state")).create();
    juce::File (path ("random.state")).replaceWithText ("\x13\x37 definitely not a saved state \x01");
    juce::File (path ("folder.wav")).createDirectory();
    ASSERT_EQ (::mkfifo (path ("pipe.wav").toRawUTF8(), 0644), 0);
    ASSERT_EQ (::symlink (path ("in.wav").toRawUTF8(), path ("link-to-input.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (path ("out.wav").toRawUTF8(), path ("link-to-output.png").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/dev/stdout", path ("to-stdout.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (path ("loop-b.wav").toRawUTF8(), path ("loop-a.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (path ("loop-a.wav").toRawUTF8(), path ("loop-b.wav").toRawUTF8()), 0);
    // WAV headers whose fields disagree with each other or with the data, each
    // naming what is wrong; one a case of the class.
    {
        // A plain 16-bit stereo WAV of 4800 frames: "fmt " at 12, its size at 16,
        // the format at 20, channels 22, rate 24, bytes a second 28, frame bytes
        // 32, bits 34; "data" at 36 and its size at 40.
        juce::MemoryOutputStream plain;
        plain.write ("RIFF", 4);
        plain.writeInt (36 + 19200);
        plain.write ("WAVEfmt ", 8);
        for (const int field : { 16, 0x00020001, 48000, 192000, 0x00100004 })
            plain.writeInt (field);
        plain.write ("data", 4);
        plain.writeInt (19200);
        std::mt19937 random (3);
        for (int k = 0; k < 9600; ++k)
            plain.writeShort ((short) (random() % 20000) - 10000);
        ASSERT_TRUE (juce::File (path ("pcm16.wav")).replaceWithData (plain.getData(), plain.getDataSize()));
    }
    const auto badHeader = [&] (const char* name, size_t at, std::initializer_list<juce::uint8> bytes)
    {
        juce::MemoryBlock wav;
        juce::File (path ("pcm16.wav")).loadFileAsData (wav);
        size_t k = at;
        for (auto b : bytes)
            static_cast<juce::uint8*> (wav.getData())[k++] = b;
        juce::File (path (name)).replaceWithData (wav.getData(), wav.getSize());
    };
    badHeader ("short-format.wav", 16, { 14, 0, 0, 0 });
    badHeader ("no-channels.wav", 22, { 0, 0 });
    badHeader ("no-rate.wav", 24, { 0, 0, 0, 0 });
    badHeader ("wrong-frame-bytes.wav", 32, { 6, 0 });
    badHeader ("wrong-byte-rate.wav", 28, { 0x00, 0x77, 0x01, 0x00 });
    badHeader ("no-bits.wav", 34, { 0, 0 });
    badHeader ("forty-bits.wav", 32, { 10, 0, 40, 0 });
    badHeader ("sixteen-bit-float.wav", 20, { 3, 0 });
    // Consistent, but a width the framework's reader does not take (it gave no reader).
    badHeader ("double-float.wav", 20, { 3, 0, 1, 0, 0x80, 0xbb, 0, 0, 0x00, 0xdc, 0x05, 0, 8, 0, 64, 0 });
    badHeader ("adpcm.wav", 20, { 2, 0 });
    badHeader ("short-extensible.wav", 20, { 0xfe, 0xff });
    badHeader ("odd-data.wav", 40, { 0xff, 0x4a, 0x00, 0x00 });
    badHeader ("data-first.wav", 12, { 'd', 'a', 't', 'a' });
    badHeader ("riff-ends-early.wav", 4, { 28, 0, 0, 0 });

    {
        // A megabyte and a byte of a valid state's bytes repeated: too large to be one.
        juce::MemoryBlock huge;
        while (huge.getSize() <= (1 << 20))
            huge.append ("<?xml version=\"1.0\"?>", 21);
        ASSERT_TRUE (juce::File (path ("huge.state")).replaceWithData (huge.getData(), huge.getSize()));
    }
    // A device of the test's own where it may make one (as root, a tool that
    // replaced its output would otherwise replace the system's /dev/null); without
    // that right, /dev/null, which such a tool could not replace either.
    const auto device = ::mknod (path ("null-device.wav").toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0 ? path ("null-device.wav")
                      : ::symlink ("/dev/null", path ("null-link.wav").toRawUTF8()) == 0 ? path ("null-link.wav") : juce::String();
    ASSERT_TRUE (device.isNotEmpty());

    const juce::StringArray watched { path ("in.wav"), path ("keep.wav"), path ("pipe.wav"), path ("folder.wav"), path ("link-to-input.wav"),
                                      path ("link-to-output.png"), path ("empty.state"), path ("random.state"), path ("huge.state"),
                                      path ("loop-a.wav"), path ("loop-b.wav"), device };
    std::map<juce::String, FileSnapshot> before;
    for (const auto& file : watched)
        before[file] = FileSnapshot::of (file);

    const auto out = path ("out.wav");
    struct Case { const char* name; juce::StringArray args; int exitCode; const char* message; };
    const Case cases[] = {
        // The input.
        { "missing input", { "--in", path ("nope.wav"), "--out", out }, 1, "No such file" },
        { "input is a folder", { "--in", path ("folder.wav"), "--out", out }, 1, "it is a folder" },
        { "input is not audio", { "--in", path ("text.wav"), "--out", out }, 1, "not a WAV, AIFF or FLAC" },
        { "format chunk too short", { "--in", path ("short-format.wav"), "--out", out }, 1, "format chunk is 14 bytes" },
        { "no channels", { "--in", path ("no-channels.wav"), "--out", out }, 1, "gives 0 channels" },
        { "no sample rate", { "--in", path ("no-rate.wav"), "--out", out }, 1, "sample rate of 0 Hz" },
        { "frame bytes disagree", { "--in", path ("wrong-frame-bytes.wav"), "--out", out }, 1, "frames of 6 bytes, but 2 channels of 16 bits take 4" },
        { "byte rate disagrees", { "--in", path ("wrong-byte-rate.wav"), "--out", out }, 1, "96000 bytes a second, but 48000 frames a second of 4 bytes take 192000" },
        { "no bits", { "--in", path ("no-bits.wav"), "--out", out }, 1, "0-bit samples" },
        { "forty bits", { "--in", path ("forty-bits.wav"), "--out", out }, 1, "40-bit samples, where PCM has 1 to 32" },
        { "16-bit floating point", { "--in", path ("sixteen-bit-float.wav"), "--out", out }, 1, "16-bit floating-point samples" },
        { "64-bit floating point", { "--in", path ("double-float.wav"), "--out", out }, 1, "64-bit floating-point samples, which lumeto-render does not read" },
        { "ADPCM", { "--in", path ("adpcm.wav"), "--out", out }, 1, "format 2, not PCM or floating point" },
        { "extensible without its extension", { "--in", path ("short-extensible.wav"), "--out", out }, 1, "shorter than the 40 an extensible format takes" },
        { "data not whole frames", { "--in", path ("odd-data.wav"), "--out", out }, 1, "holds 19199 bytes, not a whole number of 4-byte frames" },
        { "audio before its format", { "--in", path ("data-first.wav"), "--out", out }, 1, "no format chunk before the audio" },
        { "RIFF size before the audio", { "--in", path ("riff-ends-early.wav"), "--out", out }, 1, "its RIFF size says the file ends at byte 36, before its data chunk at byte 36" },
        // Standard input and output are not files: refused, and no file named '-' is made.
        { "input from standard input", { "--in", "-", "--out", out }, 2, "--in needs a file name: lumeto-render reads and writes files" },
        { "output to standard output", { "--out", "-" }, 2, "not standard input or output ('-')" },
        { "picture to standard output", { "--snapshot", "-" }, 2, "not standard input or output ('-')" },
        { "state to standard output", { "--state-out", "-", "--params" }, 2, "not standard input or output ('-')" },
        { "state from standard input", { "--state-in", "-", "--params" }, 2, "not standard input or output ('-')" },
        { "output to /dev/stdout", { "--out", "/dev/stdout" }, 2, "WAV only" },
        // Here a pipe: the test reads the tool's output through one.
        { "output through a link to /dev/stdout", { "--seconds", "0.1", "--out", path ("to-stdout.wav") }, 1, "it is a FIFO" },
        { "three channels", { "--in", path ("surround.wav"), "--out", out }, 1, "mono or stereo" },
        { "input at 1 Hz", { "--in", path ("one-hertz.wav"), "--out", out }, 1, "8000 to 768000 Hz" },
        // Parameters, their numbers read whole.
        { "unknown parameter", { "--out", out, "--set", "Wobble=3" }, 2, "Color" },
        { "unknown model", { "--out", out, "--set", "Model=PHASE90" }, 2, "STONE" },
        { "not a number", { "--out", out, "--set", "Depth=lots" }, 2, "Depth" },
        { "out of range", { "--out", out, "--set", "Depth=150" }, 2, "Depth" },
        { "text after a percentage", { "--out", out, "--set", "Depth=7x5" }, 2, "Depth" },
        { "a word after a percentage", { "--out", out, "--set", "Depth=50 percent" }, 2, "Depth" },
        { "decimal comma", { "--out", out, "--set", "Speed=1,5" }, 2, "Speed" },
        { "another unit", { "--out", out, "--set", "Speed=2kHz" }, 2, "Speed" },
        { "hexadecimal rate", { "--out", out, "--set", "Speed=0x10" }, 2, "Speed" },
        { "rate below range", { "--out", out, "--set", "Speed=0.01" }, 2, "Speed" },
        { "not a division", { "--out", out, "--set", "Sync=on", "--set", "Speed=3/16" }, 2, "division" },
        { "not a whole number", { "--out", out, "--rate", "48000x" }, 2, "sample rate" },
        { "change at text", { "--out", out, "--at", "1", "Depth=7x5" }, 2, "Depth" },
        // Every timed value is checked before the first sample, also one far into
        // a long render or after its end.
        { "late change not a number", { "--out", out, "--seconds", "600", "--at", "599.5", "Depth=banana" }, 2, "--at 599.5 Depth=banana" },
        { "change after the end to no model", { "--out", out, "--at", "9", "Model=MF13" }, 2, "--at 9 Model=MF13" },
        { "division before Sync turns on", { "--out", out, "--at", "1", "Speed=1/4", "--at", "2", "Sync=on" }, 2, "Speed" },
        // Counts are whole numbers.
        { "part of a block", { "--out", out, "--block", "512.9" }, 2, "whole number" },
        { "part of a pixel", { "--snapshot", path ("out.png"), "--width", "450.9" }, 2, "whole number" },
        // The command line itself.
        { "unknown option", { "--out", out, "--wobble" }, 2, "unknown option" },
        { "bad bypass", { "--out", out, "--bypass", "1", "maybe" }, 2, "on or off" },
        { "input twice", { "--in", path ("in.wav"), "--in", path ("in.wav"), "--out", out }, 2, "--in is given more than once" },
        { "output twice", { "--out", out, "--out", path ("other.wav") }, 2, "--out is given more than once" },
        { "preset twice", { "--out", out, "--preset", "MF12 Jet Sweep", "--preset", "MF12 Jet Sweep" }, 2, "--preset is given more than once" },
        { "FLAC asked for", { "--out", path ("out.flac") }, 2, "WAV only" },
        { "PNG asked for as audio", { "--out", path ("out.png") }, 2, "WAV only; name the output .wav, not .png" },
        { "Wave64 asked for", { "--out", path ("out.w64") }, 2, "WAV only" },
        { "CAF asked for", { "--out", path ("out.caf") }, 2, "WAV only" },
        { "AAC asked for", { "--out", path ("out.aac") }, 2, "WAV only" },
        { "no extension for audio", { "--out", path ("out") }, 2, "WAV only; name the output .wav, not a name without an extension" },
        { "JPEG asked for", { "--snapshot", path ("out.jpg") }, 2, "PNG only" },
        { "WAV asked for as picture", { "--snapshot", path ("s.wav") }, 2, "PNG only; name the picture .png, not .wav" },
        // An empty file name (an unset variable in a script) is a mistake, not the demo.
        { "empty input name", { "--in", "", "--out", out }, 2, "--in needs a file name" },
        { "empty output name", { "--out", "" }, 2, "--out needs a file name" },
        { "empty picture name", { "--snapshot", "" }, 2, "--snapshot needs a file name" },
        { "empty state name", { "--state-in", "", "--out", out }, 2, "--state-in needs a file name" },
        { "empty state output name", { "--out", out, "--state-out", "" }, 2, "--state-out needs a file name" },
        // A tempo map is read whole, and is either it or --bpm.
        { "tempo without a position", { "--out", out, "--tempo", "120" }, 2, "'120' is not BPM@QUARTER" },
        { "tempo changes out of order", { "--out", out, "--tempo", "120@8,100@4" }, 2, "'100@4' must come after the one before it" },
        { "tempo of 0", { "--out", out, "--tempo", "0@0" }, 2, "the tempo in '0@0' must be 20 to 999 BPM" },
        // Its numbers are read as every other number, with --bpm's limits.
        { "tempo in hexadecimal", { "--out", out, "--tempo", "0x78@0" }, 2, "'0x78@0' is not BPM@QUARTER" },
        { "tempo beyond a double", { "--out", out, "--tempo", "1e309@0" }, 2, "the tempo in '1e309@0' must be 20 to 999 BPM" },
        { "tempo far too fast", { "--out", out, "--tempo", "1e308@0" }, 2, "the tempo in '1e308@0' must be 20 to 999 BPM" },
        { "tempo too slow", { "--out", out, "--tempo", "120@0,19.9@8" }, 2, "the tempo in '19.9@8' must be 20 to 999 BPM" },
        { "position beyond a double", { "--out", out, "--tempo", "120@0,100@1e309" }, 2, "the position in '100@1e309' must be a finite number" },
        { "--bpm too fast", { "--out", out, "--bpm", "1000" }, 2, "tempo must be 20 to 999 BPM" },
        { "--bpm of 0", { "--out", out, "--bpm", "0" }, 2, "tempo must be 20 to 999 BPM" },
        // A change at a time with nothing rendered would be lost from the state.
        { "change with nothing rendered", { "--at", "0", "Model=MF12", "--state-out", path ("x.state") }, 2, "--at has no effect without --out or --snapshot" },
        { "tempo not a number", { "--out", out, "--tempo", "120@0,abc@4" }, 2, "'abc@4' is not BPM@QUARTER" },
        { "tempo map and --bpm", { "--out", out, "--tempo", "120@0", "--bpm", "120" }, 2, "--bpm and --tempo cannot be given together" },
        // No output may be the input or another output, also through a link.
        { "output is the input", { "--in", path ("in.wav"), "--out", path ("in.wav") }, 2, "same file as --in" },
        { "state over the input", { "--in", path ("in.wav"), "--out", out, "--state-out", path ("in.wav") }, 2, "same file as --in" },
        { "output is the input through a link", { "--in", path ("in.wav"), "--out", path ("link-to-input.wav") }, 2, "same file as --in" },
        { "state over the audio", { "--out", out, "--state-out", out }, 2, "same file as --out" },
        { "picture over the audio", { "--snapshot", path ("link-to-output.png"), "--out", out }, 2, "same file as --out" },
        { "state over its own source", { "--state-in", path ("keep.wav"), "--state-out", path ("keep.wav"), "--params" }, 2, "same file as --state-in" },
        // Where outputs go, all checked before anything is rendered.
        { "no such folder", { "--out", path ("missing/out.wav") }, 1, "no such folder" },
        { "state into no folder", { "--out", out, "--state-out", path ("missing/a.state") }, 1, "no such folder" },
        { "output is a folder", { "--out", path ("folder.wav") }, 1, "it is a folder" },
        { "output is a FIFO", { "--out", path ("pipe.wav") }, 1, "it is a FIFO" },
        { "output is a device", { "--out", device }, 1, "it is a device" },
        { "output is a loop of links", { "--out", path ("loop-a.wav") }, 1, "too many levels of symbolic links" },
        { "too long for a WAV file", { "--out", out, "--rate", "768000", "--seconds", "3600" }, 1, "4 GB" },
        // Inputs that are not regular files are refused before they are opened (a
        // FIFO with no writer would wait for ever).
        { "input is a FIFO", { "--in", path ("pipe.wav"), "--out", out }, 1, "it is a FIFO" },
        { "state is a FIFO", { "--state-in", path ("pipe.wav"), "--params" }, 1, "it is a FIFO" },
        { "input is a device", { "--in", device, "--out", out }, 1, "it is a device" },
        // A state that is not Lumeto's.
        { "empty state", { "--state-in", path ("empty.state"), "--out", out }, 1, "not accepted" },
        { "random bytes as state", { "--state-in", path ("random.state"), "--out", out }, 1, "not accepted" },
        { "a WAV as state", { "--state-in", path ("in.wav"), "--params" }, 1, "not accepted" },
        { "missing state", { "--state-in", path ("nope.state"), "--out", out }, 1, "No such file" },
        { "state of over a megabyte", { "--state-in", path ("huge.state"), "--params" }, 1, "larger than 1 MB" },
    };

    const auto namesBefore = namesIn (dir.getFullPathName());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = runTool (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        if (! c.args.contains ("--wobble"))
        {
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << result.output; // one line
        }
        EXPECT_FALSE (juce::File (out).exists());
        EXPECT_FALSE (juce::File (path ("out.flac")).exists());
        EXPECT_FALSE (juce::File (path ("out.png")).exists());
        EXPECT_FALSE (juce::File (path ("out.jpg")).exists());
        EXPECT_FALSE (juce::File (path ("other.wav")).exists());
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("-").exists());
        EXPECT_EQ (namesIn (dir.getFullPathName()), namesBefore);
        for (const auto& file : watched)
            EXPECT_TRUE (FileSnapshot::of (file) == before[file]) << file << " changed";
    }
}

// A disk that fills up (here a limit on the size of any file the tool writes, at
// the exact byte where its last write would end) makes the render fail, and the
// outputs replace nothing: every old file stays byte for byte, and nothing is
// left beside them. With a picture and a state as well, the audio that was
// written whole is not committed either: all outputs or none. A write that takes
// nothing and says no error (a library preloaded into the tool makes every write
// to its temporaries do so) is taken as a full disk too, not as whatever error
// came before it.
TEST_F (RenderTool, AFullDiskFailsTheRenderAndReplacesNothing)
{
    // Half a second of the demo is a WAV of 58 + 24000 * 8 bytes, written a block
    // of 512 frames at a time; the picture is larger than that.
    const juce::int64 wavBytes = 58 + 24000 * 8;
    juce::File (path ("keep.wav")).replaceWithText ("precious");
    juce::File (path ("keep.png")).replaceWithText ("picture");
    juce::File (path ("keep.state")).replaceWithText ("state");
    const auto namesBefore = namesIn (dir.getFullPathName());
    const juce::StringArray kept { path ("keep.wav"), path ("keep.png"), path ("keep.state") };
    std::map<juce::String, FileSnapshot> before;
    for (const auto& file : kept)
        before[file] = FileSnapshot::of (file);

    const auto limit = [] (juce::int64 bytes) { return "exec prlimit --fsize=" + juce::String (bytes); };
    const auto writingNothing = "LD_PRELOAD='" + juce::String (lumeto::test::testedPath ("write-nothing")) + "' exec";
    struct Case { const char* name; juce::String start; juce::StringArray outputs; };
    const Case cases[] = {
        { "the last block's write", limit (wavBytes - 1), { "--out", path ("keep.wav") } },
        { "the header", limit (20), { "--out", path ("keep.wav") } },
        { "the picture, after the audio", limit (wavBytes), { "--out", path ("keep.wav"), "--snapshot", path ("keep.png"),
                                                               "--state-out", path ("keep.state") } },
        { "a write that takes nothing", writingNothing, { "--out", path ("keep.wav") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The limit's signal is ignored, as a full disk sends none: the writes fail.
        auto command = "trap '' XFSZ; " + c.start + " '" + juce::String (lumeto::test::renderTool()) + "' --seconds 0.5";
        for (const auto& a : c.outputs)
            command << " '" << a << "'";
        const auto run = lumeto::test::runProgram ({ "bash", "-c", command.toStdString() }, 120.0);
        EXPECT_TRUE (run.exited && run.exitCode == 1) << run.ending() << "\n" << run.output;
        EXPECT_TRUE (juce::String (run.output).contains ("cannot write")) << run.output;
        EXPECT_TRUE (juce::String (run.output).contains ("disk full")) << run.output;
        for (const auto& file : kept)
            EXPECT_TRUE (FileSnapshot::of (file) == before[file]) << file << " changed";
        EXPECT_EQ (namesIn (dir.getFullPathName()), namesBefore);
    }

    // The same command with room enough replaces all three.
    const auto run = runTool ({ "--seconds", "0.5", "--out", path ("keep.wav"), "--snapshot", path ("keep.png"),
                                "--state-out", path ("keep.state") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (juce::File (path ("keep.wav")).getSize(), wavBytes);
    EXPECT_GT (juce::File (path ("keep.png")).getSize(), wavBytes);
    EXPECT_EQ (namesIn (dir.getFullPathName()), namesBefore);
}

// Ctrl-C, a kill or a closed terminal during a long render: the temporary is
// removed, the old file stays, and the exit status is 128 plus the signal.
TEST_F (RenderTool, ASignalDuringARenderLeavesTheOldFile)
{
    juce::File (path ("keep.wav")).replaceWithText ("precious");
    const auto namesBefore = namesIn (dir.getFullPathName());

    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (strsignal (signalNumber));
        // Sent once the render is under way: its temporary is there.
        const auto run = lumeto::test::runProgram ({ lumeto::test::renderTool(), "--seconds", "3600", "--out", path ("keep.wav").toStdString() },
                                                   120.0, [&] (pid_t pid)
        {
            if (namesIn (dir.getFullPathName()).size() == namesBefore.size() + 1)
                return ::kill (pid, signalNumber) == 0;
            return false;
        });
        EXPECT_TRUE (run.exited && run.exitCode == 128 + signalNumber) << run.ending() << "\n" << run.output;
        EXPECT_EQ (juce::File (path ("keep.wav")).loadFileAsString(), "precious");
        EXPECT_EQ (namesIn (dir.getFullPathName()), namesBefore);
    }
}

// A file made read-only is not replaced behind its owner's back (renaming over
// it would not be stopped by its permissions): refused as cp refuses it, for
// every user, root too, whom the permissions do not stop. Run as root, the check
// also runs the tool as nobody, who owns the file.
TEST_F (RenderTool, AReadOnlyTargetIsRefusedForEveryUser)
{
    juce::File (path ("keep.wav")).replaceWithText ("precious");
    ASSERT_EQ (::chmod (path ("keep.wav").toRawUTF8(), 0444), 0);
    const std::vector<std::string> command { lumeto::test::renderTool(), "--seconds", "0.1", "--out", path ("keep.wav").toStdString() };
    std::vector<std::vector<std::string>> runs { command };
    if (::geteuid() == 0)
    {
        // Nobody may write into the folder, as its owner could, but not the file.
        ASSERT_EQ (::chmod (dir.getFullPathName().toRawUTF8(), 0777), 0);
        ASSERT_EQ (::chown (path ("keep.wav").toRawUTF8(), 65534, 65534), 0);
        runs.push_back (command);
        runs.back().insert (runs.back().begin(), { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
    }
    for (const auto& user : runs)
    {
        SCOPED_TRACE (user.front());
        const auto run = lumeto::test::runProgram (user, 120.0);
        EXPECT_TRUE (run.exited && run.exitCode == 1) << run.ending() << "\n" << run.output;
        EXPECT_TRUE (juce::String (run.output).contains ("it is read-only")) << run.output;
        EXPECT_EQ (juce::File (path ("keep.wav")).loadFileAsString(), "precious");
        EXPECT_EQ (namesIn (dir.getFullPathName()), std::set<std::string> { "keep.wav" });
    }
}

// What the tool prints (help, version, parameters, presets) sent to a standard
// output that cannot take it (/dev/full) fails with status 1 and a line on
// standard error, and then writes no file; the same sent to /dev/null succeeds.
TEST_F (RenderTool, PrintingToAFullStandardOutputFails)
{
    const juce::StringArray requests[] = {
        { "--help" },
        { "--version" },
        { "--params" },
        { "--presets" },
        { "--set", "Model=MF12", "--params", "--state-out", path ("made.state") },
        { "--presets", "--seconds", "0.1", "--out", path ("made.wav") },
    };
    for (const auto& args : requests)
    {
        SCOPED_TRACE (args.joinIntoString (" "));
        for (const char* device : { "/dev/full", "/dev/null" })
        {
            SCOPED_TRACE (device);
            std::vector<std::string> command { "bash", "-c", std::string ("exec \"$0\" \"$@\" > ") + device, lumeto::test::renderTool() };
            for (const auto& a : args)
                command.push_back (a.toStdString());
            const auto run = lumeto::test::runProgram (command, 120.0);
            const bool full = std::strcmp (device, "/dev/full") == 0;
            EXPECT_TRUE (run.exited && run.exitCode == (full ? 1 : 0)) << run.ending() << "\n" << run.output;
            EXPECT_EQ (run.output, full ? "lumeto-render: cannot write to standard output: No space left on device\n" : "");
            EXPECT_EQ (juce::File (path ("made.state")).existsAsFile() || juce::File (path ("made.wav")).existsAsFile(),
                       ! full && args.size() > 1);
            juce::File (path ("made.state")).deleteFile();
            juce::File (path ("made.wav")).deleteFile();
        }
    }
}

// --state-out without a render writes the state the settings make, and a render
// from that state is the render from the same settings.
TEST_F (RenderTool, StateOutWithoutARenderWritesTheSettings)
{
    const juce::StringArray settings { "--preset", "MF12 Jet Sweep", "--set", "Depth=20", "--set", "Sync=on", "--set", "Speed=1/8" };
    auto makeState = settings;
    makeState.addArray ({ "--state-out", path ("made.state"), "--params" });
    const auto made = runTool (makeState);
    ASSERT_EQ (made.exitCode, 0) << made.output;
    EXPECT_TRUE (made.output.contains ("Depth")) << made.output;
    ASSERT_TRUE (juce::File (path ("made.state")).existsAsFile());

    auto direct = settings;
    direct.addArray ({ "--seconds", "1", "--out", path ("direct.wav") });
    ASSERT_EQ (runTool (direct).exitCode, 0);
    ASSERT_EQ (runTool ({ "--state-in", path ("made.state"), "--seconds", "1", "--out", path ("restored.wav") }).exitCode, 0);
    const auto a = readWav (path ("direct.wav")), b = readWav (path ("restored.wav"));
    ASSERT_EQ (a.getNumSamples(), 48000);
    ASSERT_EQ (b.getNumSamples(), 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < a.getNumSamples(); ++k)
            ASSERT_EQ (a.getSample (ch, k), b.getSample (ch, k)) << ch << " " << k;
}

// An unfinished recording (a copy that stopped, a recorder that crashed before
// it wrote its sizes) renders what is there, byte for byte as the same audio in a
// finished file, and the tool says where it ends.
TEST_F (RenderTool, AnUnfinishedRecordingRendersWhatIsThere)
{
    auto audio = noise (2, 48000);
    writeWav (path ("whole.wav"), audio, 48000.0);
    writeWav (path ("first-quarter.wav"), juce::AudioBuffer<float> (audio.getArrayOfWritePointers(), 2, 0, 12000), 48000.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (path ("whole.wav")).loadFileAsData (bytes));
    // Cut after 0.25 s of 32-bit stereo frames and a part of one, the header as it was.
    const auto header = bytes.getSize() - 48000 * 8;
    ASSERT_TRUE (juce::File (path ("cut.wav")).replaceWithData (bytes.getData(), header + 12000 * 8 + 3));
    // The same, its data size never written (0xffffffff, as recorders leave it).
    juce::MemoryBlock unsized (bytes.getData(), header + 12000 * 8);
    auto* b = static_cast<char*> (unsized.getData());
    const char tag[] = "data";
    auto* data = std::search (b, b + header, tag, tag + 4);
    ASSERT_NE (data, b + header);
    std::memset (data + 4, 0xff, 4);
    ASSERT_TRUE (juce::File (path ("unsized.wav")).replaceWithData (unsized.getData(), unsized.getSize()));
    // Neither size written (0 for both, as some recorders leave them), and the
    // RIFF size alone never written.
    auto withSizes = [&] (const char* name, juce::uint32 riffSize, juce::uint32 dataSize)
    {
        juce::MemoryBlock bytesWith (unsized);
        auto* at = static_cast<char*> (bytesWith.getData());
        const juce::uint32 riffField = juce::ByteOrder::swapIfBigEndian (riffSize), dataField = juce::ByteOrder::swapIfBigEndian (dataSize);
        std::memcpy (at + 4, &riffField, 4);
        std::memcpy (at + (data - b) + 4, &dataField, 4);
        ASSERT_TRUE (juce::File (path (name)).replaceWithData (bytesWith.getData(), bytesWith.getSize()));
    };
    withSizes ("zero-sizes.wav", 0, 0);
    withSizes ("no-riff-size.wav", 0, 0xffffffff);

    ASSERT_EQ (runTool ({ "--in", path ("first-quarter.wav"), "--out", path ("expected.wav") }).exitCode, 0);
    juce::MemoryBlock expected;
    ASSERT_TRUE (juce::File (path ("expected.wav")).loadFileAsData (expected));

    struct Case { const char* name; const char* warning; };
    const Case cases[] = {
        { "cut.wav", "ends at 0.250 s, before the 1.000 s its header gives; what is there is rendered" },
        { "unsized.wav", "is an unfinished recording (its header gives no length); it ends at 0.250 s" },
        { "zero-sizes.wav", "is an unfinished recording (its header gives no length); it ends at 0.250 s" },
        { "no-riff-size.wav", "is an unfinished recording (its header gives no length); it ends at 0.250 s" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = runTool ({ "--in", path (c.name), "--out", path ("out.wav") });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains (juce::String ("warning: input '") + path (c.name) + "' " + c.warning)) << result.output;
        juce::MemoryBlock rendered;
        ASSERT_TRUE (juce::File (path ("out.wav")).loadFileAsData (rendered));
        EXPECT_TRUE (rendered == expected) << rendered.getSize() << " bytes, not " << expected.getSize();
    }

    const auto whole = runTool ({ "--in", path ("whole.wav"), "--out", path ("out2.wav") });
    EXPECT_EQ (whole.exitCode, 0) << whole.output;
    EXPECT_FALSE (whole.output.contains ("warning")) << whole.output;
}

// Samples that do not fill their bytes (12 bits in two, 20 in three) sit at the
// top of them, the bits below zero: read right, they render as the same samples
// in a file that says its samples fill their bytes, and are not silence.
TEST_F (RenderTool, SamplesNarrowerThanTheirBytesAreReadRight)
{
    struct Case { int bits; int bytes; };
    for (const auto& c : { Case { 12, 2 }, Case { 20, 3 } })
    {
        SCOPED_TRACE (c.bits);
        const int frames = 4800, channels = 2, blockAlign = channels * c.bytes;
        const auto wavWithBits = [&] (int bits, const char* name)
        {
            juce::MemoryOutputStream wav;
            wav.write ("RIFF", 4);
            wav.writeInt (36 + frames * blockAlign);
            wav.write ("WAVEfmt ", 8);
            wav.writeInt (16);
            wav.writeShort (1);
            wav.writeShort ((short) channels);
            wav.writeInt (48000);
            wav.writeInt (48000 * blockAlign);
            wav.writeShort ((short) blockAlign);
            wav.writeShort ((short) bits);
            wav.write ("data", 4);
            wav.writeInt (frames * blockAlign);
            std::mt19937 random (5);
            for (int k = 0; k < frames * channels; ++k)
            {
                // A value of the narrow width, shifted to the top of its bytes.
                const auto value = (juce::uint32) ((int) (random() % (1u << c.bits)) - (1 << (c.bits - 1))) << (8 * c.bytes - c.bits);
                for (int b = 0; b < c.bytes; ++b)
                    wav.writeByte ((char) (value >> (8 * b)));
            }
            ASSERT_TRUE (juce::File (path (name)).replaceWithData (wav.getData(), wav.getDataSize()));
        };
        wavWithBits (c.bits, "narrow.wav");
        wavWithBits (8 * c.bytes, "full.wav");

        for (const auto* effect : { "On=off", "On=on" })
        {
            SCOPED_TRACE (effect);
            const auto narrow = runTool ({ "--in", path ("narrow.wav"), "--set", effect, "--out", path ("narrow-out.wav") });
            const auto full = runTool ({ "--in", path ("full.wav"), "--set", effect, "--out", path ("full-out.wav") });
            ASSERT_EQ (narrow.exitCode, 0) << narrow.output;
            ASSERT_EQ (full.exitCode, 0) << full.output;
            juce::MemoryBlock a, b;
            ASSERT_TRUE (juce::File (path ("narrow-out.wav")).loadFileAsData (a));
            ASSERT_TRUE (juce::File (path ("full-out.wav")).loadFileAsData (b));
            EXPECT_TRUE (a == b);
        }
        const auto dry = readWav (path ("narrow-out.wav"));
        ASSERT_EQ (dry.getNumSamples(), frames);
        EXPECT_GT (dry.getRMSLevel (0, 0, frames), 0.3f);
    }
}

// The input's format is read from its contents, whatever its name says: a WAV
// without an extension or under another one, an AIFF named .wav, a FLAC named
// .aiff all render byte for byte as the same file named for what it is.
TEST_F (RenderTool, TheInputFormatIsReadFromTheFileNotItsName)
{
    const auto audio = noise (2, 6000);
    writeWav (path ("in.wav"), audio, 44100.0, 24);
    const auto writeAs = [&] (juce::AudioFormat& format, const char* name)
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (juce::File (path (name)).createOutputStream().release(),
                                                                                 44100.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    };
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    writeAs (aiff, "in.aiff");
    writeAs (flac, "in.flac");

    struct Case { const char* named; const char* is; };
    const Case cases[] = { { "noext", "in.wav" }, { "x.wave", "in.wav" }, { "x.wav.bak", "in.wav" },
                           { "aiff.wav", "in.aiff" }, { "flac.aiff", "in.flac" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.named);
        ASSERT_TRUE (juce::File (path (c.is)).copyFileTo (juce::File (path (c.named))));
        const auto right = runTool ({ "--in", path (c.is), "--set", "Model=BIPHA", "--out", path ("right.wav") });
        const auto misnamed = runTool ({ "--in", path (c.named), "--set", "Model=BIPHA", "--out", path ("misnamed.wav") });
        ASSERT_EQ (right.exitCode, 0) << right.output;
        ASSERT_EQ (misnamed.exitCode, 0) << misnamed.output;
        juce::MemoryBlock a, b;
        ASSERT_TRUE (juce::File (path ("right.wav")).loadFileAsData (a));
        ASSERT_TRUE (juce::File (path ("misnamed.wav")).loadFileAsData (b));
        EXPECT_GT (a.getSize(), 6000u * 8u);
        EXPECT_TRUE (a == b);
    }
}

// The longest name a folder takes is a name the tool writes: its temporary's name
// is short and its own.
TEST_F (RenderTool, AnOutputNameAsLongAsAllowedWorks)
{
    const auto name = std::string (251, 'n') + ".wav";
    const auto result = runTool ({ "--seconds", "0.1", "--out", dir.getChildFile (name).getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (namesIn (dir.getFullPathName()), std::set<std::string> { name });
}

// Outputs named through links write the files the links point to, which may not
// exist yet; the links stay links.
TEST_F (RenderTool, OutputsThroughLinksWriteTheirTargets)
{
    juce::File (path ("old.wav")).replaceWithText ("old");
    ASSERT_EQ (::symlink ("old.wav", path ("to-old.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink (path ("new.state").toRawUTF8(), path ("to-new.state").toRawUTF8()), 0);
    const auto result = runTool ({ "--seconds", "0.5", "--out", path ("to-old.wav"), "--state-out", path ("to-new.state") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    EXPECT_EQ (FileSnapshot::of (path ("to-old.wav")).kind, "link");
    EXPECT_EQ (FileSnapshot::of (path ("to-new.state")).kind, "link");
    EXPECT_EQ (readWav (path ("old.wav")).getNumSamples(), 24000);
    EXPECT_GT (juce::File (path ("new.state")).getSize(), 100);
}

// The audio streams through: memory does not grow with the length of the render.
// The tool's own peak, as the time program measures it: the peak a test reads from
// its own child would include the test's pages copied by the fork.
TEST_F (RenderTool, LongRendersStreamInBoundedMemory)
{
    auto peakKb = [&] (const char* seconds, const char* name)
    {
        const auto report = path ((juce::String (name) + ".peak").toRawUTF8());
        const auto run = lumeto::test::runProgram ({ "/usr/bin/time", "-f", "%M", "-o", report.toStdString(),
                                                     lumeto::test::renderTool(), "--rate", "8000", "--seconds", seconds,
                                                     "--out", path (name).toStdString() }, 120.0);
        EXPECT_TRUE (run.succeeded()) << run.ending() << "\n" << run.output;
        return juce::File (report).loadFileAsString().trim().getLargeIntValue();
    };
    const auto brief = peakKb ("10", "brief.wav");
    const auto lengthy = peakKb ("600", "long.wav");
    EXPECT_EQ (juce::File (path ("long.wav")).getSize(), 58 + 8000LL * 600 * 8);
    EXPECT_GT (brief, 1000); // a real reading: the framework alone holds megabytes

    // Holding the whole render would take 38 MB more.
    EXPECT_LT (lengthy - brief, 16 * 1024) << brief << " KB, then " << lengthy;
}

// The demo is made a block at a time, and is the same signal whatever the block
// size (its right channel's noise goes on where the left channel's ends).
TEST_F (RenderTool, DemoIsTheSameAtEveryBlockSize)
{
    for (const auto* block : { "512", "30001" })
    {
        SCOPED_TRACE (block);
        const auto name = juce::String ("dry-") + block + ".wav";
        ASSERT_EQ (runTool ({ "--set", "On=off", "--block", block, "--out", path (name.toRawUTF8()) }).exitCode, 0);
    }
    const auto a = readWav (path ("dry-512.wav")), b = readWav (path ("dry-30001.wav"));
    ASSERT_EQ (a.getNumSamples(), 8 * 48000);
    ASSERT_EQ (b.getNumSamples(), 8 * 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < a.getNumSamples(); ++k)
            ASSERT_EQ (a.getSample (ch, k), b.getSample (ch, k)) << ch << " " << k;
}

// What a user is told: options that change nothing, changes after the end, the
// version; and Sync is applied first, so the order of --set does not matter.
TEST_F (RenderTool, WarnsAboutWhatHasNoEffect)
{
    writeWav (path ("in.wav"), noise (2, 4800), 48000.0);
    struct Case { const char* name; juce::StringArray args; const char* warning; };
    const Case cases[] = {
        { "change after the end", { "--in", path ("in.wav"), "--out", path ("out.wav"), "--at", "5", "Depth=20" }, "--at 5 Depth=20 comes after the end" },
        { "bypass after the end", { "--in", path ("in.wav"), "--out", path ("out.wav"), "--bypass", "0.2", "on" }, "--bypass 0.2 on comes after the end" },
        { "seconds with an input", { "--in", path ("in.wav"), "--out", path ("out.wav"), "--seconds", "3" }, "--seconds has no effect with --in" },
        { "rate with an input", { "--in", path ("in.wav"), "--out", path ("out.wav"), "--rate", "96000" }, "--rate has no effect with --in" },
        { "width without a snapshot", { "--seconds", "0.1", "--out", path ("out.wav"), "--width", "600" }, "--width and --scale have no effect" },
        { "scale without a snapshot", { "--params", "--scale", "2" }, "--width and --scale have no effect" },
        { "seconds without a render", { "--params", "--seconds", "2" }, "--rate and --seconds have no effect without --out or --snapshot" },
        { "bypass without a render", { "--params", "--bypass", "0", "on" }, "--bypass has no effect without --out or --snapshot" },
        // The play head is read only while Sync is on.
        { "tempo with Sync off", { "--seconds", "0.1", "--out", path ("out.wav"), "--bpm", "120", "--playing" }, "--bpm and --playing have no effect while Sync is off" },
        { "tempo map with Sync off", { "--seconds", "0.1", "--out", path ("out.wav"), "--tempo", "120@0" }, "--tempo has no effect while Sync is off" },
        // A tempo map's points: one the render does not reach, as --at says; a
        // first one after the song's start holds from there.
        { "tempo point after the end", { "--seconds", "1", "--set", "Sync=on", "--out", path ("out.wav"), "--tempo", "120@0, 100 @ 8" },
          "--tempo point 100 @ 8 comes after the end of the render (1.000 s, at quarter note 2.000); it has no effect" },
        { "tempo map from quarter note 4", { "--seconds", "0.1", "--set", "Sync=on", "--out", path ("out.wav"), "--tempo", "90@4" },
          "--tempo 90@4 starts after quarter note 0: its first tempo, 90@4, holds from the song's start" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = runTool (c.args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains (juce::String ("warning: ") + c.warning)) << result.output;
    }
    EXPECT_FALSE (runTool ({ "--in", path ("in.wav"), "--out", path ("out.wav"), "--at", "0.05", "Depth=20" }).output.contains ("warning"));
    for (const auto& synced : { juce::StringArray { "--set", "Sync=on" }, juce::StringArray { "--at", "0.05", "Sync=on" } })
    {
        auto args = synced;
        args.addArray ({ "--in", path ("in.wav"), "--out", path ("out.wav"), "--bpm", "120", "--playing" });
        const auto result = runTool (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_FALSE (result.output.contains ("warning")) << result.output;
    }

    const auto version = runTool ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    EXPECT_EQ (version.output.trim(), "lumeto-render 1.0.0");

    for (const auto& order : { juce::StringArray { "--set", "Speed=1/8", "--set", "Sync=on", "--params" },
                               juce::StringArray { "--set", "Sync=on", "--set", "Speed=1/8", "--params" } })
    {
        const auto result = runTool (order);
        EXPECT_TRUE (result.output.contains ("5\tSpeed\tSPEED\t1/8\t1/2D\n")) << result.output;
    }
    const auto withUnits = runTool ({ "--set", "Depth=25 %", "--set", "Color=30%", "--set", "Speed=2Hz", "--set", "Spread=5", "--params" });
    EXPECT_TRUE (withUnits.output.contains ("4\tDepth\tDEPTH\t25\t50\n")) << withUnits.output;
    EXPECT_TRUE (withUnits.output.contains ("2\tColor\tCOLOR\t30\t80\n")) << withUnits.output;
    EXPECT_TRUE (withUnits.output.contains ("5\tSpeed\tSPEED\t2.00\t0.100\n")) << withUnits.output;
}

// A float WAV as the common readers expect it: RIFF, an 18-byte IEEE-float format
// chunk, a fact chunk with the frame count, then the data.
TEST_F (RenderTool, WritesAFloatWavThatCommonReadersTakeWithoutComplaint)
{
    writeWav (path ("in.wav"), noise (2, 4801), 44100.0);
    ASSERT_EQ (runTool ({ "--in", path ("in.wav"), "--out", path ("out.wav") }).exitCode, 0);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (path ("out.wav")).loadFileAsData (bytes));
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    auto text = [&] (size_t at) { return std::string (reinterpret_cast<const char*> (b + at), 4); };
    auto u32 = [&] (size_t at) { return (juce::uint32) juce::ByteOrder::littleEndianInt (b + at); };
    auto u16 = [&] (size_t at) { return (int) juce::ByteOrder::littleEndianShort (b + at); };

    ASSERT_EQ (bytes.getSize(), 4u + 4u + 4u + 26u + 12u + 8u + 4801u * 8u);
    EXPECT_EQ (text (0), "RIFF");
    EXPECT_EQ (u32 (4), bytes.getSize() - 8);
    EXPECT_EQ (text (8), "WAVE");
    EXPECT_EQ (text (12), "fmt ");
    EXPECT_EQ (u32 (16), 18u);
    EXPECT_EQ (u16 (20), 3);         // IEEE float
    EXPECT_EQ (u16 (22), 2);         // channels
    EXPECT_EQ (u32 (24), 44100u);
    EXPECT_EQ (u32 (28), 44100u * 8u);
    EXPECT_EQ (u16 (32), 8);         // bytes per frame
    EXPECT_EQ (u16 (34), 32);
    EXPECT_EQ (u16 (36), 0);         // no extension
    EXPECT_EQ (text (38), "fact");
    EXPECT_EQ (u32 (42), 4u);
    EXPECT_EQ (u32 (46), 4801u);
    EXPECT_EQ (text (50), "data");
    EXPECT_EQ (u32 (54), 4801u * 8u);

    // The framework's reader and sox read it back, sox without a warning.
    double rate = 0;
    unsigned bits = 0;
    const auto audio = readWav (path ("out.wav"), &rate, &bits);
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (audio.getNumSamples(), 4801);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (bits, 32u);

    const auto sox = lumeto::test::runProgram ({ "sox", "-V2", path ("out.wav").toStdString(), "-n", "stat" }, 60.0);
    ASSERT_TRUE (sox.started) << "sox is installed by scripts/install-deps.sh";
    const juce::String soxOutput (sox.output);
    EXPECT_TRUE (sox.succeeded()) << sox.ending() << "\n" << soxOutput;
    EXPECT_FALSE (soxOutput.containsIgnoreCase ("warn")) << soxOutput;
    EXPECT_TRUE (soxOutput.contains ("Samples read:")) << soxOutput;
}

// The window as a picture: the layout's size at the display scale, the same bytes
// on every run, and the model that played lit.
TEST_F (RenderTool, SnapshotWritesTheWindowRepeatably)
{
    ASSERT_EQ (runTool ({ "--snapshot", path ("a.png"), "--set", "Model=MF12", "--seconds", "2" }).exitCode, 0);
    ASSERT_EQ (runTool ({ "--snapshot", path ("b.png"), "--set", "Model=MF12", "--seconds", "2" }).exitCode, 0);
    juce::MemoryBlock a, b;
    ASSERT_TRUE (juce::File (path ("a.png")).loadFileAsData (a));
    ASSERT_TRUE (juce::File (path ("b.png")).loadFileAsData (b));
    EXPECT_EQ (a, b);

    const auto image = juce::ImageFileFormat::loadFrom (juce::File (path ("a.png")));
    ASSERT_EQ (image.getWidth(), 900);
    ASSERT_EQ (image.getHeight(), 350);

    // MF12's button (the fourth, at x 561 to 647, y 53 to 86) is lit gold, STONE's is not.
    auto goldness = [&] (int x0, int x1)
    {
        double sum = 0;
        for (int y = 53; y < 86; ++y)
            for (int x = x0; x < x1; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum += (double) c.getRed() + c.getGreen() - 2.0 * c.getBlue();
            }
        return sum / ((x1 - x0) * 33);
    };
    EXPECT_GT (goldness (561, 647), goldness (254, 340) + 20.0);

    // The glow is lit after loud audio: the screen's centre region has bright pixels.
    int bright = 0;
    for (int y = 110; y < 270; ++y)
        for (int x = 370; x < 530; ++x)
            bright += image.getPixelAt (x, y).getRed() > 200 ? 1 : 0;
    EXPECT_GT (bright, 500);

    // Other widths and scales, with the audio options.
    ASSERT_EQ (runTool ({ "--snapshot", path ("c.png"), "--width", "450", "--scale", "2", "--set", "Sync=on",
                          "--seconds", "1", "--bpm", "120", "--playing" }).exitCode, 0);
    const auto scaled = juce::ImageFileFormat::loadFrom (juce::File (path ("c.png")));
    EXPECT_EQ (scaled.getWidth(), 900);
    EXPECT_EQ (scaled.getHeight(), 350);
    EXPECT_NE (runTool ({ "--snapshot", path ("d.png"), "--width", "2000" }).exitCode, 0);
    EXPECT_FALSE (juce::File (path ("d.png")).exists());
}

TEST_F (RenderTool, TimedChangesLandOnTheExactSample)
{
    const auto input = noise (2, 48000);
    writeWav (path ("in.wav"), input, 48000.0);

    ASSERT_EQ (runTool ({ "--in", path ("in.wav"), "--out", path ("plain.wav") }).exitCode, 0);
    ASSERT_EQ (runTool ({ "--in", path ("in.wav"), "--out", path ("at.wav"), "--at", "0.5", "On=off" }).exitCode, 0);
    ASSERT_EQ (runTool ({ "--in", path ("in.wav"), "--out", path ("bypass.wav"), "--bypass", "0.5", "on" }).exitCode, 0);

    const auto plain = readWav (path ("plain.wav"));
    for (auto* name : { "at.wav", "bypass.wav" })
    {
        SCOPED_TRACE (name);
        const auto changed = readWav (path (name));
        ASSERT_EQ (changed.getNumSamples(), 48000);
        // Untouched up to the change sample, 24000, with the default block of 512
        // not a divisor of it...
        for (int k = 0; k < 24000; ++k)
            ASSERT_EQ (changed.getSample (0, k), plain.getSample (0, k)) << k;
        EXPECT_NE (changed.getSample (0, 24000), plain.getSample (0, 24000));
        // ...and dry from the end of the 10 ms ramp that starts there.
        for (int k = 24480; k < 48000; ++k)
            ASSERT_EQ (changed.getSample (0, k), input.getSample (0, k)) << k;
    }
}

TEST_F (RenderTool, PlayHeadDrivesTheTempoLock)
{
    // Two renders that start at different host positions, a whole number of
    // cycles apart, lock to the same LFO phase.
    const auto input = noise (2, 48000);
    writeWav (path ("in.wav"), input, 48000.0);
    const juce::StringArray common { "--in", path ("in.wav"), "--set", "Sync=on", "--set", "Speed=1/4", "--set", "Model=MF12",
                                     "--bpm", "120", "--playing" };

    auto a = common;
    a.addArray ({ "--out", path ("a.wav"), "--ppq", "8" });
    auto b = common;
    b.addArray ({ "--out", path ("b.wav"), "--ppq", "3" });
    auto c = common;
    c.addArray ({ "--out", path ("c.wav"), "--ppq", "3.5" });
    ASSERT_EQ (runTool (a).exitCode, 0);
    ASSERT_EQ (runTool (b).exitCode, 0);
    ASSERT_EQ (runTool (c).exitCode, 0);

    const auto ra = readWav (path ("a.wav")), rb = readWav (path ("b.wav")), rc = readWav (path ("c.wav"));
    double same = 0.0, shifted = 0.0;
    for (int k = 0; k < 48000; ++k)
    {
        same = std::max (same, (double) std::abs (ra.getSample (0, k) - rb.getSample (0, k)));
        shifted = std::max (shifted, (double) std::abs (ra.getSample (0, k) - rc.getSample (0, k)));
    }
    EXPECT_LT (same, 1e-4);
    EXPECT_GT (shifted, 0.01);
}

// A tempo map plays as a host that follows it is heard: bit for bit the processor
// given such a host's play head, which is the steady 120 BPM render up to the
// change at quarter note 8 (4 s) and another sound from there on.
TEST_F (RenderTool, TempoMapPlaysAsAHostFollowingIt)
{
    const int rate = 48000, length = 6 * rate, block = 512, change = 4 * rate;
    writeWav (path ("in.wav"), noise (2, length), rate);
    const juce::StringArray settings { "Sync=On", "Speed=1/1", "Model=MF12", "Depth=75" };
    juce::StringArray synced { "--in", path ("in.wav"), "--block", juce::String (block), "--ppq", "0", "--playing" };
    for (const auto& setting : settings)
        synced.addArray ({ "--set", setting });

    auto mapped = synced, steady = synced;
    mapped.addArray ({ "--tempo", "120@0,100@8", "--out", path ("map.wav") });
    steady.addArray ({ "--bpm", "120", "--out", path ("steady.wav") });
    const auto mappedRun = runTool (mapped), steadyRun = runTool (steady);
    ASSERT_EQ (mappedRun.exitCode, 0) << mappedRun.output;
    ASSERT_EQ (steadyRun.exitCode, 0) << steadyRun.output;
    const auto played = readWav (path ("map.wav")), plain = readWav (path ("steady.wav"));
    ASSERT_EQ (played.getNumSamples(), length);
    ASSERT_EQ (plain.getNumSamples(), length);

    auto expected = readWav (path ("in.wav"));
    LumetoProcessor processor;
    for (const auto& setting : settings)
    {
        auto* parameter = processor.apvts.getParameter (setting.upToFirstOccurrenceOf ("=", false, false));
        parameter->setValueNotifyingHost (parameter->getValueForText (setting.fromFirstOccurrenceOf ("=", false, false)));
    }
    TempoMapPlayHead host (lumeto::TempoMap ({ { 0.0, 120.0 }, { 8.0, 100.0 } }), rate); // quarter note, tempo
    processor.setPlayHead (&host);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        juce::AudioBuffer<float> part (expected.getArrayOfWritePointers(), 2, start, std::min (block, length - start));
        host.blockStart = start;
        processor.processBlock (part, midi);
    }

    int differing = 0, unlikeSteadyBefore = 0;
    double afterChange = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < length; ++k)
        {
            differing += played.getSample (ch, k) != expected.getSample (ch, k) ? 1 : 0;
            const double fromSteady = played.getSample (ch, k) - plain.getSample (ch, k);
            if (k < change)
                unlikeSteadyBefore += fromSteady != 0.0 ? 1 : 0;
            else
                afterChange += fromSteady * fromSteady;
        }
    EXPECT_EQ (differing, 0);
    EXPECT_EQ (unlikeSteadyBefore, 0);
    EXPECT_GT (std::sqrt (afterChange / (2.0 * (length - change))), 0.05);
}

} // namespace

namespace
{

TEST_F (RenderTool, SavedStateRecallsTheSameRender)
{
    writeWav (path ("in.wav"), noise (2, 24000), 48000.0);
    const auto first = runTool ({ "--in", path ("in.wav"), "--out", path ("a.wav"), "--set", "Model=BIPHA", "--set", "Depth=90",
                                  "--set", "Color=35", "--set", "Spread=70", "--set", "Speed=3.5", "--state-out", path ("a.state") });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    const auto second = runTool ({ "--in", path ("in.wav"), "--out", path ("b.wav"), "--state-in", path ("a.state") });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    const auto a = readWav (path ("a.wav")), b = readWav (path ("b.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < a.getNumSamples(); ++k)
            ASSERT_EQ (a.getSample (ch, k), b.getSample (ch, k)) << ch << " " << k;

    const auto recalled = runTool ({ "--state-in", path ("a.state"), "--params" });
    EXPECT_TRUE (recalled.output.contains ("1\tModel\tMODEL\tBIPHA\tSTONE\n")) << recalled.output;
    EXPECT_TRUE (recalled.output.contains ("4\tDepth\tDEPTH\t90\t50\n")) << recalled.output;

    // --set still applies on top of a restored state.
    const auto onTop = runTool ({ "--state-in", path ("a.state"), "--set", "Depth=20", "--params" });
    EXPECT_TRUE (onTop.output.contains ("4\tDepth\tDEPTH\t20\t50\n")) << onTop.output;
    EXPECT_TRUE (onTop.output.contains ("1\tModel\tMODEL\tBIPHA\tSTONE\n")) << onTop.output;
}

// A factory preset renders exactly as its seven values given with --set; --set
// still applies on top; --presets lists the twelve; an unknown name is refused.
TEST_F (RenderTool, PresetRendersAsItsValuesGivenWithSet)
{
    writeWav (path ("in.wav"), noise (2, 12000), 48000.0);
    for (const auto& preset : lumeto::factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        auto percent = [] (int v) { return juce::String (v); };
        const auto byPreset = runTool ({ "--in", path ("in.wav"), "--out", path ("preset.wav"), "--block", "256",
                                         "--bpm", "120", "--playing", "--preset", preset.name });
        ASSERT_EQ (byPreset.exitCode, 0) << byPreset.output;
        const auto bySet = runTool ({ "--in", path ("in.wav"), "--out", path ("set.wav"), "--block", "256", "--bpm", "120",
                                      "--playing", "--set", juce::String ("On=") + (preset.on ? "on" : "off"),
                                      "--set", "Model=" + lumeto::modelNames[preset.model], "--set", "Color=" + percent (preset.color),
                                      "--set", "Spread=" + percent (preset.spread), "--set", "Depth=" + percent (preset.depth),
                                      "--set", juce::String ("Sync=") + (preset.sync ? "on" : "off"),
                                      "--set", juce::String ("Speed=") + preset.speed });
        ASSERT_EQ (bySet.exitCode, 0) << bySet.output;

        const auto a = readWav (path ("preset.wav")), b = readWav (path ("set.wav")), dry = readWav (path ("in.wav"));
        ASSERT_EQ (a.getNumSamples(), 12000);
        ASSERT_EQ (b.getNumSamples(), 12000);
        double heard = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < a.getNumSamples(); ++k)
            {
                ASSERT_EQ (a.getSample (ch, k), b.getSample (ch, k)) << ch << " " << k;
                heard = std::max (heard, (double) std::abs (a.getSample (ch, k) - dry.getSample (ch, k)));
            }
        EXPECT_GT (heard, 0.01);
    }

    const auto onTop = runTool ({ "--preset", "MF12 Sync Eighths", "--set", "Depth=20", "--params" });
    EXPECT_TRUE (onTop.output.contains ("1\tModel\tMODEL\tMF12\tSTONE\n")) << onTop.output;
    EXPECT_TRUE (onTop.output.contains ("4\tDepth\tDEPTH\t20\t50\n")) << onTop.output;
    EXPECT_TRUE (onTop.output.contains ("5\tSpeed\tSPEED\t1/8\t")) << onTop.output;

    const auto list = runTool ({ "--presets" });
    ASSERT_EQ (list.exitCode, 0);
    EXPECT_EQ (juce::StringArray::fromLines (list.output.trimEnd()).size(), 12) << list.output;
    EXPECT_TRUE (list.output.startsWith ("STONE Slow Swirl\tSTONE\t")) << list.output;

    const auto unknown = runTool ({ "--preset", "Jet", "--params" });
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_TRUE (unknown.output.contains ("unknown preset 'Jet'")) << unknown.output;
}

// --state-in takes the project's own .vstpreset files as well as saved states: each
// factory preset's file sets what the preset sets.
TEST_F (RenderTool, StateInTakesThePresetFiles)
{
    const juce::File folder (lumeto::test::vst3Presets());
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    ASSERT_EQ (files.size(), lumeto::numFactoryPresets) << folder.getFullPathName();
    for (const auto& preset : lumeto::factoryPresets)
    {
        SCOPED_TRACE (preset.name);
        const auto file = folder.getChildFile (juce::String (preset.name) + ".vstpreset");
        const auto fromFile = runTool ({ "--state-in", file.getFullPathName(), "--params" });
        const auto byName = runTool ({ "--preset", preset.name, "--params" });
        ASSERT_EQ (fromFile.exitCode, 0) << fromFile.output;
        EXPECT_EQ (fromFile.output, byName.output);
    }
}

// The phase screen's contact sheet: one row per model, four screens each, on black.
TEST_F (RenderTool, ScreenSheetDrawsFourScreensPerModel)
{
    const auto result = runBuilt (lumeto::test::screenSheet(), { "--out", path ("sheet.png"), "--size", "50", "--scale", "1", "--ticks", "2" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto sheet = juce::ImageFileFormat::loadFrom (juce::File (path ("sheet.png")));
    ASSERT_TRUE (sheet.isValid());
    EXPECT_EQ (sheet.getWidth(), 4 * 50 + 5 * 8);
    EXPECT_EQ (sheet.getHeight(), 4 * 50 + 5 * 8);

    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            // Each cell's corner shows the panel behind the round screen; the gaps
            // keep the sheet's black.
            const int x = 8 + column * 58, y = 8 + row * 58;
            EXPECT_NE (sheet.getPixelAt (x + 1, y + 1).getARGB(), lumeto::palette::black.getARGB()) << row << " " << column;
            EXPECT_EQ (sheet.getPixelAt (x - 4, y - 4).getARGB(), lumeto::palette::black.getARGB()) << row << " " << column;
        }
    }
}

} // namespace
