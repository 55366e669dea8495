// Loading the acoustic network (the VELLITH section) of a generated model of
// realistic size: D 512, 12 layers, feed-forward 2048, 8 heads of 64, 64
// outputs; dense float weights and 4-bit and mixed-width quantised weights
// (whose codes operator 33 rewrites for the processor level at load).
// Counter: bytes of the file read per second.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <vector>

#include "bench/realistic_model.h"
#include "engine/model/model_section.h"
#include "engine/model/vellith.h"
#include "runtime/cpu/cpu_device.h"
#include "tools/model_writer/model_writer.h"

namespace {

std::vector<uint8_t> make_model(qxmw::weight_kind kind) {
    qxmw::model_options o = realistic_model_options();
    o.kind = kind;
    o.mixed_widths = {2, 4, 4, 8};
    return qxmw::model_file_bytes(qxmw::random_model(o));
}

void BM_VellithLoad(benchmark::State &state) {
    const auto kind = (qxmw::weight_kind)state.range(0);
    std::vector<uint8_t> bytes = make_model(kind);
    device_context *ctx = nullptr;
    if (cpu_context_create_for_test((int32_t)state.range(1), -1, &ctx) != QX_STATUS_SUCCESS) {
        state.SkipWithError("no CPU context");
        return;
    }
    if (state.range(2)) ctx->flags |= DEVICE_CONTEXT_FORCE_GENERIC;  // codes kept as stored
    for (auto _ : state) {
        FILE *f = fmemopen(bytes.data(), bytes.size(), "rb");
        vellith_model model = {};
        const qx_status_t st = model_section_read(&VELLITH_SECTION, ctx, f, &model);
        fclose(f);
        vellith_model_release(ctx, &model);
        if (st != QX_STATUS_SUCCESS) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    device_context_release(ctx);
}

}  // namespace

// Kinds: 0 dense, 2 quantised 4-bit, 3 mixed widths; threads 1 and 4;
// generic 1: generic operators, so operator 33 leaves the codes as stored.
BENCHMARK(BM_VellithLoad)
    ->ArgNames({"kind", "threads", "generic"})
    ->Args({0, 1, 0})
    ->Args({2, 1, 0})
    ->Args({2, 4, 0})
    ->Args({2, 4, 1})
    ->Args({3, 1, 0})
    ->Args({3, 4, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
