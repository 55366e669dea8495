// The grid executor test's bodies as GPU kernels: built (never run) so the
// GPU context compiles for everything the CPU context runs.
#include "tests/grid/grid_bodies.h"

__global__ void block_sum_kernel(const int32_t *in, int32_t *out) {
    grid_gpu g;
    block_sum(g, in, out);
}
__global__ void warp_butterfly_kernel(const int32_t *in, int32_t *out) {
    grid_gpu g;
    warp_butterfly(g, in, out);
}
__global__ void transpose_kernel(const int32_t *in, int32_t *out, int32_t rows, int32_t cols, int32_t barrier) {
    grid_gpu g;
    transpose(g, in, out, rows, cols, barrier);
}
__global__ void warp_reduce_kernel(const int32_t *in, int32_t *out) {
    grid_gpu g;
    warp_reduce(g, in, out);
}
__global__ void indices_kernel(int32_t *ids, int32_t *count, int32_t *reversed) {
    grid_gpu g;
    indices(g, ids, count, reversed);
}
__global__ void partial_shuffle_kernel(int32_t *out) {
    grid_gpu g;
    partial_shuffle(g, out);
}
