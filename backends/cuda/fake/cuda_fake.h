// A fake CUDA runtime for tests: the cuda_rt table over host memory, with
// kernels run on the CPU grid executor.
//
// - Devices: `device_count` GPUs named "<name_prefix> <index>"; each host
//   thread has its own current device (0 at start), as with the runtime.
// - Memory: host memory. Fresh allocations are filled with 0xFF bytes (NaN
//   as floats), so a kernel reading memory nothing wrote shows up. Live
//   allocations and streams are counted. Copies and memsets must stay inside
//   one live allocation on the device side (else cudaErrorInvalidValue).
// - Launches are validated as the runtime does: a zero dimension, grid y or z
//   above 65535, grid x above 2^31-1, block x or y above 1024, block z above
//   64, more than 1024 threads or more than 48 KiB of dynamic shared memory
//   give cudaErrorInvalidConfiguration; a stub without a CPU body gives
//   cudaErrorInvalidDeviceFunction. A valid launch runs the body at once; a
//   body that gets stuck at a barrier gives cudaErrorLaunchFailure (the
//   executor's report is kept, cuda_fake_last_report).
// - Every failing call sets the calling thread's last error, which
//   get_last_error reads and clears.
// - Every call is logged with the calling thread's current device and the
//   stream it used (0 for the default stream).
// - Failures can be injected (cuda_fake_config): counters are 1-based, 0
//   means never.
#pragma once

#include <string>
#include <vector>

#include "backends/cuda/cuda_rt.h"
#include "backends/grid/grid_executor.h"

struct cuda_fake_config {
    int device_count = 1;
    const char *name_prefix = "Fake GPU";
    cudaError_t count_error = cudaSuccess;       // get_device_count fails with this
    cudaError_t set_device_error = cudaSuccess;  // set_device fails with this
    cudaError_t get_device_error = cudaSuccess;
    cudaError_t props_error = cudaSuccess;
    cudaError_t driver_version_error = cudaSuccess;
    cudaError_t runtime_version_error = cudaSuccess;
    int warp_size = 32;
    int max_grid_x = 2147483647;
    int fail_stream_create_at = 0;  // the n-th stream creation fails
    int fail_alloc_at = 0;          // the n-th allocation fails (cudaErrorMemoryAllocation)
    int fail_copy_at = 0;           // the n-th memcpy fails (cudaErrorLaunchFailure)
    int fail_launch_at = 0;         // the n-th launch fails with launch_error
    cudaError_t launch_error = cudaErrorNoKernelImageForDevice;
};

// One logged call: its name ("malloc_async", "memcpy", "launch", ...), the
// calling thread's current device and the stream given (0: default); a
// launch also records its kernel stub and dynamic shared memory bytes.
struct cuda_fake_call {
    std::string op;
    int device;
    cudaStream_t stream;
    const void *kernel = nullptr;
    size_t shared = 0;
};

// Resets all state, installs the fake as cuda_rt with this configuration.
void cuda_fake_install(const cuda_fake_config &config);
// Puts the real runtime back. Leaves the counts readable.
void cuda_fake_uninstall();

// Arms a failure of the next memcpy (on any thread).
void cuda_fake_fail_next_copy();
// Arms a failure of the n-th memcpy from now (1: the next one; 0: none).
void cuda_fake_fail_copy_in(int n);
// Arms a failure of the n-th allocation from now (1: the next one; 0: none).
void cuda_fake_fail_alloc_in(int n);

// Copies (memcpy and memcpy_async, failed ones too) since the install.
int cuda_fake_copies();
int cuda_fake_live_allocations();
int cuda_fake_live_streams();
std::vector<cuda_fake_call> cuda_fake_calls();
const grid_report &cuda_fake_last_report();

// Maps a kernel's host stub to a CPU body (taking the launch's argument
// array). The backend's own kernels are registered by cuda_fake_install.
void cuda_fake_register_kernel(const void *stub, grid_fn body);

// The backend's kernel table for the fake: each kernel's stub and its module
// compiled as host C++ (fake/cuda_fake_kernels.cpp).
struct cuda_fake_kernel {
    const void *stub;
    grid_fn body;
};
extern const cuda_fake_kernel CUDA_FAKE_KERNELS[];
extern const int CUDA_FAKE_KERNEL_COUNT;
