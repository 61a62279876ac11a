#pragma once

// BIPHA: six all-pass stages swept by a triangle through a measured control
// curve. The control value (about -0.06 to 0.65) is smoothed and turned into the
// stage coefficient by a natural cubic spline through 101 measured points,
// continued below 0 by a tanh law. The input is band-limited before the chain and
// the feedback runs through its own low-pass. One engine per channel; everything
// inside runs in double precision.
//
// The rate is given as a knob position 1 to 10 through a fitted knob-to-hertz
// curve. The oscillator always advances as if at 48 kHz; the knob is chosen for
// the rate scaled by 48000 / fs so the sweep keeps its speed at any rate.

#include "dsp/ControlMath.h"
#include "dsp/FilterPrimitives.h"

#include <limits>

namespace lumeto
{

// Sweep rate in hertz (at 48 kHz) for a knob position 1 to 10.
double biphaKnobToHz (double knob);

// The knob position whose curve value is rateHz scaled to 48 kHz, limited to 1..10.
double biphaKnobFromRate (double rateHz, double sampleRate);

// Measured all-pass coefficients at control values 0, 0.01, ..., 1.
extern const double biphaCurve[101];

// Everything one channel's signal passes through.
struct BiphaPath
{
    static constexpr int numStages = 6;

    Biquad highPass;        // A: input high-pass
    Biquad inputLowPass;    // B: input low-pass
    Biquad feedbackLowPass; // C: low-pass in the feedback path
    OnePoleLowpass chainLowPass;
    double previousOutput = 0.0;
    AllpassStage stages[numStages];

    float process (float x, double coefficient, double feedbackGain) noexcept;
};

class BiphaEngine
{
public:
    static constexpr int numPoints = 101;

    BiphaEngine();

    void prepare (double sampleRate);
    void reset() noexcept;

    // How far past the normal sweep the control goes, up at the top and down at
    // the bottom of the triangle; set by the pair before each sample.
    void setSweepExtension (double up, double down) noexcept;

    // One sample. knob is the rate as a knob position, depthAmount 0 to 10 sets the
    // sweep width, colorAmount 0 to 10.78 the feedback.
    float process (float x, double knob, double depthAmount, double colorAmount) noexcept;

    // A not-started oscillator reads 0.
    double getPhase() const noexcept { return phase > 0.0 ? phase : 0.0; }

    // Refused until the first sample has started the oscillator, so both channels
    // start alike. The caller passes a phase already reduced to one cycle.
    void setPhase (double cycles) noexcept
    {
        if (phase >= 0.0)
            phase = cycles;
    }

    bool isStarted() const noexcept { return phase >= 0.0; }

    // The all-pass coefficient and the smoothed control value of the last sample.
    double getCoefficient() const noexcept { return coefficient; }
    double getControl() const noexcept { return control; }

    // The all-pass coefficient for a control value: the spline from 0 up, the tanh
    // law below. The control is held within -0.5..1.
    double coefficientForControl (double ctl) const noexcept;

    // The same sample split in three, so a stretch of samples can have its sweep
    // worked out ahead of the filters: per sample the oscillator moves on and
    // the smoothed control it gives is returned (the sweep extension set
    // before); then the stretch's coefficients come from the recorded controls
    // with the given math; then, per sample, both engines filter.
    double advanceSweep (double knob, double depthAmount) noexcept;
    // For count samples in a row, on both engines: the sweep extension and the
    // depth amount from each sample's Depth, then advanceSweep.
    static void advanceSweepPair (BiphaEngine& left, BiphaEngine& right, double knob, const float* depths, int count,
                                  double* leftControls, double* rightControls) noexcept;
    void tuneStretch (const double* controls, int count, const ControlMath& math, double* coefficients) const noexcept;
    // Both engines' filters for one sample at coefficients worked out ahead, with
    // Color's feedback and trim.
    static StereoSample filterPair (BiphaEngine& left, BiphaEngine& right, float dryLeft, float dryRight,
                                    float color, double coefficientLeft, double coefficientRight) noexcept;

    // The spline's second derivative at point k (0 to 100).
    double getCurvature (int k) const noexcept { return curvature[k]; }

    // The designed filters, so their responses can be measured.
    const BiquadCoefficients& getHighPass() const noexcept { return designHighPass; }
    const BiquadCoefficients& getInputLowPass() const noexcept { return designInputLowPass; }
    const BiquadCoefficients& getFeedbackLowPass() const noexcept { return designFeedbackLowPass; }
    const OnePoleLowpass& getChainLowPass() const noexcept { return designChainLowPass; }

private:
    friend StereoSample renderBiphaPair (BiphaEngine&, BiphaEngine&, float, float, float, float, double) noexcept;

    // Color's trim above 0.75 on both channels' output.
    StereoSample trimmed (StereoSample out, float color) noexcept;

    // The spline part of coefficientForControl, for controls from 0 up.
    double splineCoefficient (double ctl) const noexcept;
    // The same for a stretch of controls; those below 0 get a value to be replaced.
    void splineStretch (const double* controls, int count, double* coefficients) const noexcept;

    // The knob's rate, kept for the knob it was last worked out for.
    double knobRate (double knob) noexcept;
    double sweepStep (double f, double step, double depthAmount, double& p, double& c) const noexcept;
    double rateKnob = -1.0;
    double rateOfKnob = 0.0;

    double phase = -1.0;   // cycles; -1 until the first sample
    double sweepUp = 0.0;
    double sweepDown = 0.0;
    double control = -1.0; // smoothed control; -1 until the first sample
    double smoothing = 0.0;
    double sampleRate = 48000.0;
    double coefficient = 0.0;

    BiquadCoefficients designHighPass;
    BiquadCoefficients designInputLowPass;
    BiquadCoefficients designFeedbackLowPass;
    OnePoleLowpass designChainLowPass;

    double curvature[numPoints] = {};

    BiphaPath path;

    // The output trim above Color 0.75 needs a power of ten; it is kept here for
    // the colour excess it was last computed for.
    float trimExcess = 0.0f;
    float trimGain = 1.0f;

    // The feedback gain filterPair last worked out, and the Color it was for
    // (not a number until then, so the first sample works it out).
    float feedbackColor = std::numeric_limits<float>::quiet_NaN();
    double feedbackGain = 0.0;
};

// One stereo sample of the model from the smoothed Depth and Color: Depth above
// 0.75 widens the sweep past its normal ends, Color sets the feedback and above
// 0.75 trims the output by up to 3 dB.
StereoSample renderBiphaPair (BiphaEngine& left, BiphaEngine& right,
                              float dryLeft, float dryRight,
                              float depth, float color, double biphaKnob) noexcept;

// The sweep extensions both engines take from a smoothed Depth.
void setBiphaSweepExtension (BiphaEngine& left, BiphaEngine& right, float depth) noexcept;

// Depth's sweep amount (0 to 10) for a smoothed Depth.
double biphaDepthAmount (float depth) noexcept;

} // namespace lumeto
