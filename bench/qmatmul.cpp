// Quantised matrix product (operator 32) on the CPU device, beside three
// baselines in the same run: a read-bandwidth loop over a buffer as large as
// the quantised weights on the same pool, the dense float product
// (operator 10) at the same shape, and one core's fused multiply-add peak
// (fmapeak, twelve independent 16-lane chains; AVX-512F processors only).
//
// Lines ending in /avx512, /avx2, ... run on a CPU device limited to that
// processor level (the kernels of each level side by side); the others use
// every feature the processor offers. The 4096x14336 4-bit line is the
// several-row product against the FMA peak.
//
// Names read <kind>/<n_out>x<n_in>/<profile>/R<rows>/T<threads>, the
// quantised product's kind with its processor level (qmatmul-sse41, ...);
// --levels=portable,sse41,avx,avx2,avx512 picks the levels (default: the
// detected one, named "auto"; a level the processor lacks is skipped). Every line
// carries GFLOP (per second: 2 * rows * n_out * n_in per call; 0 for the read
// loop) and wGB (weight bytes read per second: codes + pairs, the float
// matrix for the dense product, the buffer for the read loop). Rates use
// real time. The DRAM-resident 16384 x 16384 shapes run only with --large;
// --benchmark_format=csv or json gives machine-readable output.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "bench/support/fma_peak.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"

namespace {

struct Shape {
    int32_t n_out, n_in;
    bool large;
    std::vector<int32_t> rows;
};
const Shape kShapes[] = {{512, 512, false, {1, 16}},
                         {2048, 512, false, {1, 16}},
                         {512, 2048, false, {1, 16}},
                         {4096, 14336, false, {1, 8, 16}},
                         {16384, 16384, true, {1, 16}}};

struct Level {
    const char *name;
    int32_t mask;  // feature mask of the device; -1 keeps every detected feature
};
const Level kLevels[] = {{"portable", 0}, {"sse41", 1}, {"avx", 3}, {"avx2", 7}, {"avx512", 15}};

// Share of the input groups per width (in eighths of n_in / 8); "mixed"
// spreads them over 2 to 8 bits, leaving some widths empty.
struct Profile {
    const char *name;
    int32_t eighths[8];
};
const Profile kProfiles[] = {
    {"2bit", {0, 8, 0, 0, 0, 0, 0, 0}}, {"3bit", {0, 0, 8, 0, 0, 0, 0, 0}}, {"4bit", {0, 0, 0, 8, 0, 0, 0, 0}},
    {"8bit", {0, 0, 0, 0, 0, 0, 0, 8}}, {"mixed", {0, 2, 2, 2, 1, 0, 0, 1}},
};
const int32_t kThreads[] = {1, 4, 8};

device_context *context_for(int32_t threads, int32_t mask = -1) {
    static std::map<std::pair<int32_t, int32_t>, device_context *> contexts;
    device_context *&ctx = contexts[{threads, mask}];
    if (!ctx && cpu_context_create_for_test(threads, mask, &ctx) != QX_STATUS_SUCCESS) ctx = nullptr;
    return ctx;
}

uint64_t next_random(uint64_t *state) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    return *state;
}

device_buffer *random_buffer(device_context *ctx, int64_t bytes, uint64_t seed) {
    device_buffer *buf = ctx_new_buffer(ctx, (int32_t)bytes);
    if (!buf) return nullptr;
    uint8_t *p = (uint8_t *)buf->data;
    for (int64_t i = 0; i < bytes; i += 8) {
        const uint64_t r = next_random(&seed);
        memcpy(p + i, &r, (size_t)std::min<int64_t>(8, bytes - i));
    }
    return buf;
}

// Inputs in [-1, 1) as floats.
device_buffer *input_buffer(device_context *ctx, int64_t count, uint64_t seed) {
    device_buffer *buf = ctx_new_buffer(ctx, (int32_t)(count * 4));
    if (!buf) return nullptr;
    float *x = (float *)buf->data;
    for (int64_t i = 0; i < count; i++) x[i] = (float)(next_random(&seed) >> 40) * 0x1p-23f - 1.0f;
    return buf;
}

void set_rates(benchmark::State &state, double flops_per_call, double weight_bytes_per_call) {
    const double calls = (double)state.iterations();
    state.counters["GFLOP"] = benchmark::Counter(flops_per_call * calls / 1e9, benchmark::Counter::kIsRate);
    state.counters["wGB"] = benchmark::Counter(weight_bytes_per_call * calls / 1e9, benchmark::Counter::kIsRate);
}

void quantised_product(benchmark::State &state, Shape shape, Profile profile, int32_t rows, int32_t threads,
                       int32_t mask) {
    device_context *ctx = context_for(threads, mask);
    const int32_t n_groups = shape.n_in / 8, blocks = shape.n_out / 16;
    int32_t groups[8], given = 0;
    for (int w = 0; w < 8; w++) given += groups[w] = n_groups * profile.eighths[w] / 8;
    for (int w = 7; w >= 0; w--)
        if (profile.eighths[w]) {
            groups[w] += n_groups - given;  // rounding remainder to the widest width
            break;
        }
    int64_t code_bytes = 0;
    for (int w = 1; w <= 8; w++) code_bytes += (int64_t)16 * w * groups[w - 1] * blocks;
    const int64_t pair_count = (int64_t)n_groups * blocks;

    std::vector<uint32_t> perm((size_t)shape.n_in);
    std::iota(perm.begin(), perm.end(), 0u);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (size_t i = perm.size(); i > 1; i--) std::swap(perm[i - 1], perm[next_random(&seed) % i]);

    device_buffer *codes = random_buffer(ctx, code_bytes, 1);
    device_buffer *pairs = ctx_new_buffer(ctx, (int32_t)(pair_count * 4));
    device_buffer *perm_buf = ctx_new_buffer(ctx, shape.n_in * 4);
    device_buffer *x = input_buffer(ctx, (int64_t)rows * shape.n_in, 2);
    device_buffer *y = ctx_new_buffer(ctx, rows * shape.n_out * 4);
    if (!codes || !pairs || !perm_buf || !x || !y) {
        state.SkipWithError("out of memory");
        return;
    }
    memcpy(perm_buf->data, perm.data(), perm.size() * 4);
    // Scales around 2^-10, offsets around 2^-12, mixed signs.
    uint32_t *p = (uint32_t *)pairs->data;
    for (int64_t i = 0; i < pair_count; i++) {
        const uint64_t r = next_random(&seed);
        const uint32_t scale = (uint32_t)(r & 0x83FF) | 20u << 10, offset = (uint32_t)((r >> 16) & 0x83FF) | 18u << 10;
        p[i] = offset | scale << 16;
    }

    op_args prepare = {};
    prepare.tensors[op_prepare_qweights::T_CODES] = codes;
    prepare.params[op_prepare_qweights::P_BLOCKS] = blocks;
    for (int w = 0; w < 8; w++) prepare.params[op_prepare_qweights::P_GROUPS + w] = groups[w];
    if (op_run(ctx, OP_PREPARE_QWEIGHTS, &prepare) != QX_STATUS_SUCCESS) state.SkipWithError("prepare failed");

    op_args args = {};
    args.tensors[op_qmatmul::T_Y] = y;
    args.tensors[op_qmatmul::T_X] = x;
    args.tensors[op_qmatmul::T_PERM] = perm_buf;
    args.tensors[op_qmatmul::T_PAIRS] = pairs;
    args.tensors[op_qmatmul::T_CODES] = codes;
    args.params[op_qmatmul::P_ROWS] = rows;
    args.params[op_qmatmul::P_BLOCKS] = blocks;
    for (int w = 0; w < 8; w++) args.params[op_qmatmul::P_GROUPS + w] = groups[w];
    // The products run back to back inside one region, as a chunk's forward
    // pass runs them: the workers stay awake between them.
    struct timed {
        benchmark::State *state;
        device_context *ctx;
        op_args *args;
        device_buffer *y;
    } run = {&state, ctx, &args, y};
    cpu_region_run((const cpu_device *)ctx->device, threads, [](void *raw) -> qx_status_t {
        timed *t = (timed *)raw;
        for (auto _ : *t->state) {
            if (op_run(t->ctx, OP_QMATMUL, t->args) != QX_STATUS_SUCCESS) {
                t->state->SkipWithError("product failed");
                break;
            }
            benchmark::DoNotOptimize(((float *)t->y->data)[0]);
        }
        return QX_STATUS_SUCCESS;
    }, &run);
    set_rates(state, 2.0 * rows * shape.n_out * shape.n_in, (double)(code_bytes + pair_count * 4));
    for (device_buffer *b : {codes, pairs, perm_buf, x, y}) ctx_free_buffer(ctx, b);
}

// Reads the whole buffer once per call, split into contiguous chunks over
// the same pool the product uses.
struct read_ctx {
    const uint64_t *words;
    size_t n_words;
    size_t n_chunks;
    uint64_t sums[CPU_MAX_THREADS * 8];
};

void read_task(void *context, size_t chunk) {
    auto *ctx = (read_ctx *)context;
    const size_t begin = cpu_chunk_begin(chunk, ctx->n_words, ctx->n_chunks);
    const size_t end = cpu_chunk_begin(chunk + 1, ctx->n_words, ctx->n_chunks);
    uint64_t a = 0, b = 0, c = 0, d = 0;
    size_t i = begin;
    for (; i + 4 <= end; i += 4) {
        a += ctx->words[i];
        b += ctx->words[i + 1];
        c += ctx->words[i + 2];
        d += ctx->words[i + 3];
    }
    for (; i < end; i++) a += ctx->words[i];
    ctx->sums[chunk * 8] = a + b + c + d;  // one cache line per chunk
}

void read_bandwidth(benchmark::State &state, int64_t bytes, int32_t threads) {
    device_context *ctx = context_for(threads);
    const cpu_device *dev = (const cpu_device *)ctx->device;
    device_buffer *buf = random_buffer(ctx, bytes, 3);
    if (!buf) {
        state.SkipWithError("out of memory");
        return;
    }
    static read_ctx job;
    job.words = (const uint64_t *)buf->data;
    job.n_words = (size_t)bytes / 8;
    job.n_chunks = cpu_coarse_chunks(dev, job.n_words);
    for (auto _ : state) {
        cpu_parallelize_1d(dev, read_task, &job, job.n_chunks, cpu_work_ps(dev, CPU_WORK_VECTOR, job.n_words / job.n_chunks));
        benchmark::DoNotOptimize(job.sums[0]);
    }
    set_rates(state, 0.0, (double)(job.n_words * 8));
    ctx_free_buffer(ctx, buf);
}

void dense_product(benchmark::State &state, Shape shape, int32_t rows, int32_t threads) {
    device_context *ctx = context_for(threads);
    const int64_t weight_bytes = (int64_t)shape.n_out * shape.n_in * 4;
    device_buffer *w = input_buffer(ctx, (int64_t)shape.n_out * shape.n_in, 4);
    device_buffer *x = input_buffer(ctx, (int64_t)rows * shape.n_in, 5);
    device_buffer *y = ctx_new_buffer(ctx, rows * shape.n_out * 4);
    if (!w || !x || !y) {
        state.SkipWithError("out of memory");
        return;
    }
    op_args args = {};
    args.tensors[op_matmul::T_OUT] = y;
    args.tensors[op_matmul::T_X] = x;
    args.tensors[op_matmul::T_WEIGHTS] = w;
    args.params[op_matmul::P_ROWS] = rows;
    args.params[op_matmul::P_OUTPUTS] = shape.n_out;
    args.params[op_matmul::P_INPUTS] = shape.n_in;
    for (auto _ : state) {
        if (op_run(ctx, OP_MATMUL, &args) != QX_STATUS_SUCCESS) {
            state.SkipWithError("dense product failed");
            break;
        }
        benchmark::DoNotOptimize(((float *)y->data)[0]);
    }
    set_rates(state, 2.0 * rows * shape.n_out * shape.n_in, (double)weight_bytes);
    for (device_buffer *b : {w, x, y}) ctx_free_buffer(ctx, b);
}

// One core: twelve independent 16-lane fused multiply-add chains.
void fma_peak(benchmark::State &state) {
    if (cpu_level_from_features(cpu_features_detect()) != CPU_LEVEL_AVX512) {
        state.SkipWithError("no AVX-512F");
        return;
    }
    const int64_t rounds = 1 << 20;
    for (auto _ : state) benchmark::DoNotOptimize(bench_fma_chains_avx512(rounds));
    set_rates(state, 384.0 * rounds, 0.0);
}

int64_t weight_bytes_of(Shape shape, const Profile &profile) {
    int64_t bits_eighths = 0;
    for (int w = 1; w <= 8; w++) bits_eighths += (int64_t)w * profile.eighths[w - 1];
    // codes: n_out * n_in * bits / 8; pairs: 4 bytes per 16 x 8 block.
    return (int64_t)shape.n_out * shape.n_in * bits_eighths / 64 + (int64_t)shape.n_out * shape.n_in / 32;
}

void register_all(bool large, const std::vector<Level> &levels) {
    // One core's fused multiply-add peak, the several-row product's yardstick.
    benchmark::RegisterBenchmark("fmapeak/zmm/T1", fma_peak)->UseRealTime()->Unit(benchmark::kMicrosecond);
    for (const Shape &shape : kShapes) {
        if (shape.large && !large) continue;
        const std::string size = std::to_string(shape.n_out) + "x" + std::to_string(shape.n_in);
        for (int32_t threads : kThreads) {
            const std::string t = "/T" + std::to_string(threads);
            for (const Profile &profile : kProfiles) {
                for (const Level &level : levels)
                    for (int32_t rows : shape.rows)
                        benchmark::RegisterBenchmark(("qmatmul-" + std::string(level.name) + "/" + size + "/" +
                                                      profile.name + "/R" + std::to_string(rows) + t)
                                                         .c_str(),
                                                     quantised_product, shape, profile, rows, threads, level.mask)
                            ->UseRealTime()
                            ->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark(("readbw/" + size + "/" + profile.name + "/R-" + t).c_str(),
                                             read_bandwidth, weight_bytes_of(shape, profile), threads)
                    ->UseRealTime()
                    ->Unit(benchmark::kMicrosecond);
            }
            for (int32_t rows : shape.rows)
                benchmark::RegisterBenchmark(("dense/" + size + "/f32/R" + std::to_string(rows) + t).c_str(),
                                             dense_product, shape, rows, threads)
                    ->UseRealTime()
                    ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    // A short default run: 50 ms per line unless the caller sets its own.
    bool large = false, min_time_given = false;
    std::vector<Level> levels = {{"auto", -1}};
    std::vector<char *> args;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && strcmp(argv[i], "--large") == 0) {
            large = true;
            continue;
        }
        if (i > 0 && strncmp(argv[i], "--levels=", 9) == 0) {
            levels.clear();
            const std::string list = std::string(argv[i] + 9) + ",";
            for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
                const std::string name = list.substr(at, comma - at);
                const Level *found = nullptr;
                for (const Level &level : kLevels)
                    if (name == level.name) found = &level;
                if (!found) {
                    fprintf(stderr, "unknown level \"%s\" (portable, sse41, avx, avx2, avx512)\n", name.c_str());
                    return 1;
                }
                if ((cpu_features_detect() & found->mask) != found->mask)
                    fprintf(stderr, "skipping %s: the processor lacks it\n", found->name);
                else
                    levels.push_back(*found);
            }
            continue;
        }
        if (strncmp(argv[i], "--benchmark_min_time", 20) == 0) min_time_given = true;
        args.push_back(argv[i]);
    }
    static char default_min_time[] = "--benchmark_min_time=0.05";
    if (!min_time_given) args.push_back(default_min_time);
    args.push_back(nullptr);
    int n_args = (int)args.size() - 1;
    register_all(large, levels);
    benchmark::Initialize(&n_args, args.data());
    if (benchmark::ReportUnrecognizedArguments(n_args, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
