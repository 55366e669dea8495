// Throughput of the CPU operator kernels at each processor level: the
// voice-activity shapes (int8 linear 240 outputs x 80 inputs, recurrent cell
// of 80 units), the float matrix product at 16 x 512 x 512 and the softmaxes.
// Arguments: feature mask (0 portable, 1 SSE4.1, 3 AVX, 7 AVX2), threads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"

namespace {

// Owns one CPU context and every buffer made through `buffer`. The destructor frees those buffers
// before it releases the context they came from.
struct bench_ctx {
    device_context *ctx = nullptr;
    std::vector<device_buffer *> buffers;
    bench_ctx(int threads, int mask) { cpu_context_create_for_test(threads, mask, &ctx); }
    ~bench_ctx() {
        for (auto *b : buffers) ctx_free_buffer(ctx, b);
        device_context_release(ctx);
    }
    template <typename T>
    device_buffer *buffer(size_t n, T (*fill)(size_t)) {
        device_buffer *b = ctx_new_buffer(ctx, (int32_t)(n * sizeof(T)));
        T *p = (T *)b->data;
        for (size_t i = 0; i < n; i++) p[i] = fill(i);
        buffers.push_back(b);
        return b;
    }
};

// Spreads values over -2048..2047. For example, i = 1 gives 7919 % 4096 = 3823, and 3823 - 2048 =
// 1775.
int16_t fill_i16(size_t i) { return (int16_t)((i * 7919u) % 4096u) - 2048; }
// The arithmetic is unsigned, so results below 127 wrap before the narrowing. The low byte still
// comes out as the signed value, giving -127..127; i = 0 gives -127.
int8_t fill_i8(size_t i) { return (int8_t)((i * 131u) % 255u - 127); }
// Values run from -1.0 to 1.0 in steps of 0.001.
float fill_f32(size_t i) { return (float)((i * 2654435761u) % 2001u) / 1000.0f - 1.0f; }

// Runs the operator once per iteration and stops at the first failing status. ClobberMemory keeps
// the operator's writes from being treated as dead stores.
void run_or_skip(benchmark::State &state, device_context *ctx, op_id id, op_args &args) {
    if (!ctx) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state) {
        if (op_run(ctx, (uint32_t)id, &args) != QX_STATUS_SUCCESS) {
            state.SkipWithError("operator failed");
            return;
        }
        benchmark::ClobberMemory();
    }
}

// Operators 5 and 4 at the voice-activity shape: one row, 240 outputs, 80 inputs.
void BM_linear_i8(benchmark::State &state, op_id id) {
    // The registered argument order is (mask, threads), so range(1) is the thread count and
    // range(0) the mask.
    bench_ctx b((int)state.range(1), (int)state.range(0));
    const int rows = 1, outputs = 240, inputs = 80;
    op_args args = {};
    args.tensors[0] = b.buffer<int16_t>(rows * outputs, fill_i16);
    args.tensors[1] = b.buffer<int16_t>(rows * inputs, fill_i16);
    args.tensors[2] = b.buffer<int8_t>(outputs * inputs, fill_i8);
    args.tensors[3] = b.buffer<int8_t>(outputs, fill_i8);
    int32_t params[] = {rows, outputs, inputs, 0, 0};
    std::memcpy(args.params, params, sizeof params);
    run_or_skip(state, b.ctx, id, args);
    // 1 × 240 × 80 = 19,200 multiply-adds per iteration.
    state.SetItemsProcessed(state.iterations() * (int64_t)rows * outputs * inputs);  // multiply-adds
}
void BM_op5_linear_i8(benchmark::State &state) { BM_linear_i8(state, OP_LINEAR_I8); }
void BM_op4_linear_i8_accumulate(benchmark::State &state) { BM_linear_i8(state, OP_LINEAR_I8_ACCUMULATE); }

// Operator 9, 80 units. The gate area is working space that the cell
// overwrites, so it is refilled (copied) before every step.
void BM_op9_lstm_cell(benchmark::State &state) {
    bench_ctx b((int)state.range(1), (int)state.range(0));
    const int n = 80;
    op_args args = {};
    args.tensors[0] = b.buffer<int16_t>(n, fill_i16);
    args.tensors[1] = b.buffer<int16_t>(n, fill_i16);
    args.tensors[2] = b.buffer<int16_t>(3 * n, fill_i16);
    std::vector<int16_t> gates(3 * n);
    for (int i = 0; i < 3 * n; i++) gates[i] = fill_i16((size_t)i);
    int32_t params[] = {n, 0, 0, 0};
    std::memcpy(args.params, params, sizeof params);
    for (auto _ : state) {
        // The timed loop includes this copy of 240 int16 values (480 bytes) in every step.
        std::memcpy(args.tensors[2]->data, gates.data(), gates.size() * sizeof(int16_t));
        op_run(b.ctx, OP_LSTM_CELL_I16, &args);
        benchmark::ClobberMemory();
    }
    // One item is one unit of the cell, so each iteration adds 80.
    state.SetItemsProcessed(state.iterations() * n);  // units
}

// Operator 10 at 16 x 512 x 512.
void BM_op10_matmul(benchmark::State &state) {
    bench_ctx b((int)state.range(1), (int)state.range(0));
    const int rows = 16, outputs = 512, inputs = 512;
    op_args args = {};
    args.tensors[0] = b.buffer<float>((size_t)rows * outputs, fill_f32);
    args.tensors[1] = b.buffer<float>((size_t)rows * inputs, fill_f32);
    args.tensors[2] = b.buffer<float>((size_t)outputs * inputs, fill_f32);
    int32_t params[] = {rows, outputs, inputs, 0, 0, 0};
    std::memcpy(args.params, params, sizeof params);
    run_or_skip(state, b.ctx, OP_MATMUL, args);
    // 16 × 512 × 512 = 4,194,304 multiply-adds per iteration.
    state.SetItemsProcessed(state.iterations() * (int64_t)rows * outputs * inputs);  // multiply-adds
}

// Operators 27 and 28: 64 rows of 512 scores.
void BM_op27_softmax(benchmark::State &state) {
    bench_ctx b((int)state.range(1), (int)state.range(0));
    const int rows = 64, cols = 512;
    op_args args = {};
    args.tensors[0] = b.buffer<float>((size_t)rows * cols, fill_f32);
    args.tensors[1] = b.buffer<float>((size_t)rows * cols, fill_f32);
    int32_t params[] = {rows, cols, 0, 0};
    std::memcpy(args.params, params, sizeof params);
    run_or_skip(state, b.ctx, OP_SOFTMAX, args);
    state.SetItemsProcessed(state.iterations() * (int64_t)rows * cols);
    // Counts one read of the input and one write of the output: 64 × 512 × 2 × 4 = 262,144 bytes
    // per iteration.
    state.SetBytesProcessed(state.iterations() * (int64_t)rows * cols * 2 * sizeof(float));
}

void BM_op28_softmax_i16(benchmark::State &state) {
    bench_ctx b((int)state.range(1), (int)state.range(0));
    const int rows = 64, cols = 512;
    op_args args = {};
    args.tensors[0] = b.buffer<int32_t>((size_t)rows * cols, [](size_t) { return (int32_t)0; });
    args.tensors[1] = b.buffer<int16_t>((size_t)rows * cols, fill_i16);
    int32_t params[] = {rows, cols, 0, 0};
    std::memcpy(args.params, params, sizeof params);
    run_or_skip(state, b.ctx, OP_SOFTMAX_I16, args);
    state.SetItemsProcessed(state.iterations() * (int64_t)rows * cols);
}

// Registers every pair of masks {0, 1, 7} and threads {1, 4}, six runs per operator. Wall-clock
// timing covers the worker threads.
void levels_and_threads(benchmark::internal::Benchmark *b) {
    b->ArgNames({"mask", "threads"});
    for (int mask : {0, 1, 7})
        for (int threads : {1, 4}) b->Args({mask, threads});
    b->UseRealTime();
}

}  // namespace

BENCHMARK(BM_op5_linear_i8)->Apply(levels_and_threads);
BENCHMARK(BM_op4_linear_i8_accumulate)->Apply(levels_and_threads);
BENCHMARK(BM_op9_lstm_cell)->Apply(levels_and_threads);
BENCHMARK(BM_op10_matmul)->Apply(levels_and_threads);
BENCHMARK(BM_op27_softmax)->Apply(levels_and_threads);
BENCHMARK(BM_op28_softmax_i16)->Apply(levels_and_threads);

BENCHMARK_MAIN();
