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

#include "runtime/cpu/cpu_parallel.h"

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
// portable (row 4), or in the macOS build from portable (row 0) up to
// AVX-512 (row 4); entry w - 1 serves width w.
typedef void (*qmv_kernel_fn)(const cpu_device *device, const float *x8, const uint32_t *pairs,
                              const uint8_t *codes, int32_t groups, int32_t blocks, float *y);
typedef void (*qmm_kernel_fn)(const cpu_device *device, const float *xg, const uint32_t *pairs,
                              const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows,
                              void *group_scratch, void *tile_scratch, float *tiles);
typedef void (*qweight_repack_fn)(uint8_t *block);

#if QX_PLATFORM_MACOS
enum {
    QMATMUL_ROW_PORTABLE = 0,
    QMATMUL_ROW_SSE41 = 1,
    QMATMUL_ROW_AVX = 2,
    QMATMUL_ROW_AVX2 = 3,
    QMATMUL_ROW_AVX512 = 4,
};
#else
enum {
    QMATMUL_ROW_AVX512 = 0,
    QMATMUL_ROW_AVX2 = 1,
    QMATMUL_ROW_AVX = 2,
    QMATMUL_ROW_SSE41 = 3,
    QMATMUL_ROW_PORTABLE = 4,
};
#endif

extern const qmv_kernel_fn qmv_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS];
extern const qmm_kernel_fn qmm_kernel_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS];
extern const qweight_repack_fn qweight_repack_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS];

// Scratch the several-row kernels of one table row need: group_bytes per
// (input row, group) in group_scratch; tile_bytes per (thread, input row) in
// tile_scratch, aligned to tile_align (no tile scratch when tile_bytes is 0).
typedef struct qmm_scratch_size {
    int32_t group_bytes;
    int32_t tile_bytes;
    int32_t tile_align;
} qmm_scratch_size;
extern const qmm_scratch_size qmm_scratch_table[QMATMUL_LEVELS];

// Table row of a processor level (in the build's row order).
int32_t qmatmul_table_row(cpu_level level);

// Output blocks of one item of the several-row kernels that accumulate in
// the tiles themselves (SSE4.1, AVX, AVX2): such an item walks the groups
// once and, for each, runs all its blocks while that group's prepared inputs
// of every row are in the first-level cache, so the inputs are read once
// per item instead of once per block. As many blocks as keep their tiles
// (64 bytes per row each) within 8 KB, at most 8, and still four items per
// thread for the pool to balance.
static inline size_t qmm_blocks_per_item(const cpu_device *dev, size_t n_blocks, size_t rows) {
    size_t per = 8192 / (64 * (rows > 0 ? rows : 1));
    if (per > 8) per = 8;
    const size_t balance = n_blocks / (4 * (size_t)dev->threads);
    if (per > balance) per = balance;
    return per > 0 ? per : 1;
}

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

// ---- SSE4.1 (row 3) and AVX (row 2) kernels: both read the row-packed
// layout and give the same bits. Widths 1 to 4 quantise each input group to
// 8-bit codes (min, step = (max - min) / 255, halves away from zero) and
// multiply in 16-bit integers; widths 5 to 8 multiply in float.
typedef struct qgroup_quantize_context {
    const float *x;
    uint8_t *xq;
    float *mins;
    float *steps;
    float *sums;
    int32_t n;
    int32_t n_chunks;
} qgroup_quantize_context;

typedef struct qmv_task_context {
    const float *x8;     // widths 5-8; null at 1-4
    const uint8_t *xq;   // widths 1-4; null at 5-8
    const float *sums;
    const float *mins;   // widths 1-4
    const float *steps;  // widths 1-4
    const uint32_t *pairs;
    const uint8_t *codes;
    int32_t groups;
    int32_t blocks;
    float *y;
    int32_t n_chunks;
} qmv_task_context;

typedef struct qmm_task_context {
    const float *xg;     // widths 5-8; null at 1-4
    const uint8_t *xq;   // widths 1-4; null at 5-8
    const float *sums;
    const float *mins;   // widths 1-4
    const float *steps;  // widths 1-4
    const uint32_t *pairs;
    const uint8_t *codes;
    int32_t groups;
    int32_t blocks;
    int32_t rows;
    float *tiles;  // the accumulators of every block
    int32_t blocks_per_item;
} qmm_task_context;

void qmm_quantize_groups_sse41(void *context, size_t item);
void qmm_group_sums_sse41(void *context, size_t item);
void qmm_quantize_groups_avx(void *context, size_t item);
void qmm_group_sums_avx(void *context, size_t item);
void qmm_group_sums_avx2(void *context, size_t item);

#define QX_DECLARE_LEVEL_WIDTH(level, w)                                                                     \
    void qmv_##level##_##w##bit(const cpu_device *device, const float *x8, const uint32_t *pairs,            \
                                const uint8_t *codes, int32_t groups, int32_t blocks, float *y);             \
    void qmm_##level##_##w##bit(const cpu_device *device, const float *xg, const uint32_t *pairs,            \
                                const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows,          \
                                void *group_scratch, void *tile_scratch, float *tiles);                      \
    void qmv_##level##_##w##bit_task(void *context, size_t item);                                            \
    void qmm_##level##_##w##bit_task(void *context, size_t thread, size_t block);
#define QX_DECLARE_LEVEL(level)           \
    QX_DECLARE_LEVEL_WIDTH(level, 1)      \
    QX_DECLARE_LEVEL_WIDTH(level, 2)      \
    QX_DECLARE_LEVEL_WIDTH(level, 3)      \
    QX_DECLARE_LEVEL_WIDTH(level, 4)      \
    QX_DECLARE_LEVEL_WIDTH(level, 5)      \
    QX_DECLARE_LEVEL_WIDTH(level, 6)      \
    QX_DECLARE_LEVEL_WIDTH(level, 7)      \
    QX_DECLARE_LEVEL_WIDTH(level, 8)
QX_DECLARE_LEVEL(sse41)
QX_DECLARE_LEVEL(avx)
#undef QX_DECLARE_LEVEL
#undef QX_DECLARE_LEVEL_WIDTH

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
// Row-packed layout (qweight-row-packed.h) at widths 3 to 8; the three rows
// write the same bytes with their own instructions.
#define QX_DECLARE_ROW_PACKED_REPACK(level)               \
    void qweight_repack_##level##_3bit(uint8_t *block); \
    void qweight_repack_##level##_4bit(uint8_t *block); \
    void qweight_repack_##level##_5bit(uint8_t *block); \
    void qweight_repack_##level##_6bit(uint8_t *block); \
    void qweight_repack_##level##_7bit(uint8_t *block); \
    void qweight_repack_##level##_8bit(uint8_t *block);
QX_DECLARE_ROW_PACKED_REPACK(sse41)
QX_DECLARE_ROW_PACKED_REPACK(avx)
QX_DECLARE_ROW_PACKED_REPACK(avx2)
#undef QX_DECLARE_ROW_PACKED_REPACK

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
