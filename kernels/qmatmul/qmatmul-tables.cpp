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
    {qmv_avx512_1bit, qmv_avx512_2bit, qmv_avx512_3bit, qmv_avx512_4bit, qmv_avx512_5bit, qmv_avx512_6bit,
     qmv_avx512_7bit, qmv_avx512_8bit},  // AVX-512
    QX_PORTABLE_QMV_ROW,  // AVX2
    QX_PORTABLE_QMV_ROW,  // AVX
    QX_PORTABLE_QMV_ROW,  // SSE4.1
    QX_PORTABLE_QMV_ROW,  // portable
};

const qmm_kernel_fn qmm_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] = {
    {qmm_avx512_1bit, qmm_avx512_2bit, qmm_avx512_3bit, qmm_avx512_4bit, qmm_avx512_5bit, qmm_avx512_6bit,
     qmm_avx512_7bit, qmm_avx512_8bit},  // AVX-512
    QX_PORTABLE_QMM_ROW, QX_PORTABLE_QMM_ROW, QX_PORTABLE_QMM_ROW, QX_PORTABLE_QMM_ROW,
};

const qweight_repack_fn qweight_repack_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] = {
    {qweight_repack_none_avx512, qweight_repack_none_avx512, qweight_repack_avx512_3bit, qweight_repack_avx512_4bit,
     qweight_repack_avx512_5bit, qweight_repack_avx512_6bit, qweight_repack_avx512_7bit,
     qweight_repack_avx512_8bit},  // AVX-512
    QX_PORTABLE_REPACK_ROW(qweight_repack_none),         // AVX2
    QX_PORTABLE_REPACK_ROW(qweight_repack_none),         // AVX
    QX_PORTABLE_REPACK_ROW(qweight_repack_none),         // SSE4.1
    QX_PORTABLE_REPACK_ROW(qweight_repack_none),         // portable
};

}  // extern "C"
