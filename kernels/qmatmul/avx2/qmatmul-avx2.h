// AVX2 quantised kernels: entries of the AVX2 rows of the product tables and
// the task contexts their two pool stages share. Declarations only.
//
// Widths 1-4 quantise each input group to eight 8-bit codes with its own
// minimum and step and form exact integer dot products; widths 5-8 multiply
// the float inputs by the weight codes converted to float. Both read blocks
// in the row-packed layout; no multiply-add is fused.
#pragma once

#include "kernels/qmatmul/qmatmul.h"

#ifdef __cplusplus
extern "C" {
#endif

// Input quantisation of the groups of one chunk of n_chunks over n_groups:
// codes[8g + k], mins[g], steps[g] and sums[g] of group g (x[8g .. 8g + 7]).
typedef struct qmm_quantize_ctx {
    const float *x;
    uint8_t *codes;
    float *mins;
    float *steps;
    float *sums;
    int32_t n_groups;
    int32_t n_chunks;
} qmm_quantize_ctx;

// One chunk of output blocks of the one-row product. The groups handled are
// the n_groups from `pairs` and `blocks` onwards; consecutive output blocks
// lie pair_stride groups apart (the width's whole group count, larger than
// n_groups when the inputs are taken in stripes).
typedef struct qmv_block_ctx {
    const float *x;         // widths 5-8, else null
    const uint8_t *codes;   // widths 1-4, else null
    const float *sums;
    const float *mins;      // widths 1-4, else null
    const float *steps;     // widths 1-4, else null
    const uint32_t *pairs;
    const uint8_t *blocks;
    int32_t n_groups;
    int32_t n_blocks;
    float *y;
    int32_t n_chunks;
    int32_t pair_stride;
} qmv_block_ctx;

// Several-row product: one item is blocks_per_item consecutive output
// blocks, all groups and input rows, accumulated in their tiles.
typedef struct qmm_block_ctx {
    const float *x;        // widths 5-8, else null
    const uint8_t *codes;  // widths 1-4, else null
    const float *sums;
    const float *mins;   // widths 1-4, else null
    const float *steps;  // widths 1-4, else null
    const uint32_t *pairs;
    const uint8_t *blocks;
    int32_t n_groups;
    int32_t n_blocks;
    int32_t n_rows;
    float *acc;  // unused: the tiles are the accumulators
    float *tiles;
    int32_t blocks_per_item;
} qmm_block_ctx;

void qmm_quantize_groups_avx2(void *context, size_t chunk);

#define QX_DECLARE_AVX2(w)                                                                                 \
    void qmv_avx2_##w##bit(const cpu_device *device, const float *x8, const uint32_t *pairs,               \
                           const uint8_t *codes, int32_t groups, int32_t blocks, float *y);                \
    void qmm_avx2_##w##bit(const cpu_device *device, const float *xg, const uint32_t *pairs,               \
                           const uint8_t *codes, int32_t groups, int32_t blocks, int32_t rows,             \
                           void *group_scratch, void *tile_scratch, float *tiles);                         \
    void qmv_avx2_##w##bit_task(void *context, size_t chunk);                                              \
    void qmm_avx2_##w##bit_task(void *context, size_t thread, size_t block);
QX_DECLARE_AVX2(1)
QX_DECLARE_AVX2(2)
QX_DECLARE_AVX2(3)
QX_DECLARE_AVX2(4)
QX_DECLARE_AVX2(5)
QX_DECLARE_AVX2(6)
QX_DECLARE_AVX2(7)
QX_DECLARE_AVX2(8)
#undef QX_DECLARE_AVX2

#ifdef __cplusplus
}
#endif
