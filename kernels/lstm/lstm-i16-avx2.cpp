// Fixed-point recurrent cell, 16 lanes per step (the general body continues
// with 8 lanes, then single values). Table entries are gathered one by one;
// results equal the scalar rule. Loads and stores are unaligned.
#include <immintrin.h>

#include "kernels/lstm/lstm.h"
#include "kernels/tables/op_tables.h"

namespace qx_kernels {

static inline __m256i load16(const int16_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
static inline void store16(int16_t *p, __m256i v) { _mm256_storeu_si256((__m256i *)p, v); }
static inline __m128i load8(const int16_t *p) { return _mm_loadu_si128((const __m128i *)p); }
static inline void store8(int16_t *p, __m128i v) { _mm_storeu_si128((__m128i *)p, v); }
// Interleaving each value with its sign word (srai by 15 gives 0 or -1) sign-extends it to 32
// bits. Unpack works within each 128-bit half, so widen_lo holds elements 0-3 and 8-11, and
// widen_hi holds 4-7 and 12-15.
static inline __m256i widen_lo(__m256i v) { return _mm256_unpacklo_epi16(v, _mm256_srai_epi16(v, 15)); }
static inline __m256i widen_hi(__m256i v) { return _mm256_unpackhi_epi16(v, _mm256_srai_epi16(v, 15)); }
static inline __m128i widen_lo8(__m128i v) { return _mm_unpacklo_epi16(v, _mm_srai_epi16(v, 15)); }
static inline __m128i widen_hi8(__m128i v) { return _mm_unpackhi_epi16(v, _mm_srai_epi16(v, 15)); }

// Per lane, this follows sigmoid_i16_one: clamp, take the low 14 bits as u, then i = u >> 6 and j
// = (u + 63) >> 6, where j = i + 1 unless f is 0. The logical shifts match the scalar ones because
// u is never negative. For example, x = 100 gives i = 1, j = 2 and f = 36.
static inline __m256i sigmoid16(__m256i x) {
    const __m256i xc = _mm256_min_epi16(_mm256_max_epi16(x, _mm256_set1_epi16(-8192)), _mm256_set1_epi16(8128));
    const __m256i u = _mm256_and_si256(xc, _mm256_set1_epi16(0x3FFF));
    const __m256i f = _mm256_and_si256(xc, _mm256_set1_epi16(0x3F));
    int16_t i[16], j[16], ti[16], tj[16];
    store16(i, _mm256_srli_epi16(u, 6));
    store16(j, _mm256_srli_epi16(_mm256_add_epi16(u, _mm256_set1_epi16(63)), 6));
    for (int k = 0; k < 16; k++) {
        ti[k] = QX_SIGMOID_TABLE[i[k]];
        tj[k] = QX_SIGMOID_TABLE[j[k]];
    }
    // wa lies in 1..64. madd pairs a with wa and b with f, giving a × (64 - f) + b × f in 32 bits
    // before the shift by 6.
    const __m256i a = load16(ti), b = load16(tj), wa = _mm256_sub_epi16(_mm256_set1_epi16(64), f);
    const __m256i lo =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), _mm256_unpacklo_epi16(wa, f)), 6);
    const __m256i hi =
        _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), _mm256_unpackhi_epi16(wa, f)), 6);
    return _mm256_packs_epi32(lo, hi);  // per-lane pack undoes the per-lane unpack
}

// There is no tail: count must be a multiple of 16, since the last step reads and writes 16
// values.
void sigmoid_i16_avx2_x16(int32_t count, const int16_t *in, int16_t *out) {
    for (int32_t k = 0; k < count; k += 16) store16(out + k, sigmoid16(load16(in + k)));
}

// Full groups of 16 run first, then sigmoid_i16_one handles the last count % 16 values with the
// same bits.
void sigmoid_i16_avx2(int32_t count, const int16_t *in, int16_t *out) {
    int32_t k = 0;
    for (; k + 16 <= count; k += 16) store16(out + k, sigmoid16(load16(in + k)));
    for (; k < count; k++) out[k] = sigmoid_i16_one(in[k]);
}

// tanh over an array: double with saturation, sigmoid, then 2s - 32768
// (s lies in 11..32755, so the result is formed modulo 2^16).
static void tanh_array(int32_t count, const int16_t *in, int16_t *out, bool whole) {
    int32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m256i v = load16(in + k);
        store16(out + k, _mm256_adds_epi16(v, v));
    }
    for (; k + 8 <= count; k += 8) {
        const __m128i v = load8(in + k);
        store8(out + k, _mm_adds_epi16(v, v));
    }
    tanh_i16_double_from(k, count, in, out);
    // The sigmoid runs in place on the doubled values; whole selects the version without a tail.
    if (whole)
        sigmoid_i16_avx2_x16(count, out, out);
    else
        sigmoid_i16_avx2(count, out, out);
    const __m256i sign = _mm256_set1_epi16(-32768);
    // Shifting left by 1 and then flipping the top bit gives 2s - 32768 modulo 2^16. For s =
    // 20000, 40000 is stored as 0x9C40, and xor with 0x8000 leaves 0x1C40 = 7232.
    for (k = 0; k + 16 <= count; k += 16) store16(out + k, _mm256_xor_si256(_mm256_slli_epi16(load16(out + k), 1), sign));
    for (; k + 8 <= count; k += 8)
        store8(out + k, _mm_xor_si128(_mm_slli_epi16(load8(out + k), 1), _mm256_castsi256_si128(sign)));
    tanh_i16_finish_from(k, count, out);
}

// 32-bit form of lstm_cell_update_from. With z in 11..32755, both c × (32767 - z) and z × g stay
// below 2^30. The saturation comes from the caller's packs_epi32, which matches sat_i16.
static inline __m256i cell_update8(__m256i c, __m256i z, __m256i g) {
    const __m256i kept = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(c, _mm256_sub_epi32(_mm256_set1_epi32(32767), z)),
                         _mm256_set1_epi32(0x4000)),
        15);
    const __m256i added =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(z, g), _mm256_set1_epi32(0x80000)), 20);
    return _mm256_add_epi32(kept, added);
}

static inline __m128i cell_update4(__m128i c, __m128i z, __m128i g) {
    const __m128i kept = _mm_srai_epi32(
        _mm_add_epi32(_mm_mullo_epi32(c, _mm_sub_epi32(_mm_set1_epi32(32767), z)), _mm_set1_epi32(0x4000)), 15);
    const __m128i added = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(z, g), _mm_set1_epi32(0x80000)), 20);
    return _mm_add_epi32(kept, added);
}

// |z × o| stays below 2^30, so the result is within ±1024 and the pack matches the scalar cast.
static inline __m256i output8(__m256i z, __m256i o) {
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(z, o), _mm256_set1_epi32(0x80000)), 20);
}

static inline __m128i output4(__m128i z, __m128i o) {
    return _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi32(z, o), _mm_set1_epi32(0x80000)), 20);
}

// Order matters. The activations replace z, g and o in place, and the cell update reads z and g.
// Only after that is z overwritten with tanh of the new c, which the output step pairs with o.
static void cell_body(const lstm_cell_slices *s, bool whole) {
    const int32_t n = s->len;
    if (whole)
        sigmoid_i16_avx2_x16(n, s->z, s->z);
    else
        sigmoid_i16_avx2(n, s->z, s->z);
    tanh_array(n, s->g, s->g, whole);
    if (whole)
        sigmoid_i16_avx2_x16(n, s->o, s->o);
    else
        sigmoid_i16_avx2(n, s->o, s->o);
    int32_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i c = load16(s->c + k), z = load16(s->z + k), g = load16(s->g + k);
        const __m256i lo = cell_update8(widen_lo(c), widen_lo(z), widen_lo(g));
        const __m256i hi = cell_update8(widen_hi(c), widen_hi(z), widen_hi(g));
        store16(s->c + k, _mm256_packs_epi32(lo, hi));
    }
    for (; k + 8 <= n; k += 8) {
        const __m128i c = load8(s->c + k), z = load8(s->z + k), g = load8(s->g + k);
        const __m128i lo = cell_update4(widen_lo8(c), widen_lo8(z), widen_lo8(g));
        const __m128i hi = cell_update4(widen_hi8(c), widen_hi8(z), widen_hi8(g));
        store8(s->c + k, _mm_packs_epi32(lo, hi));
    }
    // Units from k on, past the last full group of 8, get the scalar update.
    lstm_cell_update_from(s, k);
    tanh_array(n, s->c, s->z, whole);
    for (k = 0; k + 16 <= n; k += 16) {
        const __m256i z = load16(s->z + k), o = load16(s->o + k);
        store16(s->h + k, _mm256_packs_epi32(output8(widen_lo(z), widen_lo(o)), output8(widen_hi(z), widen_hi(o))));
    }
    for (; k + 8 <= n; k += 8) {
        const __m128i z = load8(s->z + k), o = load8(s->o + k);
        store8(s->h + k, _mm_packs_epi32(output4(widen_lo8(z), widen_lo8(o)), output4(widen_hi8(z), widen_hi8(o))));
    }
    lstm_output_from(s, k);
}

// len must be a multiple of 16 here. The update and output loops keep their tails; only the
// sigmoid calls drop theirs.
void lstm_cell_i16_avx2_x16(const lstm_cell_slices *s) { cell_body(s, true); }
void lstm_cell_i16_avx2(const lstm_cell_slices *s) { cell_body(s, false); }

}  // namespace qx_kernels
