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

    // "BPM@QUARTER[,BPM@QUARTER...]": positions 0 or more and each after the one
    // before. On a mistake, nothing, and what is wrong in error. The caller gives
    // how a number is read (text to a finite number, or nothing) and what is wrong
    // with a tempo (empty when nothing is), so the render tool reads its --tempo
    // as it reads its other options while the test hosts, which link no
    // framework, read the same syntax here.
    template <typename ReadNumber, typename TempoProblem>
    static std::optional<TempoMap> parse (const std::string& text, std::string& error, ReadNumber readNumber,
                                          TempoProblem tempoProblem)
    {
        std::vector<Change> parsed;
        size_t start = 0;
        while (true)
        {
            const auto comma = text.find (',', start);
            const auto item = text.substr (start, comma == std::string::npos ? std::string::npos : comma - start);
            const auto at = item.find ('@');
            const std::optional<double> bpm = at == std::string::npos ? std::nullopt : readNumber (item.substr (0, at));
            const std::optional<double> quarter = at == std::string::npos ? std::nullopt : readNumber (item.substr (at + 1));
            if (! bpm || ! quarter)
            {
                error = "'" + item + "' is not BPM@QUARTER";
                return std::nullopt;
            }
            if (const std::string problem = tempoProblem (*bpm); ! problem.empty())
            {
                error = "the tempo in '" + item + "' " + problem;
                return std::nullopt;
            }
            if (*quarter < 0.0)
            {
                error = "the position in '" + item + "' must be 0 or more";
                return std::nullopt;
            }
            if (! std::isfinite (*quarter))
            {
                error = "the position in '" + item + "' must be a finite number";
                return std::nullopt;
            }
            if (! parsed.empty() && *quarter <= parsed.back().quarter)
            {
                error = "the position in '" + item + "' must come after the one before it";
                return std::nullopt;
            }
            parsed.push_back ({ *quarter, *bpm });
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return TempoMap (std::move (parsed));
    }

    // The same with numbers as strtod reads them whole and any tempo above 0.
    static std::optional<TempoMap> parse (const std::string& text, std::string& error)
    {
        return parse (text, error, readNumber,
                      [] (double bpm) { return bpm > 0.0 ? std::string() : std::string ("must be above 0"); });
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

    static std::optional<double> readNumber (const std::string& text)
    {
        if (text.empty() || text.find_first_of (" \t\n") != std::string::npos)
            return std::nullopt;
        char* end = nullptr;
        const double value = std::strtod (text.c_str(), &end);
        if (end != text.c_str() + text.size() || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    std::vector<Change> changes;
};

} // namespace lumeto
