// Fake CUDA runtime over host memory and the CPU grid executor.
#include "backends/cuda/fake/cuda_fake.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace {

// Shared by every thread; every access outside a thread's own thread_state happens under `mu`,
// including reads done by the inspection functions below.
struct fake_state {
    std::mutex mu;
    cuda_fake_config config;
    std::map<uintptr_t, size_t> allocations;  // base -> bytes
    std::set<cudaStream_t> streams;
    std::vector<cuda_fake_call> calls;
    // Host stub to CPU body. A launch of a stub missing here fails with
    // cudaErrorInvalidDeviceFunction.
    std::map<const void *, grid_fn> kernels;
    // Calls attempted since the install. Each counter is incremented before it is compared with
    // its fail_*_at setting, so a setting of 3 fails the third call, and 0 never matches.
    int stream_creates = 0, allocs = 0, copies = 0, launches = 0;
    // Made-up handles that are never dereferenced. Starting above zero keeps every handle distinct
    // from the null default stream.
    uintptr_t next_stream = 0x1000;
    grid_report report = {};
};

fake_state &state() {
    static fake_state *s = new fake_state();  // lives to the end, for threads still in a call
    return *s;
}

// Bumped by each install, so every thread's current device and last error reset lazily on that
// thread's next call.
std::atomic<uint64_t> g_generation{1};

// The runtime's per-thread state: current device and last error.
struct thread_state {
    uint64_t generation = 0;
    int device = 0;
    cudaError_t last = cudaSuccess;
};
thread_local thread_state t_state;

// A thread whose recorded generation is stale gets device 0 and no error. For example, after a
// second install (generation 3), a thread still at 2 is reset here before its state is used.
thread_state &me() {
    const uint64_t gen = g_generation.load();
    if (t_state.generation != gen) t_state = {gen, 0, cudaSuccess};
    return t_state;
}

// Records only failures. A success leaves an earlier error in place until get_last_error reads it.
cudaError_t result(cudaError_t e) {
    if (e != cudaSuccess) me().last = e;
    return e;
}

// Callers hold `mu`, since `calls` is shared.
void log_call(fake_state &s, const char *op, cudaStream_t stream) {
    s.calls.push_back({op, me().device, stream});
}

// True when [p, p + n) lies inside one live allocation.
bool inside(fake_state &s, const void *p, size_t n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    // upper_bound gives the first base above `a`; stepping back gives the greatest base at or
    // below it.
    auto it = s.allocations.upper_bound(a);
    if (it == s.allocations.begin()) return false;
    --it;
    // Works in offsets so that `a + n` cannot overflow. Allocation 0x100 of 16 bytes: p=0x108 with
    // n=8 passes, n=9 fails, and p=0x110 with n=0 passes.
    return a - it->first <= it->second && n <= it->second - (a - it->first);
}

cudaError_t f_get_device_count(int *count) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "get_device_count", nullptr);
    if (s.config.count_error != cudaSuccess) return result(s.config.count_error);
    *count = s.config.device_count;
    return cudaSuccess;
}

cudaError_t f_set_device(int device) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "set_device", nullptr);
    if (s.config.set_device_error != cudaSuccess) return result(s.config.set_device_error);
    if (device < 0 || device >= s.config.device_count) return result(cudaErrorInvalidDevice);
    me().device = device;
    return cudaSuccess;
}

cudaError_t f_get_device(int *device) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Not logged, unlike set_device.
    if (s.config.get_device_error != cudaSuccess) return result(s.config.get_device_error);
    *device = me().device;
    return cudaSuccess;
}

cudaError_t f_get_device_properties(cudaDeviceProp *prop, int device) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.config.props_error != cudaSuccess) return result(s.config.props_error);
    if (device < 0 || device >= s.config.device_count) return result(cudaErrorInvalidDevice);
    // Zeroed first so every field not set below reads as 0.
    memset(prop, 0, sizeof *prop);
    snprintf(prop->name, sizeof prop->name, "%s %d", s.config.name_prefix, device);
    prop->major = 7;
    prop->minor = 5;
    prop->totalGlobalMem = size_t(1) << 32;
    // Differs per device index, so tests can see which device's properties were read.
    prop->multiProcessorCount = 40 + device;
    prop->maxThreadsPerMultiProcessor = 1024;
    prop->maxThreadsPerBlock = 1024;
    prop->sharedMemPerBlock = 48 * 1024;
    prop->sharedMemPerMultiprocessor = 64 * 1024;
    prop->maxThreadsDim[0] = 1024;
    prop->maxThreadsDim[1] = 1024;
    prop->maxThreadsDim[2] = 64;
    // Only the reported value is configurable; valid_launch checks fixed limits.
    prop->maxGridSize[0] = s.config.max_grid_x;
    prop->maxGridSize[1] = 65535;
    prop->maxGridSize[2] = 65535;
    prop->warpSize = s.config.warp_size;
    return cudaSuccess;
}

cudaError_t f_driver_get_version(int *v) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.config.driver_version_error != cudaSuccess) return result(s.config.driver_version_error);
    *v = 13000;
    return cudaSuccess;
}

cudaError_t f_runtime_get_version(int *v) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.config.runtime_version_error != cudaSuccess) return result(s.config.runtime_version_error);
    *v = 13000;
    return cudaSuccess;
}

cudaError_t f_stream_create(cudaStream_t *stream) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "stream_create", nullptr);
    // The counter advances even when this call fails; *stream is then left unwritten.
    if (++s.stream_creates == s.config.fail_stream_create_at) return result(cudaErrorMemoryAllocation);
    *stream = reinterpret_cast<cudaStream_t>(s.next_stream);
    s.next_stream += 0x10;
    s.streams.insert(*stream);
    return cudaSuccess;
}

cudaError_t f_stream_destroy(cudaStream_t stream) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "stream_destroy", stream);
    // erase matches only a live handle, so a second destroy of the same stream fails.
    if (!s.streams.erase(stream)) return result(cudaErrorInvalidResourceHandle);
    return cudaSuccess;
}

// The null stream stands for the default stream and is always known.
bool known_stream(fake_state &s, cudaStream_t stream) { return !stream || s.streams.count(stream); }

cudaError_t f_stream_synchronize(cudaStream_t stream) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "stream_synchronize", stream);
    return known_stream(s, stream) ? cudaSuccess : result(cudaErrorInvalidResourceHandle);
}

cudaError_t f_malloc_async(void **ptr, size_t size, cudaStream_t stream) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "malloc_async", stream);
    // Checked before counting, so a call on an unknown stream does not advance `allocs`.
    if (!known_stream(s, stream)) return result(cudaErrorInvalidResourceHandle);
    if (++s.allocs == s.config.fail_alloc_at) return result(cudaErrorMemoryAllocation);
    if (size > (size_t(1) << 31)) return result(cudaErrorMemoryAllocation);
    // A zero-byte request still gets a distinct non-null base to record and later free.
    void *p = malloc(size ? size : 1);
    if (!p) return result(cudaErrorMemoryAllocation);
    // 0xFF filler makes reads of unwritten memory show up as NaN floats.
    memset(p, 0xFF, size);
    s.allocations[reinterpret_cast<uintptr_t>(p)] = size;
    *ptr = p;
    return cudaSuccess;
}

cudaError_t f_free_async(void *ptr, cudaStream_t stream) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "free_async", stream);
    // A null pointer succeeds before the stream is checked.
    if (!ptr) return cudaSuccess;
    // Only an exact base is found; an interior or already freed pointer fails.
    if (!known_stream(s, stream) || !s.allocations.erase(reinterpret_cast<uintptr_t>(ptr)))
        return result(cudaErrorInvalidValue);
    free(ptr);
    return cudaSuccess;
}

cudaError_t copy(fake_state &s, void *dst, const void *src, size_t n, cudaMemcpyKind kind) {
    // Counted before validation, so failed copies are counted too.
    if (++s.copies == s.config.fail_copy_at) return result(cudaErrorLaunchFailure);
    const bool dst_dev = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    const bool src_dev = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    // Host-to-host and any other kind have no device side and are rejected.
    if (!dst_dev && !src_dev) return result(cudaErrorInvalidMemcpyDirection);
    if ((dst_dev && !inside(s, dst, n)) || (src_dev && !inside(s, src, n))) return result(cudaErrorInvalidValue);
    // memmove, since a device-to-device copy may overlap within one allocation.
    memmove(dst, src, n);
    return cudaSuccess;
}

cudaError_t f_memcpy(void *dst, const void *src, size_t n, cudaMemcpyKind kind) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "memcpy", nullptr);
    return copy(s, dst, src, n, kind);
}

cudaError_t f_memcpy_async(void *dst, const void *src, size_t n, cudaMemcpyKind kind, cudaStream_t stream) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "memcpy_async", stream);
    if (!known_stream(s, stream)) return result(cudaErrorInvalidResourceHandle);
    return copy(s, dst, src, n, kind);
}

cudaError_t f_memset_async(void *ptr, int value, size_t n, cudaStream_t stream) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    log_call(s, "memset_async", stream);
    if (!known_stream(s, stream)) return result(cudaErrorInvalidResourceHandle);
    if (!inside(s, ptr, n)) return result(cudaErrorInvalidValue);
    memset(ptr, value, n);
    return cudaSuccess;
}

// Mirrors the limits listed in the header; 48 KiB is the dynamic shared memory cap.
bool valid_launch(dim3 grid, dim3 block, size_t shared) {
    if (!grid.x || !grid.y || !grid.z || !block.x || !block.y || !block.z) return false;
    if (grid.x > 2147483647u || grid.y > 65535 || grid.z > 65535) return false;
    if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
    if (uint64_t(block.x) * block.y * block.z > 1024) return false;
    return shared <= 48 * 1024;
}

// Checks run in this order: the injected failure, the stream, the configuration, then the
// registered body.
cudaError_t f_launch_kernel(const void *func, dim3 grid, dim3 block, void **args, size_t shared,
                            cudaStream_t stream) {
    fake_state &s = state();
    grid_fn body = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        log_call(s, "launch", stream);
        // Stub and shared bytes are logged before any check, so failed launches also appear with
        // their kernel.
        s.calls.back().kernel = func;
        s.calls.back().shared = shared;
        if (++s.launches == s.config.fail_launch_at) return result(s.config.launch_error);
        if (!known_stream(s, stream)) return result(cudaErrorInvalidResourceHandle);
        if (!valid_launch(grid, block, shared)) return result(cudaErrorInvalidConfiguration);
        auto it = s.kernels.find(func);
        if (it == s.kernels.end()) return result(cudaErrorInvalidDeviceFunction);
        body = it->second;
    }
    grid_report report;
    memset(&report, 0, sizeof report);
    const grid_launch launch = {{grid.x, grid.y, grid.z}, {block.x, block.y, block.z}, shared};
    const grid_status st = grid_run(launch, body, args, &report);
    std::lock_guard<std::mutex> lock(s.mu);
    // Only the latest launch's report is kept.
    s.report = report;
    return st == GRID_OK ? cudaSuccess : result(cudaErrorLaunchFailure);
}

// Needs no lock; the state is per thread. The error is read and then cleared.
cudaError_t f_get_last_error() {
    thread_state &t = me();
    const cudaError_t e = t.last;
    t.last = cudaSuccess;
    return e;
}

cudaError_t f_peek_at_last_error() { return me().last; }

// The runtime's own texts (available without a driver).
const char *f_get_error_string(cudaError_t e) { return cudaGetErrorString(e); }

// Same positional order as cuda_runtime's fields.
const cuda_runtime FAKE = {
    f_get_device_count,  f_set_device,       f_get_device,       f_get_device_properties, f_driver_get_version,
    f_runtime_get_version, f_stream_create,  f_stream_destroy,   f_stream_synchronize,    f_malloc_async,
    f_free_async,        f_memcpy,           f_memcpy_async,     f_memset_async,          f_launch_kernel,
    f_get_last_error,    f_peek_at_last_error, f_get_error_string,
};

}  // namespace

// Frees every allocation left from before, clears logs and streams, and re-registers only the
// backend's kernels, dropping any added with cuda_fake_register_kernel.
void cuda_fake_install(const cuda_fake_config &config) {
    fake_state &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        for (auto &a : s.allocations) free(reinterpret_cast<void *>(a.first));
        s.allocations.clear();
        s.streams.clear();
        s.calls.clear();
        s.kernels.clear();
        s.config = config;
        s.stream_creates = s.allocs = s.copies = s.launches = 0;
        memset(&s.report, 0, sizeof s.report);
        for (int i = 0; i < CUDA_FAKE_KERNEL_COUNT; i++) s.kernels[CUDA_FAKE_KERNELS[i].stub] = CUDA_FAKE_KERNELS[i].body;
    }
    // Bumped after the reset so every thread sees fresh per-thread state on its next call.
    g_generation++;
    cuda_rt_install(&FAKE);
}

// Leaves the fake's state alone, so counts and logs stay readable.
void cuda_fake_uninstall() { cuda_rt_install(nullptr); }

void cuda_fake_fail_copy_in(int n) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Relative to copies made so far: with 5 copies done and n=2, fail_copy_at becomes 7, the
    // second copy from now. n of 0 or less disarms it.
    s.config.fail_copy_at = n > 0 ? s.copies + n : 0;
}

void cuda_fake_fail_next_copy() { cuda_fake_fail_copy_in(1); }

void cuda_fake_fail_alloc_in(int n) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Same arithmetic as cuda_fake_fail_copy_in, applied to allocations.
    s.config.fail_alloc_at = n > 0 ? s.allocs + n : 0;
}

int cuda_fake_copies() {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.copies;
}

int cuda_fake_live_allocations() {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return int(s.allocations.size());
}

int cuda_fake_live_streams() {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return int(s.streams.size());
}

std::vector<cuda_fake_call> cuda_fake_calls() {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return s.calls;
}

// Returns a reference without holding the lock; read it only when no launch is running.
const grid_report &cuda_fake_last_report() { return state().report; }

void cuda_fake_register_kernel(const void *stub, grid_fn body) {
    fake_state &s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Stays registered until the next cuda_fake_install clears the map.
    s.kernels[stub] = body;
}
