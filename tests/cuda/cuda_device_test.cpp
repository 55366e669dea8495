// The CUDA device kind on the fake runtime: creation and its failures,
// listing, buffers, copies and host mirrors, and the device selected again
// at every entry point.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "backends/cuda/cuda_device.h"
#include "backends/cuda/fake/cuda_fake.h"
#include "backends/grid/grid_kernel.h"
#include "base/errors.h"
#include "base/memory.h"
#include "tests/support/allocation_failures.h"
#include "tests/support/error_stack.h"

namespace {

// Every expected message begins with this prefix.
const std::string kTag = "ee4c299 ";

// msg("00000334", "x") gives kTag + "00000334: x", the form error_stack_messages returns.
std::string msg(const char *code, const std::string &text) { return kTag + code + ": " + text; }

// Takes the thread's messages and starts a new call, as the API entry
// points do.
std::vector<std::string> messages() {
    // The messages are taken before the new call starts. Callers use this both to check the stack
    // and to empty it.
    std::vector<std::string> m = error_stack_messages();
    error_stack_begin_call();
    return m;
}

// Tests install a fake configuration before any runtime call. TearDown uninstalls it and empties
// the stack so the next test starts clean.
class CudaFake : public ::testing::Test {
protected:
    void install(const cuda_fake_config &config) {
        cuda_fake_install(config);
        // Installing can itself leave messages, and the checks that follow want only those of the
        // call under test.
        messages();  // start from an empty stack
    }
    void TearDown() override {
        cuda_fake_uninstall();
        messages();
    }
};

// One creation attempt: the fake's configuration, the index asked for, and the status and exact
// messages expected.
struct CreateCase {
    const char *name;
    cuda_fake_config config;
    int32_t index;
    qx_status_t status;
    std::vector<std::string> messages;
};

// Starts from the default configuration and changes one field. The cases pass captureless lambdas,
// which convert to this function pointer.
cuda_fake_config with(void (*edit)(cuda_fake_config &)) {
    cuda_fake_config c;
    edit(c);
    return c;
}

TEST_F(CudaFake, CreationFailuresReleaseEverything) {
    const std::string comm = msg("00000334", "Failed to communicate with device.");
    const std::string incompatible = msg("00000337", "Selected GPU device is incompatible with the library.");
    const std::vector<CreateCase> cases = {
        {"index equal to the count", with([](cuda_fake_config &c) { c.device_count = 2; }), 2,
         QX_STATUS_INVALID_ARGUMENT,
         {msg("00000335", "GPU device index `2` is out of range. Found `2` available GPU devices.")}},
        {"negative index: the selection fails", with([](cuda_fake_config &c) { c.device_count = 2; }), -1,
         QX_STATUS_RUNTIME_ERROR, {comm}},
        {"device count fails", with([](cuda_fake_config &c) { c.count_error = cudaErrorInsufficientDriver; }), 0,
         QX_STATUS_RUNTIME_ERROR, {comm}},
        {"selection fails", with([](cuda_fake_config &c) { c.set_device_error = cudaErrorDevicesUnavailable; }), 0,
         QX_STATUS_RUNTIME_ERROR, {comm}},
        {"read-back fails", with([](cuda_fake_config &c) { c.get_device_error = cudaErrorUnknown; }), 0,
         QX_STATUS_RUNTIME_ERROR, {comm}},
        {"warp size 64", with([](cuda_fake_config &c) { c.warp_size = 64; }), 0, QX_STATUS_RUNTIME_ERROR,
         {incompatible}},
        {"grid x of 65534", with([](cuda_fake_config &c) { c.max_grid_x = 65534; }), 0, QX_STATUS_RUNTIME_ERROR,
         {incompatible}},
        {"properties fail: zeros are incompatible",
         with([](cuda_fake_config &c) { c.props_error = cudaErrorUnknown; }), 0, QX_STATUS_RUNTIME_ERROR,
         {incompatible}},
        {"4th stream fails", with([](cuda_fake_config &c) { c.fail_stream_create_at = 4; }), 0,
         QX_STATUS_RUNTIME_ERROR, {msg("0000033D", "Failed to create gpu stream.")}},
        {"compatibility launch fails", with([](cuda_fake_config &c) { c.fail_launch_at = 1; }), 0,
         QX_STATUS_RUNTIME_ERROR,
         {msg("00000336", std::string("GPU device drivers are incompatible (device error: ") +
                              cudaGetErrorString(cudaErrorNoKernelImageForDevice) +
                              "). Refer to docs to find the appropriate version for updating.")}},
    };
    // Each case installs its own configuration, so a failure set for one case does not reach the
    // next.
    for (const CreateCase &c : cases) {
        SCOPED_TRACE(c.name);
        install(c.config);
        // A sentinel that is never dereferenced, to show that a failed creation leaves the
        // out-parameter alone.
        cuda_device *dev = reinterpret_cast<cuda_device *>(0x1);
        EXPECT_EQ(cuda_create_device(c.index, &dev), c.status);
        EXPECT_EQ(dev, reinterpret_cast<cuda_device *>(0x1)) << "written only on success";
        EXPECT_EQ(messages(), c.messages);
        // No stream or device allocation may outlive a failed creation.
        EXPECT_EQ(cuda_fake_live_streams(), 0);
        EXPECT_EQ(cuda_fake_live_allocations(), 0);
        // The runtime's last error is never left set for a later launch check.
        EXPECT_EQ(cuda_rt->peek_at_last_error(), cudaSuccess);
    }
    // The streams made before the failing 4th one are destroyed.
    install(with([](cuda_fake_config &c) { c.fail_stream_create_at = 4; }));
    cuda_device *dev = nullptr;
    EXPECT_EQ(cuda_create_device(0, &dev), QX_STATUS_RUNTIME_ERROR);
    int destroyed = 0;
    // With the 4th stream failing, streams 1 to 3 exist and each must be destroyed.
    for (const cuda_fake_call &call : cuda_fake_calls()) destroyed += call.op == "stream_destroy";
    EXPECT_EQ(destroyed, 3);
}

TEST_F(CudaFake, CreationOutOfHostMemory) {
    // Device record, info record, stream array.
    for (qx_test::allocation_failures &f : qx_test::allocation_failures(3)) {
        SCOPED_TRACE(f.k());
        install(cuda_fake_config());
        cuda_device *dev = nullptr;
        const qx_status_t status = f.run([&] { return cuda_create_device(0, &dev); });
        EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(messages(),
                  std::vector<std::string>{msg("000000C8", "Failed to allocate, out of memory.")});
        EXPECT_EQ(cuda_fake_live_streams(), 0);
    }
}

TEST_F(CudaFake, CreatedDeviceReadsItsProperties) {
    cuda_fake_config config;
    config.device_count = 3;
    // A failed driver-version query does not stop creation. It is kept as a string in the device's
    // info, as checked below.
    config.driver_version_error = cudaErrorInsufficientDriver;
    // With 65534 creation fails as incompatible (see the case above), so 65535 is the edge that
    // passes.
    config.max_grid_x = 65535;  // the smallest grid accepted
    install(config);
    cuda_device *dev = nullptr;
    // Index 2 is the last of three devices.
    ASSERT_EQ(cuda_create_device(2, &dev), QX_STATUS_SUCCESS);
    EXPECT_EQ(dev->ordinal, 2);
    // These values come from the default configuration. Only the device count, the driver error
    // and the grid size were changed here.
    EXPECT_EQ(cuda_device_sm_count(dev), 42);
    EXPECT_EQ(cuda_device_shared_mem_per_block(dev), 48 * 1024);
    EXPECT_EQ(cuda_device_shared_mem_per_sm(dev), 64 * 1024);
    EXPECT_EQ(cuda_device_max_block_dim_z(dev), 64);
    EXPECT_EQ(cuda_device_max_grid_dim_x(dev), 65535);
    EXPECT_EQ(dev->info->major, 7u);
    EXPECT_STREQ(dev->info->driver_error, cudaGetErrorString(cudaErrorInsufficientDriver));
    EXPECT_EQ(dev->info->runtime_version, 13000);
    EXPECT_EQ(dev->info->runtime_error, nullptr);
    // Creation leaves CUDA_STREAMS streams alive, and destroying the device takes all of them.
    EXPECT_EQ(cuda_fake_live_streams(), CUDA_STREAMS);
    EXPECT_TRUE(messages().empty());
    cuda_destroy_device(dev);
    EXPECT_EQ(cuda_fake_live_streams(), 0);
    // Destruction and the free functions accept null without effect.
    cuda_destroy_device(nullptr);
    cuda_free_buffer(nullptr, nullptr);
    cuda_free_device_info(nullptr);
}

TEST_F(CudaFake, ListNamesEveryGpu) {
    cuda_fake_config config;
    config.device_count = 2;
    config.name_prefix = "Fake Card";
    install(config);
    char **names = nullptr;
    int32_t count = -1;
    ASSERT_EQ(cuda_list_devices(&names, &count), QX_STATUS_SUCCESS);
    ASSERT_EQ(count, 2);
    // Each name is "gpu:" and the ordinal, then " - " and the card name, which is the configured
    // prefix followed by the ordinal.
    EXPECT_STREQ(names[0], "gpu:0 - Fake Card 0");
    EXPECT_STREQ(names[1], "gpu:1 - Fake Card 1");
    cuda_free_device_names(names, count);

    // Through the C API, after the CPU entry.
    char **all = nullptr;
    int32_t total = 0;
    ASSERT_EQ(qx_vellith_list_hardware_devices(&all, &total), QX_STATUS_SUCCESS);
    // The C API lists the CPU entry first, then both GPUs: 1 + 2 = 3. all[2] is therefore GPU 1.
    ASSERT_EQ(total, 3);
    // rfind at position 0 checks that the entry starts with "cpu:[0-".
    EXPECT_EQ(std::string(all[0]).rfind("cpu:[0-", 0), 0u);
    EXPECT_STREQ(all[2], "gpu:1 - Fake Card 1");
    qx_vellith_free_hardware_devices(all, total);

    struct ListCase {
        const char *name;
        cuda_fake_config config;
        qx_status_t status;
        std::vector<std::string> messages;
    } cases[] = {
        {"no driver: empty list, status 0",
         with([](cuda_fake_config &c) { c.count_error = cudaErrorInsufficientDriver; }), QX_STATUS_SUCCESS,
         {msg("00000334", "Failed to communicate with device.")}},
        {"properties fail", with([](cuda_fake_config &c) { c.props_error = cudaErrorUnknown; }),
         QX_STATUS_RUNTIME_ERROR, {msg("00000334", "Failed to communicate with device.")}},
        {"no GPU", with([](cuda_fake_config &c) { c.device_count = 0; }), QX_STATUS_SUCCESS, {}},
    };
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        install(c.config);
        // The sentinel and -1 show that each outcome still writes the count back as 0.
        names = reinterpret_cast<char **>(0x1);
        count = -1;
        EXPECT_EQ(cuda_list_devices(&names, &count), c.status);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(messages(), c.messages);
        cuda_free_device_names(names, count);
    }
    // Out of memory for the array or the second name: nothing kept.
    for (qx_test::allocation_failures &f : qx_test::allocation_failures(3)) {
        SCOPED_TRACE(f.k());
        install(with([](cuda_fake_config &c) { c.device_count = 2; }));
        const qx_status_t status = f.run([&] { return cuda_list_devices(&names, &count); });
        EXPECT_EQ(status, QX_STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(count, 0);
        // Empties the stack before the next pass.
        messages();
    }
}

// The listing of every kind keeps the thread's stack as the header says:
// the messages of its last failed call. A kind that lists nothing for want
// of a driver leaves nothing behind when the listing succeeds; a kind that
// fails the listing reports why.
TEST_F(CudaFake, ListingKeepsTheLastFailedCallsMessages) {
    const std::string comm = msg("00000334", "Failed to communicate with device.");
    // The message a call with a null array leaves, used below as the earlier failed call.
    const std::string earlier = msg("00000064", "Argument `hardware_devices` is NULL.");
    const struct {
        const char *name;
        cuda_fake_config config;
        bool earlier_failure;
        qx_status_t status;
        int32_t count;
        std::vector<std::string> messages;
    } cases[] = {
        {"no driver", with([](cuda_fake_config &c) { c.count_error = cudaErrorInsufficientDriver; }), false,
         QX_STATUS_SUCCESS, 1, {}},
        {"no driver after a failed call",
         with([](cuda_fake_config &c) { c.count_error = cudaErrorInsufficientDriver; }), true, QX_STATUS_SUCCESS, 1,
         {earlier}},
        {"two GPUs after a failed call", with([](cuda_fake_config &c) { c.device_count = 2; }), true,
         QX_STATUS_SUCCESS, 3, {earlier}},
        {"properties fail", with([](cuda_fake_config &c) { c.props_error = cudaErrorUnknown; }), true,
         QX_STATUS_RUNTIME_ERROR, 0, {comm, msg("00000320", "Trelmaris Error.")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        install(c.config);
        char **names = nullptr;
        int32_t count = -1;
        if (c.earlier_failure) {
            ASSERT_EQ(qx_vellith_list_hardware_devices(nullptr, &count), QX_STATUS_INVALID_ARGUMENT);
        }
        EXPECT_EQ(qx_vellith_list_hardware_devices(&names, &count), c.status);
        EXPECT_EQ(count, c.count);
        qx_vellith_free_hardware_devices(names, count);
        EXPECT_EQ(messages(), c.messages);
    }
}

// Every test here starts with a device on the configuration's last index. TearDown destroys it and
// requires every device allocation to be gone.
class CudaFakeDevice : public CudaFake {
protected:
    void SetUp() override { make(cuda_fake_config()); }
    void make(const cuda_fake_config &config) {
        install(config);
        // With a count of 2, as in EveryEntryPointSelectsTheDevice, this is index 1.
        ASSERT_EQ(cuda_create_device(config.device_count - 1, &dev), QX_STATUS_SUCCESS);
    }
    void TearDown() override {
        cuda_destroy_device(dev);
        EXPECT_EQ(cuda_fake_live_allocations(), 0);
        CudaFake::TearDown();
    }
    cuda_buffer *buffer(int32_t size) {
        // Flag value 5 is passed through, and BuffersAndCopies checks the buffer keeps it.
        return reinterpret_cast<cuda_buffer *>(cuda_new_buffer(dev, size, 5));
    }
    device_buffer *db(cuda_buffer *b) { return reinterpret_cast<device_buffer *>(b); }
    cuda_device *dev = nullptr;
};

TEST_F(CudaFakeDevice, BuffersAndCopies) {
    cuda_buffer *b = buffer(16);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 16);
    EXPECT_EQ(b->flags, 5);
    EXPECT_EQ(cuda_buffer_size(dev, db(b)), 16);
    EXPECT_EQ(cuda_fake_live_allocations(), 1);
    const char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes land at offsets 4 to 11.
    ASSERT_EQ(cuda_copy_from_host(dev, db(b), in, 4, 8), QX_STATUS_SUCCESS);
    unsigned char out[16];
    ASSERT_EQ(cuda_copy_to_host(dev, db(b), out, 0, 16), QX_STATUS_SUCCESS);
    for (int i = 0; i < 16; i++) {
        // For example out[4] = in[0] = 1 = 4 - 3. Bytes 0 to 3 and 12 to 15 keep the 0xFF fill of
        // fresh memory.
        const int want = i >= 4 && i < 12 ? i - 3 : 0xFF;  // never written: the fill
        EXPECT_EQ(out[i], want) << i;
    }
    // Copies outside the buffer fail in the runtime and leave their record.
    EXPECT_EQ(cuda_copy_to_host(dev, db(b), out, 8, 16), QX_STATUS_RUNTIME_ERROR);
    // Offset 12 plus 8 bytes reaches 20, also past the end.
    EXPECT_EQ(cuda_copy_from_host(dev, db(b), in, 12, 8), QX_STATUS_RUNTIME_ERROR);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{msg("0000033B", "Failed to copy memory from device."),
                                        msg("0000033A", "Failed to copy memory to device.")}));
    // The failed copies leave no runtime error for a later launch check to find.
    EXPECT_EQ(cuda_rt->peek_at_last_error(), cudaSuccess);
    cuda_free_buffer(dev, db(b));
    EXPECT_EQ(cuda_fake_live_allocations(), 0);
    // Allocation, copies and release all ran on the default stream.
    for (const cuda_fake_call &call : cuda_fake_calls()) {
        if (call.op == "malloc_async" || call.op == "free_async" || call.op == "memcpy") {
            EXPECT_EQ(call.stream, nullptr) << call.op;
        }
    }
}

TEST_F(CudaFakeDevice, AllocationFailure) {
    cuda_destroy_device(dev);
    dev = nullptr;
    // The device is made again with the fake's first device allocation failing.
    make([] {
        cuda_fake_config c;
        c.fail_alloc_at = 1;
        return c;
    }());
    EXPECT_EQ(buffer(64), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{msg("00000339", "Failed to alloc memory.")});
    // This time the host record of the buffer fails instead. The check at the end shows that this
    // failure adds no message.
    mem_fail_after(0);
    EXPECT_EQ(buffer(64), nullptr) << "record allocation";
    mem_fail_after(-1);
    EXPECT_TRUE(messages().empty());
}

TEST_F(CudaFakeDevice, HostMirrors) {
    cuda_buffer *b = buffer(8);
    ASSERT_NE(b, nullptr);
    const unsigned char first[8] = {1, 1, 1, 1, 1, 1, 1, 1}, second[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    ASSERT_EQ(cuda_copy_from_host(dev, db(b), first, 0, 8), QX_STATUS_SUCCESS);

    // Nested maps share one mirror; a map with `read` refreshes it.
    unsigned char *out = static_cast<unsigned char *>(cuda_map_host(dev, db(b), false));
    ASSERT_NE(out, nullptr);
    // A nested map returns the same mirror and raises the count to 2.
    unsigned char *in = static_cast<unsigned char *>(cuda_map_host(dev, db(b), true));
    EXPECT_EQ(in, out);
    EXPECT_EQ(b->map_count, 2);
    EXPECT_EQ(in[7], 1);
    ASSERT_EQ(cuda_copy_from_host(dev, db(b), second, 0, 8), QX_STATUS_SUCCESS);
    // A third map with read copies the new device bytes into the same mirror, so `in` now shows
    // 2s. The count is now 3.
    EXPECT_EQ(cuda_map_host(dev, db(b), true), in);
    EXPECT_EQ(in[0], 2) << "refreshed while mapped";
    // Two unmaps without write-back take the count from 3 to 1.
    cuda_unmap_host(dev, db(b), false);
    cuda_unmap_host(dev, db(b), false);
    EXPECT_EQ(b->map_count, 1);
    EXPECT_NE(b->host_mirror, nullptr) << "freed only at the last unmap";
    out[3] = 9;
    // The last unmap with write-back copies all 8 bytes out and frees the mirror.
    cuda_unmap_host(dev, db(b), true);
    EXPECT_EQ(b->map_count, 0);
    EXPECT_EQ(b->host_mirror, nullptr);
    unsigned char back[8];
    ASSERT_EQ(cuda_copy_to_host(dev, db(b), back, 0, 8), QX_STATUS_SUCCESS);
    EXPECT_EQ(back[3], 9);
    // back[4] is 2: the whole mirror was written back, not only the changed byte.
    EXPECT_EQ(back[4], 2);
    EXPECT_TRUE(messages().empty());
    cuda_free_buffer(dev, db(b));
}

// Copies of the mirror that fail: the count and the mirror stay consistent.
TEST_F(CudaFakeDevice, FailedMirrorCopies) {
    const std::string from = msg("0000033B", "Failed to copy memory from device.");
    const std::string to = msg("0000033A", "Failed to copy memory to device.");
    struct MirrorCase {
        const char *name;
        // Each case makes a fresh 32-byte buffer and maps it maps_before times before the copy
        // that fails.
        int maps_before;      // successful maps (without read) first
        bool fail_on_unmap;   // else the read of the next map fails
        int count_after;
        std::vector<std::string> messages;
    } cases[] = {
        {"first map, read fails: no mirror kept", 0, false, 0, {from}},
        {"nested map, read fails: count back to 1", 1, false, 1, {from}},
        {"last unmap, write-back fails: count still lowered", 1, true, 0, {to}},
        {"nested unmap, write-back fails: count still lowered", 2, true, 1, {to}},
    };
    for (const MirrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        cuda_buffer *b = buffer(32);
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < c.maps_before; i++) ASSERT_NE(cuda_map_host(dev, db(b), false), nullptr);
        // Only the next device copy fails, the read of a map or the write-back of an unmap.
        cuda_fake_fail_next_copy();
        if (c.fail_on_unmap) {
            cuda_unmap_host(dev, db(b), true);
        } else {
            EXPECT_EQ(cuda_map_host(dev, db(b), true), nullptr);
        }
        EXPECT_EQ(b->map_count, c.count_after);
        // A mirror exists exactly when the count is above zero, after failure as after success.
        EXPECT_EQ(b->host_mirror == nullptr, c.count_after == 0);
        EXPECT_EQ(messages(), c.messages);
        EXPECT_EQ(cuda_rt->peek_at_last_error(), cudaSuccess);
        // A buffer freed while mapped takes its mirror with it (LeakSanitizer).
        cuda_free_buffer(dev, db(b));
    }
}

// The runtime's current device belongs to the calling thread: a device made
// on one thread and used on another must be selected again.
TEST_F(CudaFakeDevice, EveryEntryPointSelectsTheDevice) {
    // The device is made again on index 1 of 2, so it differs from the index a new thread starts
    // on.
    cuda_destroy_device(dev);
    dev = nullptr;
    make([] {
        cuda_fake_config c;
        c.device_count = 2;
        return c;
    }());
    ASSERT_EQ(dev->ordinal, 1);
    // Every call here runs on a thread that never selected the device.
    std::thread other([this] {
        cuda_buffer *b = buffer(8);
        ASSERT_NE(b, nullptr);
        const char in[8] = {};
        char out[8];
        EXPECT_EQ(cuda_copy_from_host(dev, db(b), in, 0, 8), QX_STATUS_SUCCESS);
        EXPECT_EQ(cuda_copy_to_host(dev, db(b), out, 0, 8), QX_STATUS_SUCCESS);
        ASSERT_NE(cuda_map_host(dev, db(b), true), nullptr);
        cuda_unmap_host(dev, db(b), true);
        cuda_free_buffer(dev, db(b));
        cuda_destroy_device(dev);
        // Null here makes TearDown's destroy a no-op, since the device is already gone.
        dev = nullptr;
    });
    other.join();
    int checked = 0;
    for (const cuda_fake_call &call : cuda_fake_calls()) {
        // Selection and counting calls are skipped. Every other recorded call must have run on
        // device 1.
        if (call.op == "set_device" || call.op == "get_device_count") continue;
        EXPECT_EQ(call.device, 1) << call.op;
        checked++;
    }
    EXPECT_GT(checked, 8 + 6);  // streams, launch, then the other thread's calls
}

// The fake itself: launch checks as the runtime makes them, and kernels run
// on the CPU grid executor with the launch's own argument array.
template <class G>
QX_GRID_FN void fill_index(G &g, int32_t *out, int32_t add) {
    // The global index is block × block size + thread. With 2 blocks of 32 it covers 0 to 63 once
    // each.
    const uint32_t i = g.block_x() * g.block_dim_x() + g.thread_x();
    out[i] = int32_t(i) + add;
}
// A host function whose address is only the key the fake maps to the grid entry. Its body is never
// run.
void fill_index_stub(int32_t *, int32_t) {}

TEST_F(CudaFake, FakeLaunches) {
    install(cuda_fake_config());
    const void *stub = reinterpret_cast<const void *>(&fill_index_stub);
    cuda_fake_register_kernel(stub, grid_entry<&fill_index<grid_thread>>);
    void *mem = nullptr;
    ASSERT_EQ(cuda_rt->malloc_async(&mem, 64 * sizeof(int32_t), nullptr), cudaSuccess);
    int32_t *out = static_cast<int32_t *>(mem);
    // -1 is the int32 read of four 0xFF bytes.
    EXPECT_EQ(out[0], -1) << "fresh memory is filled with 0xFF bytes";
    int32_t add = 100;
    // The argument array holds a pointer to each argument, in the kernel's parameter order.
    void *args[] = {&out, &add};
    ASSERT_EQ(cuda_rt->launch_kernel(stub, dim3(2), dim3(32), args, 0, nullptr), cudaSuccess);
    // Every position gets its index plus `add`: out[63] = 163.
    for (int i = 0; i < 64; i++) EXPECT_EQ(out[i], i + 100);
    struct Bad {
        dim3 grid, block;
        size_t shared;
        cudaError_t want;
    } bad[] = {
        {dim3(0), dim3(32), 0, cudaErrorInvalidConfiguration},
        {dim3(1, 65536), dim3(32), 0, cudaErrorInvalidConfiguration},
        {dim3(1, 1, 65536), dim3(32), 0, cudaErrorInvalidConfiguration},
        {dim3(1), dim3(1025), 0, cudaErrorInvalidConfiguration},
        {dim3(1), dim3(32, 32, 2), 0, cudaErrorInvalidConfiguration},
        {dim3(1), dim3(32), 48 * 1024 + 1, cudaErrorInvalidConfiguration},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(cuda_rt->launch_kernel(stub, b.grid, b.block, args, b.shared, nullptr), b.want);
        EXPECT_EQ(cuda_rt->get_last_error(), b.want);
        // A second read finds the error already cleared by the first.
        EXPECT_EQ(cuda_rt->get_last_error(), cudaSuccess) << "read and cleared";
    }
    const void *unknown = reinterpret_cast<const void *>(&cuda_fake_live_streams);
    // An address never registered with the fake has no kernel to run.
    EXPECT_EQ(cuda_rt->launch_kernel(unknown, dim3(1), dim3(1), args, 0, nullptr), cudaErrorInvalidDeviceFunction);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cuda_rt->stream_create(&stream), cudaSuccess);
    ASSERT_EQ(cuda_rt->launch_kernel(stub, dim3(1), dim3(1), args, 0, stream), cudaSuccess);
    // The launch is recorded with the stream it was given.
    EXPECT_EQ(cuda_fake_calls().back().stream, stream);
    EXPECT_EQ(cuda_rt->stream_destroy(stream), cudaSuccess);
    EXPECT_EQ(cuda_rt->free_async(mem, nullptr), cudaSuccess);
    EXPECT_EQ(cuda_rt->free_async(mem, nullptr), cudaErrorInvalidValue) << "double free";
    // Reads and so clears the error the double free left.
    cuda_rt->get_last_error();
}

}  // namespace
