// The per-level kernel tables, AVX-512 first. The layout a level's repack
// row writes is always the one its products read: until a level has kernels
// of its own, it runs those of a lower level that reads the same layout (the
// AVX-512 row keeps the portable layout and kernels).
#include "kernels/qmatmul/qmatmul.h"

#include "kernels/qmatmul/avx2/qmatmul-avx2.h"

extern "C" {

#define QX_PORTABLE_QMV_ROW                                                                                  \
    {qmv_portable_1bit, qmv_portable_2bit, qmv_portable_3bit, qmv_portable_4bit,                           \
     qmv_portable_5bit, qmv_portable_6bit, qmv_portable_7bit, qmv_portable_8bit}
#define QX_PORTABLE_QMM_ROW                                                                                  \
    {qmm_portable_1bit, qmm_portable_2bit, qmm_portable_3bit, qmm_portable_4bit,                           \
     qmm_portable_5bit, qmm_portable_6bit, qmm_portable_7bit, qmm_portable_8bit}
#define QX_LEVEL_QMV_ROW(level)                                                                               \
    {qmv_##level##_1bit, qmv_##level##_2bit, qmv_##level##_3bit, qmv_##level##_4bit,                          \
     qmv_##level##_5bit, qmv_##level##_6bit, qmv_##level##_7bit, qmv_##level##_8bit}
#define QX_LEVEL_QMM_ROW(level)                                                                               \
    {qmm_##level##_1bit, qmm_##level##_2bit, qmm_##level##_3bit, qmm_##level##_4bit,                          \
     qmm_##level##_5bit, qmm_##level##_6bit, qmm_##level##_7bit, qmm_##level##_8bit}
#define QX_ROW_PACKED_REPACK_ROW(level)                                                                       \
    {qweight_repack_none,         qweight_repack_none,         qweight_repack_##level##_3bit,                 \
     qweight_repack_##level##_4bit, qweight_repack_##level##_5bit, qweight_repack_##level##_6bit,              \
     qweight_repack_##level##_7bit, qweight_repack_##level##_8bit}
#define QX_PORTABLE_REPACK_ROW(none)                                                                         \
    {none, none, qweight_repack_portable_3bit, qweight_repack_none, qweight_repack_portable_5bit,          \
     qweight_repack_portable_6bit, qweight_repack_portable_7bit, qweight_repack_none}

const qmv_kernel_fn qmv_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] = {
    {qmv_avx512_1bit, qmv_avx512_2bit, qmv_avx512_3bit, qmv_avx512_4bit, qmv_avx512_5bit, qmv_avx512_6bit,
     qmv_avx512_7bit, qmv_avx512_8bit},  // AVX-512
    QX_LEVEL_QMV_ROW(avx2),   // AVX2
    QX_LEVEL_QMV_ROW(avx),    // AVX
    QX_LEVEL_QMV_ROW(sse41),  // SSE4.1
    QX_PORTABLE_QMV_ROW,  // portable
};

const qmm_kernel_fn qmm_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] = {
    {qmm_avx512_1bit, qmm_avx512_2bit, qmm_avx512_3bit, qmm_avx512_4bit, qmm_avx512_5bit, qmm_avx512_6bit,
     qmm_avx512_7bit, qmm_avx512_8bit},  // AVX-512
    QX_LEVEL_QMM_ROW(avx2),   // AVX2
    QX_LEVEL_QMM_ROW(avx),    // AVX
    QX_LEVEL_QMM_ROW(sse41),  // SSE4.1
    QX_PORTABLE_QMM_ROW,      // portable
};

const qweight_repack_fn qweight_repack_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] = {
    {qweight_repack_none_avx512, qweight_repack_none_avx512, qweight_repack_avx512_3bit, qweight_repack_avx512_4bit,
     qweight_repack_avx512_5bit, qweight_repack_avx512_6bit, qweight_repack_avx512_7bit,
     qweight_repack_avx512_8bit},  // AVX-512
    QX_ROW_PACKED_REPACK_ROW(avx2),                      // AVX2
    QX_ROW_PACKED_REPACK_ROW(avx),                       // AVX
    QX_ROW_PACKED_REPACK_ROW(sse41),                     // SSE4.1
    QX_PORTABLE_REPACK_ROW(qweight_repack_none),         // portable
};

const qmm_scratch_size qmm_scratch_table[QMATMUL_LEVELS] = {
    {4, 64, 64},  // AVX-512
    {20, 0, 32},  // AVX2, AVX, SSE4.1 and portable: the tiles are the accumulators
    {20, 0, 32},
    {20, 0, 32},
    {4, 0, 32},
};

}  // extern "C"
