// The Metal device over the stand-in: creation and its failures, the device
// list, command-buffer batching and draining, object lifetimes, and the
// dispatch faults the device mends.
#include <string.h>

#include "backends/metal/metal_device.h"
#include "backends/metal/metal_ops.h"
#include "tests/platforms/macos/metal_support.h"
#include "tests/support/device_tables_check.h"

using namespace qxtest;

namespace {

class MetalDeviceTest : public MetalTest {
  protected:
    // op_add over n floats: out = a + b.
    void add(device_context *ctx, device_buffer *out, device_buffer *a, device_buffer *b, int32_t n) {
        op_args args = {};
        args.tensors[0] = out;
        args.tensors[1] = a;
        args.tensors[2] = b;
        args.params[0] = n;
        ASSERT_EQ(op_run(ctx, OP_ADD, &args), QX_STATUS_SUCCESS);
    }
    void zero(device_context *ctx, device_buffer *buf, int32_t offset, int32_t n) {
        op_args args = {};
        args.tensors[0] = buf;
        args.params[0] = n;
        args.params[1] = offset;
        ASSERT_EQ(op_run(ctx, OP_ZERO_FILL, &args), QX_STATUS_SUCCESS);
    }
    void clear_statistics() {
        // Statistics only: the configuration is kept.
        mtl_standin_config keep;
        mtl_standin_default_config(&keep);
        mtl_standin_reset();
        mtl_standin_configure(&keep);
    }
};

constexpr device_kind_entry METAL_LIST[] = {
#define QX_DEVICE_KIND_LIST "backends/metal/metal_kind.inc"
#include "runtime/device_kind_entries.h"
};

// The Metal column is what the kind's list names: a kernel of its own for
// the operators listed, none for the whole uint8 attention layer (25) and
// the linear layer (34), which run as their separate operators there; all
// but the two blits make their pipelines in hooks.
TEST(MetalTables, TheColumnIsTheKindsList) {
    expect_device_tables_consistent();
    expect_kind_tables_are_list(METAL_LIST);
    EXPECT_EQ(op_kernel_table[OP_QLINEAR]->slot[DEVICE_KIND_METAL], nullptr);
    EXPECT_EQ(op_kernel_table[OP_ATTENTION_U8]->slot[DEVICE_KIND_METAL], nullptr);
    for (uint32_t id = 0; id < OP_COUNT; id++) {
        if (!op_kernel_table[id] || !op_kernel_table[id]->slot[DEVICE_KIND_METAL]) continue;
        EXPECT_EQ(op_init_hooks[id]->slot[DEVICE_KIND_METAL] == nullptr, id == OP_COPY_BYTES || id == OP_ZERO_FILL)
            << id;
    }
    EXPECT_EQ(op_kernels_of_kind(DEVICE_KIND_CUDA) + op_kernels_of_kind(DEVICE_KIND_D3D12), 0);
}

TEST_F(MetalDeviceTest, CommitsEveryFourthEncoderAndHostAccessDrains) {
    device_context *ctx = gpu();
    ASSERT_NE(ctx, nullptr);
    const std::vector<float> a = {1, 2, 3, 4}, b = {10, 20, 30, 40};
    device_buffer *ba = buffer(ctx, a), *bb = buffer(ctx, b), *out = buffer(ctx, nullptr, 16);

    // Phases in order: dispatches, then an optional host read; the commits
    // (encoders in each) and waits each phase makes.
    struct phase {
        int dispatches;
        bool read;
        std::vector<int> commits;
        int waits;
    } phases[] = {
        {3, true, {3}, 1},      // the read commits the three encoders and waits
        {1, false, {1}, 0},     // the counter stayed at 3: the next encoder commits at once
        {0, true, {}, 1},       // nothing current: the read only waits
        {4, false, {4}, 0},     // a commit without a wait
        {8, false, {4, 4}, 0},
        {2, true, {2}, 1},
    };
    for (const phase &c : phases) {
        clear_statistics();
        for (int i = 0; i < c.dispatches; i++) add(ctx, out, ba, bb, 4);
        if (c.read) read<float>(ctx, out, 4);
        ASSERT_EQ(mtl_standin_commit_count(), (int32_t)c.commits.size()) << c.dispatches;
        EXPECT_EQ(mtl_standin_wait_count(), c.waits) << c.dispatches;
        for (size_t i = 0; i < c.commits.size(); i++) {
            EXPECT_EQ(mtl_standin_commit_at((int32_t)i).encoders, c.commits[i]);
            EXPECT_STREQ(mtl_standin_commit_at((int32_t)i).label, "taabe153");  // the pipeline that opened it
        }
    }
    EXPECT_EQ(read<float>(ctx, out, 4), (std::vector<float>{11, 22, 33, 44}));
}

TEST_F(MetalDeviceTest, BlitsCountLikeDispatchesAndOpenUnlabelled) {
    device_context *ctx = gpu();
    ASSERT_NE(ctx, nullptr);
    device_buffer *buf = buffer(ctx, std::vector<uint8_t>(64, 0xEE));
    clear_statistics();
    for (int i = 0; i < 3; i++) zero(ctx, buf, 8 * i, 8);
    EXPECT_EQ(mtl_standin_commit_count(), 0);
    std::vector<uint8_t> bytes = read<uint8_t>(ctx, buf, 64);
    ASSERT_EQ(mtl_standin_commit_count(), 1);
    EXPECT_EQ(mtl_standin_commit_at(0).encoders, 3);
    EXPECT_STREQ(mtl_standin_commit_at(0).label, "");
    EXPECT_EQ(mtl_standin_wait_count(), 1);
    for (size_t i = 0; i < 64; i++) EXPECT_EQ(bytes[i], i < 24 ? 0 : 0xEE) << i;
    for (int i = 0; i < 8; i++) zero(ctx, buf, 0, 1);
    EXPECT_EQ(mtl_standin_commit_count(), 3);  // one at once (counter at 3), then every fourth
}

// Work runs only when a wait reaches it: without the drain a read sees the
// old contents. A buffer released while uncommitted work uses it still
// receives that work.
TEST_F(MetalDeviceTest, DeferredWorkAndBufferLifetime) {
    device_context *ctx = gpu();
    ASSERT_NE(ctx, nullptr);
    const std::vector<float> a = {1, 2}, b = {3, 4};
    device_buffer *ba = buffer(ctx, a), *bb = buffer(ctx, b), *out = buffer(ctx, std::vector<float>{0, 0});
    add(ctx, out, ba, bb, 2);
    auto *mb = (metal_buffer *)out;
    float raw[2];
    memcpy(raw, mtl_buffer_contents(mb->buffer), sizeof raw);
    EXPECT_EQ(raw[0], 0.0f);  // not run yet
    EXPECT_EQ(read<float>(ctx, out, 2), (std::vector<float>{4, 6}));

    device_buffer *scratch = ctx_new_buffer(ctx, 8);
    ASSERT_NE(scratch, nullptr);
    mtl_id held = mtl_retain(((metal_buffer *)scratch)->buffer);
    add(ctx, scratch, ba, bb, 2);
    ctx_free_buffer(ctx, scratch);  // the command buffer keeps it alive
    ASSERT_EQ(metal_drain((metal_device *)ctx->device), QX_STATUS_SUCCESS);
    float done[2];
    memcpy(done, mtl_buffer_contents(held), sizeof done);
    EXPECT_EQ(done[0], 4.0f);
    EXPECT_EQ(done[1], 6.0f);
    mtl_release(held);
}

TEST_F(MetalDeviceTest, CreationFailuresPushTheirRecords) {
    struct failure {
        const char *what;
        void (*configure)(mtl_standin_config *);
        std::vector<uint32_t> codes;  // innermost first
        qx_status_t status;
    } cases[] = {
        {"index 1", nullptr, {0x65, 0x12C, 0x12C}, QX_STATUS_INVALID_ARGUMENT},
        {"nil device", [](mtl_standin_config *c) { c->nil_device = 1; }, {0x33E, 0x12C, 0x12C},
         QX_STATUS_RUNTIME_ERROR},
        {"nil queue", [](mtl_standin_config *c) { c->nil_queue = 1; }, {0x33F, 0x12C, 0x12C}, QX_STATUS_RUNTIME_ERROR},
        {"bad library", [](mtl_standin_config *c) { c->bad_library = 1; }, {0x340, 0x320, 0x12C, 0x12C},
         QX_STATUS_RUNTIME_ERROR},
        // A missing function fails its operator's init hook and so the context.
        {"unknown function", [](mtl_standin_config *c) { c->missing_function = "taabe58"; },
         {0x341, 0x320, 0x321, 0x12C}, QX_STATUS_RUNTIME_ERROR},
        {"hook without record", [](mtl_standin_config *c) { c->missing_function = "taabe249"; },
         {0x341, 0x321, 0x12C}, QX_STATUS_RUNTIME_ERROR},
    };
    for (const failure &f : cases) {
        mtl_standin_config config;
        mtl_standin_default_config(&config);
        if (f.configure) f.configure(&config);
        mtl_standin_configure(&config);
        device_context *ctx = nullptr;
        EXPECT_EQ(device_context_from_string(f.configure ? "gpu" : "gpu:1", "cpu", &ctx), f.status) << f.what;
        EXPECT_EQ(ctx, nullptr);
        std::vector<error_entry> errors = take_records();
        std::vector<uint32_t> codes;
        for (const error_entry &e : errors) codes.push_back(e.code);
        EXPECT_EQ(codes, f.codes) << f.what << ": " << describe(errors);
        if (!codes.empty() && codes[0] == 0x65) {
            EXPECT_EQ(errors[0].text, "Argument `device_index` is invalid.");
        }
        EXPECT_EQ(mtl_standin_live_objects(), 0) << f.what;
    }
}

TEST_F(MetalDeviceTest, ListShowsEveryDeviceWhileOnlyTheFirstIsCreated) {
    for (uint32_t count : {1u, 3u}) {
        mtl_standin_config config;
        mtl_standin_default_config(&config);
        config.device_count = count;
        mtl_standin_configure(&config);
        char **names = nullptr;
        int32_t n = -1;
        ASSERT_EQ(metal_list_devices(&names, &n), QX_STATUS_SUCCESS);
        ASSERT_EQ(n, (int32_t)count);
        for (int32_t i = 0; i < n; i++) EXPECT_EQ(std::string(names[i]), "gpu:" + std::to_string(i) + " - Stand-in GPU " + std::to_string(i));
        metal_free_device_names(names, n);
    }
    metal_free_device_names(nullptr, 3);
    metal_device *dev = nullptr;
    EXPECT_EQ(metal_create_device(2, &dev), QX_STATUS_INVALID_ARGUMENT);
    take_records();
}

// Too many threads per group fails with 0x344 and ends the encoder, so a
// following blit opens cleanly; empty grids dispatch nothing.
TEST_F(MetalDeviceTest, OversizedGroupEndsItsEncoderAndEmptyGridsDispatchNothing) {
    mtl_standin_config config;
    mtl_standin_default_config(&config);
    config.max_threads = 256;  // below op 4's (w, 16, 1) = 512 threads
    mtl_standin_configure(&config);
    device_context *ctx = gpu();
    ASSERT_NE(ctx, nullptr);
    device_buffer *buf = buffer(ctx, std::vector<int16_t>(64, 1));
    op_args args = {};
    for (int t = 0; t < 4; t++) args.tensors[t] = buf;
    args.params[0] = 1;
    args.params[1] = 4;
    args.params[2] = 4;
    EXPECT_EQ(op_run(ctx, OP_LINEAR_I8, &args), QX_STATUS_RUNTIME_ERROR);
    std::vector<error_entry> errors = take_records();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 0x344u);
    EXPECT_EQ(errors[0].text, "Device state error.");
    zero(ctx, buf, 0, 2);  // no second open encoder (TearDown checks the misuse count)

    const int32_t before = mtl_standin_dispatch_count();
    op_args empty = {};
    empty.tensors[0] = empty.tensors[1] = empty.tensors[2] = buf;
    EXPECT_EQ(op_run(ctx, OP_ADD, &empty), QX_STATUS_SUCCESS);  // n = 0
    EXPECT_EQ(op_run(ctx, OP_SOFTMAX_I16, &empty), QX_STATUS_SUCCESS);  // 0 rows of 0
    EXPECT_EQ(mtl_standin_dispatch_count(), before);
    EXPECT_EQ(read<int16_t>(ctx, buf, 1)[0], 0);
}

// A command buffer that completes in error fails the host access that waits
// for it.
TEST_F(MetalDeviceTest, FailedCommandBufferFailsTheWait) {
    device_context *ctx = gpu();
    ASSERT_NE(ctx, nullptr);
    device_buffer *buf = buffer(ctx, std::vector<uint8_t>(16, 7));
    mtl_standin_config config;
    mtl_standin_default_config(&config);
    config.failing_command_buffers = 1;
    mtl_standin_configure(&config);
    zero(ctx, buf, 0, 16);
    uint8_t out[16];
    EXPECT_EQ(ctx_copy_to_host(ctx, buf, out, 0, 16), QX_STATUS_RUNTIME_ERROR);
    std::vector<error_entry> errors = take_records();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 0x345u);
    zero(ctx, buf, 0, 16);
    EXPECT_EQ(ctx_map(ctx, buf, true), nullptr);
    take_records();
    mtl_standin_default_config(&config);
    mtl_standin_configure(&config);
    EXPECT_EQ(read<uint8_t>(ctx, buf, 16), std::vector<uint8_t>(16, 7));  // the failed work never ran
}

TEST_F(MetalDeviceTest, StandinReportsMisuse) {
    device_context *ctx = gpu();
    ASSERT_NE(ctx, nullptr);
    auto *dev = (metal_device *)ctx->device;
    metal_begin_blit(dev);
    mtl_id second = nullptr;
    void *pool = mtl_autorelease_pool_push();
    second = mtl_command_buffer_compute_encoder(dev->current);  // a second open encoder
    EXPECT_EQ(mtl_standin_misuse_count(), 1);
    mtl_encoder_end_encoding(second);
    mtl_autorelease_pool_pop(pool);
    EXPECT_EQ(metal_end_blit(dev), QX_STATUS_SUCCESS);
    EXPECT_EQ(metal_end_blit(dev), QX_STATUS_RUNTIME_ERROR);  // no blit encoder open: 0x343
    std::vector<error_entry> errors = take_records();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 0x343u);
    mtl_standin_reset();  // clears the counted misuse for the teardown check
}

}  // namespace
