// The macOS build's own forms: CPU device creation from the processor count,
// device strings, the kernel tables' row order and the voice-activity object.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "base/memory.h"
#include "engine/vad/dorsk_vad.h"
#include "engine/vad/vad.h"
#include "kernels/qmatmul/qmatmul.h"
#include "runtime/cpu/cpu_device.h"
#include "tests/platforms/macos/metal_support.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/engine_fixture.h"

using namespace qxtest;

namespace {

// The processor count that fake_sysctl hands out; each row of a test sets it before a device is
// made.
int32_t reported_processors = 0;
// Answers only "hw.ncpu" asked with a 4-byte buffer, copying reported_processors into it and
// returning 0; any other name or length returns -1, so the device code sees a failed query.
int fake_sysctl(const char *name, void *value, size_t *length, void *, size_t) {
    if (strcmp(name, "hw.ncpu") != 0 || *length != sizeof(int32_t)) return -1;
    memcpy(value, &reported_processors, sizeof reported_processors);
    return 0;
}

// Installs fake_sysctl before any device is made in the test and restores the default with nullptr
// afterwards; take_records in SetUp empties error records left by earlier tests, so each test sees
// only its own.
class MacosCpuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cpu_set_sysctl_for_test(fake_sysctl);
        take_records();
    }
    void TearDown() override { cpu_set_sysctl_for_test(nullptr); }
};

// The rows trace the rule: 16 processors give 8 threads with a pool, 3 give 3 / 2 = 1 thread
// without one, 1 gives 0 raised to 1, and 0 processors is a runtime error.
TEST_F(MacosCpuTest, ThreadsFromTheProcessorCount) {
    struct row {
        int32_t processors;
        qx_status_t status;
        int32_t threads;
        bool pool;
    } rows[] = {
        {1, QX_STATUS_SUCCESS, 1, false},  // 1 / 2 = 0, raised to 1
        {0, QX_STATUS_RUNTIME_ERROR, 0, false},
        {16, QX_STATUS_SUCCESS, 8, true},
        {3, QX_STATUS_SUCCESS, 1, false},
    };
    for (const row &r : rows) {
        reported_processors = r.processors;
        cpu_device *dev = nullptr;
        EXPECT_EQ(cpu_create_device(0, &dev), r.status) << r.processors;
        // A failed creation must leave dev null; the rest of the row is skipped because there is
        // nothing to check or destroy.
        if (r.status != QX_STATUS_SUCCESS) {
            EXPECT_EQ(dev, nullptr);
            continue;
        }
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->threads, r.threads) << r.processors;
        EXPECT_EQ(dev->pool != nullptr, r.pool) << r.processors;
        cpu_destroy_device(dev);
    }
}

// With 4 processors, plain "cpu" takes half of them (2 threads), "cpu:N" keeps N up to the
// processor count, "gpu" and "gpu:0" make Metal contexts, and an unknown kind is an invalid
// argument.
TEST_F(MacosCpuTest, DeviceStrings) {
    reported_processors = 4;
    struct row {
        const char *string;
        qx_status_t status;
        uint32_t kind;
        int32_t threads;
        bool pool;
    } rows[] = {
        {"cpu", QX_STATUS_SUCCESS, DEVICE_KIND_CPU, 2, true},
        {"cpu:1", QX_STATUS_SUCCESS, DEVICE_KIND_CPU, 1, false},
        {"cpu:2", QX_STATUS_SUCCESS, DEVICE_KIND_CPU, 2, true},
        {"cpu:9", QX_STATUS_SUCCESS, DEVICE_KIND_CPU, 4, true},  // at most one thread per processor
        {"gpu", QX_STATUS_SUCCESS, DEVICE_KIND_METAL, 0, false},
        {"gpu:0", QX_STATUS_SUCCESS, DEVICE_KIND_METAL, 0, false},
        {"tpu", QX_STATUS_INVALID_ARGUMENT, 0, 0, false},
    };
    for (const row &r : rows) {
        device_context *ctx = nullptr;
        EXPECT_EQ(device_context_from_string(r.string, "cpu", &ctx), r.status) << r.string;
        // Records are cleared after every row so the count of two records checked below holds only
        // for the failing call.
        take_records();
        if (!ctx) continue;
        EXPECT_EQ(ctx->kind, r.kind) << r.string;
        // Only a CPU context's device is a cpu_device, so threads and pool are read for that kind
        // alone.
        if (r.kind == DEVICE_KIND_CPU) {
            auto *dev = (cpu_device *)ctx->device;
            EXPECT_EQ(dev->threads, r.threads) << r.string;
            EXPECT_EQ(dev->pool != nullptr, r.pool) << r.string;
        }
        device_context_release(ctx);
    }
    // No processors reported: status 7, the step record twice.
    reported_processors = 0;
    device_context *ctx = nullptr;
    EXPECT_EQ(device_context_from_string("cpu", "cpu", &ctx), QX_STATUS_RUNTIME_ERROR);
    std::vector<error_entry> errors = take_records();
    ASSERT_EQ(errors.size(), 2u) << describe(errors);
    EXPECT_EQ(errors[0].code, 0x12Cu);
    EXPECT_EQ(errors[1].code, 0x12Cu);
    EXPECT_EQ(mtl_standin_live_objects(), 0);
}

// The macOS build stores the quantised kernel tables from the portable level
// up and picks a row by the same rule as the other builds; each level's
// configuration holds its own row.
TEST(MacosKernelTables, PortableLevelFirst) {
    // Each level names its expected row and one kernel from each table; the columns are indexed by
    // bit width minus one, so 3-bit is column 2, 5-bit column 4 and 6-bit column 5.
    const struct {
        cpu_level level;
        int32_t row;
        qmv_kernel_fn qmv_3bit;
        qmm_kernel_fn qmm_5bit;
        qweight_repack_fn repack_6bit;
    } levels[] = {
        {CPU_LEVEL_PORTABLE, 0, qmv_portable_3bit, qmm_portable_5bit, qweight_repack_portable_6bit},
        {CPU_LEVEL_SSE41, 1, qmv_sse41_3bit, qmm_sse41_5bit, qweight_repack_sse41_6bit},
        {CPU_LEVEL_AVX, 2, qmv_avx_3bit, qmm_avx_5bit, qweight_repack_avx_6bit},
        {CPU_LEVEL_AVX2, 3, qmv_avx2_3bit, qmm_avx2_5bit, qweight_repack_avx2_6bit},
        {CPU_LEVEL_AVX512, 4, qmv_avx512_3bit, qmm_avx512_5bit, qweight_repack_avx512_6bit},
    };
    for (const auto &l : levels) {
        SCOPED_TRACE(l.level);
        // ASSERT rather than EXPECT: a wrong row would make the table lookups below index past the
        // rows this level owns.
        ASSERT_EQ(qmatmul_table_row(l.level), l.row);
        EXPECT_EQ(qmv_kernel_table[l.row][2], l.qmv_3bit);
        EXPECT_EQ(qmm_kernel_table[l.row][4], l.qmm_5bit);
        EXPECT_EQ(qweight_repack_table[l.row][5], l.repack_6bit);
        // Pointer equality shows the level's configuration refers to the table rows themselves
        // rather than holding other tables.
        const cpu_qmatmul_config &q = cpu_config_for_level(l.level)->qmatmul;
        EXPECT_EQ(q.qmv, qmv_kernel_table[l.row]);
        EXPECT_EQ(q.qmm, qmm_kernel_table[l.row]);
        EXPECT_EQ(q.prepare, qgroup_prepare_table[l.row]);
        EXPECT_EQ(q.repack, qweight_repack_table[l.row]);
        EXPECT_EQ(q.scratch.group_bytes, qmm_scratch_table[l.row].group_bytes);
    }
    EXPECT_EQ(qmm_scratch_table[0].tile_bytes, 0) << "the portable level has no tile scratch";
    EXPECT_EQ(qmm_scratch_table[4].group_bytes, 4);
}

// Frames of tones, noise and silence, the same for every detector.
std::vector<std::vector<int16_t>> fixture_frames() {
    using namespace engine_fixture;
    // Two tones with a silence between them, then 1024 samples from a linear congruential
    // generator; (state >> 16) % 4000 - 2000 keeps each noise sample in -2000..1999.
    std::vector<int16_t> pcm = tone(kToneHi, 0.1);
    append(pcm, silence(0.05));
    append(pcm, tone(kToneYo, 0.07, 3000.0));
    uint32_t state = 12345;
    for (int i = 0; i < 1024; i++) {
        state = state * 1103515245u + 12345u;
        pcm.push_back((int16_t)((int32_t)(state >> 16) % 4000 - 2000));
    }
    std::vector<std::vector<int16_t>> frames;
    // Only whole 512-sample frames are kept; a remainder shorter than 512 samples is dropped.
    for (size_t at = 0; at + 512 <= pcm.size(); at += 512) frames.emplace_back(pcm.begin() + at, pcm.begin() + at + 512);
    return frames;
}

// Reuses MetalTest's fixture so the detector tests run with the same setup and teardown as the
// Metal device tests.
class DorskTest : public MetalTest {};

// The inline detector on a one-thread CPU context gives the reference probability for each frame;
// the detector object must reproduce it on both devices.
TEST_F(DorskTest, SameProbabilitiesAsTheInlineDetectorOnBothDevices) {
    const auto frames = fixture_frames();
    device_context *reference_ctx = nullptr;
    ASSERT_EQ(cpu_context_create_for_test(1, ~0, &reference_ctx), QX_STATUS_SUCCESS);
    voice_activity_detector *inline_vad = nullptr;
    ASSERT_EQ(vad_create(reference_ctx, &inline_vad), QX_STATUS_SUCCESS);
    std::vector<float> want;
    for (const auto &f : frames) {
        float p = -1.0f;
        ASSERT_EQ(vad_process(inline_vad, f.data(), &p), QX_STATUS_SUCCESS);
        want.push_back(p);
    }
    vad_destroy(inline_vad);

    for (const char *device : {"cpu:1", "gpu"}) {
        SCOPED_TRACE(device);
        device_context *ctx = nullptr;
        ASSERT_EQ(device_context_from_string(device, "cpu", &ctx), QX_STATUS_SUCCESS);
        dorsk_vad *v = nullptr;
        ASSERT_EQ(dorsk_init(ctx, &v), QX_STATUS_SUCCESS) << describe(take_records());
        EXPECT_EQ(v->tag, 666);
        EXPECT_EQ(v->tensor_count, 20);
        for (size_t i = 0; i < frames.size(); i++) {
            float p = -1.0f;
            ASSERT_EQ(dorsk_process(v, frames[i].data(), &p), QX_STATUS_SUCCESS);
            uint32_t a, b;
            // Bit patterns are compared rather than floats, so any difference in the last bit, or
            // between 0.0 and -0.0, fails the frame.
            memcpy(&a, &want[i], 4);
            memcpy(&b, &p, 4);
            EXPECT_EQ(b, a) << "frame " << i << ": " << p << " vs " << want[i];
        }
        dorsk_delete(v);
    }
    // Deleting a null object must be accepted.
    dorsk_delete(nullptr);
}

// NULL checks come in the order object, pcm, is_voiced; a refused call
// leaves the recurrent state as it was.
TEST_F(DorskTest, NullChecksInOrderLeaveTheStateAlone) {
    // Two detectors on separate contexts take the same frames; equal results on frame 1 after the
    // refused calls show those calls left detector a's recurrent state untouched.
    const auto frames = fixture_frames();
    device_context *c1 = nullptr, *c2 = nullptr;
    ASSERT_EQ(cpu_context_create_for_test(1, ~0, &c1), QX_STATUS_SUCCESS);
    ASSERT_EQ(cpu_context_create_for_test(1, ~0, &c2), QX_STATUS_SUCCESS);
    dorsk_vad *a = nullptr, *b = nullptr;
    ASSERT_EQ(dorsk_init(c1, &a), QX_STATUS_SUCCESS);
    ASSERT_EQ(dorsk_init(c2, &b), QX_STATUS_SUCCESS);
    float pa = 0.25f, pb = 0.0f;
    ASSERT_EQ(dorsk_process(a, frames[0].data(), &pa), QX_STATUS_SUCCESS);
    ASSERT_EQ(dorsk_process(b, frames[0].data(), &pb), QX_STATUS_SUCCESS);
    // Each row supplies one more argument than the last, so the name in the record proves which
    // check runs first: all null reports object, then pcm, then is_voiced.
    struct call {
        dorsk_vad *object;
        const int16_t *pcm;
        float *out;
        const char *name;
    } calls[] = {
        {nullptr, nullptr, nullptr, "object"},
        {a, nullptr, nullptr, "pcm"},
        {a, frames[1].data(), nullptr, "is_voiced"},
    };
    for (const call &c : calls) {
        EXPECT_EQ(dorsk_process(c.object, c.pcm, c.out), QX_STATUS_INVALID_ARGUMENT);
        std::vector<error_entry> errors = take_records();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, 100u);
        EXPECT_EQ(errors[0].text, std::string("Argument `") + c.name + "` is NULL.");
    }
    float before = pa;
    ASSERT_EQ(dorsk_process(a, frames[1].data(), &pa), QX_STATUS_SUCCESS);
    ASSERT_EQ(dorsk_process(b, frames[1].data(), &pb), QX_STATUS_SUCCESS);
    EXPECT_EQ(pa, pb);
    (void)before;
    dorsk_delete(a);
    dorsk_delete(b);
    // A null context is refused with its own code, 110, unlike the 100 of a null argument to
    // process.
    EXPECT_EQ(dorsk_init(nullptr, &a), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(take_records()[0].code, 110u);
}

// A failure at every step of creation leaves the context's reference count
// where it was before the handed-over reference.
TEST_F(DorskTest, EveryInitFailureReturnsTheReference) {
    // For each device the sweep fails the k-th allocation in turn; every attempt first retains a
    // reference for dorsk_init to take over, and any failure must give it back and leave v null.
    for (const char *device : {"cpu:1", "gpu"}) {
        SCOPED_TRACE(device);
        device_context *ctx = nullptr;
        ASSERT_EQ(device_context_from_string(device, "cpu", &ctx), QX_STATUS_SUCCESS);
        qx_test::allocation_failures sweep;
        for (qx_test::allocation_failures &f : sweep) {
            device_context_retain(ctx);  // the reference handed over
            dorsk_vad *v = nullptr;
            const qx_status_t status = f.run([&] { return dorsk_init(ctx, &v); });
            take_records();
            // On success the count is 2, the caller's reference and the detector's; deleting the
            // detector returns it to 1, and fired() false shows no injected failure was hit, so
            // the sweep ends.
            if (status == QX_STATUS_SUCCESS) {
                EXPECT_EQ(ctx->refcount, 2);
                dorsk_delete(v);
                EXPECT_EQ(ctx->refcount, 1);
                EXPECT_FALSE(f.fired());
                break;
            }
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(ctx->refcount, 1) << "allocation " << f.k();
            // Bounds the sweep in case creation never succeeds.
            ASSERT_LT(f.k(), 500);
        }
        // More than two failures means creation has several allocation steps and each was
        // exercised.
        EXPECT_GT(sweep.failures(), 2);
        // The NULL out argument drops the reference too.
        device_context_retain(ctx);
        EXPECT_EQ(dorsk_init(ctx, nullptr), QX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(ctx->refcount, 1);
        take_records();
        device_context_release(ctx);
    }
    // Device buffers that cannot be made: 0x136 "OUT_OF_MEMORY", status 1.
    for (int64_t allowed : {0, 7, 19}) {
        mtl_standin_config config;
        mtl_standin_default_config(&config);
        mtl_standin_configure(&config);
        device_context *ctx = gpu();
        ASSERT_NE(ctx, nullptr);
        config.buffers_before_failure = allowed;
        mtl_standin_configure(&config);
        device_context_retain(ctx);
        dorsk_vad *v = nullptr;
        EXPECT_EQ(dorsk_init(ctx, &v), QX_STATUS_OUT_OF_MEMORY);
        std::vector<error_entry> errors = take_records();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().code, 310u);
        EXPECT_EQ(errors.back().text, "OUT_OF_MEMORY");
        // However many buffers succeeded first, the handed-over reference is returned on the
        // out-of-memory failure.
        EXPECT_EQ(ctx->refcount, 1);
    }
}

}  // namespace
