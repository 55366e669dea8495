// The per-level kernel tables, AVX-512 first. Until a level has kernels of
// its own, its rows of all three tables hold the portable entries, so the
// layout a level's repack row writes is always the one its products read.
#include "kernels/qmatmul/qmatmul.h"

extern "C" {

#define QX_PORTABLE_QMV_ROW                                                                                  \
    {qmv_portable_1bit, qmv_portable_2bit, qmv_portable_3bit, qmv_portable_4bit,                           \
     qmv_portable_5bit, qmv_portable_6bit, qmv_portable_7bit, qmv_portable_8bit}
#define QX_PORTABLE_QMM_ROW                                                                                  \
    {qmm_portable_1bit, qmm_portable_2bit, qmm_portable_3bit, qmm_portable_4bit,                           \
     qmm_portable_5bit, qmm_portable_6bit, qmm_portable_7bit, qmm_portable_8bit}
#define QX_PORTABLE_REPACK_ROW(none)                                                                         \
    {none, none, qweight_repack_portable_3bit, qweight_repack_none, qweight_repack_portable_5bit,          \
     qweight_repack_portable_6bit, qweight_repack_portable_7bit, qweight_repack_none}

const qmv_kernel_fn qmv_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] = {
    QX_PORTABLE_QMV_ROW,  // AVX-512
    QX_PORTABLE_QMV_ROW,  // AVX2
    QX_PORTABLE_QMV_ROW,  // AVX
    QX_PORTABLE_QMV_ROW,  // SSE4.1
    QX_PORTABLE_QMV_ROW,  // portable
};

const qmm_kernel_fn qmm_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] = {
    QX_PORTABLE_QMM_ROW, QX_PORTABLE_QMM_ROW, QX_PORTABLE_QMM_ROW, QX_PORTABLE_QMM_ROW, QX_PORTABLE_QMM_ROW,
};

const qweight_repack_fn qweight_repack_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] = {
    QX_PORTABLE_REPACK_ROW(qweight_repack_none_avx512),  // AVX-512
    QX_PORTABLE_REPACK_ROW(qweight_repack_none),         // AVX2
    QX_PORTABLE_REPACK_ROW(qweight_repack_none),         // AVX
    QX_PORTABLE_REPACK_ROW(qweight_repack_none),         // SSE4.1
    QX_PORTABLE_REPACK_ROW(qweight_repack_none),         // portable
};

const qmm_scratch_size qmm_scratch_table[QMATMUL_LEVELS] = {
    {4, 64, 64},   // AVX-512
    {20, 64, 32},  // AVX2
    {20, 64, 32},  // AVX
    {20, 64, 32},  // SSE4.1
    {4, 0, 32},    // portable: no tile scratch
};

}  // extern "C"
