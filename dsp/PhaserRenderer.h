#pragma once

// The audio side of the plug-in: turns host blocks into output in place, chunk by
// chunk. It owns the four models' engines, smooths the controls, switches models
// with a fade through dry, ramps the effect on and off, locks the oscillators to
// the host tempo and publishes what the phase screen shows. It takes plain numbers
// from its owner and knows nothing of the plug-in framework.

#include "dsp/ControlMath.h"
#include "dsp/FilterPrimitives.h"
#include "dsp/LinearSmoother.h"
#include "dsp/Model.h"
#include "dsp/ModelPairs.h"
#include "dsp/Modulation.h"

#include <atomic>
#include <optional>
#include <vector>

namespace lumeto
{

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
    std::optional<Model> getActiveModel() const noexcept { return activeModel; }
    double getRateHz() const noexcept { return rates.hz; }
    double getBiphaKnob() const noexcept { return rates.biphaKnob; }
    double getDplusRateIndex() const noexcept { return rates.dplusRateIndex; }
    double getSpreadOffset() const noexcept { return spreadCurrent; }
    // How many times a model's engines were reset since construction.
    int getModelResetCount() const noexcept { return modelResetCount; }
    double leftPhase (Model model) const noexcept;
    double rightPhase (Model model) const noexcept;
    void setLeftPhase (Model model, double phase) noexcept;
    void setRightPhase (Model model, double phase) noexcept;
    void resetModel (Model model) noexcept;

private:
    // What the start of a chunk settles for all of its samples.
    struct ChunkPlan
    {
        Model selectedModel = Model::stone;
        float onTarget = 1.0f;
        double syncedRate = -1.0; // -1: free running
        double spreadTarget = 0.0;
    };

    // The renderer's own control state that a stretch's control pass moves on,
    // kept so the pass can be replayed up to a sample that has to be redone.
    struct ControlState
    {
        double phaseError, spreadCurrent;
        ModelRates rates;
        double pendingStartPhase;
        float rateSpeed;
        std::optional<Model> lastResetModel;
    };

    // The one place that chooses a model's pair: step is called with it.
    template <typename Step>
    decltype (auto) withModel (Model model, Step&& step) noexcept { return withModelOf (*this, model, step); }
    template <typename Step>
    decltype (auto) withModel (Model model, Step&& step) const noexcept { return withModelOf (*this, model, step); }
    template <typename Self, typename Step>
    static decltype (auto) withModelOf (Self& self, Model model, Step& step) noexcept
    {
        switch (model)
        {
            case Model::stone: return step (self.stone);
            case Model::dplus: return step (self.dplus);
            case Model::bipha: return step (self.bipha);
            case Model::mf12: break;
        }
        return step (self.mf12);
    }
    // step on every model's pair, in model order.
    template <typename Step>
    void forEachModel (Step&& step)
    {
        step (stone);
        step (dplus);
        step (bipha);
        step (mf12);
    }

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
    template <typename Pair>
    void renderSamplesOneByOne (Pair& pair, int begin, int end, const float* dryLeft, const float* dryRight,
                                const ChunkPlan& plan) noexcept;
    template <typename Pair>
    void renderInStretches (Pair& pair, int begin, int end, const float* dryLeft, const float* dryRight,
                            const ChunkPlan& plan) noexcept;

    // Per sample, before the model runs: the tempo servo, the spread glide and the rate.
    template <typename Pair>
    void steerOscillators (Pair& pair, float speed, const ChunkPlan& plan) noexcept;
    // Whether neither the tempo servo nor the spread glide is under way.
    bool servoAndGlideAtRest (const ChunkPlan& plan) const noexcept;
    // How many samples from start, of count, must be steered one by one: after
    // them steering changes nothing. At least the first, which takes the rate.
    int samplesToSteer (int start, int count, const ChunkPlan& plan) const noexcept;
    static int firstOfLastEqualValues (const float* values, int count) noexcept;
    // Per sample, after the model ran: puts a freshly reset model's right
    // oscillator back at its offset. Almost every sample has nothing to do here.
    template <typename Pair>
    void realignAfterReset (Pair& pair) noexcept
    {
        if (lastResetModel == Pair::model)
            realignResetModel (pair);
    }
    template <typename Pair>
    void realignResetModel (Pair& pair) noexcept;
    // Steering, the oscillators' advance and the realignment for count samples.
    template <typename Pair>
    void runControlSteps (Pair& pair, int start, int count, const ChunkPlan& plan, bool realignLast) noexcept;
    // Per sample, after the model ran: its output and the output gain, or the gain alone.
    template <typename Pair>
    void storeWet (Pair& pair, int sample, StereoSample wet) noexcept;
    template <typename Pair>
    void storeGain (Pair& pair, int sample) noexcept;
    template <typename Pair>
    void resetPair (Pair& pair) noexcept;

    ControlState saveControlState() const noexcept;
    void restoreControlState (const ControlState& state) noexcept;

    void updateRate (float speed, double syncedRate) noexcept;
    template <typename Pair>
    void updateColorGain (float color) noexcept;
    void raisePeakLevel (float level) noexcept;
    ChunkControls keepFinite (const ChunkControls& controls) noexcept;

    const ControlMath* controlMath = &controlMathFor (fastestControlMathKind());
    bool sampleBySample = false;

    ChunkControls lastFiniteControls;

    // Engine state, in the order it is built.
    StonePair stone;
    int blockOffset = 0;
    std::optional<Model> lastResetModel;
    std::vector<float> wetLeft, wetRight; // the models' output, before the mix
    double sampleRate = 44100.0;
    std::optional<Model> activeModel; // none before the first chunk
    float modelFade = 1.0f;
    int holdSamples = 0;
    std::atomic<bool> resetRequested { false };
    float onLevel = 1.0f;
    BiphaPair bipha;
    DplusPair dplus;
    Mf12Pair mf12;
    double spreadCurrent = 0.0;
    float rateSpeed = -1.0f;
    std::optional<Model> gainModel;
    float gainColor = -1.0f;
    float modelColorGain = 1.0f;
    ModelRates rates;
    LinearSmoother speedSmoothed, depthSmoothed, colorSmoothed;
    std::vector<float> sampleSpeed, sampleDepth, sampleColor; // the smoothed controls, per sample
    int speedSteadyFrom = 0; // the chunk's first sample from which the smoothed Speed no longer moves
    bool colorHeldThisChunk = false; // Color did not move during the chunk
    std::vector<Model> sampleModel;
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

// The output gain for a level Color sets, in decibels.
float colorGainFromDb (float levelDb) noexcept;

inline float smoothstep (float x) noexcept
{
    return x * x * (3.0f - 2.0f * x);
}

} // namespace lumeto
