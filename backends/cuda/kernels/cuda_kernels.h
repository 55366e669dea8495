// The backend's kernels (C++ linkage). nvcc sees them as kernels; host code
// built by the C++ compiler sees the host stubs nvcc defines under the same
// names. Launchers pass a stub's address to cuda_rt->launch_kernel; the fake
// runtime maps each stub to the same kernel compiled as host C++
// (fake/cuda_fake_kernels.cpp).
#pragma once

#if defined(__CUDACC__)
#define QX_KERNEL __global__
#else
#define QX_KERNEL
#endif

// Empty kernel of one thread: proves the driver runs this library's code.
QX_KERNEL void compatibility_test_kernel(void);
