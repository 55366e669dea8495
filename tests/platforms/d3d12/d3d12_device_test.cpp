// The Direct3D 12 kind on the stand-in: adapter scan and device list, device
// creation, buffers, batched submission, draining and the fence, HRESULT
// mapping and pipeline creation.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "backends/d3d12/d3d12_device.h"
#include "backends/d3d12/d3d12_ops.h"
#include "backends/d3d12/shaders/d3d12_shaders.h"
#include "backends/d3d12/standin/d3d12_standin.h"
#include "base/errors.h"
#include "base/include/qx_vellith.h"
#include "runtime/cpu/cpu_device.h"
#include "runtime/ops.h"
#include "tests/support/error_stack.h"
#include "tests/support/device_tables_check.h"

namespace {

const std::string COMMUNICATE = "ee4c299 00000348: Failed to communicate with device.";
const std::string BAD_INDEX = "ee4c299 00000065: Argument `device_index` is invalid.";
const std::string LOST =
    "ee4c299 0000034B: The Direct3D 12 device was lost (removed, hung or a wait failed); no further work runs on it.";
const std::string NO_BYTECODE =
    "ee4c299 0000034A: Direct3D 12 cannot run here: this library was built without shader bytecode.";
const std::string STEP_FAILED = "ee4c299 0000012C: Trelmaris Error.";

// Takes the thread's error messages and starts a fresh stack, as an API call does.
std::vector<std::string> messages() {
    std::vector<std::string> out = error_stack_messages();
    error_stack_begin_call();
    return out;
}

std::vector<std::string> names_of(char **names, int32_t count) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; i++) out.push_back(names[i]);
    return out;
}

// A pipeline whose shader the stand-in records but does not run.
const unsigned char NOOP_CODE[8] = {'N', 'O', 'O', 'P', 0, 0, 0, 0};

struct D3d12Device : testing::Test {
    d3d12_device *dev = nullptr;
    d3d12_pipeline *pipeline = nullptr;

    void SetUp() override {
        d3d12_standin_install(d3d12_standin_one_adapter());
        ASSERT_EQ(d3d12_create_device(0, &dev), QX_STATUS_SUCCESS);
        const d3d12_pipeline_desc desc = {1, 1, 0, 12, NOOP_CODE, (int32_t)sizeof NOOP_CODE};
        ASSERT_EQ(d3d12_create_pipeline(dev, &desc, &pipeline), QX_STATUS_SUCCESS);
        messages();
    }
    void TearDown() override {
        d3d12_free_pipeline(dev, pipeline);
        D3D12_DEVICE_OPS.destroy_device(dev);
        EXPECT_EQ(d3d12_standin_live_total(), 0) << "every object released";
    }
    d3d12_buffer *new_buffer(int32_t size) {
        return reinterpret_cast<d3d12_buffer *>(D3D12_DEVICE_OPS.new_buffer(dev, size, 0));
    }
    void free_buffer(d3d12_buffer *b) { D3D12_DEVICE_OPS.free_buffer(dev, reinterpret_cast<device_buffer *>(b)); }
    qx_status_t dispatch(d3d12_buffer *b) {
        const uint32_t constants[3] = {1, 2, 3};
        return d3d12_dispatch(dev, pipeline, &b, constants, 1, 1, 1);
    }
};

constexpr device_kind_entry D3D12_LIST[] = {
#define QX_DEVICE_KIND_LIST "backends/d3d12/d3d12_kind.inc"
#include "runtime/device_kind_entries.h"
};

// The Direct3D 12 column is what the kind's list names, and every operator
// with a kernel row has an entry there: its own kernel with pipeline hooks,
// or the entry that drains the recorded work before the generic operator
// runs.
TEST(D3d12Tables, EveryOperatorWithARowHasAnEntry) {
    expect_device_tables_consistent();
    expect_kind_tables_are_list(D3D12_LIST);
    for (uint32_t id = 0; id < OP_COUNT; id++) {
        if (!op_kernel_table[id]) continue;
        const op_kernel_fn kernel = op_kernel_table[id]->slot[DEVICE_KIND_D3D12];
        EXPECT_NE(kernel, nullptr) << id;
        // Operators made of others go straight to their steps, without
        // waiting for the device.
        const bool steps = id == OP_ATTENTION_U8 || id == OP_QLINEAR;
        EXPECT_EQ(kernel == op_steps_d3d12, steps) << id;
        EXPECT_EQ(kernel == op_generic_d3d12 || steps, op_init_hooks[id]->slot[DEVICE_KIND_D3D12] == nullptr) << id;
    }
    EXPECT_EQ(op_kernels_of_kind(DEVICE_KIND_CUDA), 0);
}

TEST(D3d12Adapters, OnlyIntelAndAmdWithUnifiedMemoryAreKept) {
    d3d12_standin_install({
        {u"Intel(R) Iris(R) Xe", true, true},
        {u"AMD Radeon RX", false, true},
        {u"NVIDIA GeForce", true, true},
        {u"AMD Radeon(TM)", true, true},
        {u"intel(R) UHD", true, true},
        {u"llvmpipe", true, true},
    });
    char **names = nullptr;
    int32_t count = -1;
    ASSERT_EQ(D3D12_DEVICE_OPS.list_devices(&names, &count), QX_STATUS_SUCCESS);
    EXPECT_EQ(names_of(names, count),
              (std::vector<std::string>{"gpu:0 - Intel(R) Iris(R) Xe", "gpu:1 - AMD Radeon(TM)"}));
    D3D12_DEVICE_OPS.free_device_names(names, count);

    // The index selects among the kept adapters: 1 is the AMD one.
    d3d12_device *dev = nullptr;
    ASSERT_EQ(d3d12_create_device(1, &dev), QX_STATUS_SUCCESS);
    uint16_t description[D3D12_DESCRIPTION_CHARS];
    d3d12_standin_clear_log();
    ASSERT_EQ(d3d12_api_get()->adapter_description(dev->adapter, description), D3D12_HR_OK);
    EXPECT_EQ(std::u16string((const char16_t *)description), u"AMD Radeon(TM)");
    D3D12_DEVICE_OPS.destroy_device(dev);

    // Index 2 is beyond the kept ones (though not beyond all six adapters).
    messages();
    EXPECT_EQ(d3d12_create_device(2, &dev), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(dev, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{BAD_INDEX});
    EXPECT_EQ(d3d12_standin_live_total(), 0);
}

// An adapter without Direct3D 12 at feature level 12_0 is passed over; the
// others are still listed and can be made.
TEST(D3d12Adapters, AdapterWithoutFeatureLevelIsSkipped) {
    d3d12_standin_install({{u"Intel(R) HD 4000", true, false}, {u"Intel(R) Iris(R) Xe", true, true}});
    char **names = nullptr;
    int32_t count = -1;
    ASSERT_EQ(D3D12_DEVICE_OPS.list_devices(&names, &count), QX_STATUS_SUCCESS);
    EXPECT_EQ(names_of(names, count), std::vector<std::string>{"gpu:0 - Intel(R) Iris(R) Xe"});
    D3D12_DEVICE_OPS.free_device_names(names, count);
    d3d12_device *dev = nullptr;
    ASSERT_EQ(d3d12_create_device(0, &dev), QX_STATUS_SUCCESS);
    D3D12_DEVICE_OPS.destroy_device(dev);
    EXPECT_TRUE(messages().empty());

    // Any other failing call of the scan still fails it.
    d3d12_standin_fail("architecture_uma", 0, (int32_t)0x887A0005);
    EXPECT_EQ(D3D12_DEVICE_OPS.list_devices(&names, &count), QX_STATUS_INVALID_STATE);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});
    EXPECT_EQ(d3d12_standin_live_total(), 0);
}

TEST(D3d12Adapters, NoAdapterListsNothingAndRefusesEveryIndex) {
    d3d12_standin_install({{u"NVIDIA GeForce", false, true}});
    char **names = nullptr;
    int32_t count = -1;
    ASSERT_EQ(D3D12_DEVICE_OPS.list_devices(&names, &count), QX_STATUS_SUCCESS);
    EXPECT_EQ(count, 0);
    D3D12_DEVICE_OPS.free_device_names(names, count);
    messages();
    device_context *ctx = nullptr;
    EXPECT_EQ(device_context_from_string("gpu", "cpu", &ctx), QX_STATUS_INVALID_ARGUMENT);
    const std::vector<std::string> stack = messages();
    ASSERT_FALSE(stack.empty());
    EXPECT_EQ(stack[0], BAD_INDEX);
    EXPECT_EQ(d3d12_standin_live_total(), 0);

    // A system without a usable DXGI (no library, or no display) has no
    // adapter either: the list is empty, every index is out of range.
    for (uint32_t hr : {0x887A0002u, 0x887A0004u}) {
        d3d12_standin_fail_always("create_factory", (int32_t)hr);
        ASSERT_EQ(D3D12_DEVICE_OPS.list_devices(&names, &count), QX_STATUS_SUCCESS);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(names, nullptr);
        d3d12_device *dev = nullptr;
        EXPECT_EQ(d3d12_create_device(0, &dev), QX_STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(messages(), std::vector<std::string>{BAD_INDEX});
    }
}

TEST(D3d12Status, HresultMapping) {
    const struct {
        uint32_t hr;
        qx_status_t status;
    } cases[] = {
        {0x8007000E, QX_STATUS_OUT_OF_MEMORY},  {0x80070057, QX_STATUS_INVALID_ARGUMENT},
        {0x887A0005, QX_STATUS_INVALID_STATE},  {0x887A0006, QX_STATUS_INVALID_STATE},
        {0x887A0007, QX_STATUS_INVALID_STATE},  {0x887A0004, QX_STATUS_RUNTIME_ERROR},
        {0x887A0008, QX_STATUS_RUNTIME_ERROR},  {0x80004005, QX_STATUS_RUNTIME_ERROR},
    };
    for (const auto &c : cases) EXPECT_EQ(hresult_to_status((d3d12_hresult)c.hr), c.status) << std::hex << c.hr;
}

// Each failing creation call leaves no object behind and reports its status.
TEST(D3d12Status, DeviceCreationFailuresReleaseEverything) {
    const struct {
        const char *call;
        uint32_t hr;
        qx_status_t status;
    } cases[] = {
        {"create_factory", 0x80004005, QX_STATUS_RUNTIME_ERROR},
        {"create_queue", 0x8007000E, QX_STATUS_OUT_OF_MEMORY},
        {"create_allocator", 0x887A0006, QX_STATUS_INVALID_STATE},
        {"create_fence", 0x80070057, QX_STATUS_INVALID_ARGUMENT},
        {"create_event", 1, QX_STATUS_RUNTIME_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        d3d12_standin_install(d3d12_standin_one_adapter());
        d3d12_standin_fail(c.call, 0, (int32_t)c.hr);
        messages();
        d3d12_device *dev = nullptr;
        EXPECT_EQ(d3d12_create_device(0, &dev), c.status);
        EXPECT_EQ(dev, nullptr);
        EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});
        EXPECT_EQ(d3d12_standin_live_total(), 0);
    }
}

TEST_F(D3d12Device, BatchesOf32AndSlotReuseAfter1024) {
    d3d12_buffer *b = new_buffer(64);
    ASSERT_NE(b, nullptr);
    d3d12_standin_clear_log();
    for (int i = 0; i < 31; i++) ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);
    EXPECT_EQ(d3d12_standin_count("execute"), 0) << "31 dispatches submit nothing";
    ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);
    ASSERT_EQ(d3d12_standin_count("execute"), 1);
    EXPECT_EQ(d3d12_standin_calls().back().name, "execute");
    EXPECT_EQ(d3d12_standin_calls().back().a, 32u);

    for (int i = 32; i < 1023; i++) ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);
    EXPECT_EQ(d3d12_standin_count("wait"), 0) << "no host access yet";
    EXPECT_EQ(dev->slots_used, 1023);
    ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);  // the 1024th
    EXPECT_EQ(d3d12_standin_count("execute"), 32);
    EXPECT_EQ(d3d12_standin_count("wait"), 1);
    EXPECT_EQ(d3d12_standin_count("allocator_reset"), 1);
    EXPECT_EQ(dev->slots_used, 0);
    EXPECT_EQ(dev->pending_count, 0);

    d3d12_list_h *first = dev->slots[0].list;
    ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);  // the 1025th reuses slot 0
    EXPECT_EQ(dev->slots_used, 1);
    EXPECT_EQ(dev->pending[0], first);
    EXPECT_EQ(d3d12_standin_count("create_heap"), 1024);
    EXPECT_EQ(d3d12_standin_count("create_list"), 1024);
    EXPECT_EQ(d3d12_standin_count("create_buffer"), 1024) << "one constant buffer per slot";
    EXPECT_EQ(d3d12_standin_live("heap"), 1024);
    free_buffer(b);
}

TEST_F(D3d12Device, CopyIntoBoundBufferDrainsFirst) {
    d3d12_buffer *fresh = new_buffer(16), *bound = new_buffer(16), *other = new_buffer(16);
    ASSERT_EQ(dispatch(bound), QX_STATUS_SUCCESS);
    ASSERT_EQ(d3d12_flush(dev), QX_STATUS_SUCCESS);
    ASSERT_EQ(dispatch(other), QX_STATUS_SUCCESS);
    d3d12_standin_clear_log();
    const uint32_t words[4] = {1, 2, 3, 4};
    auto *fresh_b = reinterpret_cast<device_buffer *>(fresh), *bound_b = reinterpret_cast<device_buffer *>(bound);
    ASSERT_EQ(D3D12_DEVICE_OPS.copy_from_host(dev, fresh_b, words, 0, 16), QX_STATUS_SUCCESS);
    EXPECT_EQ(d3d12_standin_count("wait"), 0) << "a buffer no dispatch bound";
    ASSERT_EQ(D3D12_DEVICE_OPS.copy_from_host(dev, bound_b, words, 4, 12), QX_STATUS_SUCCESS);
    EXPECT_EQ(d3d12_standin_count("wait"), 1) << "bound once (and drained since): still drains";
    uint32_t back[4] = {};
    ASSERT_EQ(D3D12_DEVICE_OPS.copy_to_host(dev, bound_b, back, 0, 16), QX_STATUS_SUCCESS);
    EXPECT_EQ(back[1], 1u);
    EXPECT_EQ(back[3], 3u);
    EXPECT_EQ(D3D12_DEVICE_OPS.buffer_size(dev, bound_b), 16);
    free_buffer(fresh);
    free_buffer(bound);
    free_buffer(other);
}

TEST_F(D3d12Device, FenceValueWrapsToOne) {
    dev->next_fence_value = 0x7FFFFFFFFFFFFFFEull;
    ASSERT_EQ(d3d12_flush(dev), QX_STATUS_SUCCESS);
    EXPECT_EQ(d3d12_standin_fence_completed(), 0x7FFFFFFFFFFFFFFEull);
    EXPECT_EQ(dev->next_fence_value, 1u);
    ASSERT_EQ(d3d12_flush(dev), QX_STATUS_SUCCESS);
    EXPECT_EQ(d3d12_standin_fence_completed(), 1u);
    EXPECT_EQ(dev->next_fence_value, 2u);
}

// A GPU that never reaches the fence: the bounded wait fails with a status
// (and the allocator is not reset under running work) instead of blocking.
TEST_F(D3d12Device, FenceWaitIsBounded) {
    d3d12_buffer *b = new_buffer(16);
    ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);
    d3d12_standin_clear_log();
    d3d12_standin_fail("wait", 0, D3D12_WAIT_TIMEOUT);
    EXPECT_EQ(d3d12_flush(dev), QX_STATUS_INVALID_STATE);
    EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});
    ASSERT_EQ(d3d12_standin_count("wait"), 1);
    for (const d3d12_standin_call &call : d3d12_standin_calls())
        if (call.name == "wait") {
            EXPECT_EQ(call.a, (uint64_t)D3D12_WAIT_MS) << "the wait has a bound";
        }
    EXPECT_EQ(d3d12_standin_count("allocator_reset"), 0);
    EXPECT_EQ(dev->slots_used, 1);
    EXPECT_EQ(D3D12_DEVICE_OPS.map_host(dev, reinterpret_cast<device_buffer *>(b), true), nullptr)
        << "no mapping of memory the stuck work may still write";
    EXPECT_EQ(messages(), std::vector<std::string>{LOST});
    free_buffer(b);
}

// The fixture's device, made and released by hand in each turn of a loop.
struct OneDevice : D3d12Device {
    void TestBody() override {}
};

// A stand-in call made to fail with `result`, and the status it causes.
struct injected_failure {
    const char *call;
    int32_t result;
    qx_status_t status;
};

// Whatever made a drain fail, the device is lost from then on: the first
// call reports the cause, every later one the loss with the same status
// (never 3, which would hand an operator to the generic road), and nothing
// waits, records or resets again. Releasing still releases everything.
TEST(D3d12Lost, EveryCallAfterAFailedDrainFails) {
    const injected_failure cases[] = {
        {"wait", D3D12_WAIT_TIMEOUT, QX_STATUS_INVALID_STATE},
        {"wait", D3D12_WAIT_FAILED, QX_STATUS_RUNTIME_ERROR},
        {"signal", (int32_t)0x8007000E, QX_STATUS_OUT_OF_MEMORY},
        {"signal", (int32_t)0x887A0005, QX_STATUS_INVALID_STATE},
        {"set_event", (int32_t)0x80004005, QX_STATUS_RUNTIME_ERROR},
        {"allocator_reset", (int32_t)0x887A0005, QX_STATUS_INVALID_STATE},
        {"allocator_reset", (int32_t)0x80070057, QX_STATUS_RUNTIME_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.result));
        OneDevice f;
        f.SetUp();
        d3d12_buffer *bound = f.new_buffer(16), *fresh = f.new_buffer(16);
        auto *bb = reinterpret_cast<device_buffer *>(bound), *fb = reinterpret_cast<device_buffer *>(fresh);
        ASSERT_EQ(f.dispatch(bound), QX_STATUS_SUCCESS);
        d3d12_standin_fail(c.call, 0, c.result);
        uint32_t word = 0;
        EXPECT_EQ(D3D12_DEVICE_OPS.copy_to_host(f.dev, bb, &word, 0, 4), c.status);
        EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});

        d3d12_standin_clear_log();
        const qx_status_t lost = c.status == QX_STATUS_INVALID_ARGUMENT ? QX_STATUS_RUNTIME_ERROR : c.status;
        EXPECT_EQ(f.dispatch(bound), lost);
        EXPECT_EQ(d3d12_flush(f.dev), lost);
        EXPECT_EQ(D3D12_DEVICE_OPS.copy_to_host(f.dev, bb, &word, 0, 4), lost);
        EXPECT_EQ(D3D12_DEVICE_OPS.copy_from_host(f.dev, fb, &word, 0, 4), lost) << "even where nothing is bound";
        EXPECT_EQ(D3D12_DEVICE_OPS.map_host(f.dev, fb, true), nullptr);
        EXPECT_EQ(f.new_buffer(16), nullptr);
        op_args args = {};
        EXPECT_EQ(op_generic_d3d12(f.dev, nullptr, &args), lost) << "the generic operator does not run";
        EXPECT_EQ(messages(), std::vector<std::string>(7, LOST));
        const d3d12_pipeline_desc desc = {1, 1, 0, 12, NOOP_CODE, (int32_t)sizeof NOOP_CODE};
        d3d12_pipeline *pipeline = nullptr;
        EXPECT_EQ(d3d12_create_pipeline(f.dev, &desc, &pipeline), lost) << "no pipeline for a lost device";
        EXPECT_EQ(pipeline, nullptr);
        EXPECT_EQ(messages(), std::vector<std::string>{LOST});
        EXPECT_EQ(d3d12_standin_count("wait") + d3d12_standin_count("execute") + d3d12_standin_count("list_reset") +
                      d3d12_standin_count("allocator_reset") + d3d12_standin_count("create_root_signature") +
                      d3d12_standin_count("create_pipeline"),
                  0);
        EXPECT_EQ(f.dev->slots_used, 1);

        f.free_buffer(bound);
        f.free_buffer(fresh);
        EXPECT_TRUE(messages().empty()) << "releasing a lost device's buffers is quiet";
        f.TearDown();
    }
}

// A failing Map of a copy or mapping is that call's failure alone (its status,
// no record), unless it reports the device removed.
TEST_F(D3d12Device, FailedMapLosesTheDeviceOnlyWhenRemoved) {
    d3d12_buffer *b = new_buffer(16);
    auto *bb = reinterpret_cast<device_buffer *>(b);
    uint32_t word = 7;
    d3d12_standin_fail("map", 0, (int32_t)0x80070057);
    EXPECT_EQ(D3D12_DEVICE_OPS.copy_to_host(dev, bb, &word, 0, 4), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_TRUE(messages().empty());
    d3d12_standin_fail("map", 0, (int32_t)0x8007000E);
    EXPECT_EQ(D3D12_DEVICE_OPS.copy_from_host(dev, bb, &word, 0, 4), QX_STATUS_OUT_OF_MEMORY);
    ASSERT_EQ(D3D12_DEVICE_OPS.copy_from_host(dev, bb, &word, 0, 4), QX_STATUS_SUCCESS) << "still usable";
    ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);

    d3d12_standin_fail("map", 0, (int32_t)0x887A0005);
    EXPECT_EQ(D3D12_DEVICE_OPS.map_host(dev, bb, true), nullptr);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(D3D12_DEVICE_OPS.copy_from_host(dev, bb, &word, 0, 4), QX_STATUS_INVALID_STATE);
    EXPECT_EQ(messages(), std::vector<std::string>{LOST});
    free_buffer(b);
}

// free_buffer frees even when the wait fails.
TEST_F(D3d12Device, FreeBufferFreesWhenTheWaitFails) {
    d3d12_buffer *b = new_buffer(16);
    ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);
    d3d12_standin_fail("set_event", 0, (int32_t)0x80004005);
    free_buffer(b);
    EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});
    EXPECT_EQ(d3d12_standin_live("buffer"), 1) << "only the slot's constant buffer";
}

// Every drain fails for 2,000 dispatches: the 1024th reports the failure,
// the rest the loss; no slot beyond the 1,024 is ever taken.
TEST(D3d12Lost, FailingDrainsNeverOverrunTheSlots) {
    const injected_failure cases[] = {
        {"wait", D3D12_WAIT_TIMEOUT, QX_STATUS_INVALID_STATE},
        {"allocator_reset", (int32_t)0x887A0005, QX_STATUS_INVALID_STATE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        OneDevice f;
        f.SetUp();
        d3d12_buffer *b = f.new_buffer(64);
        d3d12_standin_fail_always(c.call, c.result);
        int ok = 0, first_failure = -1;
        for (int i = 1; i <= 2000; i++) {
            const qx_status_t status = f.dispatch(b);
            ASSERT_LE(f.dev->slots_used, D3D12_SLOTS);
            if (status == QX_STATUS_SUCCESS) {
                ok++;
                continue;
            }
            if (first_failure < 0) {
                first_failure = i;
                EXPECT_EQ(status, c.status);
                EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});
            } else {
                ASSERT_EQ(status, c.status);
                ASSERT_EQ(messages(), std::vector<std::string>{LOST});
            }
        }
        EXPECT_EQ(ok, 1023);
        EXPECT_EQ(first_failure, 1024);
        EXPECT_EQ(d3d12_standin_count("create_list"), 1024);
        EXPECT_EQ(d3d12_standin_live("heap"), 1024);
        f.free_buffer(b);
        f.TearDown();
    }
}

// Dispatches that fail after taking their slot (no drain runs for them): at
// 1,024 slots taken the next dispatch drains first and starts again at slot 0.
TEST_F(D3d12Device, SlotsTakenByFailedDispatchesAreDrainedBeforeReuse) {
    d3d12_buffer *b = new_buffer(64);
    d3d12_standin_fail_always("map", (int32_t)0x8007000E);  // the slot's constants
    for (int i = 0; i < 1024 + 1; i++) ASSERT_EQ(dispatch(b), QX_STATUS_OUT_OF_MEMORY) << i;
    messages();
    EXPECT_EQ(d3d12_standin_count("allocator_reset"), 1);
    EXPECT_EQ(dev->slots_used, 1);
    free_buffer(b);
    messages();
}

TEST_F(D3d12Device, FailedBufferFlushesAndReturnsNull) {
    d3d12_buffer *b = new_buffer(16);
    ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);
    d3d12_standin_clear_log();
    d3d12_standin_fail("create_buffer", 0, (int32_t)0x8007000E);
    EXPECT_EQ(new_buffer(1 << 20), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"ee4c299 00000349: Failed to alloc memory."});
    EXPECT_EQ(d3d12_standin_count("execute"), 1) << "pending work submitted";
    EXPECT_EQ(d3d12_standin_count("wait"), 1);
    EXPECT_EQ(dev->slots_used, 0);
    free_buffer(b);
}

TEST_F(D3d12Device, DispatchFailuresKeepTheSlotConsumed) {
    d3d12_buffer *b = new_buffer(16);
    d3d12_standin_fail("create_heap", 0, (int32_t)0x8007000E);
    EXPECT_EQ(dispatch(b), QX_STATUS_OUT_OF_MEMORY);
    EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});
    EXPECT_EQ(dev->slots_used, 1);
    EXPECT_EQ(dev->pending_count, 0);
    d3d12_standin_fail("list_close", 1, (int32_t)0x80070057);  // the close after recording
    EXPECT_EQ(dispatch(b), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});
    EXPECT_EQ(dev->slots_used, 2);
    ASSERT_EQ(dispatch(b), QX_STATUS_SUCCESS);
    EXPECT_EQ(dev->pending_count, 1);
    free_buffer(b);
}

TEST_F(D3d12Device, RootSignatureRangesInOrderWhenPresent) {
    const struct {
        uint32_t cbv, uav, srv;
        const char *ranges;
    } cases[] = {
        {1, 3, 0, "CBV1 UAV3"}, {1, 1, 2, "CBV1 UAV1 SRV2"}, {0, 2, 1, "UAV2 SRV1"}, {1, 0, 0, "CBV1"},
    };
    for (const auto &c : cases) {
        const d3d12_pipeline_desc desc = {c.cbv, c.uav, c.srv, 4, NOOP_CODE, (int32_t)sizeof NOOP_CODE};
        d3d12_pipeline *p = nullptr;
        ASSERT_EQ(d3d12_create_pipeline(dev, &desc, &p), QX_STATUS_SUCCESS);
        EXPECT_EQ(d3d12_standin_last_ranges(), c.ranges);
        d3d12_free_pipeline(dev, p);
    }
    const d3d12_pipeline_desc desc = {1, 1, 0, 4, NOOP_CODE, (int32_t)sizeof NOOP_CODE};
    d3d12_pipeline *p = nullptr;
    d3d12_standin_fail("create_pipeline", 0, (int32_t)0x80070057);
    EXPECT_EQ(d3d12_create_pipeline(dev, &desc, &p), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});
    EXPECT_EQ(d3d12_standin_live("root_signature"), 1) << "only the fixture's";

    // A creation that finds the device removed loses it, as a wait would.
    d3d12_standin_fail("create_pipeline", 0, (int32_t)0x887A0005);
    EXPECT_EQ(d3d12_create_pipeline(dev, &desc, &p), QX_STATUS_INVALID_STATE);
    EXPECT_EQ(messages(), std::vector<std::string>{COMMUNICATE});
    d3d12_buffer *b = new_buffer(16);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{LOST});
}

// The k-th pipeline of the context's operators fails: the context is not
// made, its init failure is reported after 0x348, and the device keeps no
// pipeline of the earlier ones.
TEST(D3d12Context, KthPipelineFailureFailsTheContext) {
    d3d12_standin_install(d3d12_standin_one_adapter());
    device_context *ctx = nullptr;
    ASSERT_EQ(device_context_from_string("gpu", "cpu", &ctx), QX_STATUS_SUCCESS);
    ASSERT_EQ(ctx->kind, (uint32_t)DEVICE_KIND_D3D12);
    const int pipelines = d3d12_standin_live("pipeline");
    EXPECT_EQ(pipelines, 16);
    device_context_release(ctx);
    EXPECT_EQ(d3d12_standin_live_total(), 0);

    for (int k : {0, 7, 8, 12, 15}) {
        SCOPED_TRACE(k);
        d3d12_standin_install(d3d12_standin_one_adapter());
        d3d12_device *dev = nullptr;
        ASSERT_EQ(d3d12_create_device(0, &dev), QX_STATUS_SUCCESS);
        d3d12_standin_fail("create_pipeline", k, (int32_t)0x887A0006);
        messages();
        EXPECT_EQ(device_context_create(DEVICE_KIND_D3D12, dev, &ctx), QX_STATUS_INVALID_STATE);
        EXPECT_EQ(messages(),
                  (std::vector<std::string>{COMMUNICATE, "ee4c299 00000321: Failed to init operator"}));
        EXPECT_EQ(d3d12_standin_live("pipeline"), 0);
        EXPECT_EQ(d3d12_standin_live("root_signature"), 0);
        D3D12_DEVICE_OPS.destroy_device(dev);
        EXPECT_EQ(d3d12_standin_live_total(), 0);
    }
}

qx_status_t cpu_as_next_kind(int32_t, void **out) {
    *out = cpu_device_new(1, ~0);
    return *out ? QX_STATUS_SUCCESS : QX_STATUS_OUT_OF_MEMORY;
}

// A build without shader bytecode (the Windows build where no shader
// compiler was found): device creation says so once, before any pipeline is
// tried, so the GPU road goes on to its next kind; `best` stays on the CPU.
TEST(D3d12Context, WithoutBytecodeCreationSaysSoOnce) {
    d3d12_standin_install(d3d12_standin_one_adapter());
    d3d12_shader_code empty[D3D12_SHADER_COUNT];
    for (int i = 0; i < D3D12_SHADER_COUNT; i++) empty[i] = {D3D12_SHADERS[i].name, nullptr, 0};
    d3d12_use_shaders_for_test(empty);
    messages();
    device_context *ctx = nullptr;
    EXPECT_EQ(device_context_from_string("gpu", "cpu", &ctx), QX_STATUS_RUNTIME_ERROR);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(messages(), (std::vector<std::string>{NO_BYTECODE, STEP_FAILED}));
    EXPECT_EQ(d3d12_standin_count("create_root_signature") + d3d12_standin_count("create_pipeline") +
                  d3d12_standin_count("create_queue"),
              0);
    EXPECT_EQ(d3d12_standin_live_total(), 0);

    gpu_device_create_fn create[DEVICE_KIND_SLOTS] = {};
    create[DEVICE_KIND_D3D12] = d3d12_create_gpu_device;
    create[DEVICE_KIND_CPU] = cpu_as_next_kind;
    const uint32_t kinds[] = {DEVICE_KIND_D3D12, DEVICE_KIND_CPU};
    ASSERT_EQ(device_context_from_gpu_kinds(kinds, 2, create, 0, &ctx), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx->kind, (uint32_t)DEVICE_KIND_CPU);
    EXPECT_EQ(messages(), (std::vector<std::string>{NO_BYTECODE, STEP_FAILED}));
    device_context_release(ctx);

    ASSERT_EQ(device_context_from_string("best", "cpu:2", &ctx), QX_STATUS_SUCCESS);
    EXPECT_EQ(ctx->kind, (uint32_t)DEVICE_KIND_CPU);
    EXPECT_TRUE(messages().empty());
    device_context_release(ctx);

    // Machines without an adapter still hear about the index, as before.
    d3d12_standin_install({});
    EXPECT_EQ(device_context_from_string("gpu", "cpu", &ctx), QX_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(messages(), (std::vector<std::string>{BAD_INDEX, STEP_FAILED}));
    d3d12_use_shaders_for_test(nullptr);
    EXPECT_EQ(d3d12_standin_live_total(), 0);
}

}  // namespace
