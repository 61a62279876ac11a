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

float colorGainFromDb (float levelDb) noexcept
{
    if (levelDb == 0.0f)
        return 1.0f;

    return levelDb > -100.0f ? std::pow (10.0f, levelDb * 0.05f) : 0.0f;
}

void PhaserRenderer::prepare (double newSampleRate, int maximumBlockSize, const ChunkControls& currentControls)
{
    const ChunkControls current = keepFinite (currentControls);
    sampleRate = newSampleRate;
    const int size = std::max (0, maximumBlockSize);

    forEachModel ([this] (auto& pair) { pair.prepare (sampleRate); });

    wetLeft.assign ((size_t) size, 0.0f);
    wetRight.assign ((size_t) size, 0.0f);

    activeModel.reset();
    modelFade = 1.0f;
    holdSamples = 0;
    phaseError = 0.0;
    servoCoeff = 1.0 - std::exp (-1.0 / (0.06 * sampleRate));
    pendingStartPhase = -1.0;

    onLevel = current.on > 0.5f ? 1.0f : 0.0f;

    spreadCurrent = 0.0;

    sampleModel.assign ((size_t) size, Model::stone);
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
    rates.hz = 0.0;
}

double PhaserRenderer::leftPhase (Model model) const noexcept
{
    return withModel (model, [] (const auto& pair) { return pair.leftPhase(); });
}

double PhaserRenderer::rightPhase (Model model) const noexcept
{
    return withModel (model, [] (const auto& pair) { return pair.rightPhase(); });
}

void PhaserRenderer::setLeftPhase (Model model, double phase) noexcept
{
    phase -= floorOf (phase);
    withModel (model, [phase] (auto& pair) { pair.setLeftPhase (phase); });
}

void PhaserRenderer::setRightPhase (Model model, double phase) noexcept
{
    phase -= floorOf (phase);
    withModel (model, [phase] (auto& pair) { pair.setRightPhase (phase); });
}

void PhaserRenderer::resetModel (Model model) noexcept
{
    withModel (model, [this] (auto& pair) { resetPair (pair); });
}

template <typename Pair>
void PhaserRenderer::resetPair (Pair& pair) noexcept
{
    pair.reset();
    lastResetModel = Pair::model;
    ++modelResetCount;
}

void PhaserRenderer::updateRate (float speed, double syncedRate) noexcept
{
    double newRate = 0.0;

    if (syncedRate > 0.0)
    {
        if (syncedRate == rates.hz)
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

    rates.hz = newRate;
    rates.biphaKnob = biphaKnobFromRate (newRate, sampleRate);
    rates.dplusRateIndex = dplusRateIndexFromHz (newRate);
}

template <typename Pair>
void PhaserRenderer::updateColorGain (float color) noexcept
{
    if (gainModel == Pair::model && color == gainColor)
        return;

    gainModel = Pair::model;
    gainColor = color;
    modelColorGain = colorGainFromDb (Pair::colorLevelDb (color));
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

    if (resetRequested.exchange (false) && activeModel)
        resetModel (*activeModel);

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
    plan.selectedModel = modelAt ((int) std::clamp (controls.model, 0.0f, (float) (numModels - 1)));
    plan.onTarget = controls.bypassed ? 0.0f : (controls.on > 0.5f ? 1.0f : 0.0f);
    speedSmoothed.setTargetValue (controls.speed);
    depthSmoothed.setTargetValue (controls.depth);
    colorSmoothed.setTargetValue (controls.color);

    phaseError = 0.0;

    if (controls.sync > 0.5f)
    {
        const auto synced = computeSyncedRate (host, speedSmoothed.getTargetValue(), blockOffset, sampleRate);
        plan.syncedRate = synced.rateHz;

        if (synced.playing && (! activeModel || plan.selectedModel == activeModel))
        {
            const double hostPhase = synced.quarterPosition / synced.cycleQuarters;

            if (activeModel)
                phaseError = wrapPhaseDifference (hostPhase - leftPhase (plan.selectedModel));
            else
                pendingStartPhase = hostPhase - std::floor (hostPhase);
        }
    }

    const bool synchronised = plan.syncedRate > 0.0;
    forEachModel ([synchronised] (auto& pair) { pair.setSynchronised (synchronised); });

    plan.spreadTarget = (double) std::clamp (controls.spread, 0.0f, 1.0f) * 0.5;
    return plan;
}

// Keeps the right oscillator exactly at left phase plus offset, whatever drift
// the two engines' separate arithmetic brought.
void PhaserRenderer::alignSpread (const ChunkPlan& plan) noexcept
{
    if (std::abs (spreadCurrent - plan.spreadTarget) <= 1e-9)
        spreadCurrent = plan.spreadTarget;

    const Model model = activeModel.value_or (plan.selectedModel);
    const double x = wrapPhaseDifference (leftPhase (model) + spreadCurrent - rightPhase (model));

    if (std::abs (x) > 1e-9)
        setRightPhase (model, rightPhase (model) + x);
}

// Which model runs on each sample, and the fade and on/off gains. Returns
// whether the chunk runs one model throughout, with no fade or on/off ramp.
bool PhaserRenderer::runModelAndLevelPass (const ChunkPlan& plan, int numSamples) noexcept
{
    const Model selectedModel = plan.selectedModel;
    const int holdLength = (int) (0.04 * sampleRate);

    // Most chunks change nothing here: every sample would write the same values.
    if (selectedModel == activeModel && holdSamples == 0 && modelFade == 1.0f && onLevel == plan.onTarget)
    {
        std::fill_n (sampleModel.begin(), numSamples, *activeModel);
        std::fill_n (sampleFade.begin(), numSamples, smoothstep (modelFade));
        std::fill_n (sampleOn.begin(), numSamples, smoothstep (onLevel));
        return true;
    }

    for (int k = 0; k < numSamples; ++k)
    {
        if (! activeModel)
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

        sampleModel[(size_t) k] = *activeModel;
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
    const Model* models = sampleModel.data();

    for (int begin = 0; begin < numSamples;)
    {
        const Model model = models[begin];
        int end = oneModel ? numSamples : begin + 1;

        while (end < numSamples && models[end] == model)
            ++end;

        withModel (model, [&] (auto& pair)
        {
            if (sampleBySample)
                renderSamplesOneByOne (pair, begin, end, dryLeft, dryRight, plan);
            else
                renderInStretches (pair, begin, end, dryLeft, dryRight, plan);
        });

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

namespace
{
    // A phase held within one cycle, as every engine takes it.
    double withinOneCycle (double phase) noexcept
    {
        return phase - floorOf (phase);
    }
}

template <typename Pair>
void PhaserRenderer::steerOscillators (Pair& pair, float speed, const ChunkPlan& plan) noexcept
{
    if (phaseError != 0.0)
    {
        const double correction = servoCoeff * phaseError;
        phaseError = std::abs (phaseError) < 1e-9 ? 0.0 : phaseError - correction;
        pair.setLeftPhase (withinOneCycle (pair.leftPhase() + correction));
        pair.setRightPhase (withinOneCycle (pair.rightPhase() + correction));
    }

    // The spread offset glides at most one cycle per second.
    if (spreadCurrent != plan.spreadTarget)
    {
        const double maxStep = 1.0 / sampleRate;
        const double step = std::clamp (plan.spreadTarget - spreadCurrent, -maxStep, maxStep);
        spreadCurrent += step;
        pair.setRightPhase (withinOneCycle (pair.rightPhase() + step));
    }

    updateRate (speed, plan.syncedRate);
}

template <typename Pair>
void PhaserRenderer::realignResetModel (Pair& pair) noexcept
{
    if (pendingStartPhase >= 0.0)
    {
        // First sample after prepare with a playing host: start on the beat.
        pair.setLeftPhase (withinOneCycle (pendingStartPhase + rates.hz / sampleRate));
        pendingStartPhase = -1.0;
    }

    pair.setRightPhase (withinOneCycle (pair.leftPhase() + spreadCurrent));
    lastResetModel.reset();
}

template <typename Pair>
void PhaserRenderer::storeWet (Pair& pair, int sample, StereoSample wet) noexcept
{
    storeGain (pair, sample);
    wetLeft[(size_t) sample] = wet.left;
    wetRight[(size_t) sample] = wet.right;
}

template <typename Pair>
void PhaserRenderer::storeGain (Pair&, int sample) noexcept
{
    updateColorGain<Pair> (sampleColor[(size_t) sample]);
    sampleGain[(size_t) sample] = modelColorGain * Pair::makeup;
}

template <typename Pair>
void PhaserRenderer::renderSamplesOneByOne (Pair& pair, int begin, int end, const float* dryLeft,
                                            const float* dryRight, const ChunkPlan& plan) noexcept
{
    // With no servo or glide under way, steering does nothing once Speed has
    // settled and the run's first sample has taken its rate.
    const int steered = begin + samplesToSteer (begin, end - begin, plan);

    for (int k = begin; k < end; ++k)
    {
        if (k < steered)
            steerOscillators (pair, sampleSpeed[(size_t) k], plan);

        StereoSample wet = pair.renderSample (dryLeft[k], dryRight[k], sampleDepth[(size_t) k], sampleColor[(size_t) k],
                                              rates);

        if (! std::isfinite (wet.left) || ! std::isfinite (wet.right))
        {
            resetPair (pair);
            wet = {};
        }

        realignAfterReset (pair);
        storeWet (pair, k, wet);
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

// The same steps as renderSamplesOneByOne, regrouped: for a stretch of samples
// the oscillators first run ahead on their own (they never hear the audio), the
// slow functions of their sweep are worked out for the whole stretch at once,
// and then the filters run. Only a sample whose output is not finite ties the
// two together: the model is reset there, so the control pass is replayed up to
// that sample and the next stretch starts after it.
template <typename Pair>
void PhaserRenderer::renderInStretches (Pair& pair, int begin, int end, const float* dryLeft, const float* dryRight,
                                        const ChunkPlan& plan) noexcept
{
    // With Color at rest the output gain is the same on every sample of the run.
    const bool gainHeld = colorHeldThisChunk;

    if (gainHeld)
    {
        updateColorGain<Pair> (sampleColor[(size_t) begin]);
        std::fill (sampleGain.begin() + begin, sampleGain.begin() + end, modelColorGain * Pair::makeup);
    }

    // The engines cannot move these buffers; say so once instead of on every sample.
    const float* const depths = sampleDepth.data();
    const float* const colors = sampleColor.data();
    float* const outLeft = wetLeft.data();
    float* const outRight = wetRight.data();
    const ControlMath& math = *controlMath;

    for (int start = begin; start < end;)
    {
        const int count = std::min (end - start, maxStretchLength);
        const ControlState before = saveControlState();
        runControlSteps (pair, start, count, plan, true);
        pair.tuneStretch (depths + start, count, math);

        for (int k = start; k < start + count; ++k)
        {
            const StereoSample wet = pair.filterSample (k - start, dryLeft[k], dryRight[k], depths[k], colors[k], math);
            outLeft[k] = wet.left;
            outRight[k] = wet.right;
        }

        // Looked for once per stretch: a test on every sample would sit in the
        // filters' way. What a blown-up model renders after that sample is
        // dropped, as the reset clears all it left behind.
        const int finite = countFinite (outLeft + start, outRight + start, count);

        if (! gainHeld)
            for (int k = start; k < start + finite; ++k)
                storeGain (pair, k);

        if (finite == count)
        {
            start += count;
            continue;
        }

        // Back to where the blown-up sample's own control step ended, then reset.
        const int k = start + finite;
        restoreControlState (before);
        runControlSteps (pair, start, finite + 1, plan, false);
        resetPair (pair);
        realignAfterReset (pair);
        storeWet (pair, k, {});
        start = k + 1;
    }
}

// The control steps of count samples from start, each as the sample-by-sample
// rendering takes them around its model; the last sample's realignment is left
// out when a reset is to come first.
template <typename Pair>
void PhaserRenderer::runControlSteps (Pair& pair, int start, int count, const ChunkPlan& plan, bool realignLast) noexcept
{
    // Once nothing steers (no servo or glide under way, Speed settled), steering
    // and realigning do nothing, so the rest of the stretch moves on in one go.
    const int oneByOne = samplesToSteer (start, count, plan);

    for (int i = 0; i < oneByOne; ++i)
    {
        const int sample = start + i;
        steerOscillators (pair, sampleSpeed[(size_t) sample], plan);
        pair.advanceSweep (i, sampleDepth[(size_t) sample], sampleColor[(size_t) sample], rates);

        if (realignLast || i + 1 < count)
            realignAfterReset (pair);
    }

    if (oneByOne < count)
    {
        const int sample = start + oneByOne;
        pair.advanceSweeps (oneByOne, sampleDepth.data() + sample, sampleColor.data() + sample, count - oneByOne, rates);
    }
}

PhaserRenderer::ControlState PhaserRenderer::saveControlState() const noexcept
{
    return { phaseError, spreadCurrent, rates, pendingStartPhase, rateSpeed, lastResetModel };
}

void PhaserRenderer::restoreControlState (const ControlState& state) noexcept
{
    phaseError = state.phaseError;
    spreadCurrent = state.spreadCurrent;
    rates = state.rates;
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
    displayModel.store (activeModel ? indexOf (*activeModel) : -1, std::memory_order_relaxed);
}

} // namespace lumeto
