#pragma once

// How fast a phaser sweeps, read from what it plays. The input is a comb of
// steady tones on whole multiples of 50 Hz; the phaser's notches move across them,
// so each tone's level rises and falls with the sweep. Each tone's level is read
// every 2 ms over 20 ms (a whole number of every tone's periods, so the tones do
// not leak into each other), and the profile of all levels together repeats once
// per sweep. The upward and the downward halves of a sweep pass the tones in
// mirrored order, so half a period does not match: the shortest lag at which the
// profile comes back is the period, refined over as many periods as fit.

#include <cmath>
#include <cstddef>
#include <vector>

namespace lumeto::test
{

// The tones' frequencies, in multiples of 50 Hz, spread over the phasers' range.
inline const std::vector<int>& sweepProbeHarmonics()
{
    static const std::vector<int> harmonics { 3, 5, 8, 12, 18, 27, 40, 60, 90, 135 };
    return harmonics;
}

// The probe's sample at a frame, at the given rate (a whole multiple of 50 Hz).
inline float sweepProbeSample (long long frame, double sampleRate)
{
    double sum = 0.0;
    const auto& harmonics = sweepProbeHarmonics();
    for (size_t k = 0; k < harmonics.size(); ++k)
    {
        const double cycles = (double) ((frame * harmonics[k] * 50) % (long long) sampleRate) / sampleRate;
        sum += 0.06 * std::sin (2.0 * M_PI * cycles + 0.7 * (double) k);
    }
    return (float) sum;
}

struct SweepRate
{
    double hertz = 0.0;  // 0 where no repeating sweep was found
    double match = 1.0;  // how far the profile is from itself one period on (0 exact, 1 unrelated)
    double swing = 0.0;  // how much the tones' levels move, relative to their mean
};

// The sweep's rate in what a phaser played of the probe. Rates from minHertz to
// maxHertz are looked for.
inline SweepRate measureSweepRate (const std::vector<float>& played, double sampleRate, double minHertz = 0.7,
                                   double maxHertz = 12.0)
{
    SweepRate result;
    const auto window = (size_t) std::lround (sampleRate / 50.0);
    const auto hop = (size_t) std::lround (sampleRate / 500.0);
    if (played.size() < window * 2)
        return result;

    const auto& harmonics = sweepProbeHarmonics();
    const size_t frames = (played.size() - window) / hop;
    std::vector<std::vector<double>> level (harmonics.size(), std::vector<double> (frames));
    for (size_t k = 0; k < harmonics.size(); ++k)
    {
        const double step = 2.0 * M_PI * harmonics[k] * 50.0 / sampleRate;
        for (size_t f = 0; f < frames; ++f)
        {
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < window; ++i)
            {
                const double x = played[f * hop + i];
                re += x * std::cos (step * (double) i);
                im += x * std::sin (step * (double) i);
            }
            level[k][f] = std::sqrt (re * re + im * im);
        }
        // Each tone on the same footing, whatever the phaser's overall colour.
        double mean = 0.0;
        for (double v : level[k])
            mean += v;
        mean /= (double) frames;
        double spread = 0.0;
        for (auto& v : level[k])
        {
            v = mean > 0.0 ? v / mean - 1.0 : 0.0;
            spread += v * v;
        }
        result.swing += std::sqrt (spread / (double) frames) / (double) harmonics.size();
    }

    // Distance of the profile from itself a lag on, against twice its spread.
    const double frameRate = sampleRate / (double) hop;
    auto distance = [&] (size_t lag) {
        double d = 0.0, power = 0.0;
        for (size_t k = 0; k < harmonics.size(); ++k)
            for (size_t f = 0; f + lag < frames; ++f)
            {
                const double a = level[k][f], b = level[k][f + lag];
                d += (a - b) * (a - b);
                power += a * a + b * b;
            }
        return power > 0.0 ? d / power : 1.0;
    };

    const auto shortest = (size_t) std::floor (frameRate / maxHertz);
    const auto longest = std::min ((size_t) std::ceil (frameRate / minHertz), frames / 2);
    if (shortest < 2 || longest <= shortest + 2)
        return result;
    std::vector<double> d (longest + 2, 1.0);
    for (size_t lag = shortest - 1; lag <= longest + 1 && lag < frames; ++lag)
        d[lag] = distance (lag);

    // The first clear return: a local minimum well below the unrelated level.
    size_t period = 0;
    for (size_t lag = shortest; lag <= longest; ++lag)
        if (d[lag] < 0.25 && d[lag] <= d[lag - 1] && d[lag] <= d[lag + 1])
        {
            period = lag;
            break;
        }
    if (period == 0)
        return result;
    result.match = d[period];

    // Refined over the most whole periods that fit in half the recording.
    const size_t periods = std::max<size_t> (1, (frames / 2) / period);
    size_t best = period * periods;
    double bestDistance = distance (best);
    for (size_t lag = period * periods - period / 4; lag <= period * periods + period / 4 && lag + 1 < frames; ++lag)
        if (const double dl = distance (lag); dl < bestDistance)
            best = lag, bestDistance = dl;
    const double before = distance (best - 1), after = distance (best + 1);
    const double curvature = before - 2.0 * bestDistance + after;
    const double offset = curvature > 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    result.hertz = (double) periods * frameRate / ((double) best + offset);
    return result;
}

} // namespace lumeto::test
