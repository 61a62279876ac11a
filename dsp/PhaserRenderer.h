#pragma once

// The audio side of the plug-in: turns host blocks into output in place, chunk by
// chunk. It owns the four models' engines, smooths the controls, switches models
// with a fade through dry, ramps the effect on and off, locks the oscillators to
// the host tempo and publishes what the phase screen shows. It takes plain numbers
// from its owner and knows nothing of the plug-in framework.

#include "dsp/BiphaEngine.h"
#include "dsp/ControlMath.h"
#include "dsp/DplusEngine.h"
#include "dsp/FilterPrimitives.h"
#include "dsp/LinearSmoother.h"
#include "dsp/Mf12Engine.h"
#include "dsp/Modulation.h"
#include "dsp/StoneEngine.h"

#include <atomic>
#include <vector>

namespace lumeto
{

inline constexpr int numModels = 4;

// The seven parameters' raw values as read at the start of a chunk.
struct ChunkControls
{
    float on = 1.0f;
    float model = 0.0f;
    float color = 0.8f;
    float spread = 0.1f;
    float depth = 0.5f;
    float speed = 0.23299f;
    float sync = 0.0f;
    bool bypassed = false;
};

class PhaserRenderer
{
public:
    void prepare (double newSampleRate, int maximumBlockSize, const ChunkControls& current);

    // Largest chunk the renderer was prepared for; 0 before the first prepare.
    int getMaxChunkSize() const noexcept { return (int) wetLeft.size(); }

    // Renders one chunk of at most getMaxChunkSize() samples in place. chunkOffset is
    // the chunk's start inside the host block (for the host position); host is what
    // the play head said, read by the owner only while Sync is on.
    // A control that is not finite stands for the last finite value it had (its
    // default before any), so no model's smoothing or sweep can take it in.
    void renderChunk (float* const* channels, int numChannels, int chunkOffset, int numSamples,
                      const ChunkControls& controls, const HostPosition& host, bool displayActive) noexcept;

    // Any thread: the next chunk clears the running model's engines.
    void requestReset() noexcept { resetRequested.exchange (true); }

    // The math of the models' control paths: the fastest this processor runs
    // unless set otherwise. Set it outside rendering.
    void setControlMath (ControlMathKind kind) noexcept { controlMath = &controlMathFor (kind); }
    ControlMathKind getControlMathKind() const noexcept { return controlMath->kind; }

    // Renders every model one sample at a time, each control path beside its
    // filters: the reference the stretch-wise rendering is measured against.
    void setRenderSampleBySample (bool shouldRenderSampleBySample) noexcept { sampleBySample = shouldRenderSampleBySample; }

    // Display values for the phase screen.
    float takePeakLevel() noexcept { return peakLevel.exchange (0.0f); }
    std::atomic<float>& getPeakLevel() noexcept { return peakLevel; }
    float getDisplayRateHz() const noexcept { return displayRateHz.load (std::memory_order_relaxed); }
    int getDisplayModel() const noexcept { return displayModel.load (std::memory_order_relaxed); }

    // Read-outs for tests and benchmarks.
    int getActiveModel() const noexcept { return activeModel; }
    double getRateHz() const noexcept { return rateHz; }
    double getBiphaKnob() const noexcept { return biphaKnob; }
    double getDplusRateIndex() const noexcept { return dplusRateIndex; }
    double getSpreadOffset() const noexcept { return spreadCurrent; }
    // How many times a model's engines were reset since construction.
    int getModelResetCount() const noexcept { return modelResetCount; }
    double leftPhase (int model) const noexcept;
    double rightPhase (int model) const noexcept;
    void setLeftPhase (int model, double phase) noexcept;
    void setRightPhase (int model, double phase) noexcept;
    void resetModel (int model) noexcept;

private:
    // What the start of a chunk settles for all of its samples.
    struct ChunkPlan
    {
        int selectedModel = 0;
        float onTarget = 1.0f;
        double syncedRate = -1.0; // -1: free running
        double spreadTarget = 0.0;
    };

    // The renderer's own control state that a stretch's control pass moves on,
    // kept so the pass can be replayed up to a sample that has to be redone.
    struct ControlState
    {
        double phaseError, spreadCurrent, rateHz, biphaKnob, dplusRateIndex, pendingStartPhase;
        float rateSpeed;
        int lastResetModel;
    };

    // Control values of one stretch of one model, worked out ahead of its filters.
    struct StretchValues
    {
        float stonePhases[2][maxStretchLength];
        StageSet::Tuning stoneTunings[2][maxStretchLength];
        DplusEngine::SweepRecord dplusSweeps[2][maxStretchLength];
        double phases[2][maxStretchLength]; // MF12's phases, BIPHA's smoothed controls
        double widths[maxStretchLength];
        double coefficients[2][maxStretchLength];
    };

    // The steps of a chunk, in order.
    float sanitiseInput (float* const* channels, int numChannels, int numSamples) noexcept;
    ChunkPlan planChunk (const ChunkControls& controls, const HostPosition& host) noexcept;
    void alignSpread (const ChunkPlan& plan) noexcept;
    bool runModelAndLevelPass (const ChunkPlan& plan, int numSamples) noexcept;
    void smoothControls (int numSamples) noexcept;
    void renderWet (const float* dryLeft, const float* dryRight, int numSamples, const ChunkPlan& plan,
                    bool oneModel) noexcept;
    void mixIntoChannels (float* const* channels, int numChannels, int numSamples) noexcept;
    void publishDisplayValues (const ChunkPlan& plan) noexcept;

    // renderWet's two ways through a run of samples of one model.
    void renderSamplesOneByOne (int model, int begin, int end, const float* dryLeft, const float* dryRight,
                                const ChunkPlan& plan) noexcept;
    void renderInStretches (int model, int begin, int end, const float* dryLeft, const float* dryRight,
                            const ChunkPlan& plan) noexcept;

    // Per sample, before the model runs: the tempo servo, the spread glide and the rate.
    void steerOscillators (int model, float speed, const ChunkPlan& plan) noexcept;
    // Whether neither the tempo servo nor the spread glide is under way.
    bool servoAndGlideAtRest (const ChunkPlan& plan) const noexcept;
    // How many samples from start, of count, must be steered one by one: after
    // them steering changes nothing. At least the first, which takes the rate.
    int samplesToSteer (int start, int count, const ChunkPlan& plan) const noexcept;
    static int firstOfLastEqualValues (const float* values, int count) noexcept;
    // Per sample, after the model ran: puts a freshly reset model's right
    // oscillator back at its offset. Almost every sample has nothing to do here.
    void realignAfterReset (int model) noexcept
    {
        if (lastResetModel == model)
            realignResetModel (model);
    }
    void realignResetModel (int model) noexcept;
    // renderInStretches for one model.
    template <int model>
    void renderStretchesOf (int begin, int end, const float* dryLeft, const float* dryRight,
                            const ChunkPlan& plan) noexcept;
    // Steering, the oscillators' advance and the realignment for count samples.
    template <int model>
    void runControlSteps (int start, int count, const ChunkPlan& plan, bool realignLast) noexcept;
    // Per sample: the engines' oscillators move on and record their sweep.
    template <int model>
    void advanceSweeps (int index, int sample) noexcept;
    // The same for count samples in a row that nothing steers.
    template <int model>
    void advanceSweepsInOneGo (int index, int sample, int count) noexcept;
    // Per stretch: the sweep's coefficients with the control math.
    template <int model>
    void tuneStretch (int start, int count) noexcept;
    // Per sample: the engines' filters at the stretch's coefficients.
    template <int model>
    StereoSample filterSample (int index, float dryLeft, float dryRight, float depth, float color) noexcept;
    // Per sample, after the model ran: its output and the output gain, or the gain alone.
    void storeWet (int model, int sample, StereoSample wet) noexcept;
    void storeGain (int model, int sample) noexcept;

    ControlState saveControlState() const noexcept;
    void restoreControlState (const ControlState& state) noexcept;

    StereoSample renderModel (int model, float dryLeft, float dryRight, float depth, float color) noexcept;
    void updateRate (float speed, double syncedRate) noexcept;
    void updateColorGain (int model, float color) noexcept;
    void raisePeakLevel (float level) noexcept;
    ChunkControls keepFinite (const ChunkControls& controls) noexcept;

    const ControlMath* controlMath = &controlMathFor (fastestControlMathKind());
    bool sampleBySample = false;
    StretchValues stretch;

    ChunkControls lastFiniteControls;

    // Engine state, in the order it is built.
    StoneEngine stoneLeft, stoneRight;
    int blockOffset = 0;
    Biquad stoneShelf;
    int lastResetModel = -1;
    std::vector<float> wetLeft, wetRight; // the models' output, before the mix
    double sampleRate = 44100.0;
    int activeModel = -1;
    float modelFade = 1.0f;
    int holdSamples = 0;
    std::atomic<bool> resetRequested { false };
    float onLevel = 1.0f;
    BiphaEngine biphaLeft, biphaRight;
    DplusEngine dplusLeft, dplusRight;
    Mf12Engine mf12Left, mf12Right;
    double spreadCurrent = 0.0;
    float rateSpeed = -1.0f;
    int gainModel = -1;
    float gainColor = -1.0f;
    float modelColorGain = 1.0f;
    double rateHz = 0.4;
    double biphaKnob = 1.0;
    double dplusRateIndex = 0.0;
    LinearSmoother speedSmoothed, depthSmoothed, colorSmoothed;
    std::vector<float> sampleSpeed, sampleDepth, sampleColor; // the smoothed controls, per sample
    int speedSteadyFrom = 0; // the chunk's first sample from which the smoothed Speed no longer moves
    bool colorHeldThisChunk = false; // Color did not move during the chunk
    std::vector<int> sampleModel;
    std::vector<float> sampleFade;
    std::vector<float> sampleOn;
    std::vector<float> sampleGain; // output gain from Color and the makeup, per sample
    float fadeStep = 0.01f;
    float onStep = 0.01f;
    double phaseError = 0.0;
    double servoCoeff = 0.0;
    // Host phase to start the oscillators at when the first chunk after prepare is
    // already locked to a playing host; -1 when there is none.
    double pendingStartPhase = -1.0;
    int modelResetCount = 0;
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<float> displayRateHz { 0.5f };
    std::atomic<int> displayModel { 0 };
};

// Output gain set per model by Color, and the fixed makeup after it.
float computeModelColorGain (int model, float color) noexcept;
extern const float modelMakeup[numModels];

inline float smoothstep (float x) noexcept
{
    return x * x * (3.0f - 2.0f * x);
}

} // namespace lumeto
