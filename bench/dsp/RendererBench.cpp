// The renderer per model at 48 kHz in chunks of 512: the engine pair plus the
// smoothing, control pass, mix and copy around it. Set beside the bare pairs to
// see the renderer's own overhead. The second argument is the way the control
// paths run: 0 sample by sample (the reference), 1 in stretches with the exact
// math, 2 with SSE2, 3 with AVX2 (SSE2 where the processor lacks it).

#include "dsp/PhaserRenderer.h"
#include "BenchSignals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

void rendererChunk (benchmark::State& state)
{
    const int model = (int) state.range (0);
    constexpr int chunk = 512;

    lumeto::ChunkControls controls;
    controls.model = (float) model;
    controls.color = 1.0f;
    controls.depth = 0.5f;
    controls.speed = (float) lumeto::hzToSpeed (0.5);

    auto renderer = std::make_unique<lumeto::PhaserRenderer>();
    const int path = (int) state.range (1);
    renderer->setRenderSampleBySample (path == 0);
    renderer->setControlMath (path <= 1 ? lumeto::ControlMathKind::exact
                                        : (path == 2 ? lumeto::ControlMathKind::sse2 : lumeto::ControlMathKind::avx2));
    renderer->prepare (48000.0, chunk, controls);

    lumeto::bench::renderNoiseChunks (state, chunk, [&] (float* left, float* right)
    {
        float* channels[2] = { left, right };
        renderer->renderChunk (channels, 2, 0, chunk, controls, {}, true);
    });
}

BENCHMARK (rendererChunk)->ArgsProduct ({ { 0, 1, 2, 3 }, { 0, 1, 2, 3 } })->Unit (benchmark::kMicrosecond);

} // namespace
