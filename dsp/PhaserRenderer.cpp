#include "dsp/PhaserRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumeto
{

const float modelMakeup[numModels] = {
    1.6788040399551392f, // STONE, +4.5 dB
    1.0f,                // DPLUS
    1.5848932266235352f, // BIPHA, +4 dB
    1.8197009563446045f, // MF12, +5.2 dB
};

float computeModelColorGain (int model, float color) noexcept
{
    float levelDb = 0.0f;

    switch (model)
    {
        case 1: levelDb = -2.5f * color; break;
        case 2: levelDb = color >= 0.5f ? -2.0f * std::min ((color - 0.5f) * 4.0f, 1.0f) : 0.0f; break;
        case 3: levelDb = 1.5f * std::min (2.0f * color, 1.0f); break;
        default: break;
    }

    if (levelDb == 0.0f)
        return 1.0f;

    return levelDb > -100.0f ? std::pow (10.0f, levelDb * 0.05f) : 0.0f;
}

void PhaserRenderer::prepare (double newSampleRate, int maximumBlockSize, const ChunkControls& currentControls)
{
    const ChunkControls current = keepFinite (currentControls);
    sampleRate = newSampleRate;
    const int size = std::max (0, maximumBlockSize);

    stoneLeft.prepare (sampleRate, StoneChannel::left);
    stoneRight.prepare (sampleRate, StoneChannel::right);
    stoneShelf.coefficients = stoneShelfCoefficients (sampleRate);
    stoneShelf.clear();

    wetLeft.assign ((size_t) size, 0.0f);
    wetRight.assign ((size_t) size, 0.0f);

    activeModel = -1;
    modelFade = 1.0f;
    holdSamples = 0;
    phaseError = 0.0;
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

    sampleModel.assign ((size_t) size, 0);
    sampleFade.assign ((size_t) size, 1.0f);
    sampleOn.assign ((size_t) size, onLevel);
    sampleGain.assign ((size_t) size, 1.0f);

    fadeStep = (float) (1.0 / (0.012 * sampleRate));
    onStep = (float) (1.0 / (0.01 * sampleRate));

    const int rampLength = (int) std::floor (0.05 * sampleRate);
    speedSmoothed.reset (rampLength);
    depthSmoothed.reset (rampLength);
    colorSmoothed.reset (rampLength);
    speedSmoothed.setCurrentAndTargetValue (current.speed);
    depthSmoothed.setCurrentAndTargetValue (current.depth);
    colorSmoothed.setCurrentAndTargetValue (current.color);

    // The knob and table forms of the rate depend on the sample rate, so a new rate
    // must reach them on the first sample even when Speed has not moved.
    rateSpeed = -1.0f;
    rateHz = 0.0;
}

double PhaserRenderer::leftPhase (int model) const noexcept
{
    switch (model)
    {
        case 0: return (double) stoneLeft.getPhase();
        case 1: return dplusLeft.getPhase();
        case 2: return biphaLeft.getPhase();
        default: return mf12Left.getPhase();
    }
}

double PhaserRenderer::rightPhase (int model) const noexcept
{
    switch (model)
    {
        case 0: return (double) stoneRight.getPhase();
        case 1: return dplusRight.getPhase();
        case 2: return biphaRight.getPhase();
        default: return mf12Right.getPhase();
    }
}

void PhaserRenderer::setLeftPhase (int model, double phase) noexcept
{
    phase -= std::floor (phase);

    switch (model)
    {
        case 0: stoneLeft.setPhase ((float) phase); break;
        case 1: dplusLeft.setPhase (phase); break;
        case 2: biphaLeft.setPhase (phase); break;
        default: mf12Left.setPhase (phase); break;
    }
}

void PhaserRenderer::setRightPhase (int model, double phase) noexcept
{
    phase -= std::floor (phase);

    switch (model)
    {
        case 0: stoneRight.setPhase ((float) phase); break;
        case 1: dplusRight.setPhase (phase); break;
        case 2: biphaRight.setPhase (phase); break;
        default: mf12Right.setPhase (phase); break;
    }
}

void PhaserRenderer::resetModel (int model) noexcept
{
    switch (model)
    {
        case 0:
            stoneLeft.reset();
            stoneRight.reset();
            stoneShelf.clear();
            break;
        case 1:
            dplusLeft.reset();
            dplusRight.reset();
            break;
        case 2:
            biphaLeft.reset();
            biphaRight.reset();
            break;
        default:
            mf12Left.reset();
            mf12Right.reset();
            break;
    }

    lastResetModel = model;
}

StereoSample PhaserRenderer::renderModel (int model, float dryLeft, float dryRight, float depth, float color) noexcept
{
    switch (model)
    {
        case 0: return renderStonePair (stoneLeft, stoneRight, stoneShelf, dryLeft, dryRight, depth, color, rateHz);
        case 1: return renderDplusPair (dplusLeft, dplusRight, dryLeft, dryRight, depth, color, dplusRateIndex);
        case 2: return renderBiphaPair (biphaLeft, biphaRight, dryLeft, dryRight, depth, color, biphaKnob);
        default: return renderMf12Pair (mf12Left, mf12Right, dryLeft, dryRight, depth, color, rateHz);
    }
}

void PhaserRenderer::updateRate (float speed, double syncedRate) noexcept
{
    double newRate = 0.0;

    if (syncedRate > 0.0)
    {
        if (syncedRate == rateHz)
            return;

        rateSpeed = -1.0f; // leaving sync recomputes the free rate
        newRate = syncedRate;
    }
    else
    {
        if (speed == rateSpeed)
            return;

        rateSpeed = speed;
        newRate = speedToHz (speed);
    }

    rateHz = newRate;
    biphaKnob = biphaKnobFromRate (newRate, sampleRate);
    dplusRateIndex = dplusRateIndexFromHz (newRate);
}

void PhaserRenderer::updateColorGain (int model, float color) noexcept
{
    if (model == gainModel && color == gainColor)
        return;

    gainModel = model;
    gainColor = color;
    modelColorGain = computeModelColorGain (model, color);
}

ChunkControls PhaserRenderer::keepFinite (const ChunkControls& controls) noexcept
{
    auto keep = [] (float incoming, float& lastFinite)
    {
        if (std::isfinite (incoming))
            lastFinite = incoming;
        return lastFinite;
    };

    ChunkControls result;
    result.on = keep (controls.on, lastFiniteControls.on);
    result.model = keep (controls.model, lastFiniteControls.model);
    result.color = keep (controls.color, lastFiniteControls.color);
    result.spread = keep (controls.spread, lastFiniteControls.spread);
    result.depth = keep (controls.depth, lastFiniteControls.depth);
    result.speed = keep (controls.speed, lastFiniteControls.speed);
    result.sync = keep (controls.sync, lastFiniteControls.sync);
    result.bypassed = controls.bypassed;
    return result;
}

void PhaserRenderer::raisePeakLevel (float level) noexcept
{
    float stored = peakLevel.load();

    while (level > stored && ! peakLevel.compare_exchange_weak (stored, level))
    {
    }
}

void PhaserRenderer::renderChunk (float* const* channels, int numChannels, int chunkOffset, int numSamples,
                                  const ChunkControls& incomingControls, const HostPosition& host, bool displayActive) noexcept
{
    if (numChannels <= 0 || numSamples <= 0 || numSamples > getMaxChunkSize())
        return;

    const ChunkControls controls = keepFinite (incomingControls);

    blockOffset = chunkOffset;

    // Non-finite input acts as silence on every path, the meter included. The
    // meter reads the same pass: the largest magnitude after sanitising.
    float peak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* samples = channels[ch];
        float channelPeak = 0.0f;

        for (int k = 0; k < numSamples; ++k)
        {
            const float x = samples[k];
            const float sanitised = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
            samples[k] = sanitised;
            channelPeak = std::max (channelPeak, std::abs (sanitised));
        }

        if (ch < 2)
            peak = std::max (peak, channelPeak);
    }

    const int selectedModel = (int) std::clamp (controls.model, 0.0f, (float) (numModels - 1));
    const float onTarget = controls.bypassed ? 0.0f : (controls.on > 0.5f ? 1.0f : 0.0f);
    speedSmoothed.setTargetValue (controls.speed);
    depthSmoothed.setTargetValue (controls.depth);
    colorSmoothed.setTargetValue (controls.color);

    // Tempo lock.
    phaseError = 0.0;
    double syncedRate = -1.0;

    if (controls.sync > 0.5f)
    {
        const auto synced = computeSyncedRate (host, speedSmoothed.getTargetValue(), blockOffset, sampleRate);
        syncedRate = synced.rateHz;

        if (synced.playing && (activeModel == -1 || selectedModel == activeModel))
        {
            const double hostPhase = synced.quarterPosition / synced.cycleQuarters;

            if (activeModel != -1)
                phaseError = wrapPhaseDifference (hostPhase - leftPhase (selectedModel));
            else
                pendingStartPhase = hostPhase - std::floor (hostPhase);
        }
    }

    const bool synchronised = syncedRate > 0.0;
    stoneLeft.setSynchronised (synchronised);
    stoneRight.setSynchronised (synchronised);

    // Stereo offset: keep the right oscillator exactly at left phase plus offset.
    const double spreadTarget = (double) std::clamp (controls.spread, 0.0f, 1.0f) * 0.5;

    if (std::abs (spreadCurrent - spreadTarget) <= 1e-9)
        spreadCurrent = spreadTarget;

    {
        const int model = activeModel != -1 ? activeModel : selectedModel;
        const double x = wrapPhaseDifference (leftPhase (model) + spreadCurrent - rightPhase (model));

        if (std::abs (x) > 1e-9)
            setRightPhase (model, rightPhase (model) + x);
    }

    if (resetRequested.exchange (false) && activeModel != -1)
        resetModel (activeModel);

    // Control pass: which model runs on each sample, and the fade and on/off gains.
    const int holdLength = (int) (0.04 * sampleRate);

    for (int k = 0; k < numSamples; ++k)
    {
        if (activeModel == -1)
        {
            activeModel = selectedModel;
            modelFade = 1.0f;
            resetModel (selectedModel);
        }

        if (selectedModel == activeModel)
        {
            if (holdSamples > 0)
                --holdSamples;
            else if (modelFade < 1.0f)
                modelFade = std::min (modelFade + fadeStep, 1.0f);
        }
        else
        {
            modelFade -= fadeStep;

            if (modelFade <= 0.0f)
            {
                modelFade = 0.0f;
                activeModel = selectedModel;
                holdSamples = holdLength;
                resetModel (selectedModel);
            }
        }

        if (onLevel < onTarget)
            onLevel = std::min (onLevel + onStep, onTarget);
        else if (onLevel > onTarget)
            onLevel = std::max (onLevel - onStep, onTarget);

        sampleModel[(size_t) k] = activeModel;
        sampleFade[(size_t) k] = smoothstep (modelFade);
        sampleOn[(size_t) k] = smoothstep (onLevel);
    }

    if (displayActive)
        raisePeakLevel (peak);

    const float* dryLeftIn = channels[0];
    const float* dryRightIn = numChannels > 1 ? channels[1] : channels[0];

    // Render pass. The spread offset glides at most one cycle per second.
    const double maxSpreadStep = 1.0 / sampleRate;

    for (int k = 0; k < numSamples; ++k)
    {
        const float speed = speedSmoothed.getNextValue();
        const float depth = depthSmoothed.getNextValue();
        const float color = colorSmoothed.getNextValue();
        const int s = sampleModel[(size_t) k];

        if (phaseError != 0.0)
        {
            const double correction = servoCoeff * phaseError;
            phaseError = std::abs (phaseError) < 1e-9 ? 0.0 : phaseError - correction;
            setLeftPhase (s, leftPhase (s) + correction);
            setRightPhase (s, rightPhase (s) + correction);
        }

        if (spreadCurrent != spreadTarget)
        {
            const double step = std::clamp (spreadTarget - spreadCurrent, -maxSpreadStep, maxSpreadStep);
            spreadCurrent += step;
            setRightPhase (s, rightPhase (s) + step);
        }

        updateRate (speed, syncedRate);

        const float dryLeft = dryLeftIn[k];
        const float dryRight = dryRightIn[k];
        StereoSample wet = renderModel (s, dryLeft, dryRight, depth, color);

        if (! std::isfinite (wet.left) || ! std::isfinite (wet.right))
        {
            resetModel (s);
            wet = {};
        }

        if (lastResetModel == s)
        {
            if (pendingStartPhase >= 0.0)
            {
                // First sample after prepare with a playing host: start on the beat.
                setLeftPhase (s, pendingStartPhase + rateHz / sampleRate);
                pendingStartPhase = -1.0;
            }

            setRightPhase (s, leftPhase (s) + spreadCurrent);
            lastResetModel = -1;
        }

        updateColorGain (s, color);

        wetLeft[(size_t) k] = wet.left;
        wetRight[(size_t) k] = wet.right;
        sampleGain[(size_t) k] = modelColorGain * modelMakeup[s];
    }

    // Mix pass: wet with dry by the model fade, then with dry by the on/off gain.
    // Each sample stands alone here, so the loop carries nothing from one sample
    // to the next.
    for (int k = 0; k < numSamples; ++k)
    {
        const float gain = sampleGain[(size_t) k];
        const float fade = sampleFade[(size_t) k];
        const float on = sampleOn[(size_t) k];
        const float dryLeft = dryLeftIn[k];
        const float dryRight = dryRightIn[k];

        float left = wetLeft[(size_t) k] * gain;
        left = left * fade;
        left = left + (1.0f - fade) * dryLeft;
        left = left - dryLeft;
        left = left * on;
        wetLeft[(size_t) k] = left + dryLeft;

        float right = wetRight[(size_t) k] * gain;
        right = right * fade;
        right = right + (1.0f - fade) * dryRight;
        right = right - dryRight;
        right = right * on;
        wetRight[(size_t) k] = right + dryRight;
    }

    std::copy (wetLeft.begin(), wetLeft.begin() + numSamples, channels[0]);

    if (numChannels > 1)
        std::copy (wetRight.begin(), wetRight.begin() + numSamples, channels[1]);

    const float shownRate = synchronised ? (float) syncedRate : (float) speedToHz (speedSmoothed.getCurrentValue());
    displayRateHz.store (shownRate, std::memory_order_relaxed);
    displayModel.store (activeModel, std::memory_order_relaxed);
}

} // namespace lumeto
