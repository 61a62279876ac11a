// lumeto-render end to end: what a user of the command line sees.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include "display/Palette.h"
#include "plugin/FactoryPresets.h"
#include "plugin/Parameters.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestedProducts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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

TEST_F (RenderTool, ErrorsExitNonZeroAndLeaveNoFile)
{
    writeWav (path ("in.wav"), noise (2, 4800), 48000.0);
    writeWav (path ("surround.wav"), noise (3, 4800), 48000.0);
    juce::File (path ("text.wav")).replaceWithText ("not audio");

    struct Case { const char* name; juce::StringArray args; const char* message; };
    const Case cases[] = {
        { "missing input", { "--in", path ("nope.wav"), "--out", path ("out.wav") }, "cannot read input" },
        { "unreadable input", { "--in", path ("text.wav"), "--out", path ("out.wav") }, "cannot read input" },
        { "three channels", { "--in", path ("surround.wav"), "--out", path ("out.wav") }, "mono or stereo" },
        { "unknown parameter", { "--out", path ("out.wav"), "--set", "Wobble=3" }, "Color" },
        { "unknown model", { "--out", path ("out.wav"), "--set", "Model=PHASE90" }, "STONE" },
        { "not a number", { "--out", path ("out.wav"), "--set", "Depth=lots" }, "Depth" },
        { "out of range", { "--out", path ("out.wav"), "--set", "Depth=150" }, "Depth" },
        { "hexadecimal rate", { "--out", path ("out.wav"), "--set", "Speed=0x10" }, "Speed" },
        { "rate below range", { "--out", path ("out.wav"), "--set", "Speed=0.01" }, "Speed" },
        { "not a whole number", { "--out", path ("out.wav"), "--rate", "48000x" }, "sample rate" },
        { "not a division", { "--out", path ("out.wav"), "--set", "Sync=on", "--set", "Speed=3/16" }, "division" },
        { "output is input", { "--in", path ("in.wav"), "--out", path ("in.wav") }, "input" },
        { "no such directory", { "--out", path ("missing/out.wav") }, "cannot write" },
        { "unknown option", { "--out", path ("out.wav"), "--wobble" }, "unknown option" },
        { "bad bypass", { "--out", path ("out.wav"), "--bypass", "1", "maybe" }, "on or off" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = runTool (c.args);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n') < 0 || c.args.contains ("--wobble"), true) << result.output;
        EXPECT_FALSE (juce::File (path ("out.wav")).exists());
    }

    // An existing output is never clobbered by a failing render.
    juce::File (path ("keep.wav")).replaceWithText ("precious");
    EXPECT_NE (runTool ({ "--in", path ("nope.wav"), "--out", path ("keep.wav") }).exitCode, 0);
    EXPECT_EQ (juce::File (path ("keep.wav")).loadFileAsString(), "precious");

    // The input is left as it was.
    EXPECT_EQ (readWav (path ("in.wav")).getNumSamples(), 4800);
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

TEST_F (RenderTool, RejectedStateIsReportedAndDefaultsRender)
{
    juce::File (path ("bad.state")).replaceWithText ("definitely not a saved state");
    const auto result = runTool ({ "--state-in", path ("bad.state"), "--params" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.output.contains ("not accepted")) << result.output;
    EXPECT_TRUE (result.output.contains ("1\tModel\tMODEL\tSTONE\tSTONE\n")) << result.output;

    const auto missing = runTool ({ "--state-in", path ("nope.state"), "--out", path ("out.wav") });
    EXPECT_NE (missing.exitCode, 0);
    EXPECT_FALSE (juce::File (path ("out.wav")).exists());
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
