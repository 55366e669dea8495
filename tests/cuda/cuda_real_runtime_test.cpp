// The CUDA kind on the real runtime of a machine without a usable driver (or
// without a GPU): GPUs are neither listed nor made, and the CPU still works.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/cuda/cuda_rt.h"
#include "base/include/qx_vellith.h"
#include "tests/support/engine_fixture.h"

namespace {

// Copies the error stack into strings and then frees the C array, so callers keep no pointers into
// it; a depth of 0 gives an empty vector.
std::vector<std::string> fetch_messages() {
    char **stack = nullptr;
    int32_t depth = 0;
    qx_get_error_stack(&stack, &depth);
    std::vector<std::string> out(stack, stack + depth);
    qx_free_error_stack(stack);
    return out;
}

// Counts as present only when the query succeeds and reports at least one device; cudaGetLastError
// then clears the error the failed query left, so later CUDA calls do not see it.
bool gpu_present() {
    int count = 0;
    const bool present = cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
    cudaGetLastError();
    return present;
}

// The first message expected whenever a GPU string is asked for but no device can be reached.
const std::string kNoDevice = "ee4c299 00000334: Failed to communicate with device.";

TEST(CudaRealRuntime, NoDriverListsOnlyTheCpu) {
    if (gpu_present()) GTEST_SKIP() << "this machine has a usable GPU";
    // Without a driver the real runtime table is still the one selected.
    ASSERT_EQ(cuda_rt, &CUDA_RT_CUDART);
    char **names = nullptr;
    int32_t count = 0;
    ASSERT_EQ(qx_vellith_list_hardware_devices(&names, &count), QX_STATUS_SUCCESS);
    ASSERT_EQ(count, 1);
    // rfind with position 0 matches only at the start, so this checks that the name begins with
    // the prefix.
    EXPECT_EQ(std::string(names[0]).rfind("cpu:[0-", 0), 0u) << names[0];
    qx_vellith_free_hardware_devices(names, count);
    // The listing succeeded: the missing driver leaves no message, and those
    // of the last failed call stay.
    EXPECT_EQ(fetch_messages(), std::vector<std::string>{});
    // A null output pointer fails, and the later successful listing leaves that call's message on
    // the stack.
    EXPECT_EQ(qx_vellith_list_hardware_devices(nullptr, &count), QX_STATUS_INVALID_ARGUMENT);
    ASSERT_EQ(qx_vellith_list_hardware_devices(&names, &count), QX_STATUS_SUCCESS);
    qx_vellith_free_hardware_devices(names, count);
    EXPECT_EQ(fetch_messages(), std::vector<std::string>{"ee4c299 00000064: Argument `hardware_devices` is NULL."});
}

TEST(CudaRealRuntime, GpuStringsFailAndBestPicksTheCpu) {
    if (gpu_present()) GTEST_SKIP() << "this machine has a usable GPU";
    const std::string model = engine_fixture::repo_path("models/en-demo.qx");
    const std::string step = "ee4c299 0000012C: Trelmaris Error.";
    // With or without an index, every GPU string fails the same way: the device message, then two
    // step messages.
    for (const char *device : {"gpu", "gpu:0", "gpu:3"}) {
        SCOPED_TRACE(device);
        qx_vellith_t *engine = nullptr;
        EXPECT_EQ(qx_vellith_init(model.c_str(), device, 0.0f, false, false, &engine), QX_STATUS_RUNTIME_ERROR);
        EXPECT_EQ(engine, nullptr);
        const std::vector<std::string> messages = fetch_messages();
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(messages[0], kNoDevice);
        EXPECT_EQ(messages[1], step);
        EXPECT_EQ(messages[2], step);
    }
    qx_vellith_t *engine = nullptr;
    // "best" still succeeds here, settling on the CPU.
    ASSERT_EQ(qx_vellith_init(model.c_str(), "best", 0.0f, false, false, &engine), QX_STATUS_SUCCESS);
    qx_vellith_delete(engine);
}

}  // namespace
