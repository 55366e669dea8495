// Single-source kernel bodies: one body for the GPU and for the CPU grid executor.
//
// A body is a template over its context G and is written once:
//
//     template <class G>
//     QX_GRID_FN void scale_body(G &g, const float *in, float *out, int n) {
//         const uint32_t i = g.block_x() * g.block_dim_x() + g.thread_x();
//         if (i < uint32_t(n)) out[i] = 2.0f * in[i];
//     }
//
// The CUDA source wraps it in a kernel with the GPU context:
//
//     __global__ void scale(const float *in, float *out, int n) {
//         grid_gpu g;
//         scale_body(g, in, out, n);
//     }
//
// and the CPU grid executor runs the same body with
// grid_entry<&scale_body<grid_thread>> (grid_executor.h), unpacking the very
// `void **` argument array a launch passes; the fake CUDA runtime compiles the
// whole kernel source as host C++ instead (backends/cuda/fake/cuda_host_kernels.h).
//
// The context (both grid_gpu and grid_thread):
//   thread_x/y/z, block_x/y/z, block_dim_x/y/z, grid_dim_x/y/z, thread_linear,
//   lane, warp_id, lanes_in_warp (32, or fewer in a partial last warp);
//   sync() (block barrier); shfl_xor(v, mask); warp_sum/warp_max/warp_min(v)
//   over the lanes that exist; atomic_add(p, v) returning the old value.
// Shared memory is declared through macros, since the GPU form is a
// declaration and the CPU form a per-block allocation:
//   QX_GRID_SHARED(g, T, name, count);   // T name[count], shared by the block
//   QX_GRID_DYN_SHARED(g, T, name);      // T *name: the launch's dynamic shared bytes
// Every thread of a block must reach the same QX_GRID_SHARED lines in the
// same order. Shared memory starts as 0xFF bytes on the CPU.
// Constant tables read by bodies: `static QX_GRID_CONSTANT float T[4] = {...};`
// (constant memory on the GPU, a plain const array on the CPU).
#pragma once

#include <stdint.h>

#if defined(__CUDACC__)
#define QX_GRID_FN __host__ __device__ inline
#else
#define QX_GRID_FN inline
#endif

#if defined(__CUDACC__)
#define QX_GRID_CONSTANT __constant__
#else
#define QX_GRID_CONSTANT const
#endif

#if defined(__CUDA_ARCH__)
#define QX_GRID_SHARED(g, T, name, count) __shared__ T name[count]
#define QX_GRID_DYN_SHARED(g, T, name) \
    extern __shared__ __align__(16) unsigned char qx_grid_dyn_##name[]; \
    T *name = reinterpret_cast<T *>(qx_grid_dyn_##name)
#else
#define QX_GRID_SHARED(g, T, name, count) T *name = (g).template shared<T>(count)
#define QX_GRID_DYN_SHARED(g, T, name) T *name = (g).template dyn_shared<T>()
#endif

#if defined(__CUDACC__)
// The GPU context: thin wrappers over the device built-ins.
struct grid_gpu {
    __device__ uint32_t thread_x() const { return threadIdx.x; }
    __device__ uint32_t thread_y() const { return threadIdx.y; }
    __device__ uint32_t thread_z() const { return threadIdx.z; }
    __device__ uint32_t block_x() const { return blockIdx.x; }
    __device__ uint32_t block_y() const { return blockIdx.y; }
    __device__ uint32_t block_z() const { return blockIdx.z; }
    __device__ uint32_t block_dim_x() const { return blockDim.x; }
    __device__ uint32_t block_dim_y() const { return blockDim.y; }
    __device__ uint32_t block_dim_z() const { return blockDim.z; }
    __device__ uint32_t grid_dim_x() const { return gridDim.x; }
    __device__ uint32_t grid_dim_y() const { return gridDim.y; }
    __device__ uint32_t grid_dim_z() const { return gridDim.z; }
    __device__ uint32_t thread_linear() const {
        return (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
    }
    __device__ uint32_t lane() const { return thread_linear() & 31u; }
    __device__ uint32_t warp_id() const { return thread_linear() >> 5; }
    __device__ uint32_t lanes_in_warp() const {
        const uint32_t left = blockDim.x * blockDim.y * blockDim.z - (thread_linear() & ~31u);
        return left < 32u ? left : 32u;
    }
    __device__ void sync() const { __syncthreads(); }

    // Lanes that exist in this warp (all 32 but in a partial last warp).
    __device__ uint32_t lane_mask() const {
        const uint32_t n = lanes_in_warp();
        return n == 32u ? 0xFFFFFFFFu : ((1u << n) - 1u);
    }
    template <class T>
    __device__ T shfl_xor(T v, uint32_t mask) const {
        const T r = __shfl_xor_sync(lane_mask(), v, mask & 31u);
        return (lane() ^ (mask & 31u)) < lanes_in_warp() ? r : v;
    }
    template <class T>
    __device__ T warp_sum(T v) const {
        for (uint32_t m = 16; m > 0; m >>= 1) {
            const T o = __shfl_xor_sync(lane_mask(), v, m);
            if ((lane() ^ m) < lanes_in_warp()) v = v + o;
        }
        return v;
    }
    template <class T>
    __device__ T warp_max(T v) const {
        for (uint32_t m = 16; m > 0; m >>= 1) {
            const T o = __shfl_xor_sync(lane_mask(), v, m);
            if ((lane() ^ m) < lanes_in_warp() && o > v) v = o;
        }
        return v;
    }
    template <class T>
    __device__ T warp_min(T v) const {
        for (uint32_t m = 16; m > 0; m >>= 1) {
            const T o = __shfl_xor_sync(lane_mask(), v, m);
            if ((lane() ^ m) < lanes_in_warp() && o < v) v = o;
        }
        return v;
    }
    template <class T>
    __device__ T atomic_add(T *p, T v) const {
        return atomicAdd(p, v);
    }
};
#endif

#if !defined(__CUDA_ARCH__)
#include "backends/grid/grid_executor.h"
#endif
