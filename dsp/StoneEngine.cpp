#include "dsp/StoneEngine.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define LUMETO_STONE_LANES 1
#else
 #define LUMETO_STONE_LANES 0
#endif

namespace lumeto
{

// Four stages swept 290 Hz to 2670 Hz around the centre; feedback up to 0.92 and
// a trim that falls as Color raises the resonance, so the level stays even.
const StageSetProfile smallStoneProfile {
    "SMALL STONE",
    4,
    290.0f,
    2670.0f,
    0.0f,
    0.474f,
    0.526f,
    1.0f,
    1.0f,
    1.0f,
    0.0f,
    1.0f,
    0.92f,
    0.55f,
    { -2.3f, -1.7f, -0.7f, 0.3f, 1.5f },
};

namespace
{
    // 2 pi x 12 Hz: the DC blocker's corner.
    constexpr float kDcCornerOmega = 75.398224f;

    // Quarter turn for the rounded triangle's sine.
    constexpr float kHalfPiF = 1.5707964f;

    // Newton's derivative is floored so a nearly singular loop cannot throw u far.
    constexpr float kMinSlope = 0.25f;

    // Fills the fields Color and Depth replace on every sample.
    StageSetProfile voiceProfile (const StageSetProfile& profile, float c, float d) noexcept
    {
        StageSetProfile voiced = profile;

        const float lower = std::min (2.0f * c, 1.0f);
        const float upper = std::max (2.0f * c - 1.0f, 0.0f);
        voiced.feedback = profile.feedbackMid * lower + (profile.feedbackHigh - profile.feedbackMid) * upper;
        voiced.rateFactor = 1.0f - 0.4f * lower;

        // Above Depth 0.6 the mix leans toward the chain, reaching 0.9 wet at Depth 1.
        if (d > 0.6f)
        {
            voiced.wetMix = profile.wetMix + (0.9f - profile.wetMix) * std::min ((d - 0.6f) / 0.4f, 1.0f);
            voiced.dryMix = 1.0f - voiced.wetMix;
        }

        // Piecewise-linear trim over five Color points; written so a NaN lands on 0.
        const float p = c > 0.0f ? 4.0f * std::min (c, 1.0f) : 0.0f;
        const int i = std::min (static_cast<int> (p), 3);
        const float* points = profile.trimPoints;
        voiced.trim = -(points[i] + (points[i + 1] - points[i]) * (p - static_cast<float> (i)));

        return voiced;
    }

    // The straight triangle under the rounded one: -1 at phase 0, +1 at 0.5.
    float sweepTriangle (float phase) noexcept
    {
        const float u = phase - floorOf (phase);
        return u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u;
    }

    // Rounded triangle: -1 at phase 0, +1 at phase 0.5, with softened peaks.
    float roundedTriangle (float phase) noexcept
    {
        const float t = sweepTriangle (phase);
        return std::sin (kHalfPiF * t) * 0.45f + t * 0.55f;
    }

    // Sweep position from the rounded triangle's two parts and the depth factor.
    float sweepExponent (float sine, float triangle, float depthFactor, float logRatio, float logLow) noexcept
    {
        const float lfo = sine * 0.45f + triangle * 0.55f;
        const float position = depthFactor * 0.5f * lfo + 0.5f;
        return logRatio * position + logLow;
    }

    // One stage of the prediction: the stage input passes the clipper, then the
    // stage's linear relation; slope follows d(output)/d(u).
    template <bool unitDrive>
    inline void predictStage (float& z, float& slope, float direct, float offset, float k) noexcept
    {
        const float q = unitDrive ? softClip (z) : softClip (z * k);
        z = direct * (unitDrive ? q : q / k) + offset;
        slope = slope * (1.0f - q * q) * direct;
    }

    inline float newtonStep (float u, float input, float feedback, float z, float slope) noexcept
    {
        const float residual = (u - input) - feedback * z;
        const float derivative = std::max (1.0f - feedback * slope, kMinSlope);
        return u - residual / derivative;
    }

    // x 1 and / 1 change nothing, so a unit drive leaves them out.
    template <bool unitDrive>
    inline float driveClip (float z, float k) noexcept
    {
        return unitDrive ? softClip (z) : softClip (z * k) / k;
    }

    struct NothingAside
    {
        void operator() (int) const noexcept {}
    };
} // namespace

//==============================================================================
void StageSet::prepare (float sampleRate) noexcept
{
    dcPole = 1.0f - kDcCornerOmega / sampleRate;
    coefficientFrom = -1.0f;
    tuning = {};
    reset();
}

void StageSet::reset() noexcept
{
    for (auto& stage : stages)
        stage.clear();

    feedbackMemory = 0.0f;
    loopInput = 0.0f;
    dcInput = 0.0f;
    dcOutput = 0.0f;
    lastResidual = 0.0f;
}

void StageSet::updateSweepLogs (float low, float high) noexcept
{
    logRatio = std::log (high / low);
    logLow = std::log (low);
    logLowFrom = low;
    logHighFrom = high;
}

StageSet::Tuning StageSet::tune (float lfo, float depthFactor, float sampleRate,
                                 const StageSetProfile& voiced) noexcept
{
    // Corner: exponential in the sweep position, so the sweep is even in pitch.
    const float position = depthFactor * 0.5f * lfo + 0.5f;

    if (voiced.sweepLow != logLowFrom || voiced.sweepHigh != logHighFrom)
        updateSweepLogs (voiced.sweepLow, voiced.sweepHigh);

    const float corner = std::exp (logRatio * position + logLow);

    // At Depth 0 the corner never moves; skip the tangent then.
    if (corner != coefficientFrom)
    {
        coefficientCached = TptAllpass::coefficient (corner, sampleRate);
        coefficientFrom = corner;
    }

    Tuning result;
    result.cornerHz = std::min (corner, 0.45f * sampleRate);
    result.coefficient = coefficientCached;
    return result;
}

void StageSet::startLoop (float input, float feedback, float& u, float* offsets, float& direct) const noexcept
{
    // Each stage's output is B x its input + G_i, the all-pass written on its
    // stored state; the loop is solved on that relation without touching the stages.
    const float a = tuning.coefficient;
    direct = 2.0f * a - 1.0f;

    for (int i = 0; i < numStages; ++i)
        offsets[i] = 2.0f * (1.0f - a) * stages[i].state;

    u = input + feedback * feedbackMemory;
}

template <bool unitDrive, typename Aside>
float StageSet::runLoop (float input, float feedback, float k, Aside&& aside) noexcept
{
    float u = input;

    if (feedback != 0.0f)
    {
        float offsets[numStages];
        float direct;
        startLoop (input, feedback, u, offsets, direct);

        for (int iteration = 0; iteration < 2; ++iteration)
        {
            float z = u;
            float slope = 1.0f;

            for (int i = 0; i < numStages; ++i)
                predictStage<unitDrive> (z, slope, direct, offsets[i], k);

            u = newtonStep (u, input, feedback, z, slope);

            if (iteration == 0)
                aside (0);
        }
    }
    else
    {
        aside (0);
    }

    loopInput = u;
    float z = u;

    for (auto& stage : stages)
        z = stage.process (driveClip<unitDrive> (z, k), tuning.coefficient);

    return z;
}

template <bool unitDrive, typename Aside>
void StageSet::runLoopPair (StageSet& left, StageSet& right, float inputLeft, float inputRight,
                            float feedbackLeft, float feedbackRight, float kLeft, float kRight,
                            float& outLeft, float& outRight, Aside&& aside) noexcept
{
    // Both lanes' steps are written side by side: the two chains do not depend
    // on each other, so the processor overlaps their latencies.
    float uLeft = inputLeft;
    float uRight = inputRight;

    if (feedbackLeft != 0.0f && feedbackRight != 0.0f)
    {
        float offsetsLeft[numStages];
        float offsetsRight[numStages];
        float directLeft, directRight;
        left.startLoop (inputLeft, feedbackLeft, uLeft, offsetsLeft, directLeft);
        right.startLoop (inputRight, feedbackRight, uRight, offsetsRight, directRight);

        for (int iteration = 0; iteration < 2; ++iteration)
        {
            float zLeft = uLeft;
            float zRight = uRight;
            float slopeLeft = 1.0f;
            float slopeRight = 1.0f;

            for (int i = 0; i < numStages; ++i)
            {
                predictStage<unitDrive> (zLeft, slopeLeft, directLeft, offsetsLeft[i], kLeft);
                predictStage<unitDrive> (zRight, slopeRight, directRight, offsetsRight[i], kRight);
            }

            uLeft = newtonStep (uLeft, inputLeft, feedbackLeft, zLeft, slopeLeft);
            uRight = newtonStep (uRight, inputRight, feedbackRight, zRight, slopeRight);
            aside (iteration);
        }
    }
    else if (feedbackLeft != 0.0f || feedbackRight != 0.0f)
    {
        // Only one loop closed: no pairing to gain, run each on its own.
        outLeft = left.runLoop<unitDrive> (inputLeft, feedbackLeft, kLeft, aside);
        outRight = right.runLoop<unitDrive> (inputRight, feedbackRight, kRight, [&aside] (int) { aside (1); });
        return;
    }
    else
    {
        aside (0);
        aside (1);
    }

    left.loopInput = uLeft;
    right.loopInput = uRight;
    float zLeft = uLeft;
    float zRight = uRight;

    for (int i = 0; i < numStages; ++i)
    {
        zLeft = left.stages[i].process (driveClip<unitDrive> (zLeft, kLeft), left.tuning.coefficient);
        zRight = right.stages[i].process (driveClip<unitDrive> (zRight, kRight), right.tuning.coefficient);
    }

    outLeft = zLeft;
    outRight = zRight;
}

#if LUMETO_STONE_LANES
namespace
{
    // softClip on each lane, the same arithmetic in the same order. The limit to
    // +-3 is skipped when no lane needs it: a well-predicted branch adds nothing
    // to the loop's dependency chain, min and max would.
    inline __m128 softClipLanes (__m128 x) noexcept
    {
        const __m128 limit = _mm_set1_ps (3.0f);
        const __m128 negativeLimit = _mm_set1_ps (-3.0f);
        const __m128 outside = _mm_or_ps (_mm_cmplt_ps (x, negativeLimit), _mm_cmplt_ps (limit, x));

        // max (-3, x) then min (3, .) give exactly std::clamp's values, NaN included.
        if (_mm_movemask_ps (outside) != 0)
            x = _mm_min_ps (limit, _mm_max_ps (negativeLimit, x));

        const __m128 squared = _mm_mul_ps (x, x);
        const __m128 numerator = _mm_mul_ps (x, _mm_add_ps (squared, _mm_set1_ps (27.0f)));
        const __m128 denominator = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (9.0f), squared), _mm_set1_ps (27.0f));
        return _mm_div_ps (numerator, denominator);
    }

    inline __m128 selectLanes (__m128 mask, __m128 whereSet, __m128 whereClear) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, whereSet), _mm_andnot_ps (mask, whereClear));
    }

    // floorOf on each lane, value for value: truncation where it is exact, a step
    // down for negative fractions, the sign kept on zeros, and every value from
    // 2^23 on (infinities and NaN too) passed through whole.
    inline __m128 floorLanes (__m128 x) noexcept
    {
        const __m128 signBit = _mm_set1_ps (-0.0f);
        const __m128 inRange = _mm_cmplt_ps (_mm_andnot_ps (signBit, x), _mm_set1_ps (8388608.0f));
        const __m128 whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x));
        const __m128 stepDown = _mm_cmplt_ps (x, whole);
        const __m128 signedWhole = _mm_or_ps (_mm_andnot_ps (signBit, whole), _mm_and_ps (signBit, x));
        const __m128 floored = selectLanes (stepDown, _mm_sub_ps (whole, _mm_set1_ps (1.0f)), signedWhole);
        return selectLanes (inRange, floored, x);
    }

    // sweepTriangle on four phases.
    inline __m128 sweepTriangleLanes (__m128 phase) noexcept
    {
        const __m128 u = _mm_sub_ps (phase, floorLanes (phase));
        const __m128 four = _mm_set1_ps (4.0f);
        const __m128 rising = _mm_sub_ps (_mm_mul_ps (four, u), _mm_set1_ps (1.0f));
        const __m128 falling = _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (four, u));
        return selectLanes (_mm_cmplt_ps (u, _mm_set1_ps (0.5f)), rising, falling);
    }

    inline __m128 pairLanes (float left, float right) noexcept
    {
        return _mm_setr_ps (left, right, 0.0f, 0.0f);
    }

    inline float laneOf (__m128 v, int lane) noexcept
    {
        alignas (16) float values[4];
        _mm_store_ps (values, v);
        return values[lane];
    }
} // namespace

template <typename Aside>
bool StageSet::runLoopPairInLanes (StageSet& left, StageSet& right, float inputLeft, float inputRight,
                                   float feedbackLeft, float feedbackRight, float& outLeft, float& outRight,
                                   Aside&& aside) noexcept
{
    const bool closed = feedbackLeft != 0.0f;

    if (closed != (feedbackRight != 0.0f))
        return false;

    // Left in lane 0, right in lane 1; every step is runLoop's scalar step on
    // both lanes at once, with the same operations in the same order.
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128 a = pairLanes (left.tuning.coefficient, right.tuning.coefficient);
    const __m128 input = pairLanes (inputLeft, inputRight);
    __m128 states[numStages];

    for (int i = 0; i < numStages; ++i)
        states[i] = pairLanes (left.stages[i].state, right.stages[i].state);

    __m128 u = input;

    if (closed)
    {
        const __m128 feedback = pairLanes (feedbackLeft, feedbackRight);
        const __m128 direct = _mm_sub_ps (_mm_mul_ps (two, a), one);
        const __m128 offsetScale = _mm_mul_ps (two, _mm_sub_ps (one, a));
        __m128 offsets[numStages];

        for (int i = 0; i < numStages; ++i)
            offsets[i] = _mm_mul_ps (offsetScale, states[i]);

        u = _mm_add_ps (input, _mm_mul_ps (feedback, pairLanes (left.feedbackMemory, right.feedbackMemory)));

        for (int iteration = 0; iteration < 2; ++iteration)
        {
            __m128 z = u;
            __m128 slope = one;

            for (int i = 0; i < numStages; ++i)
            {
                const __m128 q = softClipLanes (z);
                z = _mm_add_ps (_mm_mul_ps (direct, q), offsets[i]);
                slope = _mm_mul_ps (_mm_mul_ps (slope, _mm_sub_ps (one, _mm_mul_ps (q, q))), direct);
            }

            const __m128 residual = _mm_sub_ps (_mm_sub_ps (u, input), _mm_mul_ps (feedback, z));
            const __m128 derivative = _mm_max_ps (_mm_set1_ps (kMinSlope),
                                                  _mm_sub_ps (one, _mm_mul_ps (feedback, slope)));
            u = _mm_sub_ps (u, _mm_div_ps (residual, derivative));
            aside (iteration);
        }
    }
    else
    {
        aside (0);
        aside (1);
    }

    __m128 z = u;

    for (int i = 0; i < numStages; ++i)
    {
        // The TPT all-pass step on both lanes.
        const __m128 x = softClipLanes (z);
        const __m128 v = _mm_mul_ps (_mm_sub_ps (x, states[i]), a);
        const __m128 lp = _mm_add_ps (states[i], v);
        states[i] = _mm_add_ps (v, lp);
        z = _mm_sub_ps (_mm_mul_ps (two, lp), x);
    }

    for (int i = 0; i < numStages; ++i)
    {
        left.stages[i].state = laneOf (states[i], 0);
        right.stages[i].state = laneOf (states[i], 1);
    }

    left.loopInput = laneOf (u, 0);
    right.loopInput = laneOf (u, 1);
    outLeft = laneOf (z, 0);
    outRight = laneOf (z, 1);
    return true;
}
#else
template <typename Aside>
bool StageSet::runLoopPairInLanes (StageSet&, StageSet&, float, float, float, float, float&, float&, Aside&&) noexcept
{
    return false;
}
#endif

float StageSet::endSample (float input, float chainOutput, const StageSetProfile& voiced) noexcept
{
    feedbackMemory = chainOutput;
    lastResidual = (loopInput - input) - voiced.feedback * chainOutput;

    const float mix = input * voiced.dryMix + chainOutput * voiced.wetMix;

    const float out = mix - dcInput + dcPole * dcOutput;
    dcInput = mix;
    dcOutput = out;

    if (voiced.trim != trimDbFrom)
    {
        trimGain = std::pow (10.0f, voiced.trim / 20.0f);
        trimDbFrom = voiced.trim;
    }

    return out * voiced.outputLevel * trimGain;
}

float StageSet::process (float x, const StageSetProfile& voiced) noexcept
{
    const float input = x * voiced.inputGain;
    const float k = voiced.stageDrive;

    const float chainOutput = k == 1.0f ? runLoop<true> (input, voiced.feedback, k, NothingAside {})
                                        : runLoop<false> (input, voiced.feedback, k, NothingAside {});

    return endSample (input, chainOutput, voiced);
}

float StageSet::process (float x, float lfo, float depthFactor, float sampleRate, const StageSetProfile& voiced) noexcept
{
    setTuning (tune (lfo, depthFactor, sampleRate, voiced));
    return process (x, voiced);
}

template <typename Aside>
StereoSample StageSet::processPair (StageSet& left, StageSet& right, float xLeft, float xRight,
                                    const StageSetProfile& voicedLeft, const StageSetProfile& voicedRight,
                                    Aside&& aside) noexcept
{
    const float inputLeft = xLeft * voicedLeft.inputGain;
    const float inputRight = xRight * voicedRight.inputGain;
    const float kLeft = voicedLeft.stageDrive;
    const float kRight = voicedRight.stageDrive;
    const float feedbackLeft = voicedLeft.feedback;
    const float feedbackRight = voicedRight.feedback;
    float chainLeft, chainRight;

    if (kLeft == 1.0f && kRight == 1.0f)
    {
        if (! runLoopPairInLanes (left, right, inputLeft, inputRight, feedbackLeft, feedbackRight, chainLeft,
                                  chainRight, aside))
            runLoopPair<true> (left, right, inputLeft, inputRight, feedbackLeft, feedbackRight, kLeft, kRight,
                               chainLeft, chainRight, aside);
    }
    else
    {
        runLoopPair<false> (left, right, inputLeft, inputRight, feedbackLeft, feedbackRight, kLeft, kRight,
                            chainLeft, chainRight, aside);
    }

    StereoSample out;
    out.left = left.endSample (inputLeft, chainLeft, voicedLeft);
    out.right = right.endSample (inputRight, chainRight, voicedRight);
    return out;
}

//==============================================================================
StoneEngine::StoneEngine (const StageSetProfile& profileToUse) noexcept
    : profile (&profileToUse), voiced (profileToUse)
{
    stageSet.prepare (sampleRate);
}

void StoneEngine::prepare (double newSampleRate, StoneChannel newRole) noexcept
{
    sampleRate = static_cast<float> (newSampleRate);
    stageSet.prepare (sampleRate);
    aheadValid = false;
    stepValid = false;
    voicedValid = false;
    reset();
    role = newRole;
}

void StoneEngine::reset() noexcept
{
    stageSet.reset();
    phase = 0.0f;
}

const StageSetProfile& StoneEngine::voice (float color, float depth) noexcept
{
    // Color and Depth are smoothed, so they sit still most of the time.
    if (! voicedValid || color != voicedColor || depth != voicedDepth)
    {
        voiced = voiceProfile (*profile, color, depth);
        voicedColor = color;
        voicedDepth = depth;
        voicedValid = true;
    }

    return voiced;
}

float StoneEngine::advancePhaseOf (float& p) noexcept
{
    // A synchronised sweep keeps the host's tempo whatever Color asks.
    const float rateFactor = synchronised ? 1.0f : voiced.rateFactor;

    // The rate and its factor rarely move: keep their step per sample.
    if (rateHz != stepRate || rateFactor != stepFactor || ! stepValid)
    {
        stepRate = rateHz;
        stepFactor = rateFactor;
        phaseStep = rateHz * rateFactor / sampleRate;
        stepValid = true;
    }

    p = p + phaseStep;

    if (p >= 1.0f)
        p -= 1.0f;

    return rateFactor;
}

float StoneEngine::advancePhase() noexcept
{
    return advancePhaseOf (phase);
}

void StoneEngine::tuneStages (float depthFactor) noexcept
{
    if (aheadValid && phase == aheadPhase && depthFactor == aheadDepthFactor)
        stageSet.setTuning (aheadTuning);
    else
        stageSet.setTuning (stageSet.tune (roundedTriangle (phase), depthFactor, sampleRate, voiced));
}

// The tangent, exponential and sine of a tuning are slow, and the loop cannot
// start before its tuning is known. So each sample also tunes for the next
// sample's likely phase (same rate, Color and Depth) while its own loop runs; the
// next sample takes that tuning only if its phase and depth are exactly the ones
// it was made for, so the numbers are the same as if it had been worked out
// then. Automation or a phase jump just costs a second tuning on that sample.
void StoneEngine::tuneAhead (float depthFactor, float rateFactor) noexcept
{
    float next = phase + rateHz * rateFactor / sampleRate;

    if (next >= 1.0f)
        next -= 1.0f;

    aheadTuning = stageSet.tune (roundedTriangle (next), depthFactor, sampleRate, voiced);
    aheadPhase = next;
    aheadDepthFactor = depthFactor;
    aheadValid = true;
}

float StoneEngine::process (float x, float depth, float color) noexcept
{
    voice (color, depth);
    const float depthFactor = 2.0f * depth;
    const float rateFactor = advancePhase();
    tuneStages (depthFactor);

    const float input = x * voiced.inputGain;
    const float k = voiced.stageDrive;
    const auto ahead = [&] (int) { tuneAhead (depthFactor, rateFactor); };
    const float chainOutput = k == 1.0f ? stageSet.runLoop<true> (input, voiced.feedback, k, ahead)
                                        : stageSet.runLoop<false> (input, voiced.feedback, k, ahead);

    return stageSet.endSample (input, chainOutput, voiced);
}

StereoSample StoneEngine::processPair (StoneEngine& left, StoneEngine& right, float xLeft, float xRight,
                                       float depth, float color) noexcept
{
    left.voice (color, depth);
    right.voice (color, depth);
    const float depthFactor = 2.0f * depth;
    const float rateFactorLeft = left.advancePhase();
    const float rateFactorRight = right.advancePhase();
    left.tuneStages (depthFactor);
    right.tuneStages (depthFactor);

    // One engine's look-ahead during each Newton step, so each lands where the
    // processor has room to run it beside the loops.
    const auto ahead = [&] (int step)
    {
        if (step == 0)
            left.tuneAhead (depthFactor, rateFactorLeft);
        else
            right.tuneAhead (depthFactor, rateFactorRight);
    };

    return StageSet::processPair (left.stageSet, right.stageSet, xLeft, xRight, left.voiced, right.voiced, ahead);
}

float StoneEngine::advanceSweep (float depth, float color) noexcept
{
    voice (color, depth);
    advancePhase();
    return phase;
}

void StoneEngine::advanceSweepPair (StoneEngine& left, StoneEngine& right, const float* depths, const float* colors,
                                    int count, float* leftPhases, float* rightPhases) noexcept
{
    // The phases stay in registers for the run instead of going through memory
    // on every sample.
    float pLeft = left.phase;
    float pRight = right.phase;

    for (int k = 0; k < count;)
    {
        // Each sample voices both engines and moves them on by their step; while
        // Color and Depth hold the voicing and the steps stay the same (the rate
        // is set for the whole stretch), so such a run only adds the steps.
        left.voice (colors[k], depths[k]);
        right.voice (colors[k], depths[k]);
        left.advancePhaseOf (pLeft);
        right.advancePhaseOf (pRight);
        leftPhases[k] = pLeft;
        rightPhases[k] = pRight;

        const float color = colors[k];
        const float depth = depths[k];
        const float stepLeft = left.phaseStep;
        const float stepRight = right.phaseStep;

        for (++k; k < count && colors[k] == color && depths[k] == depth; ++k)
        {
            pLeft = pLeft + stepLeft;
            pRight = pRight + stepRight;

            if (pLeft >= 1.0f)
                pLeft -= 1.0f;

            if (pRight >= 1.0f)
                pRight -= 1.0f;

            leftPhases[k] = pLeft;
            rightPhases[k] = pRight;
        }
    }

    left.phase = pLeft;
    right.phase = pRight;
}

void StoneEngine::tuneStretch (const float* phases, const float* depths, int count, const ControlMath& math,
                               StageSet::Tuning* tunings) noexcept
{
    StageSet& set = stageSet;

    if (profile->sweepLow != set.logLowFrom || profile->sweepHigh != set.logHighFrom)
        set.updateSweepLogs (profile->sweepLow, profile->sweepHigh);

    // The steps of tune(), each over the stretch, with the math's sine,
    // exponential and tangent in between.
    float triangles[maxStretchLength];
    float values[maxStretchLength] = {}; // all written before use; cleared for the compiler
    const float cornerLimit = 0.45f * sampleRate;
    int first = 0;

   #if LUMETO_STONE_LANES
    // Four at a time: the floor's branches, one by one, cost more than the rest
    // of the tuning put together.
    for (; first + 4 <= count; first += 4)
    {
        const __m128 triangle = sweepTriangleLanes (_mm_loadu_ps (phases + first));
        _mm_storeu_ps (triangles + first, triangle);
        _mm_storeu_ps (values + first, _mm_mul_ps (_mm_set1_ps (kHalfPiF), triangle));
    }
   #endif

    for (int k = first; k < count; ++k)
    {
        triangles[k] = sweepTriangle (phases[k]);
        values[k] = kHalfPiF * triangles[k];
    }

    math.sinFloat (values, values, count);

    for (int k = 0; k < count; ++k)
        values[k] = sweepExponent (values[k], triangles[k], 2.0f * depths[k], set.logRatio, set.logLow);

    math.expFloat (values, values, count);

    for (int k = 0; k < count; ++k)
    {
        tunings[k].cornerHz = std::min (values[k], cornerLimit);
        values[k] = kPiF * tunings[k].cornerHz / sampleRate;
    }

    math.tanFloat (values, values, count);

    for (int k = 0; k < count; ++k)
        tunings[k].coefficient = TptAllpass::fromTangent (values[k]);
}

StereoSample StoneEngine::filterPair (StoneEngine& left, StoneEngine& right, float xLeft, float xRight,
                                      float depth, float color, const StageSet::Tuning& tuningLeft,
                                      const StageSet::Tuning& tuningRight) noexcept
{
    left.voice (color, depth);
    right.voice (color, depth);
    left.stageSet.setTuning (tuningLeft);
    right.stageSet.setTuning (tuningRight);
    return StageSet::processPair (left.stageSet, right.stageSet, xLeft, xRight, left.voiced, right.voiced,
                                  NothingAside {});
}

//==============================================================================
BiquadCoefficients stoneShelfCoefficients (double sampleRate) noexcept
{
    return lowShelf (60.0, -4.0, sampleRate);
}

StereoSample renderStonePair (StoneEngine& left, StoneEngine& right, Biquad& shelf,
                              float dryLeft, float dryRight, float depth, float color, double rateHz) noexcept
{
    const auto rate = static_cast<float> (rateHz);
    left.setRate (rate);
    right.setRate (rate);

    return shelveStonePair (shelf, StoneEngine::processPair (left, right, dryLeft, dryRight, depth, color));
}

StereoSample shelveStonePair (Biquad& shelf, StereoSample wet) noexcept
{
    StereoSample out;
    out.left = static_cast<float> (shelf.process (static_cast<double> (wet.left), 0));
    out.right = static_cast<float> (shelf.process (static_cast<double> (wet.right), 1));
    return out;
}

} // namespace lumeto
