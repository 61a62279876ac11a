// How long one step of a serial chain takes on this machine: a double add, a
// multiply, a divide, the tanh of a pair as MF12's saturator calls it and one of
// MF12's stages, each waiting on the one before. A model whose samples wait on the last sample's
// output (MF12's and STONE's feedback loops) cannot run faster than the sum of
// its chain's steps, whatever else is saved around it.

#include "dsp/ControlMath.h"
#include "dsp/FilterPrimitives.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int stepsPerIteration = 1000;

void reportPerStep (benchmark::State& state)
{
    state.counters["ns_per_step"] = benchmark::Counter (static_cast<double> (state.iterations() * stepsPerIteration),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Makes the compiler treat x as changed without sending it through memory, so a
// step is timed alone, not with a store and a load.
inline void keepInRegister (double& x)
{
   #if defined(__GNUC__) && (defined(__x86_64__) || defined(__SSE2__))
    asm volatile ("" : "+x" (x));
   #else
    benchmark::DoNotOptimize (x);
   #endif
}

template <typename Step>
void chain (benchmark::State& state, double start, Step&& step)
{
    double x = start;

    for (auto _ : state)
    {
        for (int i = 0; i < stepsPerIteration; ++i)
        {
            x = step (x);
            keepInRegister (x);
        }
    }

    reportPerStep (state);
}

void chainAdd (benchmark::State& state)
{
    chain (state, 1.0, [] (double x) { return x + 1e-9; });
}

void chainMultiply (benchmark::State& state)
{
    chain (state, 1.0, [] (double x) { return x * 0.9999999999; });
}

void chainDivide (benchmark::State& state)
{
    chain (state, 1.0, [] (double x) { return x / 1.0000000001; });
}

// The arguments are the math kind (0 exact, 1 SSE2, 2 AVX2) and where the values
// settle: 0 below 5/8, where the vector tanh is one rational function (as for
// most of what MF12's saturator sees), 1 above it, where it goes through an
// exponential and a divide. Each step is one tanhPair and the multiply and add
// that feed the next.
void chainTanhPair (benchmark::State& state)
{
    const auto& math = lumeto::controlMathFor (static_cast<lumeto::ControlMathKind> (state.range (0)));
    const double scale = state.range (1) == 0 ? 0.5 : 1.0;
    double other = 0.2;

    chain (state, 0.3, [&] (double x)
    {
        const auto pair = math.tanhPair (x, other);
        other = pair.second * scale + 0.1;
        return pair.first * scale + 0.1;
    });
}

// One of MF12's all-pass stages, output to input.
void chainNegAllpassStage (benchmark::State& state)
{
    lumeto::NegAllpassStage stage;

    chain (state, 0.3, [&] (double x) { return stage.process (x, 0.7); });
}

BENCHMARK (chainAdd);
BENCHMARK (chainMultiply);
BENCHMARK (chainDivide);
BENCHMARK (chainTanhPair)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } });
BENCHMARK (chainNegAllpassStage);

} // namespace
