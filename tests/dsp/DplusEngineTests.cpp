/*
 * Checks the DPLUS engine from its tables up to its sound: the calibration tables, the mapping
 * from Hz to table position, the oscillator, the input filter, the crossed signal path, the start
 * phase and extreme input. Expected values come from literals, from small reference models written
 * here, or from a second engine driven in parallel. A test calls prepare before process, and since
 * process advances the state by one sample, engines to be compared must get the same number of
 * calls. The first sample after prepare or reset sets the start phase, so phase measurements and
 * setPhase have to come after it.
 */
#include "dsp/DplusEngine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using namespace lumeto;
using namespace lumeto::test;

namespace
{

// ---------------------------------------------------------------------------
// Helpers

double magnitudeDb (const BiquadCoefficients& c, double hz, double sampleRate)
{
    // The transfer function is evaluated on the unit circle, where z1 stands for a delay of one
    // sample. At 0 Hz z1 is 1, and the result is simply the ratio of the coefficient sums.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * hz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    // The denominator adds a1 and a2 with its leading term fixed at 1, so the coefficients must be
    // normalised and carry this sign convention.
    const auto h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return 20.0 * std::log10 (std::abs (h));
}

// The rate the oscillator runs at, from its phase advance over a number of samples.
double measuredPhaseRate (DplusEngine& engine, double knob, double sampleRate, int samples = 4800)
{
    // The first sample after prepare jumps to the calibrated start phase. It is spent here, before
    // the reference phase is taken, so that the jump isn't counted as rotation.
    engine.process (0.0f, 0.0f, knob, 49.5, 0.0);
    double unwrapped = 0.0;
    double last = engine.getPhase();
    for (int n = 0; n < samples; ++n)
    {
        engine.process (0.0f, 0.0f, knob, 49.5, 0.0);
        double step = engine.getPhase() - last;
        // Phase runs in cycles from 0 to 1, so a negative difference means it wrapped: from 0.9999
        // to 0.0001 reads as -0.9998 and becomes 0.0002. This holds as long as one sample advances
        // by less than a full cycle; the top rate of about 13.26 Hz advances by about 0.0003 at 48
        // kHz.
        if (step < 0.0)
            step += 1.0;
        unwrapped += step;
        last = engine.getPhase();
    }
    // Cycles divided by seconds. With the default 4800 samples at 48 kHz, 0.1 s passes, so 1.326
    // cycles come out as 13.26 Hz.
    return unwrapped * sampleRate / samples;
}

// Interpolates the rate table along a logarithmic scale, as the expected value for knob positions
// between entries. The knob must already lie within 0 to 99, because nothing here clamps it from
// below.
double geometricRate (double knob)
{
    // Capped at 98 so that i + 1 stays in the table. Knob 99 gives i = 98 and w = 1, which yields
    // entry 99 itself.
    const int i = std::min ((int) knob, 98);
    const double w = knob - i;
    // A weighted geometric mean: knob 49.5 gives the square root of 0.93436 * 0.99174, about
    // 0.9626 Hz.
    return std::pow (dplusRateTable[i], 1.0 - w) * std::pow (dplusRateTable[i + 1], w);
}

// ---------------------------------------------------------------------------
// Tables

struct ListedRow
{
    int index;
    double amp, offset, phase, feedback;
};

// Keep the rows in rising index order without repeats: FeedbackFollowsTheLineThroughTheListedRows
// walks neighbouring pairs and divides by the difference of their indices.
const ListedRow listedRows[] = {
    { 0, 0.478249349409, 0.017640966028, 0.006862094, 0.0 },
    { 1, 0.479725266536, 0.0216306178656, 0.002515419, 0.010019988 },
    { 2, 0.464489177301, 0.0363444672935, -0.006249675, 0.020039991 },
    { 3, 0.465302121083, 0.0352062952838, -0.00771226, 0.030056719 },
    { 4, 0.489044414302, 0.0136687547894, 0.001185146, 0.040055489 },
    { 5, 0.490736171271, 0.0115639097273, 0.000650661, 0.050092233 },
    { 6, 0.492065268699, 0.0093656603091, 0.000051931, 0.060110779 },
    { 7, 0.493493018138, 0.00742250499842, -0.000120816, 0.07012942 },
    { 8, 0.494234281323, 0.00652819054687, -0.000131275, 0.080160002 },
    { 9, 0.49541996828, 0.00557704668845, -0.00003358, 0.09018 },
    { 10, 0.496200044423, 0.00505999986553, 0.0, 0.100186021 },
    { 20, 0.49944034986, 0.00181999993907, 0.0, 0.200357586 },
    { 30, 0.500401642054, 0.000849000053397, 0.0, 0.300553395 },
    { 40, 0.500786273521, 0.000436999977904, 0.0, 0.400727254 },
    { 50, 0.500911233511, 0.000230999965619, 0.0, 0.500952706 },
    { 60, 0.500746386167, 0.000110000018685, 0.0, 0.601136469 },
    { 70, 0.499946631017, 0.0000504000002362, 0.0, 0.701352076 },
    { 80, 0.497517376217, 0.0000397999986125, 0.0, 0.801571073 },
    { 90, 0.491076085776, 0.0000329000003032, 0.0, 0.901794315 },
    { 99, 0.4775001377, 0.000029, 0.0, 0.991997801 },
};

// Compares with exact equality, so a table entry has to be the same double as its literal here;
// rounding a table to fewer digits fails.
TEST (DplusTables, ListedRowsAreExact)
{
    for (const auto& row : listedRows)
    {
        SCOPED_TRACE ("index " + std::to_string (row.index));
        EXPECT_EQ (dplusAmpTable[row.index], row.amp);
        EXPECT_EQ (dplusOffsetTable[row.index], row.offset);
        EXPECT_EQ (dplusPhaseTable[row.index], row.phase);
        EXPECT_EQ (dplusFeedbackTable[row.index], row.feedback);
    }

    // Spot checks for entries that lie between the listed rows, where the table above has nothing
    // to say.
    EXPECT_EQ (dplusAmpTable[51], 0.500913843896);
    EXPECT_EQ (dplusPhaseTable[95], 0.000664335145738);
    EXPECT_EQ (dplusPhaseTable[96], 0.000807740153131);
    EXPECT_EQ (dplusPhaseTable[97], 0.000981867872414);
    EXPECT_EQ (dplusPhaseTable[98], 0.00117747089923);

    struct RateEntry { int index; double hz; };
    const RateEntry rates[] = { { 0, 0.00361242880594 }, { 7, 0.030018209521 }, { 23, 0.162081274228 },
                                { 39, 0.50542468607 }, { 50, 0.991737923923 }, { 64, 2.18655691413 },
                                { 81, 5.3702957885 }, { 95, 10.8934392198 }, { 99, 13.26381658 } };
    for (const auto& r : rates)
        EXPECT_EQ (dplusRateTable[r.index], r.hz) << "rate index " << r.index;
}

// One stretch of a table that must change strictly in one direction, with first and last both
// included.
struct Monotone
{
    const char* name;
    const double* table;
    int first, last;
    int direction; // +1 rising, -1 falling
};

// The ranges leave out the first rows where the data doesn't follow the trend: the amplitude drops
// from 0.4797 at index 1 to 0.4645 at index 2, and the offset climbs from index 0 to index 2.
TEST (DplusTables, RisesAndFallsWhereTheCalibrationSays)
{
    const Monotone cases[] = {
        { "rate rises", dplusRateTable, 0, 99, +1 },
        { "amplitude rises to its peak", dplusAmpTable, 2, 51, +1 },
        { "amplitude falls after its peak", dplusAmpTable, 51, 99, -1 },
        { "offset falls", dplusOffsetTable, 4, 99, -1 },
        { "feedback rises", dplusFeedbackTable, 0, 99, +1 },
    };

    // Multiplying the difference by the direction lets one comparison serve rising and falling
    // stretches. Two equal neighbours give 0 and fail. The loop stops before last because it reads
    // i + 1.
    for (const auto& c : cases)
        for (int i = c.first; i < c.last; ++i)
            EXPECT_GT ((c.table[i + 1] - c.table[i]) * c.direction, 0.0) << c.name << " at " << i;

    // Looks at the whole table, including rows 0 and 1 that the rising range skips, so the peak at
    // 51 is the overall maximum.
    EXPECT_EQ (*std::max_element (dplusAmpTable, dplusAmpTable + dplusTableSize), dplusAmpTable[51]);
}

TEST (DplusTables, OffsetHasASawToothInRunsOfFive)
{
    // Each filled run of five opens with a clearly larger drop than the rest,
    // the pattern the measured rows 5..10 show.
    for (int start = 10; start < 99; start += 5)
    {
        // The last run starts at 95 and would reach for index 100; the cap ends it at 99, which
        // leaves it three later steps to compare instead of four.
        const int end = std::min (start + 5, 99);
        const double first = dplusOffsetTable[start] - dplusOffsetTable[start + 1];
        for (int i = start + 1; i < end; ++i)
            EXPECT_GT (first, 1.5 * (dplusOffsetTable[i] - dplusOffsetTable[i + 1])) << "run at " << start << ", step " << i;
    }
}

// Outside the runs the correction must be exactly zero, while inside one it only has to stay
// within the bound, so a zero there passes as well.
TEST (DplusTables, PhaseCorrectionOnlyInItsRuns)
{
    // Both ends belong to the run: index 16 and index 19 may be non-zero, 15 and 20 may not.
    struct Run { int first, last; double bound; };
    const Run runs[] = { { 16, 19, 0.000136 }, { 26, 29, 0.000136 }, { 36, 39, 0.000136 }, { 46, 49, 0.000136 },
                         { 55, 59, 0.000136 }, { 65, 69, 0.000136 }, { 75, 79, 0.000136 }, { 85, 89, 0.000136 },
                         { 95, 98, 0.00118 } };

    // Starts at 10 because the rows below it carry phase corrections of their own, for instance
    // -0.00003358 at index 9.
    for (int i = 10; i < dplusTableSize; ++i)
    {
        const Run* inside = nullptr;
        for (const auto& r : runs)
            if (i >= r.first && i <= r.last)
                inside = &r;

        if (inside == nullptr)
            EXPECT_EQ (dplusPhaseTable[i], 0.0) << "index " << i;
        else
            EXPECT_LE (std::abs (dplusPhaseTable[i]), inside->bound) << "index " << i;
    }
}

TEST (DplusTables, FeedbackFollowsTheLineThroughTheListedRows)
{
    for (size_t k = 0; k + 1 < std::size (listedRows); ++k)
    {
        const auto& a = listedRows[k];
        const auto& b = listedRows[k + 1];
        for (int i = a.index; i <= b.index; ++i)
        {
            // Straight line between two listed rows: halfway from 0.100186021 at index 10 to
            // 0.200357586 at index 20, index 15 should lie within 0.00004 of 0.1502718.
            const double line = a.feedback + (b.feedback - a.feedback) * (i - a.index) / (b.index - a.index);
            EXPECT_NEAR (dplusFeedbackTable[i], line, 0.00004) << "index " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Rate index

struct IndexCase
{
    // Becomes the suffix of the generated test name, so it must be unique within the suite and
    // made of letters, digits and underscores.
    const char* name;
    double hz;
    double index;
};

// Lets GoogleTest print the case by name; without it a failure would show the struct as raw bytes.
std::ostream& operator<< (std::ostream& os, const IndexCase& c) { return os << c.name; }

class DplusRateIndex : public testing::TestWithParam<IndexCase> {};

// The position is linear in the logarithm of the rate, and a rate beyond either end of the table
// is held at that end.
TEST_P (DplusRateIndex, MapsRateToTablePosition)
{
    EXPECT_NEAR (dplusRateIndexFromHz (GetParam().hz), GetParam().index, 1e-9);
}

// The geometric means land on half positions, 49.5 and 98.5; an arithmetic interpolation of the
// rates would miss them by far more than the 1e-9 allowed.
INSTANTIATE_TEST_SUITE_P (Cases, DplusRateIndex, testing::Values (
    IndexCase { "BottomEntry", 0.00361242880594, 0.0 },
    IndexCase { "BelowTable", 0.001, 0.0 },
    IndexCase { "Zero", 0.0, 0.0 },
    IndexCase { "Negative", -5.0, 0.0 },
    IndexCase { "TopEntry", 13.26381658, 99.0 },
    IndexCase { "AboveTable", 20.0, 99.0 },
    IndexCase { "Infinite", std::numeric_limits<double>::infinity(), 99.0 },
    IndexCase { "Entry1", 0.00716235158721, 1.0 },
    IndexCase { "Entry50", 0.991737923923, 50.0 },
    IndexCase { "Entry98", 12.6281994081, 98.0 },
    IndexCase { "GeometricMean49And50", std::sqrt (0.934363810837 * 0.991737923923), 49.5 },
    IndexCase { "GeometricMean98And99", std::sqrt (12.6281994081 * 13.26381658), 98.5 }),
    [] (const auto& info) { return std::string (info.param.name); });

struct EngineRateCase
{
    const char* name;
    double knob;
    double hz;
};

std::ostream& operator<< (std::ostream& os, const EngineRateCase& c) { return os << c.name; }

class DplusEngineRate : public testing::TestWithParam<EngineRateCase> {};

// The ratio is compared with 1, which makes the tolerance relative: 1e-9 is equally strict at
// 0.0036 Hz and at 13.26 Hz.
TEST_P (DplusEngineRate, OscillatorRunsAtTheTableRate)
{
    DplusEngine engine;
    engine.prepare (48000.0);
    const double measured = measuredPhaseRate (engine, GetParam().knob, 48000.0);
    EXPECT_NEAR (measured / GetParam().hz, 1.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Cases, DplusEngineRate, testing::Values (
    EngineRateCase { "Index0", 0.0, 0.00361242880594 },
    EngineRateCase { "Index99", 99.0, 13.26381658 },
    EngineRateCase { "Index49_5", 49.5, std::sqrt (0.934363810837 * 0.991737923923) },
    EngineRateCase { "BelowRangeHeldAt0", -3.0, 0.00361242880594 },
    EngineRateCase { "AboveRangeHeldAt99", 140.0, 13.26381658 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Holds only while dplusRateIndexFromHz and the engine interpolate in the same way, one being the
// inverse of the other. Changing the interpolation on one side alone breaks the rates between
// entries. Requests beyond the table come back as its end rates, so 20 Hz gives 13.26 Hz.
TEST (DplusEngineRate, RateSurvivesTheRoundTripThroughTheIndex)
{
    struct Case { double requested, expected; };
    const Case cases[] = { { 0.02, 0.02 }, { 0.4, 0.4 }, { 1.0, 1.0 }, { 2.3456, 2.3456 }, { 9.9, 9.9 },
                           { 13.0, 13.0 }, { 20.0, 13.26381658 }, { 0.001, 0.00361242880594 } };

    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            DplusEngine engine;
            engine.prepare (fs);
            const double measured = measuredPhaseRate (engine, dplusRateIndexFromHz (c.requested), fs);
            EXPECT_NEAR (measured / c.expected, 1.0, 1e-9) << c.requested << " Hz at " << fs;
        }
    }
}

// Reuses one engine on purpose. If prepare kept a phase step worked out for 48 kHz, the
// measurement at 96 kHz would read twice the table rate.
TEST (DplusEngineRate, FollowsANewSampleRateAfterPrepare)
{
    DplusEngine engine;
    for (double fs : { 48000.0, 96000.0, 44100.0 })
    {
        engine.prepare (fs);
        EXPECT_NEAR (measuredPhaseRate (engine, 72.0, fs) / dplusRateTable[72], 1.0, 1e-9) << fs;
    }
}

// The sweep itself, timed from the all-pass coefficient's upward crossings of its centre.
TEST (DplusEngineRate, SweepOfTheCoefficientRepeatsAtTheTableRate)
{
    struct Case { double knob; double sampleRate; };
    const Case cases[] = { { 30.0, 48000.0 }, { 50.5, 48000.0 }, { 75.0, 44100.0 }, { 99.0, 96000.0 } };

    for (const auto& c : cases)
    {
        DplusEngine engine;
        engine.prepare (c.sampleRate);
        const double hz = geometricRate (c.knob);
        // A stretch of 4.2 cycles contains more than the three upward crossings required below,
        // wherever in the cycle the sweep starts.
        const int length = (int) std::ceil (c.sampleRate * 4.2 / hz);

        // The offset survives the smoothing unchanged, so it is the sweep's centre.
        const int i = std::min ((int) c.knob, 98);
        const double w = c.knob - i;
        // The offset is interpolated linearly, unlike the rate, and scaled by depth / 50. For knob
        // 30 at depth 99 this gives 99 * 0.000849 / 50, about 0.00168.
        const double centre = 99.0 * (dplusOffsetTable[i] * (1.0 - w) + dplusOffsetTable[i + 1] * w) / 50.0;

        std::vector<double> crossings;
        double previous = 0.0;
        for (int n = 0; n < length; ++n)
        {
            engine.process (0.0f, 0.0f, c.knob, 99.0, 0.0);
            const double u = engine.getModulation() - centre;
            // A crossing goes from strictly below the centre to on or above it, so a sample that
            // lands exactly on the centre is counted once.
            if (n > 0 && previous < 0.0 && u >= 0.0)
                crossings.push_back (n - 1 + previous / (previous - u));
            previous = u;
        }

        // Must stop the test here, since front and back on an empty vector are undefined and a
        // single crossing spans no time.
        ASSERT_GE (crossings.size(), 3u) << "knob " << c.knob;
        const double seconds = (crossings.back() - crossings.front()) / c.sampleRate;
        // The crossings enclose one cycle fewer than their number: four of them span three cycles.
        const double measured = (double) (crossings.size() - 1) / seconds;
        EXPECT_NEAR (measured / hz, 1.0, 1e-5) << "knob " << c.knob << " at " << c.sampleRate;
    }
}

// ---------------------------------------------------------------------------
// Input filter

TEST (DplusInputFilter, At48kHzIsThePrototype)
{
    // KeepsThePrototypesResponse takes this same call as its reference, so these literals are what
    // pins the reference itself; without them a changed prototype would shift both sides of that
    // comparison.
    const auto c = dplusInputFilter (48000.0);
    EXPECT_NEAR (c.b0, 0.999835147135672, 1e-12);
    EXPECT_NEAR (c.b1, -1.999915368951555, 1e-12);
    EXPECT_NEAR (c.b2, 1.000080276944265, 1e-12);
    EXPECT_NEAR (c.a1, -1.99949979995141, 1e-12);
    EXPECT_NEAR (c.a2, 0.999499931628517, 1e-12);
}

class DplusInputFilterRate : public testing::TestWithParam<double> {};

// The coefficients differ from rate to rate, so the comparison is made on the response at equal
// frequencies in Hz.
TEST_P (DplusInputFilterRate, KeepsThePrototypesResponse)
{
    const double fs = GetParam();
    DplusEngine engine;
    engine.prepare (fs);
    // Read from the prepared engine instead of from dplusInputFilter, which also shows that
    // prepare installed the filter for this rate. It is a reference into the engine and must not
    // outlive it.
    const auto& c = engine.getInputFilter();
    const auto prototype = dplusInputFilter (48000.0);

    // The gain at half the sample rate, where z1 is -1 and z2 is 1, which turns the sign of the
    // odd coefficients. The prototype gives 3.9998308 / 3.9989997, and the same value is required
    // at the other rates.
    EXPECT_NEAR ((c.b0 - c.b1 + c.b2) / (1.0 - c.a1 + c.a2), 1.0002078173311695, 1e-12);

    // Same low-frequency shape: about -7.6 dB at DC, a dip near 1 Hz.
    EXPECT_NEAR (magnitudeDb (c, 0.0, fs), -7.6, 0.1);
    EXPECT_NEAR (magnitudeDb (c, 1.0, fs), -8.5, 0.15);
    // Points are dense below 10 Hz, where the response bends, and each filter is evaluated at its
    // own sample rate.
    for (double hz : { 0.0, 0.3, 1.0, 1.79, 2.77, 5.0, 10.0, 30.0, 100.0 })
        EXPECT_NEAR (magnitudeDb (c, hz, fs), magnitudeDb (prototype, hz, 48000.0), 0.01) << hz << " Hz";

    // Flat from 10 Hz up to the top of the band.
    for (double hz = 10.0; hz < 0.49 * fs; hz *= 1.25)
        EXPECT_NEAR (magnitudeDb (c, hz, fs), 0.0, 0.12) << hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Rates, DplusInputFilterRate, testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0));

// ---------------------------------------------------------------------------
// Signal path

// The engine with the sweep stopped: every stage a plain one-sample delay, so
// each path is the input filter, a one-sample delay and a 12-sample comb,
// with the paths' sums crossed into each other.
struct StaticComb
{
    Biquad filterA, filterB;
    // The input of the last call, which gives the one-sample delay ahead of the filters.
    double previousA = 0.0, previousB = 0.0;
    // The path sums of the last call. Feeding these back, and not the current ones, puts one
    // sample of delay into each crossing.
    double sumA = 0.0, sumB = 0.0;
    // The lines and their shared position wrap at 12; the length here and the modulo in process
    // must change together.
    std::vector<double> lineA = std::vector<double> (12, 0.0), lineB = std::vector<double> (12, 0.0);
    size_t pos = 0;

    explicit StaticComb (const BiquadCoefficients& c)
    {
        filterA.coefficients = c;
        filterB.coefficients = c;
    }

    // Computes one sample for path A. Path B runs fully alongside, because its sum feeds A, but
    // only A is returned.
    float process (float own, float other, double feedback)
    {
        // The filters take the stored inputs before these are overwritten; storing first would
        // remove the one-sample delay.
        const double yA = filterA.process (previousA);
        const double yB = filterB.process (previousB);
        previousA = own;
        previousB = other;
        // Must come before sumA and sumB are updated below, so that both crossings see the last
        // sample's sums. B enters A with a plus, A enters B with a minus.
        const double inA = yA + sumB * feedback;
        const double inB = yB - sumA * feedback;
        // Reading the slot before writing it makes the delay exactly 12 samples; the other order
        // would return the value just written.
        const double zA = lineA[pos];
        const double zB = lineB[pos];
        lineA[pos] = inA;
        lineB[pos] = inB;
        pos = (pos + 1) % 12;
        sumA = yA + zA;
        sumB = yB + zB;
        // Output weights apply only here. The sums used for feedback are taken without them.
        return (float) (yA * 0.70715 + zA * 0.70713);
    }
};

TEST (DplusSignal, DepthZeroIsAStaticComb)
{
    // Colour stays at 0 until sample colorFrom, so the last case also covers a feedback change
    // while the delay lines already hold signal.
    struct Case { const char* name; int colorValue; int colorFrom; };
    const Case cases[] = { { "no feedback", 0, 0 }, { "half feedback", 42, 0 }, { "full colour", 85, 0 },
                           { "colour turned up mid-way", 50, 700 } };

    const auto own = uniformNoise (3000, 0.5f, 1);
    const auto other = uniformNoise (3000, 0.5f, 2);

    for (const auto& c : cases)
    {
        DplusEngine engine;
        engine.prepare (48000.0);
        // Takes the engine's own filter coefficients, so a changed filter design doesn't fail this
        // test, only a changed signal path.
        StaticComb reference (engine.getInputFilter());

        for (int n = 0; n < 3000; ++n)
        {
            const int e = n >= c.colorFrom ? c.colorValue : 0;
            // A whole-number colour lands on a table entry, which lets the reference read
            // dplusFeedbackTable directly.
            const float out = engine.process (own[(size_t) n], other[(size_t) n], 57.3, 0.0, e);
            const float expected = reference.process (own[(size_t) n], other[(size_t) n], dplusFeedbackTable[e]);
            ASSERT_NEAR (out, expected, 1e-6) << c.name << " at sample " << n;
            // Exactly zero is right here because the depth has been 0 since the first sample, so
            // there is no earlier modulation left to decay.
            ASSERT_EQ (engine.getModulation(), 0.0);
        }
    }
}

TEST (DplusSignal, ModulationSettlesToZeroWithTheSmoothingTimeConstant)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        DplusEngine engine;
        engine.prepare (fs);
        // Runs 0.2 s at full depth first, so that there is a modulation to decay.
        for (int n = 0; n < (int) (0.2 * fs); ++n)
            engine.process (0.1f, 0.1f, 60.0, 99.0, 40.0);

        const double start = engine.getModulation();
        // The start value is a divisor below. If the sweep happened to stand near zero at this
        // moment, the ratio would say nothing.
        ASSERT_GT (std::abs (start), 0.05);

        // One time constant in whole samples: 0.0014777 * 48000 is 70.9, rounded to 71. The
        // rounding stays well inside the 1 % tolerance on the 0.368 that should remain.
        const int tau = (int) std::lround (0.0014777 * fs);
        for (int n = 0; n < tau; ++n)
            engine.process (0.1f, 0.1f, 60.0, 0.0, 40.0);
        EXPECT_NEAR (engine.getModulation() / start, std::exp (-1.0), 0.01 * std::exp (-1.0)) << fs;

        // Another 0.05 s is about 34 time constants, which shrinks the remainder to around 1e-15
        // of the start value.
        for (int n = 0; n < (int) (0.05 * fs); ++n)
            engine.process (0.1f, 0.1f, 60.0, 0.0, 40.0);
        EXPECT_LT (std::abs (engine.getModulation()), 1e-12) << fs;
    }
}

TEST (DplusSignal, WithoutColourTheOtherChannelIsNotHeard)
{
    struct Case { const char* name; std::vector<float> other; };
    const Case cases[] = { { "noise", uniformNoise (4000, 0.5f, 7) }, { "loud noise", uniformNoise (4000, 30.0f, 8) },
                           { "full-scale square", std::vector<float> (4000, 1.0f) } };

    const auto own = uniformNoise (4000, 0.5f, 3);

    for (const auto& c : cases)
    {
        DplusEngine silent, fed, coloured;
        silent.prepare (48000.0);
        fed.prepare (48000.0);
        coloured.prepare (48000.0);

        bool colourHeard = false;
        for (size_t n = 0; n < own.size(); ++n)
        {
            const float a = silent.process (own[n], 0.0f, 62.0, 60.0, 0.0);
            const float b = fed.process (own[n], c.other[n], 62.0, 60.0, 0.0);
            // Exact equality: with no feedback the other channel must not change even the last
            // bit, however loud it is.
            ASSERT_EQ (a, b) << c.name << " at sample " << n;
            colourHeard |= coloured.process (own[n], c.other[n], 62.0, 60.0, 85.0) != a;
        }
        EXPECT_TRUE (colourHeard) << c.name << ": with colour the other channel must be heard";
    }
}

// An impulse shows the crossing's signs: B's sum reaches A as it is, while A's
// own sum comes back through B inverted, so the loop has gain -f^2.
TEST (DplusSignal, FeedbackIsCrossedWithPathBInverted)
{
    struct Case { const char* name; bool intoOwn; int lag; double gain; };
    const double f = dplusFeedbackTable[50];
    const double b0 = dplusInputFilter (48000.0).b0;
    // The lags add up from the path. One sample is the input delay, 12 are the comb, and each
    // crossing adds 1. Straight through the chain that is 1 + 12 = 13, from B into A 1 + 1 + 12 =
    // 14, and around the loop 1 + 1 + 12 + 1 + 12 = 27. With f about 0.501, the gains at 14 and 27
    // are about 0.354 and -0.177.
    const Case cases[] = {
        { "other channel through B into A", false, 14, 0.70713 * f * b0 },
        { "own channel around the loop", true, 27, -0.70713 * f * f * b0 },
        { "own channel direct", true, 1, 0.70715 * b0 },
        { "own channel through the chain", true, 13, 0.70713 * b0 },
    };

    for (const auto& c : cases)
    {
        DplusEngine engine;
        engine.prepare (48000.0);
        std::vector<float> out;
        // Forty samples cover the longest lag of 27.
        for (int n = 0; n < 40; ++n)
        {
            const float impulse = n == 0 ? 1.0f : 0.0f;
            out.push_back (c.intoOwn ? engine.process (impulse, 0.0f, 40.0, 0.0, 50.0)
                                     : engine.process (0.0f, impulse, 40.0, 0.0, 50.0));
        }
        // The gain counts only b0, the first sample of the filter's response. The tolerance takes
        // in its small tail, whose second sample is about -0.00075.
        EXPECT_NEAR (out[(size_t) c.lag], c.gain, 2e-3) << c.name;
    }
}

TEST (DplusSignal, PairRoutesEachChannelAsItsEnginesOwnInput)
{
    const auto left = uniformNoise (2000, 0.5f, 11);
    const auto right = uniformNoise (2000, 0.5f, 12);

    // Separate engines for the pair and the solo runs, since a process call advances the state and
    // the same engine can't render a sample twice.
    DplusEngine pairLeft, pairRight, soloLeft, soloRight;
    for (auto* e : { &pairLeft, &pairRight, &soloLeft, &soloRight })
        e->prepare (44100.0);

    // The pair takes depth and colour from 0 to 1; the engine takes them scaled to 99 and 85.
    const float depth = 0.63f, color = 0.41f;
    for (size_t n = 0; n < left.size(); ++n)
    {
        const auto out = renderDplusPair (pairLeft, pairRight, left[n], right[n], depth, color, 71.2);
        // Widened to double before the multiplication. The results are compared bit for bit, so a
        // product rounded to float could already make a difference.
        const float l = soloLeft.process (left[n], right[n], 71.2, (double) depth * 99.0, (double) color * 85.0);
        const float r = soloRight.process (right[n], left[n], 71.2, (double) depth * 99.0, (double) color * 85.0);
        ASSERT_EQ (out.left, l) << n;
        ASSERT_EQ (out.right, r) << n;
    }
}

// Changing only the depth, or only the knob, must take effect even though the
// values derived from them are kept between samples.
TEST (DplusSignal, DepthAndKnobChangesTakeEffect)
{
    struct Case { const char* name; double firstKnob, firstDepth; };
    const Case cases[] = { { "depth raised", 70.0, 20.0 }, { "knob moved", 10.0, 90.0 }, { "both moved", 33.3, 5.0 } };

    for (const auto& c : cases)
    {
        DplusEngine steady, moved;
        steady.prepare (48000.0);
        moved.prepare (48000.0);

        steady.process (0.0f, 0.0f, 70.0, 90.0, 30.0);
        // Fills the kept values with another knob or depth, so that the later samples pass only if
        // a change of either one refreshes them.
        moved.process (0.0f, 0.0f, c.firstKnob, c.firstDepth, 30.0);
        // The start phase depends on the knob, so the two oscillators began apart and are aligned
        // here. It has to follow the first process call, because setPhase has no effect before it.
        moved.setPhase (steady.getPhase());

        for (int n = 0; n < 4800; ++n)
        {
            steady.process (0.0f, 0.0f, 70.0, 90.0, 30.0);
            moved.process (0.0f, 0.0f, 70.0, 90.0, 30.0);
        }
        // The phase must match exactly, as both engines add the same step from the same value. The
        // modulation is only near: the smoothing began from different values and needs time to
        // forget them, here 0.1 s or about 68 time constants.
        EXPECT_EQ (moved.getPhase(), steady.getPhase()) << c.name;
        EXPECT_NEAR (moved.getModulation(), steady.getModulation(), 1e-12) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Start phase

struct StartCase
{
    const char* name;
    double knob;
    double startPhase;     // before the first sample's advance
    double firstCoefficient; // the coefficient at full depth on the first sample
};

std::ostream& operator<< (std::ostream& os, const StartCase& c) { return os << c.name; }

class DplusStart : public testing::TestWithParam<StartCase> {};

TEST_P (DplusStart, FirstSampleStartsAtTheCalibratedPhase)
{
    const auto& c = GetParam();
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        DplusEngine engine;
        engine.prepare (fs);
        EXPECT_FALSE (engine.isStarted());

        engine.process (0.0f, 0.0f, c.knob, 99.0, 0.0);
        EXPECT_TRUE (engine.isStarted());
        // The same value has to hold to 1e-12 at all three rates. That works only if the
        // coefficient is taken at the start phase before the advance, and if the smoothing begins
        // at its target instead of ramping up from zero.
        EXPECT_NEAR (engine.getModulation(), c.firstCoefficient, 1e-12) << fs;

        // The first sample has already advanced the phase, so one step is taken off again to
        // recover the start. The knob is clamped because geometricRate would read past the table
        // at 250.
        double start = engine.getPhase() - geometricRate (std::clamp (c.knob, 0.0, 99.0)) / fs;
        if (start < 0.0)
            start += 1.0;
        EXPECT_NEAR (start, c.startPhase, 1e-12) << fs;
    }
}

// The last column follows from the tables as 99 * (amp * sin (2 pi * phase) + offset) / 50. For
// index 50 the sine is 0.999874, so 99 * (0.500911 * 0.999874 + 0.000231) / 50 gives 0.992136.
// Changing a table entry means recomputing the rows that use it.
INSTANTIATE_TEST_SUITE_P (Cases, DplusStart, testing::Values (
    StartCase { "Index0", 0.0, 0.2627232873047165, 0.9788385815753671 },
    StartCase { "Index2", 2.0, 0.256176786968977, 0.9909580820341415 },
    StartCase { "Index4_5", 4.5, 0.25496944259684745, 0.9944903215408966 },
    StartCase { "Index50", 50.0, 0.2474700837610211, 0.9921363200412895 },
    StartCase { "Index77_25", 77.25, 0.23847933029543478, 0.9843484578994114 },
    StartCase { "Index95_5", 95.5, 0.22144120212240445, 0.9415811495758104 },
    StartCase { "Index99", 99.0, 0.21519214742937154, 0.9229865136098736 },
    StartCase { "AboveRange", 250.0, 0.21519214742937154, 0.9229865136098736 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (DplusStart, PhaseRequestsWaitForTheFirstSample)
{
    DplusEngine engine;
    engine.prepare (48000.0);

    // Before the first sample the request is dropped, not stored: the phase reads 0 here and the
    // calibrated start below shows no trace of 0.6.
    engine.setPhase (0.6);
    EXPECT_EQ (engine.getPhase(), 0.0);
    EXPECT_FALSE (engine.isStarted());

    engine.process (0.0f, 0.0f, 50.0, 50.0, 0.0);
    const double calibrated = engine.getPhase();
    // Calibrated start plus one sample's advance at the rate of index 50.
    EXPECT_NEAR (calibrated, 0.2474700837610211 + 0.991737923923 / 48000.0, 1e-12);

    engine.setPhase (0.6);
    EXPECT_EQ (engine.getPhase(), 0.6);

    // A reset makes the engine wait again and start from the calibration.
    engine.reset();
    EXPECT_FALSE (engine.isStarted());
    engine.setPhase (0.9);
    engine.process (0.0f, 0.0f, 50.0, 50.0, 0.0);
    // Exact equality shows that neither the phase set before the reset nor the request for 0.9
    // after it reached the new start.
    EXPECT_EQ (engine.getPhase(), calibrated);
}

TEST (DplusStart, BothEnginesOfAPairStartTogether)
{
    DplusEngine left, right;
    left.prepare (48000.0);
    right.prepare (48000.0);
    // The channels get different input on purpose: phase and modulation depend on the controls
    // alone, so they must still agree exactly.
    renderDplusPair (left, right, 0.3f, -0.2f, 0.7f, 0.5f, 23.4);
    EXPECT_EQ (left.getPhase(), right.getPhase());
    EXPECT_EQ (left.getModulation(), right.getModulation());
}

// ---------------------------------------------------------------------------
// Extreme input

struct ExtremeCase
{
    const char* name;
    float amplitude;
    int kind; // 0 noise, 1 square at 5 Hz, 2 alternating at fs / 2
    double knob, depthValue;
};

std::ostream& operator<< (std::ostream& os, const ExtremeCase& c) { return os << c.name; }

class DplusExtreme : public testing::TestWithParam<ExtremeCase> {};

// Two seconds at 48 kHz per case, with the finite check on each sample so that a failure names the
// first bad one.
TEST_P (DplusExtreme, StaysBoundedAtFullColour)
{
    const auto& c = GetParam();
    DplusEngine engine;
    engine.prepare (48000.0);
    const auto hiss = uniformNoise (96000, 1.0f, 5);

    double peak = 0.0;
    for (int n = 0; n < 96000; ++n)
    {
        float x = 0.0f;
        switch (c.kind)
        {
            case 0: x = hiss[(size_t) n]; break;
            // The sign flips after 4800 samples, so a full period is 9600 samples or 0.2 s, which
            // is 5 Hz at 48 kHz.
            case 1: x = (n / 4800) % 2 == 0 ? 1.0f : -1.0f; break;
            default: x = n % 2 == 0 ? 1.0f : -1.0f; break;
        }
        x *= c.amplitude;
        // The other channel gets the inverted input, so both crossings carry signal at the highest
        // colour the pair renderer uses.
        const float out = engine.process (x, -x, c.knob, c.depthValue, 85.0);
        ASSERT_TRUE (std::isfinite (out)) << c.name << " at sample " << n;
        peak = std::max (peak, (double) std::abs (out));
    }

    // The bound scales with the input. For 1e30 it is 2e31, still far below the float limit of
    // about 3.4e38, so the finite check remains a fair demand.
    EXPECT_LT (peak, 20.0 * c.amplitude) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Cases, DplusExtreme, testing::Values (
    ExtremeCase { "NoiseFullDepthFast", 1.0f, 0, 99.0, 99.0 },
    ExtremeCase { "NoisePeakAmplitude", 1.0f, 0, 51.0, 99.0 },
    ExtremeCase { "SquareLargeOffset", 1.0e6f, 1, 2.0, 99.0 },
    ExtremeCase { "SquareStatic", 1.0e6f, 1, 40.0, 0.0 },
    ExtremeCase { "NyquistHuge", 1.0e30f, 2, 80.0, 99.0 },
    ExtremeCase { "NoiseHuge", 1.0e30f, 0, 60.0, 70.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Near the float limit the sum of dry and chain can overflow the float result;
// the renderer then resets the engine, which must leave nothing behind.
TEST (DplusExtreme, ResetAfterOverflowRestoresAFreshEngine)
{
    DplusEngine used, fresh;
    used.prepare (48000.0);
    fresh.prepare (48000.0);

    const auto hiss = uniformNoise (4800, 1.0f, 9);
    for (float x : hiss)
        used.process (x * std::numeric_limits<float>::max(), -x * std::numeric_limits<float>::max(), 51.0, 99.0, 85.0);

    // Both engines are reset, so the only thing that differs between them is their past.
    used.reset();
    fresh.reset();
    // A NaN left in the state fails here too, because NaN doesn't equal itself.
    for (float x : hiss)
        ASSERT_EQ (used.process (x, 0.5f * x, 51.0, 99.0, 85.0), fresh.process (x, 0.5f * x, 51.0, 99.0, 85.0));
}

// A knob or colour that is not a number, or beyond the tables, reads the nearest
// end of the tables: the engine sounds exactly as at that end.
TEST (DplusExtreme, NonFiniteControlsReadTheTablesNearestEnd)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last two fields name the in-range controls that must give the same sound. NaN counts as
    // the low end, and colour is held at 99, the end of the table, not at the 85 that the pair
    // renderer reaches.
    struct Case { const char* name; double knob, colorValue; double sameKnob, sameColor; };
    const Case cases[] = {
        { "NaN knob", nan, 40.0, 0.0, 40.0 },           { "infinite knob", inf, 40.0, 99.0, 40.0 },
        { "minus infinite knob", -inf, 40.0, 0.0, 40.0 }, { "NaN colour", 50.0, nan, 50.0, 0.0 },
        { "infinite colour", 50.0, inf, 50.0, 99.0 },     { "negative colour", 50.0, -9.0, 50.0, 0.0 },
    };
    const auto hiss = uniformNoise (4000, 0.5, 21);

    for (const auto& c : cases)
    {
        DplusEngine engine, reference;
        engine.prepare (48000.0);
        reference.prepare (48000.0);
        // Compared sample by sample from the start, so the start phase, which depends on the knob,
        // is covered as well as the running sweep.
        for (size_t n = 0; n < hiss.size(); ++n)
            ASSERT_EQ (engine.process (hiss[n], -hiss[n], c.knob, 80.0, c.colorValue),
                       reference.process (hiss[n], -hiss[n], c.sameKnob, 80.0, c.sameColor))
                << c.name << " at sample " << n;
    }
}

} // namespace
