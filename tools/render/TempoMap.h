#pragma once

// A song's tempo map as a host plays it: tempi that start at quarter-note
// positions ("120@0,100@8"), and where the song is, in quarter notes, a given
// time after the transport started at some quarter note. The render tool's play
// head reads it, and the project's test hosts send the same numbers through
// each plug-in format, so both sides compute the position with one function.
// Plain C++: the test hosts that include it link no framework.

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace lumeto
{

class TempoMap
{
public:
    struct Change
    {
        double quarter = 0.0; // where the tempo starts, in quarter notes
        double bpm = 120.0;   // quarter notes per minute
    };

    struct Point
    {
        double quarter = 0.0;
        double bpm = 120.0;
    };

    TempoMap() = default;

    // One tempo for the whole song.
    explicit TempoMap (double bpm) : changes { Change { 0.0, bpm } } {}

    // Changes in order of position, at least one; a tempo before the first change
    // is the first change's.
    explicit TempoMap (std::vector<Change> inOrder) : changes (std::move (inOrder)) {}

    // "BPM@QUARTER[,BPM@QUARTER...]": tempi above 0, positions 0 or more and each
    // after the one before. On a mistake, nothing, and what is wrong in error.
    // For the test hosts, which link no framework; the render tool reads its
    // --tempo with the number reading of its other options (RenderOptions.h).
    static std::optional<TempoMap> parse (const std::string& text, std::string& error)
    {
        std::vector<Change> parsed;
        size_t start = 0;
        while (true)
        {
            const auto comma = text.find (',', start);
            const auto item = text.substr (start, comma == std::string::npos ? std::string::npos : comma - start);
            const auto at = item.find ('@');
            Change change;
            if (at == std::string::npos || ! readNumber (item.substr (0, at), change.bpm)
                || ! readNumber (item.substr (at + 1), change.quarter))
            {
                error = "'" + item + "' is not BPM@QUARTER";
                return std::nullopt;
            }
            if (! (change.bpm > 0.0))
            {
                error = "the tempo in '" + item + "' must be above 0";
                return std::nullopt;
            }
            if (change.quarter < 0.0)
            {
                error = "the position in '" + item + "' must be 0 or more";
                return std::nullopt;
            }
            if (! parsed.empty() && change.quarter <= parsed.back().quarter)
            {
                error = "the position in '" + item + "' must come after the one before it";
                return std::nullopt;
            }
            parsed.push_back (change);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return TempoMap (std::move (parsed));
    }

    bool empty() const noexcept { return changes.empty(); }
    const std::vector<Change>& getChanges() const noexcept { return changes; }

    // The tempo in force at a quarter-note position.
    double tempoAt (double quarter) const noexcept
    {
        return changes[segmentOf (quarter)].bpm;
    }

    // Where a transport that started at startQuarter is after elapsedSeconds of
    // playing, with the tempo in force there. Within the first segment this is
    // startQuarter + elapsedSeconds * bpm / 60, the arithmetic of a steady play
    // head; each change met on the way is passed at the time its position is
    // reached.
    Point at (double startQuarter, double elapsedSeconds) const noexcept
    {
        size_t segment = segmentOf (startQuarter);
        double fromQuarter = startQuarter;
        double fromSeconds = 0.0;
        while (segment + 1 < changes.size())
        {
            const double reached = fromSeconds + (changes[segment + 1].quarter - fromQuarter) * 60.0 / changes[segment].bpm;
            if (elapsedSeconds < reached)
                break;
            ++segment;
            fromQuarter = changes[segment].quarter;
            fromSeconds = reached;
        }
        const double bpm = changes[segment].bpm;
        return { fromQuarter + (elapsedSeconds - fromSeconds) * bpm / 60.0, bpm };
    }

private:
    size_t segmentOf (double quarter) const noexcept
    {
        size_t segment = 0;
        while (segment + 1 < changes.size() && changes[segment + 1].quarter <= quarter)
            ++segment;
        return segment;
    }

    static bool readNumber (const std::string& text, double& value)
    {
        if (text.empty() || text.find_first_of (" \t\n") != std::string::npos)
            return false;
        char* end = nullptr;
        value = std::strtod (text.c_str(), &end);
        return end == text.c_str() + text.size() && std::isfinite (value);
    }

    std::vector<Change> changes;
};

} // namespace lumeto
