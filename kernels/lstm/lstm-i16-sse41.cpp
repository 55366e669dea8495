// Fixed-point recurrent cell, 8 lanes per step. Table entries are gathered
// one by one; the interpolation and the cell update give exactly the scalar
// results. Loads and stores are unaligned: callers may pass any byte offset.
#include <smmintrin.h>

#include "kernels/lstm/lstm.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {

static inline __m128i load8(const int16_t *p) { return _mm_loadu_si128((const __m128i *)p); }
static inline void store8(int16_t *p, __m128i v) { _mm_storeu_si128((__m128i *)p, v); }
// Pairing each value with its sign word (0 or -1 from srai by 15) sign-extends it to 32 bits.
// widen_lo takes elements 0-3 and widen_hi takes 4-7.
static inline __m128i widen_lo(__m128i v) { return _mm_unpacklo_epi16(v, _mm_srai_epi16(v, 15)); }
static inline __m128i widen_hi(__m128i v) { return _mm_unpackhi_epi16(v, _mm_srai_epi16(v, 15)); }

// Per lane, this follows sigmoid_i16_one: clamp to -8192..8128, u = low 14 bits, i = u >> 6, j =
// (u + 63) >> 6, f = low 6 bits. For example, x = 100 gives i = 1, j = 2 and f = 36.
static inline __m128i sigmoid8(__m128i x) {
    const __m128i xc = _mm_min_epi16(_mm_max_epi16(x, _mm_set1_epi16(-8192)), _mm_set1_epi16(8128));
    const __m128i u = _mm_and_si128(xc, _mm_set1_epi16(0x3FFF));
    const __m128i f = _mm_and_si128(xc, _mm_set1_epi16(0x3F));
    int16_t i[8], j[8], ti[8], tj[8];
    store8(i, _mm_srli_epi16(u, 6));
    store8(j, _mm_srli_epi16(_mm_add_epi16(u, _mm_set1_epi16(63)), 6));
    for (int k = 0; k < 8; k++) {
        ti[k] = QX_SIGMOID_TABLE[i[k]];
        tj[k] = QX_SIGMOID_TABLE[j[k]];
    }
    const __m128i a = load8(ti), b = load8(tj), wa = _mm_sub_epi16(_mm_set1_epi16(64), f);
    // madd of (a, b) with (64 - f, f) gives a × (64 - f) + b × f in 32 bits. After the shift by 6
    // the value fits int16, so the pack does not saturate.
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), _mm_unpacklo_epi16(wa, f)), 6);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), _mm_unpackhi_epi16(wa, f)), 6);
    return _mm_packs_epi32(lo, hi);
}

// There is no tail: count must be a multiple of 8.
void sigmoid_i16_sse41_x8(int32_t count, const int16_t *in, int16_t *out) {
    for (int32_t k = 0; k < count; k += 8) store8(out + k, sigmoid8(load8(in + k)));
}

// The last count % 8 values go through sigmoid_i16_one, so a value's result does not depend on its
// position.
void sigmoid_i16_sse41(int32_t count, const int16_t *in, int16_t *out) {
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) store8(out + k, sigmoid8(load8(in + k)));
    for (; k < count; k++) out[k] = sigmoid_i16_one(in[k]);
}

// tanh over an array: double with saturation, sigmoid, then 2s - 32768.
static void tanh_array(int32_t count, const int16_t *in, int16_t *out, bool whole) {
    int32_t k = 0;
    // _mm_adds_epi16 of v with itself equals sat_i16(2x) per lane. tanh_i16_double_from then
    // handles the last count % 8 values.
    for (; k + 8 <= count; k += 8) {
        const __m128i v = load8(in + k);
        store8(out + k, _mm_adds_epi16(v, v));
    }
    tanh_i16_double_from(k, count, in, out);
    if (whole)
        sigmoid_i16_sse41_x8(count, out, out);
    else
        sigmoid_i16_sse41(count, out, out);
    // s lies in 11..32755, so 2s - 32768 fits: computed modulo 2^16.
    for (k = 0; k + 8 <= count; k += 8)
        store8(out + k, _mm_xor_si128(_mm_slli_epi16(load8(out + k), 1), _mm_set1_epi16(-32768)));
    // The vector loop forms 2s - 32768 as (s << 1) ^ 0x8000 modulo 2^16. This call handles the
    // values past the last group of 8.
    tanh_i16_finish_from(k, count, out);
}

// 32-bit form of lstm_cell_update_from. It adds 0x4000 before the shift by 15 and 0x80000 before
// the shift by 20. The caller's packs_epi32 then gives the sat_i16 saturation.
static inline __m128i cell_update4(__m128i c, __m128i z, __m128i g) {
    const __m128i kept = _mm_srai_epi32(
        _mm_add_epi32(_mm_mullo_epi32(c, _mm_sub_epi32(_mm_set1_epi32(32767), z)), _mm_set1_epi32(0x4000)), 15);
    const __m128i added = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(z, g), _mm_set1_epi32(0x80000)), 20);
    return _mm_add_epi32(kept, added);
}

static inline __m128i output4(__m128i z, __m128i o) {
    return _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(z, o), _mm_set1_epi32(0x80000)), 20);
}

// z must become tanh(c) only after the cell update has read its sigmoid values, because both live
// in the same array.
static void cell_body(const lstm_cell_slices *s, bool whole) {
    const int32_t n = s->len;
    if (whole)
        sigmoid_i16_sse41_x8(n, s->z, s->z);
    else
        sigmoid_i16_sse41(n, s->z, s->z);
    tanh_array(n, s->g, s->g, whole);
    if (whole)
        sigmoid_i16_sse41_x8(n, s->o, s->o);
    else
        sigmoid_i16_sse41(n, s->o, s->o);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128i c = load8(s->c + k), z = load8(s->z + k), g = load8(s->g + k);
        const __m128i lo = cell_update4(widen_lo(c), widen_lo(z), widen_lo(g));
        const __m128i hi = cell_update4(widen_hi(c), widen_hi(z), widen_hi(g));
        store8(s->c + k, _mm_packs_epi32(lo, hi));
    }
    lstm_cell_update_from(s, k);
    tanh_array(n, s->c, s->z, whole);
    for (k = 0; k + 8 <= n; k += 8) {
        const __m128i z = load8(s->z + k), o = load8(s->o + k);
        store8(s->h + k, _mm_packs_epi32(output4(widen_lo(z), widen_lo(o)), output4(widen_hi(z), widen_hi(o))));
    }
    lstm_output_from(s, k);
}

// whole drops only the sigmoid tails; the update and output loops keep theirs.
void lstm_cell_i16_sse41_x8(const lstm_cell_slices *s) { cell_body(s, true); }
void lstm_cell_i16_sse41(const lstm_cell_slices *s) { cell_body(s, false); }

}  // namespace qx_kernels
