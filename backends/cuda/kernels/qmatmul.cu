// Device module: quantised matrix product.
#include "backends/cuda/kernels/qmatmul_body.h"
#include "backends/cuda/kernels/qmatmul_kernels.h"

__global__ void taabe121(float *x, unsigned int *perm, int k, float *permuted) {
    grid_gpu g;
    qgather_body(g, x, perm, k, permuted);
}

#define QX_QMATVEC(name, w)                                                                                    \
    __global__ void name(float *permuted, int in_off, unsigned short *pairs, int pair_off, unsigned char *codes, \
                         int w_off, int groups, int blocks, float *y) {                                       \
        grid_gpu g;                                                                                            \
        qmatvec_body<w>(g, permuted, in_off, pairs, pair_off, codes, w_off, groups, blocks, y);                \
    }
QX_QMATVEC(taabe321, 1)
QX_QMATVEC(taabe199, 2)
QX_QMATVEC(taabe142, 3)
QX_QMATVEC(taabe129, 4)
QX_QMATVEC(taabe33, 5)
QX_QMATVEC(taabe117, 6)
QX_QMATVEC(taabe255, 7)
QX_QMATVEC(taabe220, 8)
#undef QX_QMATVEC

__global__ void taabe109(float *x, unsigned int *perm, int rows, int k, float *xg) {
    grid_gpu g;
    qgather_rows_body(g, x, perm, rows, k, xg);
}

__global__ void taabe328(float *decoded, unsigned short *pairs, int pair_off, int groups, int blocks) {
    grid_gpu g;
    qdecode_pairs_body(g, decoded, pairs, pair_off, groups, blocks);
}

template <int W, int BLOCKS, int ROWS, int GROUPS, int ROWS_PER_THREAD, int OUTS_PER_THREAD, int THREADS>
__global__ void __launch_bounds__(THREADS, 1) taabe58(float *xg, int x_off, float *decoded, unsigned char *codes,
                                                    int w_off, int groups, int blocks, int rows, float *y) {
    grid_gpu g;
    qmatmul_tile_body<W, BLOCKS, ROWS, GROUPS, ROWS_PER_THREAD, OUTS_PER_THREAD, THREADS>(
        g, xg, x_off, decoded, codes, w_off, groups, blocks, rows, y);
}
#define QX_TILE(w) taabe58<w, 16, 64, 1, 32, 4, 128>
extern const qx_qtile_kernel QX_QMATMUL_TILES[8] = {QX_TILE(1), QX_TILE(2), QX_TILE(3), QX_TILE(4),
                                                    QX_TILE(5), QX_TILE(6), QX_TILE(7), QX_TILE(8)};
#undef QX_TILE

__global__ void taabe156(float *y, int rows, int m, float *out) {
    grid_gpu g;
    qtiles_to_rows_body(g, y, rows, m, out);
}
