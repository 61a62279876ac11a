#pragma once

// The renderer as its design reads, step by step, in the most direct form: one
// sample at a time, every control step on every sample, no stretches, no
// caches, no skipped steps, the standard library's math. It shares with the
// product only the filter primitives, the models' tables and each engine's own
// per-sample step (and the framework's linear smoothing, written out again).
// It is slow and obvious on purpose: every faster way the product renders
// answers to it.

#include "dsp/BiphaEngine.h"
#include "dsp/DplusEngine.h"
#include "dsp/FilterPrimitives.h"
#include "dsp/Mf12Engine.h"
#include "dsp/Modulation.h"
#include "dsp/PhaserRenderer.h"
#include "dsp/StoneEngine.h"

#include <vector>

namespace lumeto::test
{

class ReferenceRenderer
{
public:
    void prepare (double newSampleRate, int maximumBlockSize, const ChunkControls& current);

    // One chunk of at most the prepared size, as the renderer takes it.
    void renderChunk (float* const* channels, int numChannels, int chunkOffset, int numSamples,
                      const ChunkControls& controls, const HostPosition& host);

    void requestReset() { resetRequested = true; }

    float takePeakLevel()
    {
        const float peak = peakLevel;
        peakLevel = 0.0f;
        return peak;
    }

    float getDisplayRateHz() const { return displayRateHz; }
    int getDisplayModel() const { return displayModel; }
    double getRateHz() const { return rateHz; }
    // How many samples a model blew up on, so a session can show it really did.
    int getBlownUpSamples() const { return blownUpSamples; }
    double leftPhase (int model) const;
    double rightPhase (int model) const;

private:
    // The framework's linear smoothed value, step for step.
    struct Smoothed
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0, stepsToTarget = 0;

        void reset (int steps);
        void setCurrentAndTargetValue (float value);
        void setTargetValue (float value);
        float getNextValue();
    };

    ChunkControls keepFinite (ChunkControls controls);
    void setLeftPhase (int model, double phase);
    void setRightPhase (int model, double phase);
    void resetModel (int model);
    void updateRate (float speed, double syncedRate);
    StereoSample renderModel (int model, float dryLeft, float dryRight, float depth, float color);

    ChunkControls lastFinite;

    StoneEngine stoneLeft, stoneRight;
    Biquad stoneShelf;
    BiphaEngine biphaLeft, biphaRight;
    DplusEngine dplusLeft, dplusRight;
    Mf12Engine mf12Left, mf12Right;

    double sampleRate = 44100.0;
    int maxChunk = 0;
    int blockOffset = 0;
    int lastResetModel = -1;
    int activeModel = -1;
    float modelFade = 1.0f;
    int holdSamples = 0;
    bool resetRequested = false;
    float onLevel = 1.0f;
    double spreadCurrent = 0.0;
    float rateSpeed = -1.0f;
    double rateHz = 0.4;
    double biphaKnob = 1.0;
    double dplusRateIndex = 0.0;
    Smoothed speedSmoothed, depthSmoothed, colorSmoothed;
    std::vector<float> wetLeft, wetRight;
    std::vector<int> sampleModel;
    std::vector<float> sampleFade, sampleOn;
    float fadeStep = 0.01f;
    float onStep = 0.01f;
    double phaseError = 0.0;
    double servoCoeff = 0.0;
    double pendingStartPhase = -1.0; // host phase to start at on the first sample; -1 for none
    float peakLevel = 0.0f;
    float displayRateHz = 0.5f;
    int displayModel = 0;
    int blownUpSamples = 0;
};

} // namespace lumeto::test
