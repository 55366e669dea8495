// The acoustic network forward pass on small generated models: results
// against a double-precision model of the network over several chunks, the
// per-utterance cache and position state, the generic path and the CPU
// kernels at every processor level, buffer reuse, and every failure path
// with its records.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "base/errors.h"
#include "engine/forward_pass.h"
#include "base/memory.h"
#include "engine/model/vellith.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_scratch.h"
#include "runtime/ops.h"
#include "tests/forward/forward_reference.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/cpu_context.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/model_support.h"
#include "tools/model_writer/model_writer.h"

namespace {

constexpr int32_t kChunk = 16;  // network rows per chunk
constexpr int32_t kFeatures = 40;
constexpr int32_t kRowsPerCall = 2;
constexpr int32_t kHeads = 4, kHeadWidth = 16;
// Largest difference allowed between the engine's log10 probabilities and
// the double-precision model of the network, on the generic path and at the
// portable and AVX-512 levels. Float arithmetic and the CPU silu table leave
// about 1e-6; a cached key or value element whose code rounds the other way
// at a boundary moves a few outputs by up to about 2e-3. The faults this
// guards against move them by 0.1 or more.
constexpr double kTolerance = 5e-3;

qxmw::model_options options(qxmw::weight_kind kind, int32_t layers, int32_t cache, int32_t heads = kHeads,
                            int32_t ffn_inner = 64, int32_t head_width = kHeadWidth) {
    qxmw::model_options o;
    o.width = 96;
    o.ffn_inner = ffn_inner;
    // 3W above 2H: the attention work buffers are not the feed-forward ones.
    o.heads = heads;
    o.head_width = head_width;
    o.layers = layers;
    o.outputs = 16;
    o.calls_per_chunk = kChunk;
    o.cache_frames = cache;
    o.kind = kind;
    o.bits = 4;
    o.mixed_widths = {2, 5, 8};
    o.vectors = kind == qxmw::weight_kind::mixed;  // also covers the added vector
    o.seed = 7 + (uint64_t)layers * 3 + (uint64_t)cache;
    return o;
}

std::vector<float> chunk_features(uint64_t seed) {
    qxmw::rng r(seed);
    return qxmw::random_floats(r, (size_t)kChunk * kRowsPerCall * kFeatures, -4.0f, 4.0f);
}

// Tokens of the error stack, innermost first: the step identifier for a
// code-310 record, the decimal code otherwise.
std::vector<std::string> stack_tokens() {
    std::vector<std::string> out;
    for (const qxtest::error_entry &e : qxtest::take_errors())
        out.push_back(e.code == 310 ? e.text : std::to_string(e.code));
    return out;
}

std::string join(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &t : v) s += (s.empty() ? "" : " ") + t;
    return s;
}

// An engine assembled by hand around a model read from the writer's bytes:
// context, network records, feature chunk and host scores; nothing else.
class test_engine {
  public:
    // Generic before load: operators 32 and 33 agree. `mask` forces the CPU
    // device's level (-1: the processor's own).
    test_engine(const qxmw::model_spec &spec, bool generic, int32_t mask = -1) : ctx_(2, mask, generic) {
        FILE *f = qxtest::memory_file(qxmw::model_file_bytes(spec));
        qx_status_t st = model_section_read(&VELLITH_SECTION, ctx_, f, &model_);
        fclose(f);
        EXPECT_EQ(st, QX_STATUS_SUCCESS) << qxtest::describe(qxtest::take_errors());
        e_.context = ctx_;
        e_.rows_per_call = model_.rows_per_call;
        e_.calls_per_chunk = model_.calls_per_chunk;
        e_.feature_normalizer = model_.normalizer;
        e_.input_block = model_.input;
        e_.layer_count = model_.layer_count;
        e_.layers = model_.layers;
        e_.output_layer = model_.output;
        const int32_t n = model_.calls_per_chunk, V = model_.output ? model_.output->tensor->dim0 : 0;
        e_.feature_chunk = ctx_new_buffer(ctx_, n * kRowsPerCall * kFeatures * 4);
        scores_.assign((size_t)n * V, 0.0f);
        e_.host_scores = scores_.data();
    }
    ~test_engine() {
        ctx_free_buffer(ctx_, e_.feature_chunk);
        vellith_model_release(ctx_, &model_);
    }
    test_engine(const test_engine &) = delete;
    test_engine &operator=(const test_engine &) = delete;

    qx_vellith_t *engine() { return &e_; }
    device_context *context() { return ctx_; }
    cpu_level level() const { return ctx_.device()->level; }
    const std::vector<float> &scores() const { return scores_; }
    attention_block *attention(int32_t i) { return model_.layers[i]->attention; }

    // Buffers the chunk as if its frames had arrived and runs the pass.
    qx_status_t run(const std::vector<float> &features) {
        load(features);
        return engine_run_acoustic_model(&e_);
    }
    // Buffers the chunk and, as an API call does, starts a fresh error
    // stack for the pass.
    void load(const std::vector<float> &features) {
        ctx_copy_from_host(ctx_, e_.feature_chunk, features.data(), 0, (int32_t)(features.size() * 4));
        e_.calls_buffered = e_.calls_per_chunk;
        error_stack_begin_call();
    }

    // Every buffer the context and the layer caches hold.
    std::multiset<device_buffer *> held_buffers() const {
        std::multiset<device_buffer *> s;
        for (const buffer_cache_slot &slot : ctx_->cache)
            if (slot.buffer) s.insert(slot.buffer);
        for (int32_t i = 0; i < model_.layer_count; i++) {
            const cache_arrays &a = model_.layers[i]->attention->cache->arrays;
            for (device_buffer *b : {a.key_codes, a.key_pairs, a.value_codes, a.value_pairs})
                if (b) s.insert(b);
        }
        return s;
    }
    std::set<device_buffer *> cached_buffers() const {
        std::set<device_buffer *> s;
        for (const buffer_cache_slot &slot : ctx_->cache)
            if (slot.buffer) s.insert(slot.buffer);
        return s;
    }
    // Back to a fresh utterance with an empty buffer cache.
    void start_cold() {
        acoustic_model_reset(&e_);
        drop_scratch();
    }
    // Empties the buffer cache and the operators' kept scratch: the next
    // pass makes all of its scratch again.
    void drop_scratch() {
        for (buffer_cache_slot &slot : ctx_->cache) {
            ctx_free_buffer(ctx_, slot.buffer);
            slot = {};
        }
        // The quantised products' and linear layers' scratch, kept by the
        // context.
        for (int op : {OP_QMATMUL, OP_QLINEAR})
            if (void *kept = ctx_->op_state[op]) cpu_scratch_clear((cpu_scratch *)kept);
    }

  private:
    qx_test::cpu_context ctx_;
    vellith_model model_ = {};
    qx_vellith e_ = {};
    std::vector<float> scores_;
};

double max_difference(const std::vector<float> &got, const std::vector<double> &want) {
    double d = 0;
    for (size_t i = 0; i < want.size(); i++) d = std::max(d, fabs((double)got[i] - want[i]));
    return d;
}

using fwdref::max_difference;

// At each level the scores may lie kTolerance plus the move of the models of
// the level's arithmetic from the float model (fwdref::level_network says
// how that bound is derived). On the networks here the model that rounds as
// the coding levels do moves 0.002 to 0.032 from the float model, the
// half-step patterns 0.004 to 0.056, and the engine's own rounding lies up
// to 0.013 from the rounding model's; the engine's scores have stayed
// within 0.52 of the bound.

struct network_case {
    const char *name;
    qxmw::weight_kind kind;
    int32_t layers;
    int32_t cache;
    int32_t heads = kHeads;
    int32_t ffn_inner = 64;
    int32_t head_width = kHeadWidth;
};

const network_case kNetworks[] = {
    {"dense_L0", qxmw::weight_kind::dense, 0, 64},
    {"quantised_L0", qxmw::weight_kind::quantised, 0, 64},
    {"mixed_L0", qxmw::weight_kind::mixed, 0, 64},
    {"dense_L2_cache64", qxmw::weight_kind::dense, 2, 64},
    {"dense_L2_cache0", qxmw::weight_kind::dense, 2, 0},
    {"quantised_L2_cache64", qxmw::weight_kind::quantised, 2, 64},
    {"quantised_L2_cache0", qxmw::weight_kind::quantised, 2, 0},
    {"mixed_L2_cache64", qxmw::weight_kind::mixed, 2, 64},
    {"mixed_L2_cache0", qxmw::weight_kind::mixed, 2, 0},
    // One head: 3W (48) below the model width (96).
    {"dense_L1_one_head", qxmw::weight_kind::dense, 1, 64, 1},
    // 2H (64) below the model width (96): the norm fills more than the
    // feed-forward halves.
    {"dense_L2_narrow_ffn", qxmw::weight_kind::dense, 2, 64, kHeads, 32},
    {"quantised_L2_narrow_ffn", qxmw::weight_kind::quantised, 2, 0, kHeads, 16},
    // Odd head widths keep their last element unrotated; width 1 is not rotated.
    {"dense_L2_odd_heads", qxmw::weight_kind::dense, 2, 64, 3, 64, 7},
    {"dense_L1_head_width_1", qxmw::weight_kind::dense, 1, 64, 5, 64, 1},
};

void PrintTo(const network_case &c, std::ostream *os) { *os << c.name; }

class ForwardNetwork : public ::testing::TestWithParam<std::tuple<network_case, qx_test::cpu_level_case>> {
  protected:
    void SetUp() override { QX_SKIP_WITHOUT_LEVEL(std::get<1>(GetParam()).level); }
};

// Six chunks of one utterance, then a reset and one more chunk, on the
// generic path and on the CPU kernels at one level: every chunk matches the
// model of the network within the level's bound (the generic path within
// kTolerance), the two paths agree as closely, and the cache and positions
// advance as the chunks arrive.
TEST_P(ForwardNetwork, MatchesReferenceAcrossChunksAndReset) {
    const network_case &c = std::get<0>(GetParam());
    const cpu_level level = std::get<1>(GetParam()).level;
    const qxmw::model_spec spec =
        qxmw::random_model(options(c.kind, c.layers, c.cache, c.heads, c.ffn_inner, c.head_width));
    fwdref::level_network ref(spec, level);
    const int32_t width = c.heads * c.head_width;
    test_engine generic(spec, true), cpu(spec, false, qx_test::cpu_level_mask(level));
    ASSERT_EQ(cpu.level(), level);
    const int32_t V = (int32_t)spec.output.rows;

    for (int32_t chunk = 0; chunk < 7; chunk++) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        if (chunk == 6) {
            acoustic_model_reset(generic.engine());
            acoustic_model_reset(cpu.engine());
            ref.reset();
            for (int32_t i = 0; i < c.layers; i++) {
                EXPECT_EQ(cpu.attention(i)->position, 0);
                EXPECT_EQ(cpu.attention(i)->cache->count, 0);
                EXPECT_EQ(cpu.attention(i)->cache->width, 0);
                EXPECT_EQ(cpu.attention(i)->cache->arrays.key_codes, nullptr);
                EXPECT_EQ(cpu.attention(i)->cache->arrays.value_pairs, nullptr);
                EXPECT_EQ(cpu.attention(i)->cache->capacity, c.cache);
            }
        }
        // The rows of chunk k start at position k * n (2n for the third).
        const int32_t first = chunk == 6 ? 0 : chunk * kChunk;
        for (int32_t i = 0; i < c.layers; i++) EXPECT_EQ(cpu.attention(i)->position, first);

        const std::vector<float> features = chunk_features(100 + (uint64_t)chunk);
        double move = 0;
        const std::vector<double> want = ref.chunk(features, &move);
        const double bound = kTolerance + move;
        ASSERT_EQ(generic.run(features), QX_STATUS_SUCCESS) << join(stack_tokens());
        ASSERT_EQ(cpu.run(features), QX_STATUS_SUCCESS) << join(stack_tokens());
        EXPECT_LE(max_difference(generic.scores(), want), kTolerance);
        EXPECT_LE(max_difference(cpu.scores(), want), bound);
        std::vector<double> generic_scores(generic.scores().begin(), generic.scores().end());
        EXPECT_LE(max_difference(cpu.scores(), generic_scores), bound);
        EXPECT_EQ(cpu.engine()->calls_buffered, 0);

        // Rows are log10 probabilities.
        for (int32_t r = 0; r < kChunk; r++) {
            double sum = 0;
            for (int32_t v = 0; v < V; v++) {
                const float x = cpu.scores()[(size_t)r * V + v];
                EXPECT_LE(x, 0.0f);
                sum += pow(10.0, x);
            }
            EXPECT_NEAR(sum, 1.0, 1e-5);
        }

        const int32_t seen = (chunk == 6 ? 1 : chunk + 1) * kChunk;
        for (int32_t i = 0; i < c.layers; i++) {
            const attention_cache *cache = cpu.attention(i)->cache;
            EXPECT_EQ(cpu.attention(i)->position, seen);
            EXPECT_EQ(cache->count, c.cache > 0 ? std::min(seen, c.cache) : kChunk);
            EXPECT_EQ(cache->width, width);
            const int32_t rows = c.cache > 0 ? c.cache : kChunk;
            EXPECT_EQ(ctx_buffer_size(cpu.context(), cache->arrays.key_codes), rows * width);
            EXPECT_EQ(ctx_buffer_size(cpu.context(), cache->arrays.value_pairs), rows * 8);
        }
    }
}

// Every network at every level, named "<network>_<level>".
INSTANTIATE_TEST_SUITE_P(Networks, ForwardNetwork,
                         ::testing::Combine(::testing::ValuesIn(kNetworks), ::testing::ValuesIn(qx_test::cpu_levels())),
                         [](const ::testing::TestParamInfo<ForwardNetwork::ParamType> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The comparison above would see the faults it guards against: starting the
// third chunk at position 0, or attending past a cache that should have
// dropped its oldest frames, moves the results far beyond the tolerance.
TEST(ForwardReference, PositionAndCacheFaultsExceedTolerance) {
    const qxmw::model_spec spec = qxmw::random_model(options(qxmw::weight_kind::dense, 2, 64));
    fwdref::network good(spec), wrong_position(spec), no_drop(spec);
    for (fwdref::layer &l : no_drop.layers) l.capacity = 1 << 20;
    for (int32_t chunk = 0; chunk < 5; chunk++) {
        const std::vector<float> features = chunk_features(100 + (uint64_t)chunk);
        if (chunk == 2)
            for (fwdref::layer &l : wrong_position.layers) l.position = 0;
        const std::vector<double> want = good.chunk(features);
        const std::vector<double> p = wrong_position.chunk(features), d = no_drop.chunk(features);
        if (chunk == 2) {
            EXPECT_GT(max_difference(p, want), 20 * kTolerance);  // 0.5 seen
        }
        if (chunk == 4) {
            EXPECT_GT(max_difference(d, want), 20 * kTolerance);  // 0.26 seen
        }
    }
}

// The pass on the generic path and on the CPU kernels at each level (whose
// products keep scratch of their own: group codes, tiles), each a case.
class ForwardPass : public qx_test::cpu_level_test {};
QX_INSTANTIATE_GENERIC_AND_CPU_LEVELS(ForwardPass);

// In steady state (the cache full) a chunk reuses exactly the buffers the
// previous chunk left: nothing new is kept, nothing is lost.
TEST_P(ForwardPass, SteadyStateChunkMakesNoNewBuffers) {
    const qxmw::model_spec spec = qxmw::random_model(options(qxmw::weight_kind::quantised, 2, 64));
    test_engine t(spec, generic(), mask());
    for (int32_t chunk = 0; chunk < 5; chunk++)
        ASSERT_EQ(t.run(chunk_features(200 + (uint64_t)chunk)), QX_STATUS_SUCCESS);
    const std::multiset<device_buffer *> before = t.held_buffers();
    ASSERT_EQ(t.run(chunk_features(300)), QX_STATUS_SUCCESS);
    EXPECT_EQ(t.held_buffers(), before);
}

struct reject_case {
    const char *name;
    int32_t buffered;  // rows buffered when the pass is called
    int32_t capacity;  // cache capacity of layer 1
};

// A chunk that is not full, or a cache smaller than a chunk (which would
// drive the frame count negative), is refused with 111 and status 3 before
// anything is touched: no allocation, no buffer taken, no state changed.
TEST(ForwardArguments, RefusesWithoutTouchingAnything) {
    const qxmw::model_spec spec = qxmw::random_model(options(qxmw::weight_kind::dense, 2, 64));
    const reject_case cases[] = {
        {"one row short", kChunk - 1, 64},
        {"nothing buffered", 0, 64},
        {"cache below a chunk", kChunk, kChunk - 1},
        {"cache of one frame", kChunk, 1},
    };
    for (const reject_case &c : cases) {
        SCOPED_TRACE(c.name);
        test_engine t(spec, false);
        ASSERT_EQ(t.run(chunk_features(1)), QX_STATUS_SUCCESS);  // some state to keep
        t.attention(1)->cache->capacity = c.capacity;
        t.engine()->calls_buffered = c.buffered;
        std::vector<float> scores_before = t.scores();
        const std::multiset<device_buffer *> held = t.held_buffers();
        int32_t ages[BUFFER_CACHE_SLOTS];
        for (int i = 0; i < BUFFER_CACHE_SLOTS; i++) ages[i] = t.context()->cache[i].age;

        error_stack_begin_call();
        mem_fail_after(-1);
        const int64_t allocations = mem_alloc_count();
        EXPECT_EQ(engine_run_acoustic_model(t.engine()), QX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(mem_alloc_count(), allocations);
        EXPECT_EQ(stack_tokens(), std::vector<std::string>{"111"});
        EXPECT_EQ(t.engine()->calls_buffered, c.buffered);
        EXPECT_EQ(t.scores(), scores_before);
        EXPECT_EQ(t.held_buffers(), held);
        for (int i = 0; i < BUFFER_CACHE_SLOTS; i++) EXPECT_EQ(t.context()->cache[i].age, ages[i]);
        for (int32_t i = 0; i < 2; i++) {
            EXPECT_EQ(t.attention(i)->position, kChunk);
            EXPECT_EQ(t.attention(i)->cache->count, kChunk);
        }
    }
}

// Every allocation of a first chunk (empty buffer cache, no cache arrays)
// made to fail in turn. Each failure returns its status with the records of
// the failing step, innermost first, then the identifiers of the steps that
// enclose it; a failed scratch take returns 1. Afterwards the engine runs the
// chunk again correctly. (Buffers not given back would show as leaks under
// the sanitizer build.)
TEST_P(ForwardPass, EveryAllocationFailureUnwindsWithItsRecords) {
    qxmw::model_options o = options(qxmw::weight_kind::quantised, 1, 64);
    // More outputs than any product of the block has: the output
    // projection grows the products' kept scratch, so it allocates too.
    o.outputs = 320;
    const qxmw::model_spec spec = qxmw::random_model(o);
    test_engine t(spec, generic(), mask());
    fwdref::level_network ref(spec, level());  // the generic path's level is the portable one
    const std::vector<float> features = chunk_features(5);
    double move = 0;
    const std::vector<double> want = ref.chunk(features, &move);
    const double bound = kTolerance + move;

    std::set<std::string> seen;
    qx_test::allocation_failures sweep;
    for (qx_test::allocation_failures &f : sweep) {
        t.start_cold();
        t.load(features);
        const qx_status_t st = f.run([&] { return engine_run_acoustic_model(t.engine()); });
        if (!f.fired()) {
            ASSERT_EQ(st, QX_STATUS_SUCCESS);
            break;
        }
        ASSERT_NE(st, QX_STATUS_SUCCESS) << "allocation " << f.k();
        const std::vector<std::string> tokens = stack_tokens();
        ASSERT_FALSE(tokens.empty());
        if (tokens[0] == "804" && (tokens.size() == 1 || tokens[1] != "801")) {
            EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY);
        }
        EXPECT_EQ(t.engine()->calls_buffered, kChunk);
        seen.insert(join(tokens));

        // The next attempt of the same chunk succeeds and is right.
        t.start_cold();
        ASSERT_EQ(t.run(features), QX_STATUS_SUCCESS) << join(stack_tokens());
        EXPECT_LE(max_difference(t.scores(), want), bound);
    }
    EXPECT_GT(sweep.failures(), 5);

    // Scratch takes and cache arrays of the pass itself.
    for (const char *chain : {
             "804",                                      // activations or outputs
             "804 3d86ee2",                              // input projection
             "804 ace1e06 40304c6",                      // attention work
             "804 9b2b412 a16bdc7 ace1e06 40304c6",      // cache arrays
             "804 e0b4153 40304c6",                      // feed-forward scratch
             "804 801 ace1e06 40304c6",                  // the attention operator's own temporary
         })
        EXPECT_TRUE(seen.count(chain)) << chain << " among:\n" << [&] {
            std::string all;
            for (const std::string &x : seen) all += x + "\n";
            return all;
        }();
    if (!generic()) {
        // The CPU quantised product's own allocation inside a block.
        EXPECT_TRUE(seen.count("801 bbd9c19 40304c6 e0b4153 40304c6"));
        EXPECT_TRUE(seen.count("801 bbd9c19 40304c6"));  // output projection
    }
    for (const std::string &chain : seen) {
        SCOPED_TRACE(chain);
        // Outermost record: the pass's own step, or a bare take.
        const std::string last = chain.substr(chain.rfind(' ') + 1);
        EXPECT_TRUE(last == "804" || last == "3d86ee2" || last == "40304c6" || last == "7c88d7c") << last;
    }
}

// A chunk whose pass fails at any allocation (its scratch, the operators'
// own, the cache arrays of the first chunk) leaves every position as before
// it and every cache as before it or, once its update dropped the oldest
// frames, holding the frames it keeps: run again, it and the chunk after it
// give bit for bit the scores of a pass that never failed.
TEST_P(ForwardPass, FailedChunkRunsAgainAsIfItHadNotFailed) {
    const qxmw::model_spec spec = qxmw::random_model(options(qxmw::weight_kind::quantised, 2, 64));
    const int32_t full = 64 / kChunk;  // the cache is full before this chunk
    test_engine ref(spec, generic(), mask());
    std::vector<std::vector<float>> want;
    for (int32_t chunk = 0; chunk <= full + 1; chunk++) {
        ASSERT_EQ(ref.run(chunk_features(400 + (uint64_t)chunk)), QX_STATUS_SUCCESS);
        want.push_back(ref.scores());
    }
    test_engine t(spec, generic(), mask());
    for (const int32_t failing : {0, full}) {
        qx_test::allocation_failures sweep;
        for (qx_test::allocation_failures &f : sweep) {
            SCOPED_TRACE("chunk " + std::to_string(failing) + ", allocation " + std::to_string(f.k()));
            acoustic_model_reset(t.engine());
            for (int32_t chunk = 0; chunk < failing; chunk++)
                ASSERT_EQ(t.run(chunk_features(400 + (uint64_t)chunk)), QX_STATUS_SUCCESS);
            t.drop_scratch();
            t.load(chunk_features(400 + (uint64_t)failing));
            const qx_status_t st = f.run([&] { return engine_run_acoustic_model(t.engine()); });
            if (!f.fired()) {
                ASSERT_EQ(st, QX_STATUS_SUCCESS);
                break;
            }
            ASSERT_NE(st, QX_STATUS_SUCCESS);
            stack_tokens();
            EXPECT_EQ(t.engine()->calls_buffered, kChunk);
            // The layers before the failing one hold the kept frames, the
            // others what they held.
            const int32_t held = failing * kChunk, kept = std::min(held, 64 - kChunk);
            bool reached = true;
            for (int32_t i = 0; i < 2; i++) {
                EXPECT_EQ(t.attention(i)->position, held);
                const int32_t count = t.attention(i)->cache->count;
                EXPECT_TRUE(count == held || (reached && count == kept)) << "layer " << i << ": " << count;
                reached = reached && count == kept;
            }
            for (int32_t chunk = failing; chunk <= failing + 1; chunk++) {
                ASSERT_EQ(t.run(chunk_features(400 + (uint64_t)chunk)), QX_STATUS_SUCCESS)
                    << join(stack_tokens());
                EXPECT_EQ(t.scores(), want[(size_t)chunk]) << "chunk " << chunk;
            }
        }
        EXPECT_GT(sweep.failures(), 5) << "chunk " << failing;
    }
}

// A failure inside the operators of a steady-state chunk gives back every
// scratch buffer the pass took: the buffer cache afterwards still holds all
// it held before.
TEST_P(ForwardPass, OperatorFailureGivesEveryScratchBufferBack) {
    const qxmw::model_spec spec = qxmw::random_model(options(qxmw::weight_kind::quantised, 1, 64));
    test_engine t(spec, generic(), mask());
    qx_test::allocation_failures sweep;
    for (qx_test::allocation_failures &f : sweep) {
        acoustic_model_reset(t.engine());
        ASSERT_EQ(t.run(chunk_features(1)), QX_STATUS_SUCCESS);
        const std::set<device_buffer *> before = t.cached_buffers();
        t.load(chunk_features(2));
        const qx_status_t st = f.run([&] { return engine_run_acoustic_model(t.engine()); });
        if (!f.fired()) {
            EXPECT_EQ(st, QX_STATUS_SUCCESS);
            break;
        }
        EXPECT_NE(st, QX_STATUS_SUCCESS);
        const std::vector<std::string> tokens = stack_tokens();
        EXPECT_FALSE(tokens.empty());
        const std::set<device_buffer *> after = t.cached_buffers();
        EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end())) << join(tokens);
    }
    EXPECT_GT(sweep.failures(), 0);
}

}  // namespace
