// Whether threads help.
//
// BM_StreamThreads: 5 seconds of speech (every frame reaches the recogniser)
// and a flush through the C API, on an engine of N threads and, in turn with
// it, on one of 1 thread; ratio = time at N / time at 1 (below 1: the threads
// help). Models: the demo model (0), and generated models of D 512, 12
// layers, 8 heads of 64, 4-bit weights, 16 frames per chunk, with
// feed-forward 2048 (1, large products) or 336 (2, 25M parameters, small
// products). busy = 1 runs beside one spinning thread pinned to each
// processor the process may use: `taskset -c 0-3 bench_threads` for 4 cores.
// regions = 0 runs every parallel call as a pool job of its own (no chunk
// regions, no thread choice: as before regions). Counters: ratio, rtf
// (compute time / audio time) at N threads, and of the engine of N threads
// per chunk of the network: pool jobs (jobs_chunk), workers woken
// (wakeups_chunk) and threads taking part (threads_chunk).
//
// BM_PoolJob: what one job of trivial tasks costs the calling thread, with
// the workers awake (jobs back to back) or asleep (a pause before each job).
//
// BM_RegionCall: what one parallel call of trivial tasks costs the calling
// thread inside a region (the workers awake and waiting for it).
//
// BM_UnitCost: picoseconds per work unit of the task-size table
// (runtime/cpu/cpu_parallel.cpp) for one operator per kind, on a CPU device
// of one thread at each processor level (the mask of its name): ps_unit.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <initializer_list>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "bench/realistic_model.h"
#include "bench/support/busy_loops.h"
#include "bench/support/demo_audio.h"
#include "base/include/qx_vellith.h"
#include "engine/engine.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/ops.h"
#include "tools/model_writer/model_writer.h"

namespace {

constexpr size_t kFrames = 156;  // 5 s: all decoded right after init

using clock_type = std::chrono::steady_clock;
using qx_bench::read_wav_samples;
using qx_bench::repo_path;

// The demo clips one after another until 5 seconds are filled; empty when a
// clip cannot be read.
const std::vector<int16_t> &speech() {
    static const std::vector<int16_t> audio = [] {
        std::vector<int16_t> a;
        const char *clips[] = {"words", "number", "percent", "minus"};
        while (a.size() < kFrames * 512)
            for (const char *c : clips) {
                std::vector<int16_t> s = read_wav_samples(repo_path("tests/data/demo/") + c + ".wav");
                if (s.empty()) return std::vector<int16_t>();
                a.insert(a.end(), s.begin(), s.end());
            }
        a.resize(kFrames * 512);
        return a;
    }();
    return audio;
}

std::string generated_model(const char *name, int32_t ffn) {
    const std::string path = std::string("/tmp/qx_bench_threads_") + name + ".qx";
    qxmw::model_options o = realistic_model_options();
    o.ffn_inner = ffn;
    qxmw::write_model_file(path, qxmw::random_model(o));
    return path;
}

const std::string &model_path(int64_t which) {
    static const std::string demo = repo_path("models/en-demo.qx");
    static const std::string large = generated_model("ffn2048", 2048);
    static const std::string small = generated_model("ffn336", 336);
    return which == 0 ? demo : which == 1 ? large : small;
}

// Streams the speech and flushes; seconds taken, or -1 on failure.
double stream_seconds(qx_vellith_t *e) {
    const std::vector<int16_t> &audio = speech();
    if (audio.empty()) return -1.0;
    const clock_type::time_point start = clock_type::now();
    for (size_t f = 0; f <= kFrames; f++) {
        char *t = nullptr;
        int32_t n = 0;
        qx_vellith_word_t *w = nullptr;
        const qx_status_t st = f < kFrames ? qx_vellith_process(e, audio.data() + f * 512, &t, &n, &w, nullptr)
                                           : qx_vellith_flush(e, &t, &n, &w);
        if (st != QX_STATUS_SUCCESS) return -1.0;
        qx_vellith_transcript_delete(t);
        qx_vellith_words_delete(n, w);
    }
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// args: model (0 demo, 1 feed-forward 2048, 2 feed-forward 336), threads, busy, regions
void BM_StreamThreads(benchmark::State &state) {
    qx_log_disable();
    cpu_set_regions_for_test(state.range(3) != 0);
    const std::string &path = model_path(state.range(0));
    const std::string device = "cpu:" + std::to_string(state.range(1));
    qx_vellith_t *many = nullptr, *one = nullptr;
    if (qx_vellith_init(path.c_str(), device.c_str(), 0.0f, false, false, &many) != QX_STATUS_SUCCESS ||
        qx_vellith_init(path.c_str(), "cpu:1", 0.0f, false, false, &one) != QX_STATUS_SUCCESS) {
        qx_vellith_delete(many);
        state.SkipWithError("init failed");
        return;
    }
    std::unique_ptr<qx_bench::busy_loops> busy;
    if (state.range(2)) busy.reset(new qx_bench::busy_loops());
    const cpu_device *dev = (const cpu_device *)many->context->device;
    cpu_pool_stats before, after;
    cpu_pool_stats_read(dev, &before);
    double total_many = 0.0, total_one = 0.0;
    for (auto _ : state) {
        const double t_many = stream_seconds(many), t_one = stream_seconds(one);
        if (t_many < 0.0 || t_one < 0.0) {
            state.SkipWithError("streaming failed");
            break;
        }
        state.SetIterationTime(t_many);
        total_many += t_many;
        total_one += t_one;
    }
    busy.reset();
    cpu_pool_stats_read(dev, &after);
    qx_vellith_delete(many);
    qx_vellith_delete(one);
    cpu_set_regions_for_test(1);
    if (total_one > 0.0) state.counters["ratio"] = total_many / total_one;
    if (after.chunks > before.chunks) {
        const double chunks = (double)(after.chunks - before.chunks);
        state.counters["jobs_chunk"] = (double)(after.pool_jobs - before.pool_jobs) / chunks;
        state.counters["wakeups_chunk"] = (double)(after.wakeups - before.wakeups) / chunks;
        state.counters["threads_chunk"] = (double)(after.chunk_threads - before.chunk_threads) / chunks;
    }
    state.counters["rtf"] = benchmark::Counter((double)state.iterations() * (double)kFrames * 0.032,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_StreamThreads)
    ->ArgNames({"model", "threads", "busy", "regions"})
    ->ArgsProduct({{0, 1, 2}, {2, 4, 8}, {0, 1}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// args: threads, tasks, asleep
void BM_PoolJob(benchmark::State &state) {
    cpu_device *dev = cpu_device_new((int32_t)state.range(0), 0);
    if (!dev || !dev->pool) {
        cpu_destroy_device(dev);
        state.SkipWithError("no pool");
        return;
    }
    std::vector<size_t> slots((size_t)state.range(1) * 16);  // one cache line per task
    auto task = [](void *context, size_t a) { ((size_t *)context)[16 * a] += a + 1; };
    for (auto _ : state) {
        if (state.range(2)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const clock_type::time_point start = clock_type::now();
        cpu_run_tasks(dev, task, slots.data(), (size_t)state.range(1));
        state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - start).count());
    }
    benchmark::DoNotOptimize(slots.data());
    cpu_destroy_device(dev);
}

BENCHMARK(BM_PoolJob)
    ->ArgNames({"threads", "tasks", "asleep"})
    ->ArgsProduct({{2, 4, 8}, {2, 8, 64}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// args: threads, tasks
void BM_RegionCall(benchmark::State &state) {
    cpu_device *dev = cpu_device_new((int32_t)state.range(0), 0);
    if (!dev || !dev->pool) {
        cpu_destroy_device(dev);
        state.SkipWithError("no pool");
        return;
    }
    struct calls {
        benchmark::State *state;
        cpu_device *dev;
        std::vector<size_t> slots;  // one cache line per task
    } c = {&state, dev, std::vector<size_t>((size_t)state.range(1) * 16)};
    cpu_region_run(dev, dev->threads, [](void *raw) -> qx_status_t {
        calls *c = (calls *)raw;
        auto task = [](void *context, size_t a) { ((size_t *)context)[16 * a] += a + 1; };
        for (auto _ : *c->state) cpu_run_tasks(c->dev, task, c->slots.data(), (size_t)c->state->range(1));
        return QX_STATUS_SUCCESS;
    }, &c);
    benchmark::DoNotOptimize(c.slots.data());
    cpu_destroy_device(dev);
}

BENCHMARK(BM_RegionCall)
    ->ArgNames({"threads", "tasks"})
    ->ArgsProduct({{2, 4, 8}, {2, 8, 64}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// ---- Unit costs

float value_at(size_t i) { return (float)((i * 2654435761u) % 2001u) / 1000.0f - 1.0f; }

struct op_bench {
    device_context *ctx = nullptr;
    std::vector<device_buffer *> buffers;
    explicit op_bench(int32_t mask) { cpu_context_create_for_test(1, mask, &ctx); }
    ~op_bench() {
        for (device_buffer *b : buffers) ctx_free_buffer(ctx, b);
        if (ctx) device_context_release(ctx);
    }
    device_buffer *floats(size_t n) {
        device_buffer *b = ctx_new_buffer(ctx, (int32_t)(n * 4));
        for (size_t i = 0; i < n; i++) ((float *)b->data)[i] = value_at(i);
        buffers.push_back(b);
        return b;
    }
    device_buffer *bytes(size_t n) {
        device_buffer *b = ctx_new_buffer(ctx, (int32_t)n);
        for (size_t i = 0; i < n; i++) ((uint8_t *)b->data)[i] = (uint8_t)(i * 2654435761u >> 13);
        buffers.push_back(b);
        return b;
    }
};

// One operator of each kind: its call and the work units of one call.
struct unit_case {
    const char *name;
    cpu_work_kind kind;
    op_id id;
    double units;
};

constexpr int32_t kRows = 16, kIn = 2048, kOut = 512, kCols = 512, kElems = 65536;
constexpr int32_t kTq = 16, kTk = 64, kHeads = 8, kHd = 64;

const unit_case kUnitCases[] = {
    {"qmatmul4bit", CPU_WORK_QUANTISED, OP_QMATMUL, (double)kRows * kOut * kIn},
    {"add", CPU_WORK_VECTOR, OP_ADD, (double)kElems},
    {"attn_scores_u8", CPU_WORK_VECTOR, OP_ATTN_SCORES_U8, (double)kTq * kTk * kHeads * kHd},
    {"mul", CPU_WORK_SCALAR, OP_MUL, (double)kElems},
    {"silu", CPU_WORK_SCALAR, OP_SILU, (double)kElems},
    {"div_vector", CPU_WORK_SCALAR, OP_DIV_VECTOR, (double)kRows * kCols},
    {"layer_norm", CPU_WORK_SCALAR, OP_LAYER_NORM, (double)kRows * kCols},
    {"quantize_rows", CPU_WORK_SCALAR, OP_QUANTIZE_ROWS_U8, (double)kRows * kCols},
};

// Tensors of `counts` floats (bytes where the count is negative), then the
// parameters.
op_args make_args(op_bench &b, std::initializer_list<int64_t> counts, std::initializer_list<int32_t> params) {
    op_args a = {};
    int i = 0;
    for (int64_t n : counts) a.tensors[i++] = n >= 0 ? b.floats((size_t)n) : b.bytes((size_t)-n);
    i = 0;
    for (int32_t p : params) a.params[i++] = p;
    return a;
}

op_args unit_args(op_bench &b, const unit_case &c) {
    const int64_t rows = kRows, cols = kCols, matrix = (int64_t)kRows * kCols;
    switch (c.id) {
    case OP_QMATMUL: {
        const int32_t blocks = kOut / 16, groups = kIn / 8;
        op_args a = make_args(b, {rows * kOut, rows * kIn, -4 * kIn, -4 * blocks * groups, -64 * blocks * groups},
                              {kRows, blocks, 0, 0, 0, groups});
        for (int32_t i = 0; i < kIn; i++) ((uint32_t *)a.tensors[2]->data)[i] = (uint32_t)i;
        for (int32_t i = 0; i < blocks * groups; i++)  // scale 5 * 2^-15, offset 3 * 2^-17
            ((uint32_t *)a.tensors[3]->data)[i] = (20u << 10 | 5u) << 16 | 18u << 10 | 3u;
        op_args prepare = make_args(b, {}, {blocks, 0, 0, 0, groups});
        prepare.tensors[0] = a.tensors[4];
        op_run(b.ctx, OP_PREPARE_QWEIGHTS, &prepare);
        return a;
    }
    case OP_ADD:
    case OP_MUL:
        return make_args(b, {kElems, kElems, kElems}, {kElems});
    case OP_SILU:
        return make_args(b, {kElems, kElems}, {kElems});
    case OP_ATTN_SCORES_U8:
        return make_args(b, {(int64_t)kHeads * kTq * kTk, (int64_t)kTq * kHeads * kHd, -(int64_t)kTk * kHeads * kHd, 2 * kTk},
                         {1, kTq, kTk, kTk, kHeads, kHeads, kHd});
    case OP_DIV_VECTOR:
        return make_args(b, {matrix, matrix, cols}, {kRows, kCols});
    case OP_LAYER_NORM:
        return make_args(b, {matrix, matrix, cols, cols}, {op_f32_bits(1e-5f), kRows, kCols});
    case OP_QUANTIZE_ROWS_U8:
        return make_args(b, {-matrix, 2 * rows, matrix}, {kRows, 0, 1, kRows, kCols});
    default:
        return {};
    }
}

void unit_cost(benchmark::State &state, const unit_case &c, int32_t mask) {
    op_bench b(mask);
    if (!b.ctx) {
        state.SkipWithError("no context");
        return;
    }
    op_args args = unit_args(b, c);
    for (auto _ : state) {
        if (op_run(b.ctx, (uint32_t)c.id, &args) != QX_STATUS_SUCCESS) {
            state.SkipWithError("operator failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.counters["ps_unit"] =
        benchmark::Counter(c.units * 1e-12 * (double)state.iterations(), benchmark::Counter::kIsRate |
                                                                             benchmark::Counter::kInvert);
}

void register_unit_costs() {
    const struct {
        const char *name;
        int32_t mask;
    } levels[] = {{"portable", 0}, {"sse41", 1}, {"avx", 3}, {"avx2", 7}, {"avx512", 15}};
    const int32_t detected = cpu_features_detect();
    for (const unit_case &c : kUnitCases)
        for (const auto &level : levels) {
            if ((detected & level.mask) != level.mask) continue;
            benchmark::RegisterBenchmark((std::string("BM_UnitCost/") + c.name + "/" + level.name).c_str(), unit_cost,
                                         c, level.mask)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
}

}  // namespace

int main(int argc, char **argv) {
    register_unit_costs();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
