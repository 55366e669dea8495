// The backend's kernels for the fake runtime, keyed by their host stubs: each
// stub runs the same module source compiled as host C++ (cuda_host_kernels.h),
// wrapper and body alike.
#include "backends/cuda/fake/cuda_fake.h"
#include "backends/cuda/fake/cuda_host_kernels.h"

#include "cuda_host_modules.inc"

namespace {

// The tiled product's stubs are reached through the modules' table: stub
// entry i runs the host instance at host entry i, so the table's order is
// the one under test too.
template <int W>
constexpr qx_qtile_kernel host_tile = &qx_cuda_host::taabe58<W, 16, 64, 1, 32, 4, 128>;
template <int... W>
grid_fn tile_runner(qx_qtile_kernel host, std::integer_sequence<int, W...>) {
    grid_fn fn = nullptr;
    ((host == host_tile<W> ? (fn = host_kernel<host_tile<W>>) : fn), ...);
    return fn;
}
grid_fn tile_runner(int i) { return tile_runner(qx_cuda_host::QX_QMATMUL_TILES[i], std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8>{}); }

}  // namespace

const cuda_fake_kernel CUDA_FAKE_KERNELS[] = {
#include "backends/cuda/fake/cuda_fake_op_kernels.inc"
};
const int CUDA_FAKE_KERNEL_COUNT = int(sizeof CUDA_FAKE_KERNELS / sizeof CUDA_FAKE_KERNELS[0]);
