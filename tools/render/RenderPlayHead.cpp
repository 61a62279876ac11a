/*
 * Answers the processor's play head queries from the command line's tempo options, and warns about
 * those that have no effect. getPosition turns the sample position into seconds and asks the tempo
 * map for the quarter note and tempo there. warnAboutThePlayHead asks the map given with --tempo
 * the same way to find where the render ends, from the same --ppq start, 0 if absent.
 */
#include "tools/render/RenderPlayHead.h"

#include "tools/render/RenderError.h"

namespace lumeto::render
{

// With only --ppq or --playing the map runs at 120 BPM, but givesTempo stays false and getPosition
// reports no tempo.
RenderPlayHead::RenderPlayHead (const Options& options, double rate)
    : enabled (options.givesPlayHead()),
      map (options.tempo.value_or (TempoMap (options.bpm.value_or (120.0)))),
      givesTempo (options.bpm.has_value() || options.tempo.has_value()),
      ppqStart (options.ppq.value_or (0.0)),
      playing (options.playing),
      sampleRate (rate)
{
}

juce::Optional<juce::AudioPlayHead::PositionInfo> RenderPlayHead::getPosition() const
{
    if (! enabled)
        return {};

    PositionInfo info;
    const double seconds = (double) samplePosition / sampleRate;
    const auto point = map.at (ppqStart, seconds);
    if (givesTempo)
        info.setBpm (point.bpm);
    info.setTimeInSamples (samplePosition);
    info.setTimeInSeconds (seconds);
    info.setPpqPosition (point.quarter);
    info.setIsPlaying (playing);
    return info;
}

void warnAboutThePlayHead (const Options& options, bool syncEverOn, juce::int64 totalSamples, double sampleRate)
{
    if (! syncEverOn && options.givesPlayHead())
    {
        juce::StringArray given;
        if (options.bpm) given.add ("--bpm");
        if (options.tempo) given.add ("--tempo");
        if (options.ppq) given.add ("--ppq");
        if (options.playing) given.add ("--playing");
        // The last name is split off for the "and": --bpm with --ppq reads "--bpm and --ppq have",
        // while one alone leaves given empty and reads "has".
        const auto last = given.strings.getLast();
        given.remove (given.size() - 1);
        warn ((given.isEmpty() ? last : given.joinIntoString (", ") + " and " + last) + (given.isEmpty() ? " has" : " have")
              + " no effect while Sync is off: the plug-in reads the play head only while Sync is on");
    }

    if (! options.tempo)
        return;
    const double endSeconds = (double) totalSamples / sampleRate;
    const double endQuarter = options.tempo->at (options.ppq.value_or (0.0), endSeconds).quarter;
    // points[i] is taken as the text of changes[i], which needs one change per comma-separated
    // point, in the order given.
    const auto points = juce::StringArray::fromTokens (options.tempoText, ",", "");
    const auto& changes = options.tempo->getChanges();
    // The first tempo holds from the song's start, wherever its point is.
    for (size_t i = 1; i < changes.size(); ++i)
        if (changes[i].quarter >= endQuarter)
            warn ("--tempo point " + points[(int) i].trim() + " comes after the end of the render (" + juce::String (endSeconds, 3)
                  + " s, at quarter note " + juce::String (endQuarter, 3) + "); it has no effect");
}

} // namespace lumeto::render
