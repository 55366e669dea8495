// CPU bodies of the backend's kernels, keyed by their host stubs: the same
// single-source bodies nvcc builds for the GPU.
#include "backends/cuda/fake/cuda_fake.h"
#include "backends/cuda/kernels/compatibility_body.h"
#include "backends/cuda/kernels/cuda_kernels.h"

const cuda_fake_kernel CUDA_FAKE_KERNELS[] = {
    {reinterpret_cast<const void *>(&compatibility_test_kernel), grid_entry<&compatibility_test_body<grid_thread>>},
};
const int CUDA_FAKE_KERNEL_COUNT = int(sizeof CUDA_FAKE_KERNELS / sizeof CUDA_FAKE_KERNELS[0]);
