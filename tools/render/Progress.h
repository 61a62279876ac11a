#pragma once

// The render's progress on a terminal: a bar on standard error, updated at most
// once a percent and only after the first second, so short renders and renders
// into a pipe or a log print nothing.

#include <juce_core/juce_core.h>

#include <chrono>

namespace lumeto::render
{

class Progress
{
public:
    explicit Progress (juce::int64 totalSamples);
    ~Progress();

    void update (juce::int64 done);

private:
    juce::int64 total;
    bool show;
    bool shown = false;
    int lastPercent = -1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

} // namespace lumeto::render
