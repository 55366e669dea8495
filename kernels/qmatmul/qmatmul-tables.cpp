// The per-level kernel tables, AVX-512 first (the macOS build: portable
// first, qmatmul.h). The layout a level's repack
// row writes is always the one its products read: until a level has kernels
// of its own, it runs those of a lower level that reads the same layout (the
// AVX-512 row keeps the portable layout and kernels).
#include "kernels/qmatmul/qmatmul.h"

// Each row lists one level's kernels for widths 1 to 8, so a table is indexed as [level][width -
// 1].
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
// Widths 1 and 2 take qweight_repack_none. Widths 3-8 take the level's own repack, which writes
// the layout that unpack16 and unpack32 read.
#define QX_ROW_PACKED_REPACK_ROW(level)                                                                       \
    {qweight_repack_none,         qweight_repack_none,         qweight_repack_##level##_3bit,                 \
     qweight_repack_##level##_4bit, qweight_repack_##level##_5bit, qweight_repack_##level##_6bit,              \
     qweight_repack_##level##_7bit, qweight_repack_##level##_8bit}
// The macro argument fills widths 1 and 2. Widths 4 and 8 take qweight_repack_none, and widths 3,
// 5, 6 and 7 take a portable repack.
#define QX_PORTABLE_REPACK_ROW(none)                                                                         \
    {none, none, qweight_repack_portable_3bit, qweight_repack_none, qweight_repack_portable_5bit,          \
     qweight_repack_portable_6bit, qweight_repack_portable_7bit, qweight_repack_none}

#define QX_AVX512_QMV_ROW                                                                                     \
    {qmv_avx512_1bit, qmv_avx512_2bit, qmv_avx512_3bit, qmv_avx512_4bit, qmv_avx512_5bit, qmv_avx512_6bit,   \
     qmv_avx512_7bit, qmv_avx512_8bit}
#define QX_AVX512_QMM_ROW                                                                                     \
    {qmm_avx512_1bit, qmm_avx512_2bit, qmm_avx512_3bit, qmm_avx512_4bit, qmm_avx512_5bit, qmm_avx512_6bit,   \
     qmm_avx512_7bit, qmm_avx512_8bit}
// Widths 1 and 2 take qweight_repack_none_avx512 instead of the shared qweight_repack_none.
#define QX_AVX512_REPACK_ROW                                                                                  \
    {qweight_repack_none_avx512, qweight_repack_none_avx512, qweight_repack_avx512_3bit,                     \
     qweight_repack_avx512_4bit, qweight_repack_avx512_5bit, qweight_repack_avx512_6bit,                     \
     qweight_repack_avx512_7bit, qweight_repack_avx512_8bit}
// Brace initialiser for qmm_scratch_size, in the order per-group bytes, tile bytes, tile
// alignment.
#define QX_SCRATCH(group_bytes, tile_bytes, tile_align) {group_bytes, tile_bytes, tile_align}
// Widths 1-4 quantise their inputs, widths 5-8 only sum them.
#define QX_QUANTISING_PREPARE_ROW(level)                                                                       \
    {qgroup_quantize_##level, qgroup_quantize_##level, qgroup_quantize_##level, qgroup_quantize_##level,          \
     qgroup_sums_##level,     qgroup_sums_##level,     qgroup_sums_##level,     qgroup_sums_##level}
// Every width only sums its inputs. The portable kernels read nothing of a prepared group but
// in.sums and the float inputs.
#define QX_SUMS_PREPARE_ROW(level)                                                                             \
    {qgroup_sums_##level, qgroup_sums_##level, qgroup_sums_##level, qgroup_sums_##level,                      \
     qgroup_sums_##level, qgroup_sums_##level, qgroup_sums_##level, qgroup_sums_##level}

// The rows of one table given from AVX-512 down, stored in the build's order.
#if QX_PLATFORM_MACOS
#define QX_LEVEL_ROWS(avx512, avx2, avx, sse41, portable) {portable, sse41, avx, avx2, avx512}
#else
// Arguments always come from AVX-512 down. Outside macOS they are stored as given, so level 0 is
// AVX-512. Every table goes through this one macro, so a level index selects matching rows in all
// of them.
#define QX_LEVEL_ROWS(avx512, avx2, avx, sse41, portable) {avx512, avx2, avx, sse41, portable}
#endif

// A caller takes qmv_kernel_table[level][width - 1], and the level must match the one whose repack
// and prepare entries produced the weights and inputs.
const qmv_kernel_fn qmv_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] =
    QX_LEVEL_ROWS(QX_AVX512_QMV_ROW, QX_LEVEL_QMV_ROW(avx2), QX_LEVEL_QMV_ROW(avx), QX_LEVEL_QMV_ROW(sse41),
                  QX_PORTABLE_QMV_ROW);

const qmm_kernel_fn qmm_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] =
    QX_LEVEL_ROWS(QX_AVX512_QMM_ROW, QX_LEVEL_QMM_ROW(avx2), QX_LEVEL_QMM_ROW(avx), QX_LEVEL_QMM_ROW(sse41),
                  QX_PORTABLE_QMM_ROW);

// A level's repack must come from the same level as its kernels. The SSE4.1, AVX and AVX2 rows
// write the row-packed layout, and the portable row the layout that extract<W> reads.
const qweight_repack_fn qweight_repack_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] =
    QX_LEVEL_ROWS(QX_AVX512_REPACK_ROW, QX_ROW_PACKED_REPACK_ROW(avx2), QX_ROW_PACKED_REPACK_ROW(avx),
                  QX_ROW_PACKED_REPACK_ROW(sse41), QX_PORTABLE_REPACK_ROW(qweight_repack_none));

// The SSE4.1, AVX and AVX2 rows quantise inputs for widths 1-4, because int_update needs in.codes,
// in.steps and in.mins. Widths 5-8 read float inputs and in.sums only.
const qgroup_prepare_fn qgroup_prepare_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS] =
    QX_LEVEL_ROWS(QX_SUMS_PREPARE_ROW(avx512), QX_QUANTISING_PREPARE_ROW(avx2), QX_QUANTISING_PREPARE_ROW(avx),
                  QX_QUANTISING_PREPARE_ROW(sse41), QX_SUMS_PREPARE_ROW(portable));

// Only AVX-512 has tile scratch: below it the tiles are the accumulators.
const qmm_scratch_size qmm_scratch_table[QMATMUL_LEVELS] =
    QX_LEVEL_ROWS(QX_SCRATCH(4, 64, 64), QX_SCRATCH(20, 0, 32), QX_SCRATCH(20, 0, 32), QX_SCRATCH(20, 0, 32),
                  QX_SCRATCH(4, 0, 32));
