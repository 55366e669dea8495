// Shared body of the AVX-512F quantised kernels. Each kernel file
// instantiates it for one width; the widths differ only in how the 128 codes
// come out of a block. Everything here has internal linkage, so no copy built
// with AVX-512F can be picked by the linker for a portable caller.
//
// One 16-lane vector holds one input's codes for the 16 rows of a block
// (row r in lane r). Per row and group the arithmetic is fixed and uses fused
// multiply-adds: d = c0*x0, then d = fma(ck, xk, d) for k = 1..7, then
// acc = acc + fma(d, scale, offset*sum).
#pragma once

#include "kernels/common/intrinsics-avx512.h"

#include <string.h>

#include "kernels/qmatmul/qmatmul.h"

namespace {

inline __m512i qx_load_u8x16(const uint8_t *p) { return _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i *)p)); }
inline __m512i qx_load_u16x16(const uint8_t *p) {
    return _mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i *)p));
}
inline __m512i qx_load_u32x16(const uint8_t *p) { return _mm512_loadu_si512((const void *)p); }

// (v >> shift) & mask as float, per lane.
template <int Shift, int Mask>
inline __m512 qx_field(__m512i v) {
    return _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(v, Shift), _mm512_set1_epi32(Mask)));
}

// Fields of up to 4 bits (5 bits) as floats by table: the permutes read only
// the low four (five) bits of each lane's index, so the table entry of index i
// is i masked to the field width; that saves the mask and the conversion.
inline __m512 qx_table16(int32_t mask) {
    return _mm512_cvtepi32_ps(_mm512_and_si512(
        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(mask)));
}
template <int Shift>
inline __m512 qx_lookup16(__m512i v, __m512 table) {
    return _mm512_permutexvar_ps(Shift ? _mm512_srli_epi32(v, Shift) : v, table);
}
template <int Shift>
inline __m512 qx_lookup32(__m512i v, __m512 low, __m512 high) {
    return _mm512_permutex2var_ps(low, Shift ? _mm512_srli_epi32(v, Shift) : v, high);
}

// c[k] = field k of the units v, Stride bits apart from bit 0, by table.
template <int Stride>
inline void qx_lookup16x8(__m512i v, __m512 table, __m512 c[8]) {
    c[0] = qx_lookup16<0>(v, table), c[1] = qx_lookup16<Stride>(v, table);
    c[2] = qx_lookup16<2 * Stride>(v, table), c[3] = qx_lookup16<3 * Stride>(v, table);
    c[4] = qx_lookup16<4 * Stride>(v, table), c[5] = qx_lookup16<5 * Stride>(v, table);
    c[6] = qx_lookup16<6 * Stride>(v, table), c[7] = qx_lookup16<7 * Stride>(v, table);
}

// c[k] = codes of input k for the 16 rows, as floats.
template <int W>
inline void qx_codes_avx512(const uint8_t *block, __m512 c[8]);

template <>
inline void qx_codes_avx512<1>(const uint8_t *block, __m512 c[8]) {
    qx_lookup16x8<1>(qx_load_u8x16(block), qx_table16(1), c);
}
template <>
inline void qx_codes_avx512<2>(const uint8_t *block, __m512 c[8]) {
    qx_lookup16x8<2>(qx_load_u16x16(block), qx_table16(3), c);
}
template <>
inline void qx_codes_avx512<3>(const uint8_t *block, __m512 c[8]) {
    const __m512i a = qx_load_u16x16(block), b = qx_load_u8x16(block + 32);
    const __m512 t = qx_table16(7);
    c[0] = qx_lookup16<0>(a, t), c[1] = qx_lookup16<3>(a, t), c[2] = qx_lookup16<6>(a, t);
    c[3] = qx_lookup16<9>(a, t), c[4] = qx_lookup16<12>(a, t), c[5] = qx_lookup16<0>(b, t);
    c[6] = qx_lookup16<3>(b, t);
    // Input 7: bits 0-1 in B bits 6-7, bit 2 in A bit 15 (units are zero-extended).
    c[7] = _mm512_cvtepi32_ps(
        _mm512_or_si512(_mm512_srli_epi32(b, 6), _mm512_slli_epi32(_mm512_srli_epi32(a, 15), 2)));
}
template <>
inline void qx_codes_avx512<4>(const uint8_t *block, __m512 c[8]) {
    qx_lookup16x8<4>(qx_load_u32x16(block), qx_table16(15), c);
}
template <>
inline void qx_codes_avx512<5>(const uint8_t *block, __m512 c[8]) {
    const __m512i a = qx_load_u32x16(block), b = qx_load_u8x16(block + 64);
    const __m512 lo = qx_table16(15), hi = _mm512_add_ps(lo, _mm512_set1_ps(16.0f));
    c[0] = qx_lookup32<0>(a, lo, hi), c[1] = qx_lookup32<5>(a, lo, hi), c[2] = qx_lookup32<10>(a, lo, hi);
    c[3] = qx_lookup32<15>(a, lo, hi), c[4] = qx_lookup32<20>(a, lo, hi), c[5] = qx_lookup32<25>(a, lo, hi);
    c[6] = qx_lookup32<0>(b, lo, hi);
    // Input 7: bits 0-1 in A bits 30-31, bits 2-4 in B bits 5-7.
    c[7] = _mm512_cvtepi32_ps(
        _mm512_or_si512(_mm512_srli_epi32(a, 30), _mm512_slli_epi32(_mm512_srli_epi32(b, 5), 2)));
}
template <>
inline void qx_codes_avx512<6>(const uint8_t *block, __m512 c[8]) {
    const __m512i a = qx_load_u32x16(block), b = qx_load_u16x16(block + 64);
    c[0] = qx_field<0, 63>(a), c[1] = qx_field<6, 63>(a), c[2] = qx_field<12, 63>(a), c[3] = qx_field<18, 63>(a);
    c[4] = qx_field<24, 63>(a), c[5] = qx_field<0, 63>(b), c[6] = qx_field<6, 63>(b);
    // Input 7: bits 0-1 in A bits 30-31, bits 2-5 in B bits 12-15.
    c[7] = _mm512_cvtepi32_ps(
        _mm512_or_si512(_mm512_srli_epi32(a, 30), _mm512_slli_epi32(_mm512_srli_epi32(b, 12), 2)));
}
template <>
inline void qx_codes_avx512<7>(const uint8_t *block, __m512 c[8]) {
    const __m512i a = qx_load_u32x16(block), b = qx_load_u16x16(block + 64), cc = qx_load_u8x16(block + 96);
    c[0] = qx_field<0, 127>(a), c[1] = qx_field<7, 127>(a), c[2] = qx_field<14, 127>(a), c[3] = qx_field<21, 127>(a);
    c[4] = qx_field<0, 127>(b), c[5] = qx_field<7, 127>(b), c[6] = qx_field<0, 127>(cc);
    // Input 7: bits 0-3 in A bits 28-31, bits 4-5 in B bits 14-15, bit 6 in C bit 7.
    const __m512i low = _mm512_srli_epi32(a, 28);
    const __m512i mid = _mm512_slli_epi32(_mm512_srli_epi32(b, 14), 4);
    const __m512i top = _mm512_slli_epi32(_mm512_srli_epi32(cc, 7), 6);
    c[7] = _mm512_cvtepi32_ps(_mm512_or_si512(_mm512_or_si512(low, mid), top));
}
template <>
inline void qx_codes_avx512<8>(const uint8_t *block, __m512 c[8]) {
    const __m512i a = qx_load_u32x16(block), b = qx_load_u32x16(block + 64);
    c[0] = qx_field<0, 255>(a), c[1] = qx_field<8, 255>(a), c[2] = qx_field<16, 255>(a);
    c[3] = _mm512_cvtepi32_ps(_mm512_srli_epi32(a, 24));
    c[4] = qx_field<0, 255>(b), c[5] = qx_field<8, 255>(b), c[6] = qx_field<16, 255>(b);
    c[7] = _mm512_cvtepi32_ps(_mm512_srli_epi32(b, 24));
}

// d = c0*x0, then d = fma(ck, xk, d) for k = 1..7, inputs broadcast.
inline __m512 qx_dot_avx512(const __m512 c[8], const float *x) {
    __m512 d = _mm512_mul_ps(c[0], _mm512_set1_ps(x[0]));
    d = _mm512_fmadd_ps(c[1], _mm512_set1_ps(x[1]), d);
    d = _mm512_fmadd_ps(c[2], _mm512_set1_ps(x[2]), d);
    d = _mm512_fmadd_ps(c[3], _mm512_set1_ps(x[3]), d);
    d = _mm512_fmadd_ps(c[4], _mm512_set1_ps(x[4]), d);
    d = _mm512_fmadd_ps(c[5], _mm512_set1_ps(x[5]), d);
    d = _mm512_fmadd_ps(c[6], _mm512_set1_ps(x[6]), d);
    return _mm512_fmadd_ps(c[7], _mm512_set1_ps(x[7]), d);
}

// qscale16 values of 16 lanes (value in the low 16 bits of each lane):
// (mantissa * 2^(exponent - 35)), negated when bit 15 is set. The product is
// exact and the negation flips the sign bit, so every lane equals the scalar
// decoding bit for bit.
inline __m512 qx_decode16_avx512(__m512i v) {
    const __m512 low = _mm512_loadu_ps(qscale16_exponent_table), high = _mm512_loadu_ps(qscale16_exponent_table + 16);
    const __m512i exponent = _mm512_and_si512(_mm512_srli_epi32(v, 10), _mm512_set1_epi32(31));
    const __m512 mantissa = _mm512_cvtepi32_ps(_mm512_and_si512(v, _mm512_set1_epi32(0x3FF)));
    const __m512 magnitude = _mm512_mul_ps(mantissa, _mm512_permutex2var_ps(low, exponent, high));
    const __m512i sign = _mm512_slli_epi32(_mm512_and_si512(v, _mm512_set1_epi32(0x8000)), 16);
    return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(magnitude), sign));
}

// The same for one value, without a branch on the sign.
inline float qx_decode16_scalar(uint32_t v) {
    float magnitude = (float)(v & 0x3FFu) * qscale16_exponent_table[(v >> 10) & 31u];
    uint32_t bits;
    memcpy(&bits, &magnitude, sizeof bits);
    bits ^= (v & 0x8000u) << 16;
    memcpy(&magnitude, &bits, sizeof bits);
    return magnitude;
}

// One input row: output blocks [begin, end) over the groups [first, end)
// of the call, whose sums sit at sums[g - first].
template <int W>
void qx_qmv_blocks_avx512(const qmv_args *ctx, size_t begin, size_t end) {
    const size_t groups = (size_t)ctx->groups, first = (size_t)ctx->first;
    const size_t last = (size_t)ctx->end;
    __m512 c[8];
    for (size_t n = begin; n < end; n++) {
        float *out = ctx->y + 16 * n;
        __m512 acc = _mm512_loadu_ps(out);
        const uint32_t *pairs = ctx->pairs + n * groups;
        const uint8_t *blocks = ctx->codes + n * groups * 16 * W;
        // Scales and offset terms of up to 16 groups at a time, then the
        // groups one after another.
        for (size_t g0 = first; g0 < last; g0 += 16) {
            const size_t count = last - g0 < 16 ? last - g0 : 16;
            const __mmask16 lanes = (__mmask16)((1u << count) - 1u);
            const __m512i p = _mm512_maskz_loadu_epi32(lanes, pairs + g0);
            const __m512 offsets = qx_decode16_avx512(_mm512_and_si512(p, _mm512_set1_epi32(0xFFFF)));
            alignas(64) float scales[16], terms[16];
            _mm512_store_ps(scales, qx_decode16_avx512(_mm512_srli_epi32(p, 16)));
            _mm512_store_ps(terms, _mm512_mul_ps(offsets, _mm512_maskz_loadu_ps(lanes, ctx->in.sums + (g0 - first))));
            for (size_t i = 0; i < count; i++) {
                const size_t g = g0 + i;
                qx_codes_avx512<W>(blocks + g * 16 * W, c);
                const __m512 d = qx_dot_avx512(c, ctx->x8 + 8 * g);
                acc = _mm512_add_ps(acc, _mm512_fmadd_ps(d, _mm512_set1_ps(scales[i]), _mm512_set1_ps(terms[i])));
            }
        }
        _mm512_storeu_ps(out, acc);
    }
}

// Several input rows: output block n for every input row, accumulated in
// the calling thread's 64-byte-aligned area `acc` (16 floats per row).
template <int W>
void qx_qmm_block_avx512(const qmm_args *ctx, size_t n, float *acc) {
    const size_t groups = (size_t)ctx->groups, rows = (size_t)ctx->rows;
    float *tiles = ctx->tiles + n * rows * 16;
    for (size_t j = 0; j < rows; j++) _mm512_store_ps(acc + 16 * j, _mm512_loadu_ps(tiles + 16 * j));
    const uint32_t *pairs = ctx->pairs + n * groups;
    const uint8_t *blocks = ctx->codes + n * groups * 16 * W;
    __m512 c[8];
    for (size_t g = 0; g < groups; g++) {
        qx_codes_avx512<W>(blocks + g * 16 * W, c);
        const uint32_t pair = pairs[g];
        const float o = qx_decode16_scalar(pair & 0xFFFFu);
        const __m512 s = _mm512_set1_ps(qx_decode16_scalar(pair >> 16));
        const float *x = ctx->xg + g * rows * 8;
        const float *sums = ctx->in.sums + g * rows;
        size_t j = 0;
        // Four input rows side by side, so four independent chains of
        // fused multiply-adds are in flight; each row keeps its own order.
        for (; j + 4 <= rows; j += 4) {
            const float *x0 = x + 8 * j, *x1 = x0 + 8, *x2 = x0 + 16, *x3 = x0 + 24;
            __m512 d0 = _mm512_mul_ps(c[0], _mm512_set1_ps(x0[0])), d1 = _mm512_mul_ps(c[0], _mm512_set1_ps(x1[0]));
            __m512 d2 = _mm512_mul_ps(c[0], _mm512_set1_ps(x2[0])), d3 = _mm512_mul_ps(c[0], _mm512_set1_ps(x3[0]));
#define QX_STEP(k)                                                \
    d0 = _mm512_fmadd_ps(c[k], _mm512_set1_ps(x0[k]), d0);        \
    d1 = _mm512_fmadd_ps(c[k], _mm512_set1_ps(x1[k]), d1);        \
    d2 = _mm512_fmadd_ps(c[k], _mm512_set1_ps(x2[k]), d2);        \
    d3 = _mm512_fmadd_ps(c[k], _mm512_set1_ps(x3[k]), d3);
            QX_STEP(1) QX_STEP(2) QX_STEP(3) QX_STEP(4) QX_STEP(5) QX_STEP(6) QX_STEP(7)
#undef QX_STEP
            float *a = acc + 16 * j;
            _mm512_store_ps(a, _mm512_add_ps(_mm512_load_ps(a), _mm512_fmadd_ps(d0, s, _mm512_set1_ps(o * sums[j]))));
            _mm512_store_ps(a + 16,
                            _mm512_add_ps(_mm512_load_ps(a + 16), _mm512_fmadd_ps(d1, s, _mm512_set1_ps(o * sums[j + 1]))));
            _mm512_store_ps(a + 32,
                            _mm512_add_ps(_mm512_load_ps(a + 32), _mm512_fmadd_ps(d2, s, _mm512_set1_ps(o * sums[j + 2]))));
            _mm512_store_ps(a + 48,
                            _mm512_add_ps(_mm512_load_ps(a + 48), _mm512_fmadd_ps(d3, s, _mm512_set1_ps(o * sums[j + 3]))));
        }
        for (; j < rows; j++) {
            const __m512 d = qx_dot_avx512(c, x + 8 * j);
            const __m512 term = _mm512_fmadd_ps(d, s, _mm512_set1_ps(o * sums[j]));
            _mm512_store_ps(acc + 16 * j, _mm512_add_ps(_mm512_load_ps(acc + 16 * j), term));
        }
    }
    for (size_t j = 0; j < rows; j++) _mm512_storeu_ps(tiles + 16 * j, _mm512_load_ps(acc + 16 * j));
}

template <int W>
void qx_qmm_blocks_avx512(const qmm_args *ctx, size_t begin, size_t end, void *acc) {
    for (size_t n = begin; n < end; n++) qx_qmm_block_avx512<W>(ctx, n, (float *)acc);
}

}  // namespace

// One width's kernels.
#define QX_AVX512_KERNELS_QMV(w)                                                                       \
    void qmv_avx512_##w##bit(const qmv_args *a, size_t block_begin, size_t block_end) {                \
        qx_qmv_blocks_avx512<w>(a, block_begin, block_end);                                        \
    }
#define QX_AVX512_KERNELS_QMM(w)                                                                                   \
    void qmm_avx512_##w##bit(const qmm_args *a, size_t block_begin, size_t block_end, void *acc) {                 \
        qx_qmm_blocks_avx512<w>(a, block_begin, block_end, acc);                                               \
    }
