// Quantised weight matrices: block and scale formats, the per-level kernel
// tables of the quantised matrix product (operator 32) and of the weight
// preparation (operator 33), and the kernels they hold.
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

#include "kernels/cpu-level.h"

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

// ---- Prepared input groups. Every product first prepares its input groups
// (8 floats each): the left-to-right sum of each group, and on the integer
// paths (widths 1-4 of the SSE4.1, AVX and AVX2 levels) its eight 8-bit
// codes, minimum and step as well (min, step = (max - min) / 255, codes
// rounded half away from zero; qgroup-prepare.h).
typedef struct qgroup_inputs {
    uint8_t *codes;  // 8 per group (integer paths; else null)
    float *mins;     // integer paths; else null
    float *steps;    // integer paths; else null
    float *sums;
} qgroup_inputs;
// Prepares groups [begin, end) of x into `out`, at the same indices.
typedef void (*qgroup_prepare_fn)(const float *x, const qgroup_inputs *out, size_t begin, size_t end);

// ---- The kernels of one bit width. Each works on the output blocks it is
// given, single-threaded; the CPU operator (runtime/ops/qmatmul.cpp) splits
// a product's blocks over the device's threads.
//
// One input row: y[16 b + r] gets the contribution of groups [first, end)
// of the width added for every block b in [block_begin, block_end), the
// groups in ascending order. x8 holds the width's gathered inputs (8 per
// group, all its groups), `in` the prepared groups [first, end) at index
// g - first.
typedef struct qmv_args {
    const float *x8;
    qgroup_inputs in;
    const uint32_t *pairs;  // [block][group] of this width
    const uint8_t *codes;   // this width's blocks
    int32_t groups;         // the width's group count
    int32_t first, end;     // the groups this call adds
    float *y;
} qmv_args;
typedef void (*qmv_kernel_fn)(const qmv_args *a, size_t block_begin, size_t block_end);

// Several input rows: tiles [block][row][16] get the contribution of every
// group of the width for blocks [block_begin, block_end). xg holds the
// inputs as [group][row][8], `in` the prepared (group, row) items at index
// g * rows + row. `acc` is the calling thread's tile scratch (tile_bytes per
// input row, qmm_scratch_size), null at levels without.
typedef struct qmm_args {
    const float *xg;
    qgroup_inputs in;
    const uint32_t *pairs;
    const uint8_t *codes;
    int32_t groups;
    int32_t blocks;
    int32_t rows;
    float *tiles;
} qmm_args;
typedef void (*qmm_kernel_fn)(const qmm_args *a, size_t block_begin, size_t block_end, void *acc);
typedef void (*qweight_repack_fn)(uint8_t *block);

// ---- Kernel tables: rows by processor level, AVX-512 first (row 0) down to
// portable (row 4), or in the macOS build from portable (row 0) up to
// AVX-512 (row 4); entry w - 1 serves width w.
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
// The input preparation each width's kernels read.
extern const qgroup_prepare_fn qgroup_prepare_table[QMATMUL_LEVELS][QWEIGHT_WIDTHS];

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

// Input groups the one-row product prepares at a time (a stripe): the
// prepared groups live on the calling thread's stack, so very wide matrices
// are taken in stripes. Each output still receives its groups in ascending
// order, so the stripes do not change the result.
enum { QMV_STRIPE_GROUPS = 4096, QMV_QUANTISED_STRIPE_GROUPS = 2048 };

// ---- Input preparation (qgroup family). The portable and AVX-512 levels
// sum only; the SSE4.1, AVX and AVX2 levels also quantise for widths 1-4.
// The portable quantisation is the plain form of the three vector ones.
void qgroup_sums_portable(const float *x, const qgroup_inputs *out, size_t begin, size_t end);
void qgroup_quantize_portable(const float *x, const qgroup_inputs *out, size_t begin, size_t end);
void qgroup_sums_sse41(const float *x, const qgroup_inputs *out, size_t begin, size_t end);
void qgroup_quantize_sse41(const float *x, const qgroup_inputs *out, size_t begin, size_t end);
void qgroup_sums_avx(const float *x, const qgroup_inputs *out, size_t begin, size_t end);
void qgroup_quantize_avx(const float *x, const qgroup_inputs *out, size_t begin, size_t end);
void qgroup_sums_avx2(const float *x, const qgroup_inputs *out, size_t begin, size_t end);
void qgroup_quantize_avx2(const float *x, const qgroup_inputs *out, size_t begin, size_t end);
void qgroup_sums_avx512(const float *x, const qgroup_inputs *out, size_t begin, size_t end);

// ---- Products (qmv and qmm families), per level and width. Portable:
// widths 3, 5, 6 and 7 read the plane layout written by the portable repack
// entries, the other widths the stored form. SSE4.1 and AVX: the
// row-packed layout (qweight-row-packed.h), both giving the same bits;
// widths 1 to 4 multiply quantised inputs in 16-bit integers, widths 5 to 8
// in float. AVX2: the row-packed layout, the same split. AVX-512F: widths
// 3, 5, 6, 7 and 8 read the row-packed layout, widths 1, 2 and 4 the stored
// form, all in float with fused multiply-adds.
#define QX_DECLARE_LEVEL_WIDTH(level, w)                                                       \
    void qmv_##level##_##w##bit(const qmv_args *a, size_t block_begin, size_t block_end); \
    void qmm_##level##_##w##bit(const qmm_args *a, size_t block_begin, size_t block_end, void *acc);
#define QX_DECLARE_LEVEL(level)      \
    QX_DECLARE_LEVEL_WIDTH(level, 1) \
    QX_DECLARE_LEVEL_WIDTH(level, 2) \
    QX_DECLARE_LEVEL_WIDTH(level, 3) \
    QX_DECLARE_LEVEL_WIDTH(level, 4) \
    QX_DECLARE_LEVEL_WIDTH(level, 5) \
    QX_DECLARE_LEVEL_WIDTH(level, 6) \
    QX_DECLARE_LEVEL_WIDTH(level, 7) \
    QX_DECLARE_LEVEL_WIDTH(level, 8)
QX_DECLARE_LEVEL(portable)
QX_DECLARE_LEVEL(sse41)
QX_DECLARE_LEVEL(avx)
QX_DECLARE_LEVEL(avx2)
QX_DECLARE_LEVEL(avx512)
#undef QX_DECLARE_LEVEL
#undef QX_DECLARE_LEVEL_WIDTH

// ---- Rewrite entries of operator 33 (qweight family).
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

// The repack walk over 16-row blocks [begin, end) of a code tensor.
typedef struct qweight_repack_args {
    int32_t n_blocks;
    int32_t n_groups[QWEIGHT_WIDTHS];
    uint8_t *blocks;
    const qweight_repack_fn *row;
} qweight_repack_args;

void qweight_repack_walk(const qweight_repack_args *a, size_t begin, size_t end);

// ---- Tile copy-out of the several-row product: tiles [block][row][16] to
// row-major y, for input rows [row_begin, row_end), blocks [block_begin,
// block_end) and tile columns [col_begin, col_end). The fields after y end
// a linear layer on the way out (zero: a plain copy): each value t becomes
// r = (t + vector[c]) + bias[c] (the vectors that are not null), stored as
// y = r, or y = y + r * scale with accumulate; with parts > 1 the columns
// are cut into `parts` parts, part p of row i at y[p][i] (rows x n_out/parts).
// With gate (an even number of blocks, whole blocks only) the columns are
// cut into halves u and v and y = silu(u) * v (rows x n_out/2, silu by the
// given kernel); the block range then names blocks of u, each copied out
// with the block of v of the same columns.
typedef struct qmm_copy_out_args {
    int32_t n_out;
    int32_t n_rows;
    int32_t n_blocks;
    const float *tiles;
    float *y;
    const float *vector;
    const float *bias;
    float scale;
    int32_t accumulate;
    int32_t parts;
    int32_t gate;
    void (*silu)(size_t n, const float *in, float *out);
} qmm_copy_out_args;

void qmm_copy_out(const qmm_copy_out_args *a, size_t row_begin, size_t row_end, size_t block_begin,
                  size_t block_end, size_t col_begin, size_t col_end);

// Whether a copy-out only copies (no vector, no accumulation, one part, no
// gate).
static inline int qmm_copy_out_plain(const qmm_copy_out_args *a) {
    return !a->vector && !a->bias && !a->accumulate && a->parts <= 1 && !a->gate;
}

// The blocks a copy-out's block range counts: all, or those of u when gated.
static inline size_t qmm_copy_out_blocks(const qmm_copy_out_args *a) {
    return (size_t)(a->gate ? a->n_blocks / 2 : a->n_blocks);
}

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
