/*
 * Renders audio in place, a chunk at a time, through one of four modulation models, each with its
 * own left and right engines. prepare must run first, because it sizes the buffers and sets the
 * ramps that renderChunk depends on. renderChunk settles controls, tempo and phase, then a control
 * pass writes the model, fade and on level for each sample, and a render pass reads them back to
 * run the engines and mix. Phases are counted in cycles, with the right oscillator kept at the
 * left one plus the spread. A reset leaves its model number in lastResetModel, and the render pass
 * uses that to line the phases up again.
 */
#include "ReferenceRenderer.h"

#include <algorithm>
#include <cmath>

namespace lumeto::test
{

namespace
{
    // Indexed by model number and multiplied onto the color gain in the render pass.
    constexpr float makeup[4] = { 1.6788040399551392f, 1.0f, 1.5848932266235352f, 1.8197009563446045f };

    float smoothstepOf (float x) { return x * x * (3.0f - 2.0f * x); }

    // Brings a phase difference into -0.5 up to but not including 0.5 cycles, the shortest way
    // round: 0.75 becomes -0.25.
    double wrapped (double x) { return x - std::floor (x + 0.5); }

    // Exponential from 0.02 Hz at 0 to 20 Hz at 1, so 0.5 gives about 0.63 Hz. Values outside 0..1
    // are clamped.
    double freeRateHz (double v) { return 0.02 * std::pow (1000.0, std::min (std::max (v, 0.0), 1.0)); }

    // The rate as a BIPHA knob position: 40 halvings of 1..10 on the knob's curve.
    double biphaKnobFor (double rate, double sampleRate)
    {
        // The curve is searched at the 48 kHz equivalent of the rate: at 96 kHz, 2 Hz is looked up
        // as 1 Hz.
        const double t = rate * 48000.0 / sampleRate;

        if (t <= biphaKnobToHz (1.0))
            return 1.0;
        if (t >= biphaKnobToHz (10.0))
            return 10.0;

        // The halving relies on the curve rising with the knob. The interval of 9 shrinks to under
        // 1e-11.
        double lo = 1.0, hi = 10.0;

        for (int i = 0; i < 40; ++i)
        {
            const double mid = (lo + hi) / 2.0;
            if (biphaKnobToHz (mid) < t)
                lo = mid;
            else
                hi = mid;
        }

        return (lo + hi) / 2.0;
    }

    // The rate as a fractional DPLUS table index, between the logarithms of its neighbours.
    double dplusIndexFor (double rate)
    {
        const double* T = dplusRateTable;

        if (rate <= T[0])
            return 0.0;
        if (rate >= T[99])
            return 99.0;

        // The loop tests upper neighbours only as far as T[98]; a rate that passes them all lies
        // between entries 98 and 99.
        int i = 98;
        for (int j = 0; j <= 97; ++j)
        {
            if (rate <= T[j + 1])
            {
                i = j;
                break;
            }
        }

        // With neighbours 1 and 4, a rate of 2 lands halfway, at i + 0.5. This needs positive
        // entries and neighbours that differ.
        return i + std::log (rate / T[i]) / std::log (T[i + 1] / T[i]);
    }

    // Level change in decibels that follows color, as a linear factor. Model 1 falls steadily to
    // -2.5 dB, about 0.75; model 2 is flat up to 0.5 and reaches -2 dB at 0.75; model 3 reaches
    // +1.5 dB at 0.5; model 0 stays at 1.
    float colorGainOf (int model, float c)
    {
        float level = 0.0f;

        if (model == 1)
            level = -2.5f * c;
        else if (model == 2)
            level = c >= 0.5f ? -2.0f * std::min ((c - 0.5f) * 4.0f, 1.0f) : 0.0f;
        else if (model == 3)
            level = 1.5f * std::min (2.0f * c, 1.0f);

        if (level == 0.0f)
            return 1.0f;

        return level > -100.0f ? std::pow (10.0f, level * 0.05f) : 0.0f;
    }

    // Two crossfades against dry: fade first, then on. With wet 0.5, gain 2, dry 0.2 and both
    // fades at 0.5, the first gives 0.6 and the second 0.4. Either fade at 0 leaves the dry
    // signal.
    float mixOf (float wet, float dry, float gain, float fade, float on)
    {
        float t = wet * gain;
        t = t * fade;
        t = t + (1.0f - fade) * dry;
        t = t - dry;
        t = t * on;
        return t + dry;
    }
} // namespace

void ReferenceRenderer::Smoothed::reset (int steps)
{
    stepsToTarget = steps;
    setCurrentAndTargetValue (target);
}

void ReferenceRenderer::Smoothed::setCurrentAndTargetValue (float value)
{
    target = current = value;
    countdown = 0;
}

void ReferenceRenderer::Smoothed::setTargetValue (float value)
{
    // renderChunk sets the targets on every chunk, so an unchanged target must not restart a ramp
    // that is under way.
    if (value == target)
        return;

    if (stepsToTarget <= 0)
    {
        setCurrentAndTargetValue (value);
        return;
    }

    target = value;
    countdown = stepsToTarget;
    // The ramp starts from the current value, so a target changed midway causes no jump but takes
    // the full length again.
    step = (target - current) / (float) countdown;
}

float ReferenceRenderer::Smoothed::getNextValue()
{
    if (countdown <= 0)
        return target;

    --countdown;

    // The last step lands on the target exactly, dropping the rounding error of the additions.
    // From 0 to 1 in 4 steps: 0.25, 0.5, 0.75, 1.
    if (countdown > 0)
        current += step;
    else
        current = target;

    return current;
}

// A control that is not finite stands for its last finite value, its default before any.
ChunkControls ReferenceRenderer::keepFinite (ChunkControls controls)
{
    for (auto member : { &ChunkControls::on, &ChunkControls::model, &ChunkControls::color, &ChunkControls::spread,
                         &ChunkControls::depth, &ChunkControls::speed, &ChunkControls::sync })
    {
        // Each control is remembered separately, so one bad value does not freeze the others.
        if (std::isfinite (controls.*member))
            lastFinite.*member = controls.*member;
        controls.*member = lastFinite.*member;
    }
    return controls;
}

void ReferenceRenderer::prepare (double newSampleRate, int maximumBlockSize, const ChunkControls& currentIn)
{
    const ChunkControls current = keepFinite (currentIn);

    sampleRate = newSampleRate;
    maxChunk = maximumBlockSize;

    stoneLeft.prepare (sampleRate, StoneChannel::left);
    stoneRight.prepare (sampleRate, StoneChannel::right);
    stoneShelf.coefficients = stoneShelfCoefficients (sampleRate);
    stoneShelf.clear();

    // renderChunk refuses chunks longer than these buffers.
    wetLeft.assign ((size_t) maxChunk, 0.0f);
    wetRight.assign ((size_t) maxChunk, 0.0f);

    // -1 means no model has run yet; the first rendered sample adopts the requested one without a
    // fade.
    activeModel = -1;
    modelFade = 1.0f;
    holdSamples = 0;
    phaseError = 0.0;
    // The share of the phase error removed per sample, for a 60 ms time constant: about 0.00035 at
    // 48 kHz.
    servoCoeff = 1.0 - std::exp (-1.0 / (0.06 * sampleRate));
    pendingStartPhase = -1.0;
    onLevel = current.on > 0.5f ? 1.0f : 0.0f;

    biphaLeft.prepare (sampleRate);
    biphaRight.prepare (sampleRate);
    dplusLeft.prepare (sampleRate);
    dplusRight.prepare (sampleRate);
    mf12Left.prepare (sampleRate);
    mf12Right.prepare (sampleRate);

    spreadCurrent = 0.0;

    sampleModel.assign ((size_t) maxChunk, 0);
    sampleFade.assign ((size_t) maxChunk, 1.0f);
    sampleOn.assign ((size_t) maxChunk, onLevel);

    // A full model fade lasts 12 ms and a full on/off fade 10 ms, which is 576 and 480 samples at
    // 48 kHz.
    fadeStep = (float) (1.0 / (0.012 * sampleRate));
    onStep = (float) (1.0 / (0.01 * sampleRate));

    const int ramp = (int) std::floor (0.05 * sampleRate);
    speedSmoothed.reset (ramp);
    depthSmoothed.reset (ramp);
    colorSmoothed.reset (ramp);
    // Setting current and target together starts the controls at their values instead of ramping
    // to them.
    speedSmoothed.setCurrentAndTargetValue (current.speed);
    depthSmoothed.setCurrentAndTargetValue (current.depth);
    colorSmoothed.setCurrentAndTargetValue (current.color);

    // A new sample rate reaches the knob and table forms of the rate on the first sample.
    rateSpeed = -1.0f;
    // A synced rate is above zero, so it cannot match this and skip the first update.
    rateHz = 0.0;
}

double ReferenceRenderer::leftPhase (int model) const
{
    if (model == 0) return (double) stoneLeft.getPhase();
    if (model == 1) return dplusLeft.getPhase();
    if (model == 2) return biphaLeft.getPhase();
    return mf12Left.getPhase();
}

double ReferenceRenderer::rightPhase (int model) const
{
    if (model == 0) return (double) stoneRight.getPhase();
    if (model == 1) return dplusRight.getPhase();
    if (model == 2) return biphaRight.getPhase();
    return mf12Right.getPhase();
}

void ReferenceRenderer::setLeftPhase (int model, double phase)
{
    // Callers may pass sums outside one cycle: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    phase = phase - std::floor (phase);

    if (model == 0) stoneLeft.setPhase ((float) phase);
    else if (model == 1) dplusLeft.setPhase (phase);
    else if (model == 2) biphaLeft.setPhase (phase);
    else mf12Left.setPhase (phase);
}

void ReferenceRenderer::setRightPhase (int model, double phase)
{
    phase = phase - std::floor (phase);

    if (model == 0) stoneRight.setPhase ((float) phase);
    else if (model == 1) dplusRight.setPhase (phase);
    else if (model == 2) biphaRight.setPhase (phase);
    else mf12Right.setPhase (phase);
}

void ReferenceRenderer::resetModel (int model)
{
    if (model == 0)
    {
        stoneLeft.reset();
        stoneRight.reset();
        stoneShelf.clear();
    }
    else if (model == 1)
    {
        dplusLeft.reset();
        dplusRight.reset();
    }
    else if (model == 2)
    {
        biphaLeft.reset();
        biphaRight.reset();
    }
    else
    {
        mf12Left.reset();
        mf12Right.reset();
    }

    // Tells the render pass to realign the phases once it reaches a sample of this model.
    lastResetModel = model;
}

// Refreshes the three forms of the rate that renderModel reads. It returns early while the source
// value is unchanged, which spares the 40-step search on most samples of a steady rate.
void ReferenceRenderer::updateRate (float speed, double syncedRate)
{
    double newRate;

    if (syncedRate > 0.0)
    {
        if (syncedRate == rateHz)
            return;
        // Forgets the free speed, so that leaving sync recalculates the rate even if the speed
        // control has not moved.
        rateSpeed = -1.0f;
        newRate = syncedRate;
    }
    else
    {
        if (speed == rateSpeed)
            return;
        rateSpeed = speed;
        newRate = freeRateHz (speed);
    }

    rateHz = newRate;
    biphaKnob = biphaKnobFor (newRate, sampleRate);
    dplusRateIndex = dplusIndexFor (newRate);
}

// Each model's render operation: its two engines' own per-sample steps.
StereoSample ReferenceRenderer::renderModel (int model, float dryLeft, float dryRight, float d, float c)
{
    StereoSample wet;

    if (model == 0)
    {
        stoneLeft.setRate ((float) rateHz);
        stoneRight.setRate ((float) rateHz);
        const float left = stoneLeft.process (dryLeft, d, c);
        const float right = stoneRight.process (dryRight, d, c);
        // One shelf serves both sides, and the last argument tells them apart.
        wet.left = (float) stoneShelf.process ((double) left, 0);
        wet.right = (float) stoneShelf.process ((double) right, 1);
    }
    else if (model == 1)
    {
        const double depthValue = (double) d * 99.0;
        const double colorValue = (double) c * 85.0;
        // Each side also receives the other side's dry input, hence the swapped arguments.
        wet.left = dplusLeft.process (dryLeft, dryRight, dplusRateIndex, depthValue, colorValue);
        wet.right = dplusRight.process (dryRight, dryLeft, dplusRateIndex, depthValue, colorValue);
    }
    else if (model == 2)
    {
        // The first three quarters of depth and color cover the normal 0..10 range; the last
        // quarter goes beyond it. Depth 0.9 gives an amount of 10 and dx 0.6, so sweep extensions
        // of 0.09 and 0.036.
        const float dx = d > 0.75f ? (d - 0.75f) * 4.0f : 0.0f;
        const float cx = c > 0.75f ? (c - 0.75f) * 4.0f : 0.0f;
        biphaLeft.setSweepExtension (0.15 * (double) dx, 0.06 * (double) dx);
        biphaRight.setSweepExtension (0.15 * (double) dx, 0.06 * (double) dx);
        const double depthAmount = 10.0 * std::min ((double) d / 0.75, 1.0);
        const double colorAmount = 10.0 * std::min ((double) c / 0.75, 1.0) + 0.78 * (double) cx;
        wet.left = biphaLeft.process (dryLeft, biphaKnob, depthAmount, colorAmount);
        wet.right = biphaRight.process (dryRight, biphaKnob, depthAmount, colorAmount);

        if (c > 0.75f)
        {
            // Lowers the output as color goes past 0.75, down to about 0.71 at full color.
            const auto trim = (float) std::pow (10.0, -0.15 * (double) cx);
            wet.left = wet.left * trim;
            wet.right = wet.right * trim;
        }
    }
    else
    {
        // Depth reaches a width of 2.5 at 0.75, and the last quarter adds up to 0.5 more.
        const float lower = 2.5f * std::min (d / 0.75f, 1.0f);
        const float upper = 0.5f * std::max ((d - 0.75f) * 4.0f, 0.0f);
        const double width = (double) lower + (double) upper;
        const double feedback = (double) c * 0.8;
        wet.left = mf12Left.process (dryLeft, rateHz, width, feedback);
        wet.right = mf12Right.process (dryRight, rateHz, width, feedback);
    }

    return wet;
}

void ReferenceRenderer::renderChunk (float* const* channels, int numChannels, int chunkOffset, int numSamples,
                                     const ChunkControls& controlsIn, const HostPosition& host)
{
    if (numChannels <= 0 || numSamples <= 0 || numSamples > maxChunk)
        return;

    const ChunkControls controls = keepFinite (controlsIn);

    blockOffset = chunkOffset;

    // Non-finite input is silence for everything that reads it.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int k = 0; k < numSamples; ++k)
            if (! std::isfinite (channels[ch][k]))
                channels[ch][k] = 0.0f;

    // The chunk's parameters.
    const float truncatedModel = std::trunc (controls.model);
    // Clamped before the cast, because converting a float too large for an int is undefined. 3.7
    // selects model 3.
    const int m = truncatedModel < 0.0f ? 0 : (truncatedModel > 3.0f ? 3 : (int) truncatedModel);
    const float onTarget = controls.bypassed ? 0.0f : (controls.on > 0.5f ? 1.0f : 0.0f);
    speedSmoothed.setTargetValue (controls.speed);
    depthSmoothed.setTargetValue (controls.depth);
    colorSmoothed.setTargetValue (controls.color);

    // Tempo and phase lock.
    phaseError = 0.0;
    // Stays negative when sync is off, which is how the later code recognises free running.
    double syncedRate = -1.0;

    if (controls.sync > 0.5f)
    {
        double tempo = 120.0;
        if (host.hasPosition && host.hasTempo && std::isfinite (host.bpm))
        {
            tempo = std::min (999.0, host.bpm);
            if (tempo < 20.0)
                tempo = 20.0;
        }

        bool playing = false;
        double q = 0.0;
        if (host.hasPosition && host.hasPpqPosition && std::isfinite (host.ppqPosition))
        {
            // Moves the host position on to the start of this chunk: 24000 samples at 48 kHz and
            // 120 BPM add one quarter note.
            q = host.ppqPosition + blockOffset / sampleRate * tempo / 60.0;
            playing = host.isPlaying;
        }

        // Reads the target rather than the smoothed value, so the division changes at once instead
        // of stepping through those in between. A speed of 0.5 picks index 8.
        const int d = std::min (std::max ((int) std::nearbyint ((double) speedSmoothed.target * 16.0), 0), 16);
        const double L = syncDivisions[(size_t) d].quarterNotes;
        syncedRate = tempo / 60.0 / L;

        // No correction is worked out while a model change is pending. Before the first model
        // runs, the phase is put aside instead, since the control pass still has to reset that
        // model.
        if (playing && (activeModel == -1 || m == activeModel))
        {
            const double h = q / L;
            if (activeModel != -1)
                phaseError = wrapped (h - leftPhase (m));
            else
                pendingStartPhase = h - std::floor (h);
        }
    }

    stoneLeft.setSynchronised (syncedRate > 0.0);
    stoneRight.setSynchronised (syncedRate > 0.0);

    // Spread: the right oscillator back at left plus the offset.
    const double spreadTarget = (double) std::min (std::max (controls.spread, 0.0f), 1.0f) * 0.5;
    // Snapping ends the glide, whose test in the render pass is an exact comparison.
    if (std::abs (spreadCurrent - spreadTarget) <= 1e-9)
        spreadCurrent = spreadTarget;
    {
        // On the first chunk no model is active yet, so the requested one is used.
        const int M = activeModel != -1 ? activeModel : m;
        const double x = wrapped (leftPhase (M) + spreadCurrent - rightPhase (M));
        if (std::abs (x) > 1e-9)
            setRightPhase (M, rightPhase (M) + x);
    }

    if (resetRequested)
    {
        resetRequested = false;
        if (activeModel != -1)
            resetModel (activeModel);
    }

    // Control pass: which model runs, the fade and the on/off level, sample by sample.
    for (int k = 0; k < numSamples; ++k)
    {
        if (activeModel == -1)
        {
            activeModel = m;
            modelFade = 1.0f;
            resetModel (m);
        }

        if (m == activeModel)
        {
            // After a switch the new model runs unheard for the hold time, then fades in. Going
            // back to the old model during a fade-out simply raises the fade from where it stands.
            if (holdSamples > 0)
                holdSamples = holdSamples - 1;
            else if (modelFade < 1.0f)
                modelFade = std::min (modelFade + fadeStep, 1.0f);
        }
        else
        {
            modelFade = modelFade - fadeStep;
            // The switch waits until the output is fully dry, so the reset is not heard. A further
            // change during the hold switches at once, as the fade is already zero.
            if (modelFade <= 0.0f)
            {
                modelFade = 0.0f;
                activeModel = m;
                holdSamples = (int) (0.04 * sampleRate);
                resetModel (m);
            }
        }

        if (onLevel < onTarget)
            onLevel = std::min (onLevel + onStep, onTarget);
        else if (onLevel > onTarget)
            onLevel = std::max (onLevel - onStep, onTarget);

        // activeModel has reached its end-of-chunk value before rendering starts, so each sample
        // needs its own record.
        sampleModel[(size_t) k] = activeModel;
        sampleFade[(size_t) k] = smoothstepOf (modelFade);
        sampleOn[(size_t) k] = smoothstepOf (onLevel);
    }

    // The level the screen shows: the input after sanitising.
    float peak = 0.0f;
    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
        for (int k = 0; k < numSamples; ++k)
            peak = std::max (peak, std::abs (channels[ch][k]));
    // Only raised here, so it holds the highest peak across chunks.
    peakLevel = std::max (peakLevel, peak);

    const float* dryLeft = channels[0];
    // With one channel, both engines hear the same input and only the left result is written out.
    const float* dryRight = numChannels > 1 ? channels[1] : channels[0];

    // Render pass.
    for (int k = 0; k < numSamples; ++k)
    {
        const float speed = speedSmoothed.getNextValue();
        const float depth = depthSmoothed.getNextValue();
        const float color = colorSmoothed.getNextValue();
        const int s = sampleModel[(size_t) k];

        if (phaseError != 0.0)
        {
            // Both oscillators move by the same amount, which keeps the spread while the error
            // decays.
            const double c = servoCoeff * phaseError;
            phaseError = std::abs (phaseError) < 1e-9 ? 0.0 : phaseError - c;
            setLeftPhase (s, leftPhase (s) + c);
            setRightPhase (s, rightPhase (s) + c);
        }

        if (spreadCurrent != spreadTarget)
        {
            // The offset moves at most one cycle per second, so going from no spread to half a
            // cycle takes half a second.
            const double step = std::min (std::max (spreadTarget - spreadCurrent, -1.0 / sampleRate), 1.0 / sampleRate);
            spreadCurrent = spreadCurrent + step;
            setRightPhase (s, rightPhase (s) + step);
        }

        // Must come before renderModel, which reads the rate from the members set here.
        updateRate (speed, syncedRate);

        StereoSample wet = renderModel (s, dryLeft[k], dryRight[k], depth, color);

        // One bad side silences and resets both, so that a non-finite value does not stay in the
        // engines' state.
        if (! std::isfinite (wet.left) || ! std::isfinite (wet.right))
        {
            ++blownUpSamples;
            resetModel (s);
            wet = {};
        }

        if (lastResetModel == s)
        {
            // The first sample after prepare, with a playing host, starts on the beat.
            if (pendingStartPhase >= 0.0)
            {
                // This sample has already been processed, so the phase is set one sample past the
                // starting beat position.
                setLeftPhase (s, pendingStartPhase + rateHz / sampleRate);
                pendingStartPhase = -1.0;
            }

            setRightPhase (s, leftPhase (s) + spreadCurrent);
            lastResetModel = -1;
        }

        const float G = colorGainOf (s, color) * makeup[s];
        // Results go to separate buffers, leaving the input intact until the whole chunk is mixed.
        wetLeft[(size_t) k] = mixOf (wet.left, dryLeft[k], G, sampleFade[(size_t) k], sampleOn[(size_t) k]);
        wetRight[(size_t) k] = mixOf (wet.right, dryRight[k], G, sampleFade[(size_t) k], sampleOn[(size_t) k]);
    }

    for (int k = 0; k < numSamples; ++k)
        channels[0][k] = wetLeft[(size_t) k];
    // Channels after the second keep their input, with non-finite samples already zeroed.
    if (numChannels > 1)
        for (int k = 0; k < numSamples; ++k)
            channels[1][k] = wetRight[(size_t) k];

    // Reports the state at the end of the chunk, so a free rate shows the smoothed speed and not
    // its target.
    displayRateHz = syncedRate > 0.0 ? (float) syncedRate : (float) freeRateHz (speedSmoothed.current);
    displayModel = activeModel;
}

} // namespace lumeto::test
