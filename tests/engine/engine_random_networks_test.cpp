// Random valid networks through the C API: every shape the model format
// allows (model width, feed-forward width, heads and head width with the
// attention width above and below the model width, cache frames 0 and
// positive, 0 to 3 layers, dense and quantised weights, 1 or 2 rows per
// call, 1 to 40 features, chunks of 1 to 8 calls) loads, streams audio and
// flushes without a fault (the AddressSanitizer build checks every buffer),
// the generic operators give the scores of the double-precision model of the
// network, and the CPU kernels at each processor level give the generic
// operators' scores within that level's bound.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "base/errors.h"
#include "engine/frontend/logmel.h"
#include "engine/model/tensor_record.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/device.h"
#include "tests/forward/forward_reference.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/engine_fixture.h"
#include "tools/model_writer/model_writer.h"

namespace {

// Networks per run and audio per network: enough shapes to cover every
// combination of the choices below many times over, short enough for a busy
// two-core machine under AddressSanitizer.
constexpr int kNetworks = 240;
constexpr int kFrames = 28;  // 0.9 s of audio (at least 3 chunks), then a flush

// Scores are compared floored at this log10 probability.
constexpr double kFloor = -6.0;
// Largest difference allowed between the generic road's log10 probabilities
// and the model's, and between the two roads' at the portable and AVX-512
// levels. Float summation order, the CPU silu table and uint8 cache codes
// that round the other way move a few scores by up to about 1e-3; a wrong or
// overrun buffer moves them by far more. The SSE4.1, AVX and AVX2 levels
// round the inputs of their 1- to 4-bit groups to 8-bit codes: there the
// roads may differ by kTolerance plus the move of the models of that
// rounding (fwdref::level_network says how it is derived), chunk by chunk.
constexpr double kTolerance = 2e-2;

struct shape {
    qxmw::model_options o;
    std::string text;
};

int32_t pick(qxmw::rng &r, std::initializer_list<int32_t> values) {
    return values.begin()[r.below((uint32_t)values.size())];
}

// One random valid network. Quantised weights need rows in blocks of 16 and
// inputs in groups of 8, so their widths are drawn from multiples of 16.
shape random_shape(uint64_t seed) {
    qxmw::rng r(seed);
    qxmw::model_options o;
    o.seed = seed;
    const int32_t kind = (int32_t)r.below(4);
    o.kind = kind == 0 || kind == 1 ? qxmw::weight_kind::dense
             : kind == 2            ? qxmw::weight_kind::quantised
                                    : qxmw::weight_kind::mixed;
    const bool quantised = o.kind != qxmw::weight_kind::dense;
    o.rows_per_call = 1 + (int32_t)r.below(2);
    o.features = pick(r, {1, 7, 13, 24, 39, 40});
    const int32_t stacked = o.rows_per_call * o.features;
    if (quantised) {
        o.width = pick(r, {16, 32, 48, 80, 96});
        o.ffn_inner = pick(r, {8, 16, 24, 64});  // 2H from 16 up
        o.heads = pick(r, {1, 2, 3});
        o.head_width = pick(r, {16, 32});
        o.outputs = pick(r, {16, 32});
        o.bits = 1 + (int32_t)r.below(8);
        o.vectors = r.below(2) == 1;
        o.quantised_input = stacked % 8 == 0 && r.below(2) == 1;
    } else {
        o.width = pick(r, {8, 17, 40, 64, 96});
        o.ffn_inner = pick(r, {1, 5, 16, 40, 80});
        o.heads = pick(r, {1, 2, 3, 5});
        o.head_width = pick(r, {1, 2, 3, 8, 15, 32});
        o.outputs = pick(r, {2, 5, 16, 33});
    }
    if (o.width < stacked) o.width = stacked + (quantised ? 16 - stacked % 16 : (int32_t)r.below(8));
    o.layers = (int32_t)r.below(4);
    o.calls_per_chunk = 1 + (int32_t)r.below(8);
    o.cache_frames = r.below(3) == 0 ? 0 : o.calls_per_chunk + (int32_t)r.below(20);
    char text[256];
    snprintf(text, sizeof text,
             "seed %llu kind %d p %d F %d D %d H %d heads %d x %d layers %d n %d cache %d V %d bits %d",
             (unsigned long long)seed, kind, o.rows_per_call, o.features, o.width, o.ffn_inner, o.heads,
             o.head_width, o.layers, o.calls_per_chunk, o.cache_frames, o.outputs, o.bits);
    return {o, text};
}

// The network's input rows as the engine makes them from its frames: the
// front end's rows_per_call log-mel rows of each frame, the first F bands of
// each as value / 1024; and the chunks they fill, one frame per call, as
// the engine runs them: full chunks as the frames arrive, and at a flush the
// partial chunk padded with silent frames, then a chunk of silent frames.
class chunk_features {
  public:
    explicit chunk_features(const qxmw::model_options &o) : p_(o.rows_per_call), F_(o.features), n_(o.calls_per_chunk) {
        EXPECT_EQ(logmel_create(&front_end_), QX_STATUS_SUCCESS);
    }
    ~chunk_features() { logmel_free(front_end_); }
    chunk_features(const chunk_features &) = delete;
    chunk_features &operator=(const chunk_features &) = delete;

    // Takes a frame; returns its chunk once full (else empty).
    std::vector<float> frame(const int16_t *pcm) {
        int16_t mel[2][LOGMEL_BANDS];
        EXPECT_EQ(logmel_compute_ahead(front_end_, pcm, p_, mel[0]), QX_STATUS_SUCCESS);
        logmel_advance(front_end_, pcm, p_);
        for (int32_t r = 0; r < p_; r++)
            for (int32_t i = 0; i < F_; i++) rows_.push_back((float)mel[r][i] / 1024.0f);
        if (rows_.size() < (size_t)(n_ * p_ * F_)) return {};
        std::vector<float> chunk;
        chunk.swap(rows_);
        return chunk;
    }
    // The chunks a flush runs.
    std::vector<std::vector<float>> flush() {
        const std::vector<int16_t> silent(512, 0);
        const size_t chunks = rows_.empty() ? 1 : 2;
        std::vector<std::vector<float>> out;
        while (out.size() < chunks) {
            std::vector<float> c = frame(silent.data());
            if (!c.empty()) out.push_back(std::move(c));
        }
        return out;
    }

  private:
    logmel_extractor *front_end_ = nullptr;
    int32_t p_, F_, n_;
    std::vector<float> rows_;
};

std::string error_text() {
    char **stack = nullptr;
    int32_t depth = 0;
    std::string s;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS) return s;
    for (int32_t i = 0; i < depth; i++) s += std::string(stack[i]) + "\n";
    qx_free_error_stack(stack);
    return s;
}

qx_vellith_t *make_engine(const std::string &path, const char *device, bool generic, int32_t feature_mask) {
    device_context_set_default_flags_for_test(generic ? (uint32_t)DEVICE_CONTEXT_FORCE_GENERIC : 0u);
    cpu_device_mask_features_for_test(feature_mask);
    qx_vellith_t *e = nullptr;
    const qx_status_t st = qx_vellith_init(path.c_str(), device, 1.0f, false, false, &e);
    device_context_set_default_flags_for_test(0u);
    cpu_device_mask_features_for_test(~0);
    EXPECT_EQ(st, QX_STATUS_SUCCESS) << error_text();
    return st == QX_STATUS_SUCCESS ? e : nullptr;
}

constexpr double kTwoPi = 6.283185307179586;

// Speech-like audio: two drifting tones over noise, different per network.
std::vector<int16_t> audio(uint64_t seed) {
    qxmw::rng r(seed * 31 + 5);
    const double f1 = 200 + r.below(600), f2 = 900 + r.below(2000);
    std::vector<int16_t> s((size_t)kFrames * 512);
    for (size_t i = 0; i < s.size(); i++) {
        const double t = (double)i / 16000.0;
        const double v = 4000 * sin(kTwoPi * f1 * t * (1 + 0.2 * t)) + 2500 * sin(kTwoPi * f2 * t) +
                         r.uniform(-1500.0f, 1500.0f);
        s[i] = (int16_t)v;
    }
    return s;
}

// The engine's scores of its last chunk.
std::vector<double> scores(const qx_vellith_t *e) {
    const int32_t count = e->calls_per_chunk * e->output_layer->tensor->dim0;
    return std::vector<double>(e->host_scores, e->host_scores + count);
}

double score_difference(const std::vector<double> &a, const std::vector<double> &b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const double x = fmax(a[i], kFloor), y = fmax(b[i], kFloor);
        d = fmax(d, fabs(x - y));
        if (isnan(x) != isnan(y)) d = INFINITY;
    }
    return d;
}

void release(char *text, int32_t n, qx_vellith_word_t *words) {
    qx_vellith_transcript_delete(text);
    qx_vellith_words_delete(n, words);
}

// The CPU road runs at the processor levels in turn, network k at level
// k mod 5: each level a case of its own with its share of the networks,
// skipped where the processor lacks the level.
class EngineRandomNetworks : public qx_test::cpu_level_test {};
QX_INSTANTIATE_CPU_LEVELS(EngineRandomNetworks);

TEST_P(EngineRandomNetworks, StreamWithoutFaultsAndBothRoadsAgree) {
    qx_log_disable();
    const std::string path = engine_fixture::temp_path("qx_random_network");
    int compared = 0, networks = 0;
    for (int k = (int)level(); k < kNetworks; k += CPU_LEVEL_COUNT) {
        networks++;
        const shape s = random_shape(1000 + (uint64_t)k);
        SCOPED_TRACE(s.text);
        const qxmw::model_spec spec = qxmw::random_model(s.o);
        ASSERT_TRUE(qxmw::write_model_file(path, spec));
        // Every fourth network runs the CPU kernels on a pool of two threads.
        qx_vellith_t *generic = make_engine(path, "cpu:1", true, ~0);
        qx_vellith_t *cpu = make_engine(path, k % 4 == 3 ? "cpu:2" : "cpu:1", false, mask());
        if (cpu) {
            EXPECT_EQ(((const cpu_device *)cpu->context->device)->level, level());
        }
        if (!generic || !cpu) {
            qx_vellith_delete(generic);
            qx_vellith_delete(cpu);
            continue;
        }
        fwdref::level_network model(spec, level());
        chunk_features features(s.o);
        // The scores of the chunk both roads ran last against the model's.
        auto compare = [&](const std::vector<float> &chunk, const std::string &when) {
            double move = 0;
            const std::vector<double> want = model.chunk(chunk, &move, kFloor);
            const std::vector<double> from_generic = scores(generic);
            ASSERT_LE(score_difference(from_generic, want), kTolerance) << when;
            ASSERT_LE(score_difference(scores(cpu), from_generic), kTolerance + move) << when;
            compared++;
        };
        const std::vector<int16_t> pcm = audio((uint64_t)k);
        for (int f = 0; f < kFrames; f++) {
            for (qx_vellith_t *e : {generic, cpu}) {
                char *text = nullptr;
                int32_t n = 0;
                qx_vellith_word_t *words = nullptr;
                bool endpoint = false;
                ASSERT_EQ(qx_vellith_process(e, pcm.data() + 512 * f, &text, &n, &words, &endpoint),
                          QX_STATUS_SUCCESS)
                    << error_text();
                release(text, n, words);
            }
            ASSERT_EQ(generic->calls_buffered, cpu->calls_buffered);
            const std::vector<float> chunk = features.frame(pcm.data() + 512 * f);
            ASSERT_EQ(chunk.empty(), cpu->calls_buffered != 0);
            if (!chunk.empty()) {
                ASSERT_NO_FATAL_FAILURE(compare(chunk, "frame " + std::to_string(f)));
            }
        }
        for (qx_vellith_t *e : {generic, cpu}) {
            char *text = nullptr;
            int32_t n = 0;
            qx_vellith_word_t *words = nullptr;
            ASSERT_EQ(qx_vellith_flush(e, &text, &n, &words), QX_STATUS_SUCCESS) << error_text();
            release(text, n, words);
        }
        // The model runs the flush's chunks; the roads show the last.
        const std::vector<std::vector<float>> flushed = features.flush();
        double move = 0;
        for (size_t i = 0; i + 1 < flushed.size(); i++) model.chunk(flushed[i], &move, kFloor);
        ASSERT_NO_FATAL_FAILURE(compare(flushed.back(), "flush"));
        qx_vellith_delete(generic);
        qx_vellith_delete(cpu);
    }
    remove(path.c_str());
    EXPECT_GE(compared, networks * 4);
}

}  // namespace
