#pragma once

// The render tool's command line, read and checked whole before anything else
// happens: every value in its range, every file name present, the output names'
// formats. A mistake throws a RenderError with exit status 2; --help and --version
// are answered with what to print, so nothing here ends the program.

#include "tools/render/TempoMap.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace lumeto::render
{

struct TimedSetting
{
    double seconds = 0.0;
    juce::String assignment; // ID=TEXT
    juce::String secondsText; // as given, for the messages
};

struct TimedBypass
{
    double seconds = 0.0;
    bool on = false;
    juce::String secondsText;
};

struct Options
{
    juce::String inputPath, outputPath, stateInPath, stateOutPath, snapshotPath;
    std::optional<int> snapshotWidth;
    std::optional<float> snapshotScale;
    std::optional<double> demoRate, demoSeconds;
    int blockSize = 512;
    juce::StringArray sets;
    std::vector<TimedSetting> atChanges;
    std::vector<TimedBypass> bypassChanges;
    std::optional<double> bpm, ppq;
    std::optional<TempoMap> tempo;
    juce::String tempoText;
    bool playing = false;
    bool printParams = false;
    juce::String preset;
    bool listPresets = false;

    static constexpr double defaultRate = 48000.0;
    static constexpr double defaultSeconds = 8.0;
    static constexpr double lowestRate = 8000.0;
    static constexpr double highestRate = 768000.0;
    // The tempi the plug-in follows; a host's tempo outside them is limited to them.
    static constexpr double lowestTempo = 20.0;
    static constexpr double highestTempo = 999.0;

    bool rendering() const { return outputPath.isNotEmpty() || snapshotPath.isNotEmpty(); }
    bool givesPlayHead() const { return bpm || tempo || ppq || playing; }
};

enum class Request { render, help, version };

struct CommandLine
{
    Request request = Request::render;
    Options options;
    juce::StringArray warnings; // options that change nothing, said before the render
};

CommandLine readCommandLine (const juce::StringArray& args);

extern const char* const usageText;
juce::String versionText();

// A number given on the command line, read whole (trailing text is a mistake) and
// finite; what names it in the message.
double parseNumber (const juce::String& text, const juce::String& what);

// A count (a block size, a width): a number as above that is whole.
double parseCount (const juce::String& text, const juce::String& what);

// "BPM@QUARTER[,BPM@QUARTER...]" with its numbers read as every other number is,
// the tempi within the ones the plug-in follows.
TempoMap parseTempoMap (const juce::String& text);

} // namespace lumeto::render
