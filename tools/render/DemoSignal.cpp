/*
 * Makes a stereo test tone in consecutive blocks, working out each sample from its index and from
 * running state. fill takes one channel at a time, and sampleAt advances that channel's oscillator
 * phases and random generator, so samples must be asked for once and in order. position carries
 * the index from block to block, which keeps the result independent of the block sizes.
 */
#include "tools/render/DemoSignal.h"

#include <algorithm>
#include <cmath>

namespace lumeto::render
{

namespace
{

const double chords[4][3] = { { 110.0, 164.81, 220.0 }, { 98.0, 146.83, 233.08 },
                              { 87.31, 130.81, 220.0 }, { 103.83, 155.56, 207.65 } };
const double detune[2][2] = { { 0.997, 1.004 }, { 1.003, 0.996 } };

// Band-limited saw: two-sample polynomial correction at the wrap.
double polyBlep (double t, double dt)
{
    // Just after the wrap, t = 0 gives -1, which lifts the saw's -1 to 0, halfway through the
    // jump.
    if (t < dt) { t /= dt; return t + t - t * t - 1.0; }
    if (t > 1.0 - dt) { t = (t - 1.0) / dt; return t * t + t + t + 1.0; }
    return 0.0;
}

} // namespace

DemoSignal::DemoSignal (double rate, double lengthSeconds)
    : sampleRate (rate), seconds (lengthSeconds), length (lengthOf (rate, lengthSeconds))
{
    for (auto& channel : channels)
        channel.random.seed (seed);
    // sampleAt draws noise for each sample, even where burst is 0, so skipping length draws lands
    // where the left channel stops.
    channels[1].random.discard ((unsigned long long) length);
}

void DemoSignal::fill (juce::AudioBuffer<float>& buffer, int count)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& state = channels[(size_t) ch];
        auto* out = buffer.getWritePointer (ch);
        for (int k = 0; k < count; ++k)
            out[k] = sampleAt (state, ch, position + k);
    }
    position += count;
}

float DemoSignal::sampleAt (Channel& state, int ch, juce::int64 n)
{
    const double t = (double) n / sampleRate;
    // At t = 9 s, 4.5 truncates to 4 and wraps to chord 0.
    const int chord = (int) (t / 2.0) % 4;
    double sum = 0.0;

    for (int v = 0; v < 3; ++v)
        for (int d = 0; d < 2; ++d)
        {
            const double dt = chords[chord][v] * detune[ch][d] / sampleRate;
            double& p = state.phases[v][d];
            sum += (2.0 * p - 1.0) - polyBlep (p, dt);
            p += dt;
            if (p >= 1.0)
                p -= 1.0;
        }

    const double beat = std::fmod (t, 0.5);
    const double burst = beat < 0.06 ? std::exp (-beat * 60.0) : 0.0;
    const double fadeIn = std::min (1.0, t / 0.02);
    const double fadeOut = std::min (1.0, (seconds - t) / 0.05);
    return (float) ((sum * 0.045 + burst * 0.25 * noise (state.random)) * fadeIn * std::max (0.0, fadeOut));
}

} // namespace lumeto::render
