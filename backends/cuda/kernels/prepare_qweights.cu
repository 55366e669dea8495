// Device module: weight preparation of the quantised product.
#include "backends/cuda/kernels/prepare_qweights_body.h"
#include "backends/cuda/kernels/qmatmul_kernels.h"

#define QX_PREPARE(name, w)                                                     \
    __global__ void name(unsigned char *codes, int w_off, int groups, int blocks) { \
        grid_gpu g;                                                             \
        qprepare_body<w>(g, codes, w_off, groups, blocks);                      \
    }
QX_PREPARE(taabe239, 3)
QX_PREPARE(taabe5, 5)
QX_PREPARE(taabe137, 6)
QX_PREPARE(taabe229, 7)
#undef QX_PREPARE
