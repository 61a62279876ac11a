// How long one step of a serial chain takes on this machine: a double add, a
// multiply, a divide, and the tanh of a pair as MF12's saturator calls it, each
// waiting on the one before. A model whose samples wait on the last sample's
// output (MF12's and STONE's feedback loops) cannot run faster than the sum of
// its chain's steps, whatever else is saved around it.

#include "dsp/ControlMath.h"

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

// The argument is the math kind (0 exact, 1 SSE2, 2 AVX2); each step is one
// tanhPair and the add that feeds the next.
void chainTanhPair (benchmark::State& state)
{
    const auto& math = lumeto::controlMathFor (static_cast<lumeto::ControlMathKind> (state.range (0)));
    double other = 0.2;

    chain (state, 0.3, [&] (double x)
    {
        const auto pair = math.tanhPair (x, other);
        other = pair.second + 0.1;
        return pair.first + 0.1;
    });
}

BENCHMARK (chainAdd);
BENCHMARK (chainMultiply);
BENCHMARK (chainDivide);
BENCHMARK (chainTanhPair)->DenseRange (0, 2);

} // namespace
