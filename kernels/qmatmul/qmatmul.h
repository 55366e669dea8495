// Quantised weight matrices: block and scale formats, the per-level kernel
// tables of the quantised matrix product, and the pool tasks shared by the
// CPU entries of operators 32 (product) and 33 (weight preparation).
//
// A quantised matrix has 16*B output rows and 8*N inputs. Inputs reach it
// through a permutation into N groups of 8; each group has one bit width
// (1..8), groups sorted by width. Each (16-row block, group) pair is one
// qweight_block of 16*w bytes with its own scale and offset. Blocks of one
// width follow each other block-major, group-minor; widths follow from 1 to 8.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "runtime/cpu/cpu_device.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QWEIGHT_ROWS = 16, QWEIGHT_INPUTS = 8, QWEIGHT_CODES = 128, QWEIGHT_WIDTHS = 8, QMATMUL_LEVELS = 5 };

// ---- qscale16: sign bit 15, exponent bits 10-14 (bias 35), mantissa bits
// 0-9 without implicit one. value = (-1)^s * m * 2^(e - 35), exact in float.
extern const float qscale16_exponent_table[32];

static inline float qscale16_decode(uint32_t v) {
    float magnitude = (float)(v & 0x3FFu) * qscale16_exponent_table[(v >> 10) & 31u];
    return magnitude * ((v & 0x8000u) ? -1.0f : 1.0f);
}
// Offset in the low half of a pair word, scale in the high half.
static inline float qpair_offset(uint32_t pair) { return qscale16_decode(pair & 0xFFFFu); }
static inline float qpair_scale(uint32_t pair) { return qscale16_decode(pair >> 16); }

// ---- Stored block: LSB-first bit stream, code i = row*8 + input occupies
// stream bits w*i .. w*i + w - 1.
// Reads all 128 codes of a stored block of any width 1..8.
void qweight_unpack(const uint8_t *block, int32_t width, int32_t out[QWEIGHT_CODES]);
void qweight_unpack_3bit(const uint8_t *block, int32_t out[QWEIGHT_CODES]);
void qweight_unpack_5bit(const uint8_t *block, int32_t out[QWEIGHT_CODES]);
void qweight_unpack_6bit(const uint8_t *block, int32_t out[QWEIGHT_CODES]);
void qweight_unpack_7bit(const uint8_t *block, int32_t out[QWEIGHT_CODES]);

// ---- Kernel tables: rows by processor level, AVX-512 first (row 0) down to
// portable (row 4); entry w - 1 serves width w.
typedef void (*qmv_kernel_fn)(const cpu_device *device, const float *x8, const uint32_t *pairs,
                              const uint8_t *codes, int32_t groups, int32_t blocks, float *y);
typedef void (*qmm_kernel_fn)(const cpu_device *device, const float *xg, const uint32_t *pairs,
                              const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows,
                              void *group_scratch, void *tile_scratch, float *tiles);
typedef void (*qweight_repack_fn)(uint8_t *block);

enum {
    QMATMUL_ROW_AVX512 = 0,
    QMATMUL_ROW_AVX2 = 1,
    QMATMUL_ROW_AVX = 2,
    QMATMUL_ROW_SSE41 = 3,
    QMATMUL_ROW_PORTABLE = 4,
};

extern const qmv_kernel_fn qmv_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS];
extern const qmm_kernel_fn qmm_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS];
extern const qweight_repack_fn qweight_repack_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS];

// Table row for a feature set: the highest flag present wins.
int32_t qmatmul_table_row(int32_t cpu_features);

// ---- Group sums: sums[i] = x[8i] + ... + x[8i+7], left to right in float,
// for the groups of chunk `item` of n_chunks over n.
typedef struct qmm_group_sums_ctx {
    const float *x;
    float *sums;
    int32_t n;
    int32_t n_chunks;
} qmm_group_sums_ctx;

void qmm_group_sums_portable(void *context, size_t item);

// ---- Portable kernels (row 4). Widths 3, 5, 6 and 7 read the plane layout
// written by the portable repack entries; the other widths read the stored form.
#define QX_DECLARE_PORTABLE(w)                                                                              \
    void qmv_portable_##w##bit(const cpu_device *device, const float *x8, const uint32_t *pairs,            \
                               const uint8_t *codes, int32_t groups, int32_t blocks, float *y);             \
    void qmm_portable_##w##bit(const cpu_device *device, const float *xg, const uint32_t *pairs,            \
                               const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows,          \
                               void *group_scratch, void *tile_scratch, float *tiles);                      \
    void qmv_portable_##w##bit_task(void *context, size_t item);                                            \
    void qmm_portable_##w##bit_task(void *context, size_t item);
QX_DECLARE_PORTABLE(1)
QX_DECLARE_PORTABLE(2)
QX_DECLARE_PORTABLE(3)
QX_DECLARE_PORTABLE(4)
QX_DECLARE_PORTABLE(5)
QX_DECLARE_PORTABLE(6)
QX_DECLARE_PORTABLE(7)
QX_DECLARE_PORTABLE(8)
#undef QX_DECLARE_PORTABLE

// Task contexts of the portable kernels.
typedef struct qmv_portable_ctx {
    const float *x8;
    const float *sums;
    const uint32_t *pairs;
    const uint8_t *codes;
    float *y;
    int32_t groups;
    int32_t blocks;
    int32_t n_chunks;
} qmv_portable_ctx;

typedef struct qmm_portable_ctx {
    const float *xg;
    const float *sums;
    const uint32_t *pairs;
    const uint8_t *codes;
    int32_t blocks;
    int32_t groups;
    int32_t rows;
    float *tiles;
} qmm_portable_ctx;

// ---- AVX-512F kernels (row 0). Widths 3, 5, 6, 7 and 8 read the row-packed
// layout, widths 1, 2 and 4 the stored form.
void qmm_group_sums_avx512(void *context, size_t chunk);

#define QX_DECLARE_AVX512(w)                                                                                \
    void qmv_avx512_##w##bit(const cpu_device *device, const float *x, const uint32_t *pairs,              \
                             const uint8_t *blocks, int32_t n_groups, int32_t n_blocks, float *y);          \
    void qmm_avx512_##w##bit(const cpu_device *device, const float *x, const uint32_t *pairs,              \
                             const uint8_t *blocks, int32_t n_groups, int32_t n_blocks, int32_t n_rows,     \
                             void *scratch, void *acc, float *tiles);                                       \
    void qmv_avx512_##w##bit_task(void *context, size_t chunk);                                             \
    void qmm_avx512_##w##bit_task(void *context, size_t thread, size_t block);
QX_DECLARE_AVX512(1)
QX_DECLARE_AVX512(2)
QX_DECLARE_AVX512(3)
QX_DECLARE_AVX512(4)
QX_DECLARE_AVX512(5)
QX_DECLARE_AVX512(6)
QX_DECLARE_AVX512(7)
QX_DECLARE_AVX512(8)
#undef QX_DECLARE_AVX512

// ---- Rewrite entries of operator 33.
void qweight_repack_none(uint8_t *block);
void qweight_repack_none_avx512(uint8_t *block);
void qweight_repack_portable_3bit(uint8_t *block);
void qweight_repack_portable_5bit(uint8_t *block);
void qweight_repack_portable_6bit(uint8_t *block);
void qweight_repack_portable_7bit(uint8_t *block);
void qweight_repack_avx512_3bit(uint8_t *block);
void qweight_repack_avx512_4bit(uint8_t *block);
void qweight_repack_avx512_5bit(uint8_t *block);
void qweight_repack_avx512_6bit(uint8_t *block);
void qweight_repack_avx512_7bit(uint8_t *block);
void qweight_repack_avx512_8bit(uint8_t *block);

// The repack walk over one 16-row block (item = block index).
typedef struct qweight_repack_ctx {
    int32_t n_blocks;
    int32_t n_groups[QWEIGHT_WIDTHS];
    uint8_t *blocks;
    const qweight_repack_fn *row;
} qweight_repack_ctx;

void qweight_repack_task(void *context, size_t block);

// ---- Tile copy-out of the several-row product: tiles [block][row][16] to
// row-major y.
typedef struct qmm_copy_out_ctx {
    int32_t n_out;
    int32_t n_rows;
    int32_t n_blocks;
    const float *tiles;
    float *y;
    int32_t row_chunks;
    int32_t block_chunks;
    int32_t col_chunks;
} qmm_copy_out_ctx;

void qmm_copy_out_task(void *context, size_t i, size_t j, size_t k);

// Byte offset of the first block of width w (1..8) in the code tensor, and
// pair index of its first pair; 64-bit so counts from a model file cannot wrap.
static inline int64_t qweight_width_byte_start(const int32_t groups[QWEIGHT_WIDTHS], int64_t blocks, int32_t w) {
    int64_t bytes = 0;
    for (int32_t v = 1; v < w; v++) bytes += (int64_t)16 * v * groups[v - 1] * blocks;
    return bytes;
}
static inline int64_t qweight_width_group_start(const int32_t groups[QWEIGHT_WIDTHS], int32_t w) {
    int64_t n = 0;
    for (int32_t v = 1; v < w; v++) n += groups[v - 1];
    return n;
}

#ifdef __cplusplus
}
#endif
