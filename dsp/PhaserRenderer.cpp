#include "dsp/PhaserRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define LUMETO_RENDERER_LANES 1
#else
 #define LUMETO_RENDERER_LANES 0
#endif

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
    sampleSpeed.assign ((size_t) size, 0.0f);
    sampleDepth.assign ((size_t) size, 0.0f);
    sampleColor.assign ((size_t) size, 0.0f);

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
    phase -= floorOf (phase);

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
    phase -= floorOf (phase);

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
    ++modelResetCount;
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

    const float peak = sanitiseInput (channels, numChannels, numSamples);
    const ChunkPlan plan = planChunk (controls, host);
    alignSpread (plan);

    if (resetRequested.exchange (false) && activeModel != -1)
        resetModel (activeModel);

    const bool oneModel = runModelAndLevelPass (plan, numSamples);

    if (displayActive)
        raisePeakLevel (peak);

    const float* dryLeft = channels[0];
    const float* dryRight = numChannels > 1 ? channels[1] : channels[0];

    smoothControls (numSamples);
    renderWet (dryLeft, dryRight, numSamples, plan, oneModel);
    mixIntoChannels (channels, numChannels, numSamples);
    publishDisplayValues (plan);
}

// Non-finite input acts as silence on every path, the meter included. Returns
// the largest magnitude of the first two channels after sanitising.
float PhaserRenderer::sanitiseInput (float* const* channels, int numChannels, int numSamples) noexcept
{
    float peak = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* samples = channels[ch];
        float channelPeak = 0.0f;
        int k = 0;

       #if LUMETO_RENDERER_LANES
        // Four samples at a time: the same test and the same maximum (no lane
        // holds a NaN once sanitised, so the vector maximum is exact).
        const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
        const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 peaks = _mm_setzero_ps();

        for (; k + 4 <= numSamples; k += 4)
        {
            const __m128 x = _mm_loadu_ps (samples + k);
            const __m128 sanitised = _mm_and_ps (x, _mm_cmple_ps (_mm_and_ps (x, magnitudeMask), largest));
            _mm_storeu_ps (samples + k, sanitised);
            peaks = _mm_max_ps (peaks, _mm_and_ps (sanitised, magnitudeMask));
        }

        alignas (16) float lanes[4];
        _mm_store_ps (lanes, peaks);
        channelPeak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
       #endif

        for (; k < numSamples; ++k)
        {
            const float x = samples[k];
            const float sanitised = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
            samples[k] = sanitised;
            channelPeak = std::max (channelPeak, std::abs (sanitised));
        }

        if (ch < 2)
            peak = std::max (peak, channelPeak);
    }

    return peak;
}

// The chunk's targets and its tempo lock.
PhaserRenderer::ChunkPlan PhaserRenderer::planChunk (const ChunkControls& controls, const HostPosition& host) noexcept
{
    ChunkPlan plan;
    plan.selectedModel = (int) std::clamp (controls.model, 0.0f, (float) (numModels - 1));
    plan.onTarget = controls.bypassed ? 0.0f : (controls.on > 0.5f ? 1.0f : 0.0f);
    speedSmoothed.setTargetValue (controls.speed);
    depthSmoothed.setTargetValue (controls.depth);
    colorSmoothed.setTargetValue (controls.color);

    phaseError = 0.0;

    if (controls.sync > 0.5f)
    {
        const auto synced = computeSyncedRate (host, speedSmoothed.getTargetValue(), blockOffset, sampleRate);
        plan.syncedRate = synced.rateHz;

        if (synced.playing && (activeModel == -1 || plan.selectedModel == activeModel))
        {
            const double hostPhase = synced.quarterPosition / synced.cycleQuarters;

            if (activeModel != -1)
                phaseError = wrapPhaseDifference (hostPhase - leftPhase (plan.selectedModel));
            else
                pendingStartPhase = hostPhase - std::floor (hostPhase);
        }
    }

    const bool synchronised = plan.syncedRate > 0.0;
    stoneLeft.setSynchronised (synchronised);
    stoneRight.setSynchronised (synchronised);

    plan.spreadTarget = (double) std::clamp (controls.spread, 0.0f, 1.0f) * 0.5;
    return plan;
}

// Keeps the right oscillator exactly at left phase plus offset, whatever drift
// the two engines' separate arithmetic brought.
void PhaserRenderer::alignSpread (const ChunkPlan& plan) noexcept
{
    if (std::abs (spreadCurrent - plan.spreadTarget) <= 1e-9)
        spreadCurrent = plan.spreadTarget;

    const int model = activeModel != -1 ? activeModel : plan.selectedModel;
    const double x = wrapPhaseDifference (leftPhase (model) + spreadCurrent - rightPhase (model));

    if (std::abs (x) > 1e-9)
        setRightPhase (model, rightPhase (model) + x);
}

// Which model runs on each sample, and the fade and on/off gains. Returns
// whether the chunk runs one model throughout, with no fade or on/off ramp.
bool PhaserRenderer::runModelAndLevelPass (const ChunkPlan& plan, int numSamples) noexcept
{
    const int selectedModel = plan.selectedModel;
    const int holdLength = (int) (0.04 * sampleRate);

    // Most chunks change nothing here: every sample would write the same values.
    if (selectedModel == activeModel && holdSamples == 0 && modelFade == 1.0f && onLevel == plan.onTarget)
    {
        std::fill_n (sampleModel.begin(), numSamples, activeModel);
        std::fill_n (sampleFade.begin(), numSamples, smoothstep (modelFade));
        std::fill_n (sampleOn.begin(), numSamples, smoothstep (onLevel));
        return true;
    }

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

        if (onLevel < plan.onTarget)
            onLevel = std::min (onLevel + onStep, plan.onTarget);
        else if (onLevel > plan.onTarget)
            onLevel = std::max (onLevel - onStep, plan.onTarget);

        sampleModel[(size_t) k] = activeModel;
        sampleFade[(size_t) k] = smoothstep (modelFade);
        sampleOn[(size_t) k] = smoothstep (onLevel);
    }

    return false;
}

void PhaserRenderer::smoothControls (int numSamples) noexcept
{
    // A control at rest reads its target on every sample.
    auto smooth = [numSamples] (LinearSmoother& smoother, std::vector<float>& values)
    {
        if (! smoother.isSmoothing())
        {
            std::fill_n (values.begin(), numSamples, smoother.getNextValue());
            return;
        }

        for (int k = 0; k < numSamples; ++k)
            values[(size_t) k] = smoother.getNextValue();
    };

    const bool speedMoves = speedSmoothed.isSmoothing();
    smooth (speedSmoothed, sampleSpeed);
    speedSteadyFrom = speedMoves ? firstOfLastEqualValues (sampleSpeed.data(), numSamples) : 0;
    smooth (depthSmoothed, sampleDepth);
    colorHeldThisChunk = ! colorSmoothed.isSmoothing();
    smooth (colorSmoothed, sampleColor);
}

// The models' output and gain for every sample, run by run of one model.
void PhaserRenderer::renderWet (const float* dryLeft, const float* dryRight, int numSamples,
                                const ChunkPlan& plan, bool oneModel) noexcept
{
    const int* models = sampleModel.data();

    for (int begin = 0; begin < numSamples;)
    {
        const int model = models[begin];
        int end = oneModel ? numSamples : begin + 1;

        while (end < numSamples && models[end] == model)
            ++end;

        if (sampleBySample)
            renderSamplesOneByOne (model, begin, end, dryLeft, dryRight, plan);
        else
            renderInStretches (model, begin, end, dryLeft, dryRight, plan);

        begin = end;
    }
}

// Where the run of equal values that ends an array begins.
int PhaserRenderer::firstOfLastEqualValues (const float* values, int count) noexcept
{
    int first = count - 1;

    while (first > 0 && values[first - 1] == values[count - 1])
        --first;

    return std::max (first, 0);
}

bool PhaserRenderer::servoAndGlideAtRest (const ChunkPlan& plan) const noexcept
{
    return phaseError == 0.0 && spreadCurrent == plan.spreadTarget;
}

int PhaserRenderer::samplesToSteer (int start, int count, const ChunkPlan& plan) const noexcept
{
    if (! servoAndGlideAtRest (plan))
        return count;

    // Every sample up to the one where Speed settles may bring a new rate.
    return std::clamp (speedSteadyFrom - start + 1, 1, count);
}

void PhaserRenderer::steerOscillators (int model, float speed, const ChunkPlan& plan) noexcept
{
    if (phaseError != 0.0)
    {
        const double correction = servoCoeff * phaseError;
        phaseError = std::abs (phaseError) < 1e-9 ? 0.0 : phaseError - correction;
        setLeftPhase (model, leftPhase (model) + correction);
        setRightPhase (model, rightPhase (model) + correction);
    }

    // The spread offset glides at most one cycle per second.
    if (spreadCurrent != plan.spreadTarget)
    {
        const double maxStep = 1.0 / sampleRate;
        const double step = std::clamp (plan.spreadTarget - spreadCurrent, -maxStep, maxStep);
        spreadCurrent += step;
        setRightPhase (model, rightPhase (model) + step);
    }

    updateRate (speed, plan.syncedRate);
}

void PhaserRenderer::realignResetModel (int model) noexcept
{
    if (pendingStartPhase >= 0.0)
    {
        // First sample after prepare with a playing host: start on the beat.
        setLeftPhase (model, pendingStartPhase + rateHz / sampleRate);
        pendingStartPhase = -1.0;
    }

    setRightPhase (model, leftPhase (model) + spreadCurrent);
    lastResetModel = -1;
}

void PhaserRenderer::storeWet (int model, int sample, StereoSample wet) noexcept
{
    storeGain (model, sample);
    wetLeft[(size_t) sample] = wet.left;
    wetRight[(size_t) sample] = wet.right;
}

void PhaserRenderer::storeGain (int model, int sample) noexcept
{
    updateColorGain (model, sampleColor[(size_t) sample]);
    sampleGain[(size_t) sample] = modelColorGain * modelMakeup[model];
}

void PhaserRenderer::renderSamplesOneByOne (int model, int begin, int end, const float* dryLeft,
                                            const float* dryRight, const ChunkPlan& plan) noexcept
{
    // With no servo or glide under way, steering does nothing once Speed has
    // settled and the run's first sample has taken its rate.
    const int steered = begin + samplesToSteer (begin, end - begin, plan);

    for (int k = begin; k < end; ++k)
    {
        if (k < steered)
            steerOscillators (model, sampleSpeed[(size_t) k], plan);

        StereoSample wet = renderModel (model, dryLeft[k], dryRight[k], sampleDepth[(size_t) k], sampleColor[(size_t) k]);

        if (! std::isfinite (wet.left) || ! std::isfinite (wet.right))
        {
            resetModel (model);
            wet = {};
        }

        realignAfterReset (model);
        storeWet (model, k, wet);
    }
}

// The same steps as renderSamplesOneByOne, regrouped: for a stretch of samples
// the oscillators first run ahead on their own (they never hear the audio), the
// slow functions of their sweep are worked out for the whole stretch at once,
// and then the filters run. Only a sample whose output is not finite ties the
// two together: the model is reset there, so the control pass is replayed up to
// that sample and the next stretch starts after it.
void PhaserRenderer::renderInStretches (int model, int begin, int end, const float* dryLeft,
                                        const float* dryRight, const ChunkPlan& plan) noexcept
{
    switch (model)
    {
        case 0: renderStretchesOf<0> (begin, end, dryLeft, dryRight, plan); break;
        case 1: renderStretchesOf<1> (begin, end, dryLeft, dryRight, plan); break;
        case 2: renderStretchesOf<2> (begin, end, dryLeft, dryRight, plan); break;
        default: renderStretchesOf<3> (begin, end, dryLeft, dryRight, plan); break;
    }
}

namespace
{
    // How many samples from the start of a stretch are finite in both channels.
    int countFinite (const float* left, const float* right, int count) noexcept
    {
        int k = 0;

       #if LUMETO_RENDERER_LANES
        // A float is not finite exactly when its exponent bits are all set.
        const __m128i exponent = _mm_set1_epi32 (0x7f800000);

        for (; k + 4 <= count; k += 4)
        {
            const __m128i l = _mm_and_si128 (_mm_castps_si128 (_mm_loadu_ps (left + k)), exponent);
            const __m128i r = _mm_and_si128 (_mm_castps_si128 (_mm_loadu_ps (right + k)), exponent);

            if (_mm_movemask_epi8 (_mm_or_si128 (_mm_cmpeq_epi32 (l, exponent), _mm_cmpeq_epi32 (r, exponent))) != 0)
                break;
        }
       #endif

        for (; k < count; ++k)
            if (! std::isfinite (left[k]) || ! std::isfinite (right[k]))
                return k;

        return count;
    }
} // namespace

// One model's stretches, with its steps called directly on every sample.
template <int model>
void PhaserRenderer::renderStretchesOf (int begin, int end, const float* dryLeft, const float* dryRight,
                                        const ChunkPlan& plan) noexcept
{
    // With Color at rest the output gain is the same on every sample of the run.
    const bool gainHeld = colorHeldThisChunk;

    if (gainHeld)
    {
        updateColorGain (model, sampleColor[(size_t) begin]);
        std::fill (sampleGain.begin() + begin, sampleGain.begin() + end, modelColorGain * modelMakeup[model]);
    }

    // The engines cannot move these buffers; say so once instead of on every sample.
    const float* const depths = sampleDepth.data();
    const float* const colors = sampleColor.data();
    float* const outLeft = wetLeft.data();
    float* const outRight = wetRight.data();

    for (int start = begin; start < end;)
    {
        const int count = std::min (end - start, maxStretchLength);
        const ControlState before = saveControlState();
        runControlSteps<model> (start, count, plan, true);
        tuneStretch<model> (start, count);

        for (int k = start; k < start + count; ++k)
        {
            const StereoSample wet = filterSample<model> (k - start, dryLeft[k], dryRight[k], depths[k], colors[k]);
            outLeft[k] = wet.left;
            outRight[k] = wet.right;
        }

        // Looked for once per stretch: a test on every sample would sit in the
        // filters' way. What a blown-up model renders after that sample is
        // dropped, as the reset clears all it left behind.
        const int finite = countFinite (outLeft + start, outRight + start, count);

        if (! gainHeld)
            for (int k = start; k < start + finite; ++k)
                storeGain (model, k);

        if (finite == count)
        {
            start += count;
            continue;
        }

        // Back to where the blown-up sample's own control step ended, then reset.
        const int k = start + finite;
        restoreControlState (before);
        runControlSteps<model> (start, finite + 1, plan, false);
        resetModel (model);
        realignAfterReset (model);
        storeWet (model, k, {});
        start = k + 1;
    }
}

// The control steps of count samples from start, each as the sample-by-sample
// rendering takes them around its model; the last sample's realignment is left
// out when a reset is to come first.
template <int model>
void PhaserRenderer::runControlSteps (int start, int count, const ChunkPlan& plan, bool realignLast) noexcept
{
    // Once nothing steers (no servo or glide under way, Speed settled), steering
    // and realigning do nothing, so the rest of the stretch moves on in one go.
    const int oneByOne = samplesToSteer (start, count, plan);

    for (int i = 0; i < oneByOne; ++i)
    {
        steerOscillators (model, sampleSpeed[(size_t) (start + i)], plan);
        advanceSweeps<model> (i, start + i);

        if (realignLast || i + 1 < count)
            realignAfterReset (model);
    }

    if (oneByOne < count)
        advanceSweepsInOneGo<model> (oneByOne, start + oneByOne, count - oneByOne);
}

template <int model>
void PhaserRenderer::advanceSweeps (int index, int sample) noexcept
{
    const float depth = sampleDepth[(size_t) sample];
    const float color = sampleColor[(size_t) sample];

    switch (model)
    {
        case 0:
        {
            const auto rate = static_cast<float> (rateHz);
            stoneLeft.setRate (rate);
            stoneRight.setRate (rate);
            stretch.stonePhases[0][index] = stoneLeft.advanceSweep (depth, color);
            stretch.stonePhases[1][index] = stoneRight.advanceSweep (depth, color);
            break;
        }
        case 1:
        {
            const double depthValue = static_cast<double> (depth) * 99.0;
            dplusLeft.advanceSweep (dplusRateIndex, depthValue, stretch.dplusSweeps[0][index]);
            dplusRight.advanceSweep (dplusRateIndex, depthValue, stretch.dplusSweeps[1][index]);
            break;
        }
        case 2:
        {
            setBiphaSweepExtension (biphaLeft, biphaRight, depth);
            const double depthAmount = biphaDepthAmount (depth);
            stretch.phases[0][index] = biphaLeft.advanceSweep (biphaKnob, depthAmount);
            stretch.phases[1][index] = biphaRight.advanceSweep (biphaKnob, depthAmount);
            break;
        }
        default:
            stretch.phases[0][index] = mf12Left.advancePhase (rateHz);
            stretch.phases[1][index] = mf12Right.advancePhase (rateHz);
            stretch.widths[index] = mf12Width (depth);
            break;
    }
}

// advanceSweeps for count samples from index, both engines' oscillators in one
// loop. Only for samples that nothing steers.
template <int model>
void PhaserRenderer::advanceSweepsInOneGo (int index, int sample, int count) noexcept
{
    const float* depths = sampleDepth.data() + sample;

    switch (model)
    {
        case 0:
        {
            const float* colors = sampleColor.data() + sample;
            const auto rate = static_cast<float> (rateHz);
            stoneLeft.setRate (rate);
            stoneRight.setRate (rate);
            StoneEngine::advanceSweepPair (stoneLeft, stoneRight, depths, colors, count, stretch.stonePhases[0] + index,
                                           stretch.stonePhases[1] + index);
            break;
        }
        case 1:
            DplusEngine::advanceSweepPair (dplusLeft, dplusRight, dplusRateIndex, depths, count,
                                           stretch.dplusSweeps[0] + index, stretch.dplusSweeps[1] + index);
            break;
        case 2:
            BiphaEngine::advanceSweepPair (biphaLeft, biphaRight, biphaKnob, depths, count, stretch.phases[0] + index,
                                           stretch.phases[1] + index);
            break;
        default:
            Mf12Engine::advancePhasePair (mf12Left, mf12Right, rateHz, count, stretch.phases[0] + index,
                                          stretch.phases[1] + index);

            // Depth is smoothed, so one width mostly serves a whole run (a NaN
            // equals nothing and gets a run of its own).
            for (int i = 0; i < count;)
            {
                int end = i + 1;

                while (end < count && depths[end] == depths[i])
                    ++end;

                std::fill (stretch.widths + index + i, stretch.widths + index + end, mf12Width (depths[i]));
                i = end;
            }
            break;
    }
}

template <int model>
void PhaserRenderer::tuneStretch (int start, int count) noexcept
{
    const ControlMath& math = *controlMath;

    switch (model)
    {
        case 0:
        {
            const float* depths = sampleDepth.data() + start;
            stoneLeft.tuneStretch (stretch.stonePhases[0], depths, count, math, stretch.stoneTunings[0]);
            stoneRight.tuneStretch (stretch.stonePhases[1], depths, count, math, stretch.stoneTunings[1]);
            break;
        }
        case 1:
            DplusEngine::tuneStretch (stretch.dplusSweeps[0], count, math, stretch.coefficients[0]);
            DplusEngine::tuneStretch (stretch.dplusSweeps[1], count, math, stretch.coefficients[1]);
            break;
        case 2:
            biphaLeft.tuneStretch (stretch.phases[0], count, math, stretch.coefficients[0]);
            biphaRight.tuneStretch (stretch.phases[1], count, math, stretch.coefficients[1]);
            break;
        default:
            mf12Left.tuneStretch (stretch.phases[0], stretch.widths, count, math, stretch.coefficients[0]);
            mf12Right.tuneStretch (stretch.phases[1], stretch.widths, count, math, stretch.coefficients[1]);
            break;
    }
}

template <int model>
StereoSample PhaserRenderer::filterSample (int index, float dryLeft, float dryRight, float depth, float color) noexcept
{
    switch (model)
    {
        case 0:
        {
            const auto wet = StoneEngine::filterPair (stoneLeft, stoneRight, dryLeft, dryRight, depth, color,
                                                      stretch.stoneTunings[0][index], stretch.stoneTunings[1][index]);
            return shelveStonePair (stoneShelf, wet);
        }
        case 1:
            return DplusEngine::filterPair (dplusLeft, dplusRight, dryLeft, dryRight, stretch.dplusSweeps[0][index],
                                            stretch.dplusSweeps[1][index], stretch.coefficients[0][index],
                                            stretch.coefficients[1][index], static_cast<double> (color) * 85.0);
        case 2:
            return filterBiphaPair (biphaLeft, biphaRight, dryLeft, dryRight, color, stretch.coefficients[0][index],
                                    stretch.coefficients[1][index]);
        default:
            return filterMf12Pair (mf12Left, mf12Right, dryLeft, dryRight, color, stretch.coefficients[0][index],
                                   stretch.coefficients[1][index], *controlMath);
    }
}

PhaserRenderer::ControlState PhaserRenderer::saveControlState() const noexcept
{
    return { phaseError, spreadCurrent, rateHz, biphaKnob, dplusRateIndex, pendingStartPhase, rateSpeed, lastResetModel };
}

void PhaserRenderer::restoreControlState (const ControlState& state) noexcept
{
    phaseError = state.phaseError;
    spreadCurrent = state.spreadCurrent;
    rateHz = state.rateHz;
    biphaKnob = state.biphaKnob;
    dplusRateIndex = state.dplusRateIndex;
    pendingStartPhase = state.pendingStartPhase;
    rateSpeed = state.rateSpeed;
    lastResetModel = state.lastResetModel;
}

// Wet with dry by the model fade, then with dry by the on/off gain. Each sample
// stands alone here, so the loop carries nothing from one sample to the next.
namespace
{
    inline float mixSample (float wet, float dry, float gain, float fade, float on) noexcept
    {
        float t = wet * gain;
        t = t * fade;
        t = t + (1.0f - fade) * dry;
        t = t - dry;
        t = t * on;
        return t + dry;
    }

   #if LUMETO_RENDERER_LANES
    // mixSample on four samples, the same operations in the same order.
    inline __m128 mixLanes (__m128 wet, __m128 dry, __m128 gain, __m128 fade, __m128 on) noexcept
    {
        __m128 t = _mm_mul_ps (wet, gain);
        t = _mm_mul_ps (t, fade);
        t = _mm_add_ps (t, _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), fade), dry));
        t = _mm_sub_ps (t, dry);
        t = _mm_mul_ps (t, on);
        return _mm_add_ps (t, dry);
    }
   #endif
}

// Each channel's wet with its dry, written over the dry: every sample reads its
// own dry before it is replaced. A mono chunk's right wet has nowhere to go.
void PhaserRenderer::mixIntoChannels (float* const* channels, int numChannels, int numSamples) noexcept
{
    const float* gains = sampleGain.data();
    const float* fades = sampleFade.data();
    const float* ons = sampleOn.data();

    auto mixChannel = [&] (const float* wet, float* dryAndOut)
    {
        int k = 0;

       #if LUMETO_RENDERER_LANES
        for (; k + 4 <= numSamples; k += 4)
            _mm_storeu_ps (dryAndOut + k, mixLanes (_mm_loadu_ps (wet + k), _mm_loadu_ps (dryAndOut + k),
                                                    _mm_loadu_ps (gains + k), _mm_loadu_ps (fades + k),
                                                    _mm_loadu_ps (ons + k)));
       #endif

        for (; k < numSamples; ++k)
            dryAndOut[k] = mixSample (wet[k], dryAndOut[k], gains[k], fades[k], ons[k]);
    };

    mixChannel (wetLeft.data(), channels[0]);

    if (numChannels > 1)
        mixChannel (wetRight.data(), channels[1]);
}

void PhaserRenderer::publishDisplayValues (const ChunkPlan& plan) noexcept
{
    const float shownRate = plan.syncedRate > 0.0 ? (float) plan.syncedRate
                                                  : (float) speedToHz (speedSmoothed.getCurrentValue());
    displayRateHz.store (shownRate, std::memory_order_relaxed);
    displayModel.store (activeModel, std::memory_order_relaxed);
}

} // namespace lumeto
