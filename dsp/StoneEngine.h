#pragma once

// STONE: four saturating all-pass stages in a strong positive feedback loop,
// swept by a rounded triangle. One engine per channel; a shared 60 Hz low shelf
// follows both. Everything in the engine runs in single precision, the shelf in
// double.

#include "dsp/ControlMath.h"
#include "dsp/FilterPrimitives.h"

namespace lumeto
{

// The voicing of a stage set. Fields marked "per sample" are replaced from the
// Color and Depth controls on every sample; the record itself never changes.
struct StageSetProfile
{
    const char* name;
    int stageCount;
    float sweepLow;      // corner in Hz at sweep position 0
    float sweepHigh;     // corner in Hz at sweep position 1
    float feedback;      // per sample, from Color
    float dryMix;        // per sample above Depth 0.6
    float wetMix;        // per sample above Depth 0.6
    float stageDrive;    // k: a stage input x becomes softClip (k x) / k
    float inputGain;
    float outputLevel;
    float trim;          // dB, per sample, from Color
    float rateFactor;    // per sample, from Color
    float feedbackHigh;  // feedback at Color 1
    float feedbackMid;   // feedback at Color 0.5
    float trimPoints[5]; // negated trim in dB at Color 0, 0.25, 0.5, 0.75, 1
};

extern const StageSetProfile smallStoneProfile;

class StoneEngine;

// Four TPT all-pass stages sharing one corner, each with a soft clipper in front,
// inside a feedback loop that is solved for the current sample (no unit delay)
// with two Newton steps, followed by the dry/wet mix, a 12 Hz DC blocker and the
// trim.
class StageSet
{
public:
    static constexpr int numStages = 4;

    // The corner of the stages and its all-pass coefficient.
    struct Tuning
    {
        float cornerHz = 0.0f; // after the 0.45 x fs limit
        float coefficient = 0.0f;
    };

    void prepare (float sampleRate) noexcept;
    void reset() noexcept;

    // Corner and coefficient for a sweep value lfo (-1..1) and a depth factor
    // (2 x Depth). Depends on nothing else, so it may be worked out ahead of use.
    Tuning tune (float lfo, float depthFactor, float sampleRate, const StageSetProfile& voiced) noexcept;
    void setTuning (const Tuning& newTuning) noexcept { tuning = newTuning; }

    // One sample through the loop, mix, DC blocker and trim at the current tuning;
    // voiced is the profile with its per-sample fields replaced.
    float process (float x, const StageSetProfile& voiced) noexcept;

    // Tunes, then processes one sample.
    float process (float x, float lfo, float depthFactor, float sampleRate, const StageSetProfile& voiced) noexcept;

    float getCornerHz() const noexcept { return tuning.cornerHz; }
    float getLastResidual() const noexcept { return lastResidual; }

private:
    friend class StoneEngine;

    void updateSweepLogs (float low, float high) noexcept;

    // Fills the linear relation of each stage and the first guess of the loop input.
    void startLoop (float input, float feedback, float& u, float* offsets, float& direct) const noexcept;

    // Solves u = input + feedback x chain (u) with two Newton steps, then advances
    // the chain from u; returns the chain output. aside() is called once, midway,
    // for independent work the processor can overlap with the loop.
    template <bool unitDrive, typename Aside>
    float runLoop (float input, float feedback, float k, Aside&& aside) noexcept;

    // Two stage sets on one sample each, with exactly the results of two process
    // calls, but side by side so their long dependency chains overlap; aside (0)
    // and aside (1) are called midway.
    template <typename Aside>
    static StereoSample processPair (StageSet& left, StageSet& right, float xLeft, float xRight,
                                     const StageSetProfile& voicedLeft, const StageSetProfile& voicedRight,
                                     Aside&& aside) noexcept;

    template <bool unitDrive, typename Aside>
    static void runLoopPair (StageSet& left, StageSet& right, float inputLeft, float inputRight,
                             float feedbackLeft, float feedbackRight, float kLeft, float kRight,
                             float& outLeft, float& outRight, Aside&& aside) noexcept;

    // runLoopPair for unit drive with both lanes in one vector register, where
    // the target has one; returns false, having done nothing, where it cannot.
    template <typename Aside>
    static bool runLoopPairInLanes (StageSet& left, StageSet& right, float inputLeft, float inputRight,
                                    float feedbackLeft, float feedbackRight, float& outLeft, float& outRight,
                                    Aside&& aside) noexcept;

    // Feedback memory, mix, DC blocker and trim.
    float endSample (float input, float chainOutput, const StageSetProfile& voiced) noexcept;

    TptAllpass stages[numStages];
    Tuning tuning;                  // all four stages share it on the current sample
    float feedbackMemory = 0.0f;    // chain output of the previous sample
    float loopInput = 0.0f;         // solved loop input of the current sample
    float dcInput = 0.0f;
    float dcOutput = 0.0f;
    float dcPole = 0.0f;

    // Cached: the two logarithms of the sweep range (computed on first use),
    // and the trim gain.
    float logLowFrom = 0.0f;
    float logHighFrom = 0.0f;
    float logRatio = 0.0f;
    float logLow = 0.0f;
    float trimDbFrom = 0.0f;
    float trimGain = 1.0f;

    // Cached: the coefficient of the last corner tuned (Depth 0 holds the corner).
    float coefficientFrom = -1.0f;
    float coefficientCached = 0.0f;

    float lastResidual = 0.0f;
};

enum class StoneChannel
{
    left,
    right
};

class StoneEngine
{
public:
    explicit StoneEngine (const StageSetProfile& profile = smallStoneProfile) noexcept;

    void prepare (double sampleRate, StoneChannel role) noexcept;
    void reset() noexcept;

    void setRate (float hz) noexcept { rateHz = hz; }
    void setSynchronised (bool shouldBeSynchronised) noexcept { synchronised = shouldBeSynchronised; }

    float process (float x, float depth, float color) noexcept;

    // The same as left.process then right.process, with both chains run side by side.
    static StereoSample processPair (StoneEngine& left, StoneEngine& right, float xLeft, float xRight,
                                     float depth, float color) noexcept;

    float getPhase() const noexcept { return phase; }
    void setPhase (float cycles) noexcept { phase = cycles; }
    StoneChannel getRole() const noexcept { return role; }

    // The same sample split in three, so a stretch of samples can have its sweep
    // worked out ahead of the loops. First, per sample, the oscillator moves on
    // (at the rate set before); the phase it reaches is returned.
    float advanceSweep (float depth, float color) noexcept;
    // advanceSweep on both engines for count samples in a row.
    static void advanceSweepPair (StoneEngine& left, StoneEngine& right, const float* depths, const float* colors,
                                  int count, float* leftPhases, float* rightPhases) noexcept;

    // Then, for the whole stretch, the stages' tuning at each recorded phase and
    // Depth, with the given math.
    void tuneStretch (const float* phases, const float* depths, int count, const ControlMath& math,
                      StageSet::Tuning* tunings) noexcept;

    // Then, per sample, both engines' loops at the tunings worked out for it.
    static StereoSample filterPair (StoneEngine& left, StoneEngine& right, float xLeft, float xRight,
                                    float depth, float color, const StageSet::Tuning& tuningLeft,
                                    const StageSet::Tuning& tuningRight) noexcept;

    // Corner of the four stages on the last sample, after the 0.45 x fs limit.
    float getCornerHz() const noexcept { return stageSet.getCornerHz(); }

    // How far the last sample's loop input missed the feedback equation
    // u = input + feedback x chain (u), measured on the chain as it ran.
    float getLastResidual() const noexcept { return stageSet.getLastResidual(); }

private:
    // The profile with Color's and Depth's fields filled in, redone only when
    // either changed.
    const StageSetProfile& voice (float color, float depth) noexcept;

    // Moves the phase one sample on; returns the rate factor it used (1 when
    // synchronised).
    float advancePhase() noexcept;
    // The same step on a phase the caller holds.
    float advancePhaseOf (float& p) noexcept;

    // Tunes the stages for the current phase, from the tuning worked out ahead
    // when it was made for this very phase and depth.
    void tuneStages (float depthFactor) noexcept;

    // Works out the tuning for the phase the next sample will have if rate,
    // Color and Depth stay as they are.
    void tuneAhead (float depthFactor, float rateFactor) noexcept;

    const StageSetProfile* profile;
    StoneChannel role = StoneChannel::left;
    float sampleRate = 44100.0f;
    float phase = 0.0f;
    float rateHz = 0.0f;
    bool synchronised = false;
    StageSet stageSet;

    StageSetProfile voiced;
    bool voicedValid = false;
    float voicedColor = 0.0f;
    float voicedDepth = 0.0f;

    bool stepValid = false;
    float stepRate = 0.0f;
    float stepFactor = 0.0f;
    float phaseStep = 0.0f;

    bool aheadValid = false;
    float aheadPhase = 0.0f;
    float aheadDepthFactor = 0.0f;
    StageSet::Tuning aheadTuning;
};

// The 60 Hz, -4 dB low shelf that follows both STONE engines.
BiquadCoefficients stoneShelfCoefficients (double sampleRate) noexcept;

// One sample of the model: each engine on its own channel, then the shared shelf
// (channel 0 left, 1 right).
StereoSample renderStonePair (StoneEngine& left, StoneEngine& right, Biquad& shelf,
                              float dryLeft, float dryRight, float depth, float color, double rateHz) noexcept;

// The shared shelf on a pair of engine outputs.
StereoSample shelveStonePair (Biquad& shelf, StereoSample wet) noexcept;

} // namespace lumeto
