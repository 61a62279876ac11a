#include "dsp/BiphaEngine.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define LUMETO_BIPHA_LANES 1
#else
 #define LUMETO_BIPHA_LANES 0
#endif

namespace lumeto
{

namespace
{

// Analog prototypes at 48 kHz, in rad/s; scaled with the rate so every rate gets
// the same digital filters.
constexpr double highPassOmega = 137.3154691898272;
constexpr double highPassQ = 0.6534419837807751;
constexpr double inputLowPassOmega = 323455.6035372375;
constexpr double inputLowPassQ = 0.6513335741016377;
constexpr double feedbackLowPassOmega = 95655.29919614072;
constexpr double feedbackLowPassQ = 0.65137047;

constexpr double controlSmoothingSeconds = 0.014;

// The oscillator starts this far into its cycle, in units of one sample's advance.
constexpr double startAdvance = 7.57;

// Curve ends of the knob: biphaKnobToHz (1) and biphaKnobToHz (10).
constexpr double knobBottomHz = 0.010877682133721032;
constexpr double knobTopHz = 21.43447951328317;

// Below control 0 the coefficient follows (q - 1) / (q + 1), q = exp (slope x ctl + offset),
// which meets the first measured point at 0.
constexpr double tanhSlope = 13.028123888875998;
constexpr double tanhOffset = -4.163240263967227;

// The tanh law in two halves, so the exponential between them can be taken for
// a whole stretch at once.
double tanhLawExponent (double ctl) noexcept
{
    return std::max (-0.5, ctl) * tanhSlope + tanhOffset;
}

double tanhLawCoefficient (double q) noexcept
{
    return (q - 1.0) / (q + 1.0);
}

constexpr double curveStep = 0.01;
constexpr double curveStepSquaredSixth = 1.6666666666666667e-05; // 0.01^2 / 6

} // namespace

const double biphaCurve[101] = {
    -0.9693624954, -0.9643695963, -0.9596067109, -0.9550401679, -0.9506374076,
    -0.9463672133, -0.942200068, -0.9381074372, -0.9340617857, -0.9300372864,
    -0.9260088439, -0.9219527517, -0.9178459291, -0.9136670437, -0.9093954923,
    -0.9050116255, -0.9004973514, -0.8958351354, -0.8910088887, -0.8860035289,
    -0.8808049325, -0.8754004647, -0.8697781334, -0.8639272824, -0.8578385566,
    -0.8515037111, -0.8449146541, -0.8380654786, -0.8309510202, -0.8235671308,
    -0.8159106747, -0.8079796832, -0.7997728911, -0.7912901998, -0.7825324242,
    -0.7735013692, -0.764199167, -0.754629581, -0.7447967842, -0.7347049952,
    -0.724359953, -0.7137677246, -0.7029350551, -0.691869088, -0.6805775853,
    -0.6690682233, -0.6573498177, -0.6454309872, -0.6333205632, -0.6210281853,
    -0.6085629429, -0.5959345545, -0.5831526941, -0.5702272566, -0.5571678075,
    -0.5439840296, -0.5306861729, -0.5172838847, -0.5037865385, -0.4902039987,
    -0.4765455906, -0.4628207843, -0.4490391737, -0.4352101217, -0.421341814,
    -0.4074438845, -0.3935250044, -0.3795940876, -0.3656597799, -0.3517306837,
    -0.3378153806, -0.3239225, -0.3100603099, -0.2962374834, -0.2824624931,
    -0.2687441482, -0.2550917896, -0.2415126236, -0.2280161937, -0.214611989,
    -0.2013091559, -0.1881173224, -0.1750463023, -0.1621065786, -0.1493084092,
    -0.1366628295, -0.1241813994, -0.1118754293, -0.099757896, -0.087841497,
    -0.0761397328, -0.0646665632, -0.0534369137, -0.04246588, -0.0317699201,
    -0.0213657704, -0.0112708011, -0.001503441, 0.0079171781, 0.0169713712,
    0.0256382774,
};

double biphaKnobToHz (double knob)
{
    const double x = knob - 1.0;

    if (x >= 3.0)
        return ((((-5.87065003e-6 * x + 0.0295261037) * x - 0.00117226229) * x + 0.00421297183) * x + 0.00550374985);

    // The cubic below knob 4, scaled so it meets the quartic there.
    return (0.02938794 * (x * x * x) + 0.0108781) * 0.80432158197757 / 0.80435248;
}

double biphaKnobFromRate (double rateHz, double sampleRate)
{
    const double target = rateHz * 48000.0 / sampleRate;

    if (target <= knobBottomHz)
        return 1.0;

    if (target >= knobTopHz)
        return 10.0;

    double lo = 1.0;
    double hi = 10.0;

    for (int step = 0; step < 40; ++step)
    {
        const double mid = (lo + hi) / 2.0;

        if (biphaKnobToHz (mid) < target)
            lo = mid;
        else
            hi = mid;
    }

    return (lo + hi) / 2.0;
}

float BiphaPath::process (float x, double coefficient, double feedbackGain) noexcept
{
    const double s = inputLowPass.process (highPass.process (x)) * 0.5;
    const double p = chainLowPass.process (s);
    const double r = feedbackLowPass.process (previousOutput) * feedbackGain;

    double z = p + r;

    for (auto& stage : stages)
        z = stage.process (z, coefficient);

    previousOutput = z;
    return (float) (s + z);
}

BiphaEngine::BiphaEngine()
{
    // Natural cubic spline through (0.01 k, Y[k]): the end curvatures are 0 and
    // Y2[k - 1] + 4 Y2[k] + Y2[k + 1] = 6 (Y[k + 1] - 2 Y[k] + Y[k - 1]) / 0.0001 inside.
    // Tridiagonal, solved by forward elimination and back substitution.
    constexpr int last = numPoints - 1;
    double upper[numPoints] = {};
    double rhs[numPoints] = {};

    for (int k = 1; k < last; ++k)
    {
        const double r = 6.0 * (biphaCurve[k + 1] - 2.0 * biphaCurve[k] + biphaCurve[k - 1]) / 0.0001;
        const double pivot = 4.0 - upper[k - 1];
        upper[k] = 1.0 / pivot;
        rhs[k] = (r - rhs[k - 1]) / pivot;
    }

    curvature[0] = 0.0;
    curvature[last] = 0.0;

    for (int k = last - 1; k >= 1; --k)
        curvature[k] = rhs[k] - upper[k] * curvature[k + 1];

    prepare (48000.0);
}

void BiphaEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    const double k = sampleRate / 48000.0;

    {
        const double w = highPassOmega * k;
        designHighPass = analogToBiquad (1.0, 0.0, w / highPassQ, w * w, sampleRate);
    }
    {
        const double w = inputLowPassOmega * k;
        designInputLowPass = analogToBiquad (0.0, w * w, w / inputLowPassQ, w * w, sampleRate);
    }
    {
        const double w = feedbackLowPassOmega * k;
        designFeedbackLowPass = analogToBiquad (0.0, w * w, w / feedbackLowPassQ, w * w, sampleRate);
    }

    designChainLowPass = OnePoleLowpass {};
    designChainLowPass.design (inputLowPassOmega * k, sampleRate);

    smoothing = 1.0 - std::exp (-1.0 / (sampleRate * controlSmoothingSeconds));

    reset();
}

void BiphaEngine::reset() noexcept
{
    path.highPass.coefficients = designHighPass;
    path.highPass.clear();
    path.inputLowPass.coefficients = designInputLowPass;
    path.inputLowPass.clear();
    path.feedbackLowPass.coefficients = designFeedbackLowPass;
    path.feedbackLowPass.clear();
    path.chainLowPass = designChainLowPass;
    path.chainLowPass.clear();
    path.previousOutput = 0.0;

    for (auto& stage : path.stages)
        stage.clear();

    phase = -1.0;
    control = -1.0;
    coefficient = 0.0;
}

void BiphaEngine::setSweepExtension (double up, double down) noexcept
{
    sweepUp = up;
    sweepDown = down;
}

double BiphaEngine::splineCoefficient (double ctl) const noexcept
{
    const double u = std::min (ctl, 1.0);
    const int j = (int) std::min (std::trunc (u / curveStep), 99.0);
    const double B = (u - curveStep * j) / curveStep;
    const double A = 1.0 - B;

    return A * biphaCurve[j] + B * biphaCurve[j + 1]
         + ((A * A * A - A) * curvature[j] + (B * B * B - B) * curvature[j + 1]) * curveStepSquaredSixth;
}

double BiphaEngine::coefficientForControl (double ctl) const noexcept
{
    // Tested this way round so that a value that is not a number takes the
    // exponential branch (held at -0.5) and never indexes the curve.
    if (ctl >= 0.0)
        return splineCoefficient (ctl);

    return tanhLawCoefficient (std::exp (tanhLawExponent (ctl)));
}

void BiphaEngine::tuneStretch (const double* controls, int count, const ControlMath& math,
                               double* coefficients) const noexcept
{
    // The tanh law's exponential for every sample at once; the spline only
    // where the control is 0 or more.
    double q[maxStretchLength];
    bool anyBelowZero = false;

    for (int k = 0; k < count; ++k)
    {
        q[k] = tanhLawExponent (controls[k]);
        anyBelowZero = anyBelowZero || ! (controls[k] >= 0.0);
    }

    // Most of the sweep stays at or above 0, where the exponential goes unused.
    if (anyBelowZero)
        math.expDouble (q, q, count);

    splineStretch (controls, count, coefficients);

    if (anyBelowZero)
        for (int k = 0; k < count; ++k)
            if (! (controls[k] >= 0.0))
                coefficients[k] = tanhLawCoefficient (q[k]);
}

void BiphaEngine::splineStretch (const double* controls, int count, double* coefficients) const noexcept
{
    int k = 0;

   #if LUMETO_BIPHA_LANES
    // splineCoefficient's steps in the same order, two samples at a time: the two
    // divisions of each sample overlap with the other's. A sample below 0 gets a
    // value here too, from a point index kept on the curve, and is replaced.
    const __m128d step = _mm_set1_pd (curveStep);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d stepSquaredSixth = _mm_set1_pd (curveStepSquaredSixth);

    for (; k + 2 <= count; k += 2)
    {
        const __m128d u = _mm_min_pd (one, _mm_loadu_pd (controls + k)); // std::min (ctl, 1.0)
        const __m128i truncated = _mm_cvttpd_epi32 (_mm_div_pd (u, step));
        const int j0 = std::clamp (_mm_cvtsi128_si32 (truncated), 0, 99);
        const int j1 = std::clamp (_mm_cvtsi128_si32 (_mm_shuffle_epi32 (truncated, 1)), 0, 99);

        const __m128d j = _mm_set_pd ((double) j1, (double) j0);
        const __m128d B = _mm_div_pd (_mm_sub_pd (u, _mm_mul_pd (step, j)), step);
        const __m128d A = _mm_sub_pd (one, B);

        const __m128d pointLow = _mm_set_pd (biphaCurve[j1], biphaCurve[j0]);
        const __m128d pointHigh = _mm_set_pd (biphaCurve[j1 + 1], biphaCurve[j0 + 1]);
        const __m128d curvatureLow = _mm_set_pd (curvature[j1], curvature[j0]);
        const __m128d curvatureHigh = _mm_set_pd (curvature[j1 + 1], curvature[j0 + 1]);

        const __m128d linear = _mm_add_pd (_mm_mul_pd (A, pointLow), _mm_mul_pd (B, pointHigh));
        const __m128d cubicA = _mm_sub_pd (_mm_mul_pd (_mm_mul_pd (A, A), A), A);
        const __m128d cubicB = _mm_sub_pd (_mm_mul_pd (_mm_mul_pd (B, B), B), B);
        const __m128d bend = _mm_add_pd (_mm_mul_pd (cubicA, curvatureLow), _mm_mul_pd (cubicB, curvatureHigh));
        _mm_storeu_pd (coefficients + k, _mm_add_pd (linear, _mm_mul_pd (bend, stepSquaredSixth)));
    }
   #endif

    for (; k < count; ++k)
        coefficients[k] = controls[k] >= 0.0 ? splineCoefficient (controls[k]) : 0.0;
}

double BiphaEngine::knobRate (double knob) noexcept
{
    // The knob only moves with the rate, so the curve is rarely worked out.
    if (knob != rateKnob)
    {
        rateKnob = knob;
        rateOfKnob = biphaKnobToHz (knob);
    }

    return rateOfKnob;
}

// One sample of the oscillator and the smoothed control, on a phase and a
// control the caller holds; step is f / 48000, the phase's advance.
inline double BiphaEngine::sweepStep (double f, double step, double depthAmount, double& p, double& c) const noexcept
{
    if (p < 0.0)
        p = std::fmod (startAdvance * f / 48000.0, 1.0);

    // Triangle: 0 at phase 0, 1 at phase 0.5.
    const double l = p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p;

    // Depth pulls the bottom of the sweep down from 0.5; the extensions push both
    // ends further out.
    const double target = sweepUp * l + (depthAmount * (-0.05) * (1.0 - l) + 0.5) - (1.0 - l) * sweepDown;

    if (c < -0.5)
        c = target;

    c = c + (target - c) * smoothing;

    p = p + step;

    if (p >= 1.0)
        p -= 1.0;

    return c;
}

double BiphaEngine::advanceSweep (double knob, double depthAmount) noexcept
{
    const double f = knobRate (knob);
    return sweepStep (f, f / 48000.0, depthAmount, phase, control);
}

float BiphaEngine::process (float x, double knob, double depthAmount, double colorAmount) noexcept
{
    // The oscillator may move on before the path runs: the path never reads it.
    coefficient = coefficientForControl (advanceSweep (knob, depthAmount));
    return path.process (x, coefficient, colorAmount * (-0.09));
}

namespace
{
    struct SweepExtension
    {
        double up, down;
    };

    SweepExtension sweepExtensionFor (float depth) noexcept
    {
        const float depthExcess = depth > 0.75f ? (depth - 0.75f) * 4.0f : 0.0f;
        return { 0.15 * (double) depthExcess, 0.06 * (double) depthExcess };
    }
} // namespace

void BiphaEngine::advanceSweepPair (BiphaEngine& left, BiphaEngine& right, double knob, const float* depths,
                                    int count, double* leftControls, double* rightControls) noexcept
{
    // Both oscillators and smoothed controls stay in registers for the run
    // instead of going through memory on every sample, and the two channels'
    // chains run side by side.
    // Depth's values are worked out again only when it moves.
    const double fLeft = left.knobRate (knob);
    const double fRight = right.knobRate (knob);
    const double stepLeft = fLeft / 48000.0;
    const double stepRight = fRight / 48000.0;
    double pLeft = left.phase, cLeft = left.control;
    double pRight = right.phase, cRight = right.control;
    float depthOfAmount = 0.0f;
    double depthAmount = 0.0;
    bool depthAmountValid = false;

    for (int k = 0; k < count; ++k)
    {
        if (! depthAmountValid || depths[k] != depthOfAmount)
        {
            depthOfAmount = depths[k];
            depthAmountValid = true;
            const SweepExtension extension = sweepExtensionFor (depthOfAmount);
            left.setSweepExtension (extension.up, extension.down);
            right.setSweepExtension (extension.up, extension.down);
            depthAmount = biphaDepthAmount (depthOfAmount);
        }

        leftControls[k] = left.sweepStep (fLeft, stepLeft, depthAmount, pLeft, cLeft);
        rightControls[k] = right.sweepStep (fRight, stepRight, depthAmount, pRight, cRight);
    }

    left.phase = pLeft;
    left.control = cLeft;
    right.phase = pRight;
    right.control = cRight;
}

void setBiphaSweepExtension (BiphaEngine& left, BiphaEngine& right, float depth) noexcept
{
    const SweepExtension extension = sweepExtensionFor (depth);
    left.setSweepExtension (extension.up, extension.down);
    right.setSweepExtension (extension.up, extension.down);
}

double biphaDepthAmount (float depth) noexcept
{
    return 10.0 * std::min ((double) depth / 0.75, 1.0);
}

namespace
{
    float biphaColorExcess (float color) noexcept
    {
        return color > 0.75f ? (color - 0.75f) * 4.0f : 0.0f;
    }

    double biphaColorAmount (float color) noexcept
    {
        return 10.0 * std::min ((double) color / 0.75, 1.0) + 0.78 * (double) biphaColorExcess (color);
    }
}

StereoSample BiphaEngine::filterPair (BiphaEngine& left, BiphaEngine& right, float dryLeft, float dryRight, float color,
                                      double coefficientLeft, double coefficientRight) noexcept
{
    // Color moves far more slowly than the audio: its feedback gain is kept for
    // the value it was last worked out for.
    if (color != left.feedbackColor)
    {
        left.feedbackColor = color;
        left.feedbackGain = biphaColorAmount (color) * (-0.09);
    }

    const double feedbackGain = left.feedbackGain;
    left.coefficient = coefficientLeft;
    right.coefficient = coefficientRight;

    StereoSample out;
    out.left = left.path.process (dryLeft, coefficientLeft, feedbackGain);
    out.right = right.path.process (dryRight, coefficientRight, feedbackGain);
    return left.trimmed (out, color);
}

StereoSample BiphaEngine::trimmed (StereoSample out, float color) noexcept
{
    if (color > 0.75f)
    {
        // Strong feedback raises the level; take up to 3 dB back at full Color.
        const float colorExcess = biphaColorExcess (color);

        if (colorExcess != trimExcess)
        {
            trimExcess = colorExcess;
            trimGain = (float) std::pow (10.0, -0.15 * (double) colorExcess);
        }

        out.left = out.left * trimGain;
        out.right = out.right * trimGain;
    }

    return out;
}

StereoSample renderBiphaPair (BiphaEngine& left, BiphaEngine& right,
                              float dryLeft, float dryRight,
                              float depth, float color, double biphaKnob) noexcept
{
    setBiphaSweepExtension (left, right, depth);
    const double depthAmount = biphaDepthAmount (depth);
    const double colorAmount = biphaColorAmount (color);

    StereoSample out;
    out.left = left.process (dryLeft, biphaKnob, depthAmount, colorAmount);
    out.right = right.process (dryRight, biphaKnob, depthAmount, colorAmount);
    return left.trimmed (out, color);
}

} // namespace lumeto
