// The backend's device modules (kernels/*.cu) compiled as host C++ for the
// fake runtime. Each `__global__` kernel becomes a plain function in
// namespace qx_cuda_host that runs its body on the CPU grid executor, so a
// launch on the fake runs the kernel's own source: its forwarding of
// parameters to the body as well as the body.
//
// fake/cuda_fake_kernels.cpp includes every module after this header; the
// grid_gpu context there is the executor's running thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <type_traits>
#include <utility>

#include "backends/grid/grid_executor.h"

#if defined(__CUDACC__)
#error "host compilation of the device modules only"
#endif

// The toolkit's headers define these as attributes the host compiler does not
// know; here a kernel is a plain function.
#undef __global__
#undef __launch_bounds__
#define __global__
#define __launch_bounds__(...)

// The bodies' context on the executor: the thread whose fiber runs.
struct grid_gpu {
    grid_thread &t = *grid_current_thread();

    uint32_t thread_x() const { return t.thread_x(); }
    uint32_t thread_y() const { return t.thread_y(); }
    uint32_t thread_z() const { return t.thread_z(); }
    uint32_t block_x() const { return t.block_x(); }
    uint32_t block_y() const { return t.block_y(); }
    uint32_t block_z() const { return t.block_z(); }
    uint32_t block_dim_x() const { return t.block_dim_x(); }
    uint32_t block_dim_y() const { return t.block_dim_y(); }
    uint32_t block_dim_z() const { return t.block_dim_z(); }
    uint32_t grid_dim_x() const { return t.grid_dim_x(); }
    uint32_t grid_dim_y() const { return t.grid_dim_y(); }
    uint32_t grid_dim_z() const { return t.grid_dim_z(); }
    uint32_t thread_linear() const { return t.thread_linear(); }
    uint32_t lane() const { return t.lane(); }
    uint32_t warp_id() const { return t.warp_id(); }
    uint32_t lanes_in_warp() const { return t.lanes_in_warp(); }
    void sync() const { t.sync(); }
    template <class T>
    T shfl_xor(T v, uint32_t mask) const {
        return t.shfl_xor(v, mask);
    }
    template <class T>
    T warp_sum(T v) const {
        return t.warp_sum(v);
    }
    template <class T>
    T warp_max(T v) const {
        return t.warp_max(v);
    }
    template <class T>
    T warp_min(T v) const {
        return t.warp_min(v);
    }
    template <class T>
    T atomic_add(T *p, T v) const {
        return t.atomic_add(p, v);
    }
    template <class T>
    T *shared(size_t count) const {
        return t.shared<T>(count);
    }
    template <class T>
    T *dyn_shared() const {
        return t.dyn_shared<T>();
    }
};

// host_kernel<&qx_cuda_host::name>: the grid_fn of a host-compiled kernel;
// `user` is the launch's `void **` argument array, unpacked in the kernel's
// parameter order.
template <auto F>
struct host_kernel_of;

template <class... A, void (*F)(A...)>
struct host_kernel_of<F> {
    template <size_t... I>
    static void call(void **args, std::index_sequence<I...>) {
        (void)args;  // a kernel without parameters
        F(*static_cast<typename std::remove_reference<A>::type *>(args[I])...);
    }
    static void run(grid_thread &, void *user) { call(static_cast<void **>(user), std::index_sequence_for<A...>{}); }
};

template <auto F>
inline constexpr grid_fn host_kernel = &host_kernel_of<F>::run;
