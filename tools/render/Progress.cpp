/*
 * Draws the bar over itself on one line of standard error, and ends that line on destruction if a
 * bar was drawn.
 */
#include "tools/render/Progress.h"

#include "tools/render/Files.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace lumeto::render
{

Progress::Progress (juce::int64 totalSamples) : total (totalSamples), show (isTerminal (stderr)) {}

Progress::~Progress()
{
    if (shown)
        std::fprintf (stderr, "\n");
}

void Progress::update (juce::int64 done)
{
    if (! show)
        return;

    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed < std::chrono::seconds (1))
        return;

    // max keeps a total of 0 from dividing by zero.
    const int percent = (int) (100 * done / std::max<juce::int64> (1, total));
    if (percent == lastPercent)
        return;

    lastPercent = percent;
    // Each mark stands for 4 percent: 50 gives 12 of 25.
    const int filled = percent / 4;
    std::fprintf (stderr, "\rrendering [%-25s] %3d%%", std::string ((size_t) filled, '#').c_str(), percent);
    shown = true;
}

} // namespace lumeto::render
