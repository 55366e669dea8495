// Voice-activity detector: buffer table and program, in-place constants,
// zero-weight and trained-weight behaviour, determinism across processor
// levels and thread counts, and unwinding of every set-up failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/vad/vad.h"
#include "engine/vad/vad_weights.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/cpu/cpu_parallel.h"
#include "runtime/ops.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/cpu_levels.h"

namespace {

const double kPi = 3.14159265358979323846;
using Frame = std::vector<int16_t>;

// ---------------------------------------------------------------------------
// Fixtures

device_context *cpu_context(int32_t threads = 1, int32_t mask = -1) {
    device_context *ctx = nullptr;
    // Zero lets the scheduler split work at every opportunity, so 2 or 5 threads really divide
    // each operator. EXPECT rather than ASSERT is used because this helper returns a pointer; on
    // failure it returns null, which callers catch with ASSERT_NE or a later check.
    cpu_set_min_task_ps_for_test(0);  // split at every opportunity, as the thread comparisons need
    EXPECT_EQ(cpu_context_create_for_test(threads, mask, &ctx), QX_STATUS_SUCCESS);
    return ctx;
}

// A context of the host placeholder kind: plain host memory, generic operators.
device_context *host_context() {
    // The sixteen bytes of host memory serve as the device handle handed to device_context_create.
    void *device = mem_alloc(16);
    device_context *ctx = nullptr;
    EXPECT_EQ(device_context_create(DEVICE_KIND_HOST, device, &ctx), QX_STATUS_SUCCESS);
    return ctx;
}

// 32-byte aligned storage for one table row.
struct AlignedBytes {
    void *p;
    // std::aligned_alloc needs a size that is a multiple of the alignment, so n is rounded up; for
    // example 40 bytes become 64 and 160 stay 160.
    explicit AlignedBytes(size_t n) : p(std::aligned_alloc(32, (n + 31) / 32 * 32)) {}
    ~AlignedBytes() { std::free(p); }
    AlignedBytes(const AlignedBytes &) = delete;
    AlignedBytes &operator=(const AlignedBytes &) = delete;
};

// A copy of the detector's table whose constant rows hold other weights.
struct WeightTable {
    // Starts as a byte copy of vad_buffer_table, so sizes and flags, including
    // DEVICE_BUFFER_EXTERNAL on the constant rows, match the detector's own table.
    device_buffer rows[VAD_BUFFER_COUNT];
    // Owns the replacement storage; each row's data points into a heap block here, so the pointers
    // stay valid when the table is moved out of random().
    std::vector<std::unique_ptr<AlignedBytes>> storage;

    WeightTable() {
        std::memcpy(rows, vad_buffer_table, sizeof rows);
        // Only the constant rows get new zeroed storage; rows below QX_VAD_FIRST_WEIGHT_ROW keep
        // whatever data pointer the original table holds.
        for (int i = QX_VAD_FIRST_WEIGHT_ROW; i < VAD_BUFFER_COUNT; i++) {
            storage.emplace_back(new AlignedBytes(rows[i].size));
            std::memset(storage.back()->p, 0, rows[i].size);
            rows[i].data = storage.back()->p;
        }
    }
    int8_t *i8(int row) { return (int8_t *)rows[row].data; }
    int16_t *i16(int row) { return (int16_t *)rows[row].data; }

    // Plausible trained-looking weights: features centred near -6000 (Q10
    // log-mel) and scaled to about +-1, small int8 weights and biases.
    static WeightTable random(uint32_t seed) {
        WeightTable t;
        std::mt19937 rng(seed);
        auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // Rows 8 and 9 take 40 int16 values each, with offsets in [-6500, -5500] and scales in
        // [200, 300].
        for (int c = 0; c < 40; c++) {
            t.i16(8)[c] = (int16_t)uniform(-6500, -5500);
            t.i16(9)[c] = (int16_t)uniform(200, 300);
        }
        for (int row = 10; row <= 17; row++) {
            // Even rows 10 to 16 draw int8 values in [-24, 24], odd rows 11 to 17 in [-20, 20],
            // each filling the whole row size.
            int limit = (row % 2 == 0) ? 24 : 20;
            for (uint32_t k = 0; k < t.rows[row].size; k++) t.i8(row)[k] = (int8_t)uniform(-limit, limit);
        }
        for (int k = 0; k < 160; k++) t.i8(18)[k] = (int8_t)uniform(-60, 60);
        // Row 19 holds the two output biases, as OutputBiasReachesTheSpeechProbability sets them;
        // +3 and -3 give no class a large built-in lead.
        t.i8(19)[0] = 3;
        t.i8(19)[1] = -3;
        return t;
    }
};

// Voiced bursts separated by near-silence: frames the network sees change.
std::vector<Frame> make_audio(int frames) {
    // The fixed seed makes every call return the same audio, so separate detectors can be compared
    // bit for bit.
    std::mt19937 rng(99);
    std::vector<Frame> out(frames, Frame(VAD_FRAME_SAMPLES));
    for (int f = 0; f < frames; f++) {
        // Frames alternate in blocks of six: frames 0 to 5 are voiced, 6 to 11 quiet, 12 to 17
        // voiced again, and so on.
        bool voiced = (f / 6) % 2 == 0;
        for (int n = 0; n < VAD_FRAME_SAMPLES; n++) {
            // Time runs continuously across frames at 16000 samples per second, so the harmonics
            // have no phase jumps at frame edges.
            double t = (f * VAD_FRAME_SAMPLES + n) / 16000.0;
            double v = std::uniform_real_distribution<double>(-30, 30)(rng);
            if (voiced)
                for (int h = 1; h <= 20; h++) v += 4000.0 / h * std::sin(2 * kPi * 140 * h * t + h);
            // The value is clamped to the int16 range before rounding, so the cast cannot wrap.
            out[f][n] = (int16_t)std::lround(std::fmax(-32768, std::fmin(32767, v)));
        }
    }
    return out;
}

std::vector<float> run_frames(voice_activity_detector *vad, const std::vector<Frame> &audio) {
    std::vector<float> p;
    for (const Frame &frame : audio) {
        // The output starts at -1, outside [0, 1], so a call that never writes the probability
        // shows up in the comparison.
        float v = -1.0f;
        EXPECT_EQ(vad_process(vad, frame.data(), &v), QX_STATUS_SUCCESS);
        p.push_back(v);
    }
    return p;
}

std::vector<uint8_t> buffer_bytes(voice_activity_detector *vad, int index) {
    device_buffer *b = vad->buffers[index];
    std::vector<uint8_t> bytes(b->size);
    // The copy goes through the context, so this works both for device buffers and for constant
    // rows used in place.
    EXPECT_EQ(ctx_copy_to_host(vad->context, b, bytes.data(), 0, (int32_t)b->size), QX_STATUS_SUCCESS);
    return bytes;
}

// The codes of the calling thread's error stack, innermost first, and the
// texts; the stack is emptied.
struct ErrorStack {
    std::vector<uint32_t> codes;
    std::vector<std::string> texts;
};
ErrorStack take_errors() {
    ErrorStack out;
    char **stack = nullptr;
    int32_t depth = 0;
    // A failing call or a null stack yields an empty result instead of a failed test; callers then
    // check the codes themselves.
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS || !stack) return out;
    for (int32_t i = 0; i < depth; i++) {
        std::string m = stack[i];  // "ee4c299 %08X: text"
        // The code is read as 8 hex digits starting at offset 8, and the text starts at offset 18;
        // a shorter string gives an empty text.
        out.codes.push_back((uint32_t)std::stoul(m.substr(8, 8), nullptr, 16));
        out.texts.push_back(m.size() > 18 ? m.substr(18) : "");
    }
    // The stack is freed here, so every caller leaves the error stack empty for the next check.
    qx_free_error_stack(stack);
    return out;
}

// ---------------------------------------------------------------------------

TEST(VadTable, ShapesFlagsAndProgramLayout) {
    uint32_t constant_bytes = 0;
    for (int i = 0; i < VAD_BUFFER_COUNT; i++) {
        const device_buffer &row = vad_buffer_table[i];
        bool constant = i >= QX_VAD_FIRST_WEIGHT_ROW;
        // Only the constant rows are flagged external and carry data; the working rows have
        // neither and are allocated per detector.
        EXPECT_EQ(row.flags, constant ? (uint32_t)DEVICE_BUFFER_EXTERNAL : 0u) << i;
        EXPECT_EQ(row.data != nullptr, constant) << i;
        if (constant) {
            constant_bytes += row.size;
            EXPECT_EQ((uintptr_t)row.data % 32, 0u) << i;
        }
    }
    // The constant rows together must account for every weight byte, so no weight is left out of
    // the table.
    EXPECT_EQ(constant_bytes, (uint32_t)QX_VAD_WEIGHT_BYTES);

    // The program parses into whole steps whose buffer words are valid
    // indices, with the start program ending exactly at word 16.
    std::vector<int> starts;
    for (int pos = 0; pos < VAD_PROGRAM_WORDS;) {
        starts.push_back(pos);
        int id = vad_program[pos];
        // An out-of-range opcode would index past op_arity_table, so this check must come before
        // the arity lookup.
        ASSERT_TRUE(id >= 0 && id < OP_COUNT) << pos;
        const op_arity a = op_arity_table[id];
        for (int k = 1; k <= a.tensors; k++) {
            EXPECT_GE(vad_program[pos + k], 0);
            EXPECT_LT(vad_program[pos + k], VAD_BUFFER_COUNT);
        }
        // Each step takes one opcode word, then its tensor words, then its parameter words; the
        // next step begins right after them.
        pos += 1 + a.tensors + a.params;
        // The last step must end inside the program; an overrun here means the arity table and the
        // program disagree.
        ASSERT_LE(pos, VAD_PROGRAM_WORDS);
    }
    // The first four steps take four words each and end at 16, the end of the start program; the
    // rest are the per-frame steps.
    const std::vector<int> expected = {0, 4, 8, 12, 16, 25, 35, 45, 53, 59, 69, 79, 87, 93, 103};
    EXPECT_EQ(starts, expected);
}

TEST(VadSetup, HostDevicesUseConstantRowsInPlace) {
    for (bool placeholder : {false, true}) {
        SCOPED_TRACE(placeholder ? "host placeholder" : "cpu");
        device_context *ctx = placeholder ? host_context() : cpu_context();
        ASSERT_NE(ctx, nullptr);
        // The test holds its own reference, so the count is 2 while the detector lives and 1 after
        // vad_destroy.
        device_context_retain(ctx);  // keep one reference to watch the count
        voice_activity_detector *vad = nullptr;
        ASSERT_EQ(vad_create(ctx, &vad), QX_STATUS_SUCCESS);
        EXPECT_EQ(vad->context, ctx);
        EXPECT_EQ(vad->buffer_count, VAD_BUFFER_COUNT);
        EXPECT_EQ(ctx->refcount, 2);
        ASSERT_NE(vad->extractor, nullptr);
        for (int i = 0; i < VAD_BUFFER_COUNT; i++) {
            device_buffer *b = vad->buffers[i];
            ASSERT_NE(b, nullptr) << i;
            if (i >= QX_VAD_FIRST_WEIGHT_ROW) {
                // On host devices a constant row is not copied: the detector points at the static
                // table entry itself.
                EXPECT_EQ(b, &vad_buffer_table[i]) << i;
            } else {
                EXPECT_EQ(b->size, vad_buffer_table[i].size) << i;
                EXPECT_EQ(b->flags, 0u) << i;
            }
        }
        // The start program zeroed the recurrent state.
        for (int i = 4; i <= 7; i++) EXPECT_EQ(buffer_bytes(vad, i), std::vector<uint8_t>(160, 0)) << i;
        vad_destroy(vad);  // frees only its own buffers (ASan: no bad free, no leak)
        EXPECT_EQ(ctx->refcount, 1);
        device_context_release(ctx);
    }
    // Destroying a null detector must be a harmless no-op.
    vad_destroy(nullptr);
}

TEST(VadStep, ZeroWeightsGiveExactlyOneHalf) {
    WeightTable zero;
    voice_activity_detector *vad = nullptr;
    // The context comes straight from cpu_context() with no extra retain; the detector takes over
    // that reference, and vad_destroy drops it.
    ASSERT_EQ(vad_create_from_table(cpu_context(), zero.rows, &vad), QX_STATUS_SUCCESS);
    std::vector<Frame> audio = make_audio(14);
    audio.push_back(Frame(VAD_FRAME_SAMPLES, 0));
    audio.push_back(Frame(VAD_FRAME_SAMPLES, 32767));
    // With all weights zero both logits are equal, so every frame, even silence and full scale,
    // must give exactly 0.5.
    for (float p : run_frames(vad, audio)) EXPECT_EQ(p, 0.5f);
    vad_destroy(vad);
}

TEST(VadStep, OutputBiasReachesTheSpeechProbability) {
    // With every other weight zero, the logits are 8 x the output bias, so
    // P(voice) = sigmoid((8 b1 - 8 b0) / 1024) up to table rounding.
    const struct {
        int8_t b0, b1;
    } cases[] = {{0, 127}, {127, 0}, {-40, 40}, {5, 5}};
    for (const auto &c : cases) {
        WeightTable table;
        table.i8(19)[0] = c.b0;
        table.i8(19)[1] = c.b1;
        voice_activity_detector *vad = nullptr;
        ASSERT_EQ(vad_create_from_table(cpu_context(), table.rows, &vad), QX_STATUS_SUCCESS);
        float p = -1;
        ASSERT_EQ(vad_process(vad, make_audio(1)[0].data(), &p), QX_STATUS_SUCCESS);
        // For example, {0, 127} gives a logit gap of 1016/1024 ≈ 0.992 and P ≈ 0.7295, {-40, 40}
        // gives 0.625 and P ≈ 0.651, and {5, 5} gives 0.5.
        double want = 1.0 / (1.0 + std::exp(-(8.0 * c.b1 - 8.0 * c.b0) / 1024.0));
        EXPECT_NEAR(p, want, 2e-6) << int(c.b0) << " " << int(c.b1);
        vad_destroy(vad);
    }
}

TEST(VadStep, RecurrentStateMakesRepeatedFramesDiffer) {
    WeightTable table = WeightTable::random(7);
    voice_activity_detector *vad = nullptr;
    ASSERT_EQ(vad_create_from_table(cpu_context(), table.rows, &vad), QX_STATUS_SUCCESS);
    std::vector<Frame> audio = make_audio(24);
    std::vector<float> p = run_frames(vad, audio);
    for (float v : p) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    float lo = p[0], hi = p[0];
    for (float v : p) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
    // A spread of more than 0.01 over voiced and quiet blocks shows that the output depends on the
    // input.
    EXPECT_GT(hi - lo, 0.01f) << "the probabilities should follow the audio";

    float first = -1, second = -1;
    ASSERT_EQ(vad_process(vad, audio[3].data(), &first), QX_STATUS_SUCCESS);
    ASSERT_EQ(vad_process(vad, audio[3].data(), &second), QX_STATUS_SUCCESS);
    // The same frame twice in a row gives different results only because the first call changed
    // the recurrent state.
    EXPECT_NE(first, second);
    vad_destroy(vad);
}

// A frame whose step fails, at any allocation it makes, given again: from
// then on the probabilities and the recurrent state are those of a detector
// that never failed (the failed step moved nothing).
TEST(VadStep, FailedFrameGivenAgainLeavesNoTrace) {
    WeightTable table = WeightTable::random(5);
    std::vector<Frame> audio = make_audio(8);
    voice_activity_detector *ref = nullptr;
    ASSERT_EQ(vad_create_from_table(cpu_context(), table.rows, &ref), QX_STATUS_SUCCESS);
    // The reference detector never fails; its probabilities and final state are the targets for
    // every injected failure.
    const std::vector<float> want = run_frames(ref, audio);
    std::vector<std::vector<uint8_t>> want_state;
    for (int i = 4; i <= 7; i++) want_state.push_back(buffer_bytes(ref, i));
    vad_destroy(ref);

    qx_test::allocation_failures sweep;
    for (qx_test::allocation_failures &f : sweep) {
        SCOPED_TRACE("allocation " + std::to_string(f.k()));
        voice_activity_detector *vad = nullptr;
        ASSERT_EQ(vad_create_from_table(cpu_context(), table.rows, &vad), QX_STATUS_SUCCESS);
        // Three good frames first, so the failure hits a detector whose recurrent state is no
        // longer zero.
        std::vector<float> got = run_frames(vad, std::vector<Frame>(audio.begin(), audio.begin() + 3));
        float p = -1;
        const qx_status_t st = f.run([&] { return vad_process(vad, audio[3].data(), &p); });
        if (f.fired()) {
            EXPECT_EQ(st, QX_STATUS_OUT_OF_MEMORY);
            // Clears the error records of the failed step so they do not carry into the retry.
            take_errors();
            ASSERT_EQ(vad_process(vad, audio[3].data(), &p), QX_STATUS_SUCCESS);
        }
        got.push_back(p);
        const std::vector<float> rest = run_frames(vad, std::vector<Frame>(audio.begin() + 4, audio.end()));
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, want);
        for (int i = 4; i <= 7; i++) EXPECT_EQ(buffer_bytes(vad, i), want_state[(size_t)i - 4]) << "buffer " << i;
        vad_destroy(vad);
        // When no failure fired, allocation k lay beyond every allocation of the step, so the
        // sweep is complete.
        if (!f.fired()) break;
    }
    // At least one injected failure must have fired, so the sweep cannot pass without testing
    // anything.
    EXPECT_GE(sweep.failures(), 1);
}

// The detector of a random table over 30 frames: its probabilities and the
// bytes of its recurrent state afterwards.
struct VadRun {
    std::vector<float> p;
    std::vector<std::vector<uint8_t>> state;
};
VadRun run_detector(device_context *ctx, const device_buffer *rows, const std::vector<Frame> &audio) {
    VadRun r;
    voice_activity_detector *vad = nullptr;
    EXPECT_EQ(vad_create_from_table(ctx, rows, &vad), QX_STATUS_SUCCESS);
    // On a failed create, the run returns empty vectors, which then fail the caller's comparisons.
    if (!vad) return r;
    r.p = run_frames(vad, audio);
    for (int i = 4; i <= 7; i++) r.state.push_back(buffer_bytes(vad, i));
    vad_destroy(vad);
    return r;
}

// Each processor level a case of its own, run or skipped as the processor has it.
class VadStepLevels : public qx_test::cpu_level_test {};
QX_INSTANTIATE_CPU_LEVELS(VadStepLevels);

// Every thread count at the level gives the host path's bits: probabilities
// and state.
TEST_P(VadStepLevels, BitIdenticalToTheHostAtEveryThreadCount) {
    WeightTable table = WeightTable::random(11);
    const std::vector<Frame> audio = make_audio(30);
    const VadRun reference = run_detector(host_context(), table.rows, audio);
    ASSERT_EQ(reference.p.size(), audio.size());
    for (int32_t threads : {1, 2, 5}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const VadRun r = run_detector(cpu_context(threads, mask()), table.rows, audio);
        // memcmp compares the exact bits, so even a difference that a float comparison would
        // accept, such as -0 against +0, fails.
        EXPECT_EQ(0, std::memcmp(r.p.data(), reference.p.data(), reference.p.size() * sizeof(float)));
        EXPECT_EQ(r.state, reference.state);
    }
}

// The generic operators and copied (not in-place) constants give the host
// path's bits too.
TEST(VadStep, BitIdenticalOnGenericPathAndCopiedConstants) {
    WeightTable table = WeightTable::random(11);
    // The same seed gives the same weights as table; only the flags differ after the next line.
    WeightTable copied = WeightTable::random(11);
    // Clearing DEVICE_BUFFER_EXTERNAL makes the detector copy these constants into its own buffers
    // instead of using them in place.
    for (int i = QX_VAD_FIRST_WEIGHT_ROW; i < VAD_BUFFER_COUNT; i++) copied.rows[i].flags = 0;
    const std::vector<Frame> audio = make_audio(30);
    const VadRun reference = run_detector(host_context(), table.rows, audio);
    ASSERT_EQ(reference.p.size(), audio.size());
    {
        SCOPED_TRACE("forced generic");
        device_context *ctx = cpu_context(3);
        // The flag is set after the context is created and before the detector is built, so the
        // detector runs on the generic operators.
        ctx->flags |= DEVICE_CONTEXT_FORCE_GENERIC;
        EXPECT_EQ(run_detector(ctx, table.rows, audio).p, reference.p);
    }
    {
        SCOPED_TRACE("constants copied into device buffers");
        device_context *ctx = cpu_context(2);
        voice_activity_detector *vad = nullptr;
        ASSERT_EQ(vad_create_from_table(ctx, copied.rows, &vad), QX_STATUS_SUCCESS);
        for (int i = 0; i < VAD_BUFFER_COUNT; i++) {
            EXPECT_NE(vad->buffers[i], &copied.rows[i]) << i;
            // Both the buffer record and its data must be the detector's own copies, not the
            // caller's rows.
            EXPECT_NE(vad->buffers[i]->data, copied.rows[i].data) << i;
        }
        EXPECT_EQ(run_frames(vad, audio), reference.p);
        vad_destroy(vad);
    }
}

TEST(VadStep, ArgumentAndMemoryFailures) {
    WeightTable zero;  // P(voice) is exactly 0.5 once a step succeeds
    voice_activity_detector *vad = nullptr;
    ASSERT_EQ(vad_create_from_table(cpu_context(), zero.rows, &vad), QX_STATUS_SUCCESS);
    Frame frame = make_audio(1)[0];
    float p = 0.25f;

    const struct {
        voice_activity_detector *vad;
        const int16_t *pcm;
        float *p;
        const char *name;
    } nulls[] = {{nullptr, frame.data(), &p, "object"}, {vad, nullptr, &p, "pcm"}, {vad, frame.data(), nullptr, "is_voiced"}};
    for (const auto &c : nulls) {
        EXPECT_EQ(vad_process(c.vad, c.pcm, c.p), QX_STATUS_INVALID_ARGUMENT) << c.name;
        ErrorStack e = take_errors();
        ASSERT_EQ(e.codes, std::vector<uint32_t>{100}) << c.name;
        EXPECT_NE(e.texts[0].find(c.name), std::string::npos) << e.texts[0];
    }

    // The front end's scratch allocation fails: status 1, one record naming it.
    mem_fail_after(0);
    EXPECT_EQ(vad_process(vad, frame.data(), &p), QX_STATUS_OUT_OF_MEMORY);
    mem_fail_after(-1);
    ErrorStack e = take_errors();
    ASSERT_EQ(e.codes, std::vector<uint32_t>{310});
    EXPECT_EQ(e.texts[0], "OUT_OF_MEMORY");
    // The step that failed must leave the detector usable: the next frame succeeds and, with zero
    // weights, gives exactly 0.5.
    EXPECT_EQ(vad_process(vad, frame.data(), &p), QX_STATUS_SUCCESS);
    EXPECT_EQ(p, 0.5f);
    vad_destroy(vad);
}

// Fails each allocation of set-up in turn: every failure frees everything
// (ASan checks the leaks), leaves *out NULL, drops the context reference
// exactly once and reports the step that failed.
TEST(VadSetup, EveryAllocationFailureUnwinds) {
    WeightTable copied = WeightTable::random(3);
    for (int i = QX_VAD_FIRST_WEIGHT_ROW; i < VAD_BUFFER_COUNT; i++) copied.rows[i].flags = 0;
    // Two sweeps: in-place constants, and copied constants, whose extra buffer allocations give
    // more points where creation can fail.
    const device_buffer *tables[] = {vad_buffer_table, copied.rows};

    for (const device_buffer *table : tables) {
        std::vector<uint32_t> first_codes_seen;
        bool succeeded = false;
        // Each k fails a different allocation of creation, up to 200.
        for (qx_test::allocation_failures &f : qx_test::allocation_failures(200)) {
            const int64_t k = f.k();
            device_context *ctx = cpu_context();
            ASSERT_NE(ctx, nullptr);
            device_context_retain(ctx);
            error_stack_begin_call();
            // The output starts as a non-null address so the test can see that a failed create
            // writes NULL into it.
            voice_activity_detector *vad = reinterpret_cast<voice_activity_detector *>(&f);
            qx_status_t r = f.run([&] { return vad_create_from_table(ctx, table, &vad); });
            bool fired = f.fired();
            if (r == QX_STATUS_SUCCESS) {
                EXPECT_FALSE(fired) << k;
                EXPECT_EQ(ctx->refcount, 2) << k;
                vad_destroy(vad);
                succeeded = true;
            } else {
                SCOPED_TRACE("allocation " + std::to_string(k));
                EXPECT_TRUE(fired);
                EXPECT_EQ(r, QX_STATUS_OUT_OF_MEMORY);
                EXPECT_EQ(vad, nullptr);
                EXPECT_EQ(ctx->refcount, 1);
                ErrorStack e = take_errors();
                ASSERT_FALSE(e.codes.empty());
                first_codes_seen.push_back(e.codes[0]);
                // The innermost code names the failing step; the expected chains are 200 or 300
                // alone, 803 then 310, and 804, 804, 310.
                switch (e.codes[0]) {
                    case 200:  // the detector record
                    case 300:  // the front end
                        EXPECT_EQ(e.codes.size(), 1u);
                        break;
                    case 803:  // the buffer-pointer array
                        EXPECT_EQ(e.codes, (std::vector<uint32_t>{803, 310}));
                        EXPECT_EQ(e.texts.back(), "OUT_OF_MEMORY");
                        break;
                    case 804:  // one device buffer
                        EXPECT_EQ(e.codes, (std::vector<uint32_t>{804, 804, 310}));
                        EXPECT_EQ(e.texts.back(), "OUT_OF_MEMORY");
                        break;
                    default:
                        ADD_FAILURE() << "unexpected code " << e.codes[0];
                }
            }
            // Both outcomes must end with only the test's own reference: the success path has
            // already destroyed its detector.
            EXPECT_EQ(ctx->refcount, 1) << k;
            device_context_release(ctx);
        }
        EXPECT_TRUE(succeeded);
        // Over the whole sweep, each of the four set-up steps must have been the first to fail at
        // least once.
        for (uint32_t code : {200u, 803u, 804u, 300u})
            EXPECT_NE(std::find(first_codes_seen.begin(), first_codes_seen.end(), code), first_codes_seen.end())
                << code;
    }
}

TEST(VadSetup, NullArguments) {
    voice_activity_detector *vad = nullptr;
    error_stack_begin_call();
    // A null context gives a single record with code 100.
    EXPECT_EQ(vad_create(nullptr, &vad), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(take_errors().codes, std::vector<uint32_t>{100});
    device_context *ctx = cpu_context();
    device_context_retain(ctx);
    // Even with a null output pointer, vad_create takes over the context reference and drops it,
    // so the retain here leaves the count at 1.
    EXPECT_EQ(vad_create(ctx, nullptr), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(ctx->refcount, 1);  // the reference was taken over and dropped
    device_context_release(ctx);
}

}  // namespace
