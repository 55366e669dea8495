// Kernels of the quantised matrix product (module qmatmul.cu) and of the
// weight preparation (module prepare_qweights.cu), C++ linkage as in
// cuda_kernels.h.
#pragma once

#include "backends/cuda/kernels/cuda_kernels.h"

// Input gather of one row: permuted[i] = x[perm[i]].
QX_KERNEL void taabe121(float *x, unsigned int *perm, int k, float *permuted);

// One input row, one kernel per bit width 1..8: (permuted inputs, first input
// of the width, scale pairs, first pair of the width, codes, first code byte
// of the width, groups of the width, output blocks, y).
#define QX_QMATVEC_KERNEL(name)                                                                              \
    QX_KERNEL void name(float *permuted, int in_off, unsigned short *pairs, int pair_off, unsigned char *codes, \
                        int w_off, int groups, int blocks, float *y)
QX_QMATVEC_KERNEL(taabe321);  // 1 bit
QX_QMATVEC_KERNEL(taabe199);  // 2 bits
QX_QMATVEC_KERNEL(taabe142);  // 3 bits
QX_QMATVEC_KERNEL(taabe129);  // 4 bits
QX_QMATVEC_KERNEL(taabe33);   // 5 bits
QX_QMATVEC_KERNEL(taabe117);  // 6 bits
QX_QMATVEC_KERNEL(taabe255);  // 7 bits
QX_QMATVEC_KERNEL(taabe220);  // 8 bits
#undef QX_QMATVEC_KERNEL

// Several rows: inputs gathered group-major, X[((i/8)*rows + n)*8 + i%8].
QX_KERNEL void taabe109(float *x, unsigned int *perm, int rows, int k, float *xg);
// Scale pairs of one width decoded to floats (offset, scale per block and group).
QX_KERNEL void taabe328(float *decoded, unsigned short *pairs, int pair_off, int groups, int blocks);
// Tiled product of one width: W bits, BLOCKS output blocks by ROWS input rows
// per thread block, GROUPS groups per staging step, ROWS_PER_THREAD input rows
// and OUTS_PER_THREAD output rows per thread, THREADS threads. (gathered
// inputs, first gathered input of the width times rows, decoded pairs, codes,
// first code byte of the width, groups of the width, output blocks, rows,
// y in tiled order y[(block*rows + n)*16 + r]).
template <int W, int BLOCKS, int ROWS, int GROUPS, int ROWS_PER_THREAD, int OUTS_PER_THREAD, int THREADS>
QX_KERNEL void taabe58(float *xg, int x_off, float *decoded, unsigned char *codes, int w_off, int groups, int blocks,
                       int rows, float *y);
// The eight instances taabe58<w, 16, 64, 1, 32, 4, 128>, w = 1..8. The
// toolchain keeps a template kernel's host stub local to its module, so
// other files reach the instances through this table.
typedef void (*qx_qtile_kernel)(float *, int, float *, unsigned char *, int, int, int, int, float *);
extern const qx_qtile_kernel QX_QMATMUL_TILES[8];

// Tiled output back to row order: out[n*m + o] = y[((o/16)*rows + n)*16 + o%16].
QX_KERNEL void taabe156(float *y, int rows, int m, float *out);

// Weight preparation, in place: the blocks of one width (3, 5, 6, 7) split
// into 4-, 2- and 1-bit planes. (codes, first byte of the width, groups of the
// width, output blocks).
QX_KERNEL void taabe239(unsigned char *codes, int w_off, int groups, int blocks);  // 3 bits
QX_KERNEL void taabe5(unsigned char *codes, int w_off, int groups, int blocks);    // 5 bits
QX_KERNEL void taabe137(unsigned char *codes, int w_off, int groups, int blocks);  // 6 bits
QX_KERNEL void taabe229(unsigned char *codes, int w_off, int groups, int blocks);  // 7 bits
