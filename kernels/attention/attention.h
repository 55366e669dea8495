// Attention arithmetic shared by the generic operators and the CPU kernels:
// the scalar rules (one sequential float accumulator per result, terms added
// in increasing index order), the kernels' argument record and the kernel
// variants of every level.
//
// Tensor layouts: queries and outputs [B][Tq][H][D]; float keys and values
// [B][Tk][Hkv][D]; uint8 keys and values [B][C][Hkv][D] codes with one
// (scale, min) float pair per stored row; scores and probabilities
// [B][H][Tq][Tk]. Query head h reads key/value head h / (H / Hkv).
//
// The scalar rules are static inline so that every translation unit (also the
// ones built for a wider instruction set) keeps its own copy.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>

// Operand sizes shared by the score and value operators.
typedef struct attn_dims {
    int32_t B, Tq, Tk, C, H, Hkv, D;
} attn_dims;

// Arguments of the score/value kernels: data pointers and all parameters.
typedef struct attn_args {
    float *out;            // S (scores) or O (values)
    const float *in;       // Q (scores) or P (values)
    const void *kv;        // float keys/values or uint8 codes
    const float *pairs;    // uint8 row pairs (scale, min), NULL for float
    attn_dims d;
    float scale;           // 1 / sqrt(D) for scores
} attn_args;

static inline int32_t attn_group(const attn_dims *d, int32_t h) { return h / (d->H / d->Hkv); }

// Element offsets, formed in 64 bits.
static inline size_t attn_q_off(const attn_dims *d, int32_t b, int32_t q, int32_t h) {
    return (((size_t)b * (size_t)d->Tq + (size_t)q) * (size_t)d->H + (size_t)h) * (size_t)d->D;
}
static inline size_t attn_kv_off(const attn_dims *d, int32_t rows, int32_t b, int32_t k, int32_t g) {
    return (((size_t)b * (size_t)rows + (size_t)k) * (size_t)d->Hkv + (size_t)g) * (size_t)d->D;
}
static inline size_t attn_s_off(const attn_dims *d, int32_t b, int32_t h, int32_t q) {
    return (((size_t)b * (size_t)d->H + (size_t)h) * (size_t)d->Tq + (size_t)q) * (size_t)d->Tk;
}

static inline float attn_scale_for(int32_t D) { return 1.0f / sqrtf((float)D); }

// Scalar rule of the float scores for one (sequence, head), queries [q_begin, q_end).
static inline void attn_scores_f32_rule(const attn_dims *d, float *S, const float *Q, const float *K,
                                        float scale, int32_t b, int32_t h, int32_t q_begin, int32_t q_end,
                                        int32_t k_begin) {
    const int32_t g = attn_group(d, h);
    for (int32_t q = q_begin; q < q_end; q++) {
        const float *qv = Q + attn_q_off(d, b, q, h);
        float *srow = S + attn_s_off(d, b, h, q);
        for (int32_t k = k_begin; k < d->Tk; k++) {
            const float *kv = K + attn_kv_off(d, d->Tk, b, k, g);
            float acc = 0.0f;
            for (int32_t m = 0; m < d->D; m++) acc += kv[m] * qv[m];
            srow[k] = acc * scale;
        }
    }
}

// Elements [m, D) of one uint8 score added singly to s: code x scale + min,
// times the query element.
static inline float attn_u8_dot_from(float s, const uint8_t *c, const float *pair, const float *qv, int32_t m,
                                     int32_t D) {
    const float sc = pair[0], mn = pair[1];
    for (; m < D; m++) s += ((float)c[m] * sc + mn) * qv[m];
    return s;
}

// Scalar rule of the uint8 scores for one (sequence, head).
static inline void attn_scores_u8_rule(const attn_dims *d, float *S, const float *Q, const uint8_t *codes,
                                       const float *pairs, float scale, int32_t b, int32_t h) {
    const int32_t g = attn_group(d, h);
    for (int32_t q = 0; q < d->Tq; q++) {
        const float *qv = Q + attn_q_off(d, b, q, h);
        float *srow = S + attn_s_off(d, b, h, q);
        for (int32_t k = 0; k < d->Tk; k++) {
            const uint8_t *c = codes + attn_kv_off(d, d->C, b, k, g);
            const float *pair = pairs + 2 * ((size_t)b * (size_t)d->C + (size_t)k);
            srow[k] = attn_u8_dot_from(0.0f, c, pair, qv, 0, d->D) * scale;
        }
    }
}

// Scalar rule of the float values for one (sequence, head), queries
// [q_begin, q_end), output elements [e_begin, D). Each output is its own
// sequential accumulator, kept in O while the keys go by in order.
static inline void attn_values_f32_rule(const attn_dims *d, float *O, const float *P, const float *V,
                                        int32_t b, int32_t h, int32_t q_begin, int32_t q_end,
                                        int32_t e_begin) {
    const int32_t g = attn_group(d, h);
    for (int32_t q = q_begin; q < q_end; q++) {
        const float *prow = P + attn_s_off(d, b, h, q);
        float *o = O + attn_q_off(d, b, q, h);
        for (int32_t e = e_begin; e < d->D; e++) o[e] = 0.0f;
        for (int32_t k = 0; k < d->Tk; k++) {
            const float p = prow[k];
            const float *v = V + attn_kv_off(d, d->Tk, b, k, g);
            for (int32_t e = e_begin; e < d->D; e++) o[e] = o[e] + p * v[e];
        }
    }
}

// Scalar rule of the uint8 values for one (sequence, head, query), output
// elements [e_begin, D), accumulated in O in key order.
static inline void attn_values_u8_rule(const attn_dims *d, float *O, const float *P, const uint8_t *codes,
                                       const float *pairs, int32_t b, int32_t h, int32_t q, int32_t e_begin) {
    const int32_t g = attn_group(d, h);
    const float *prow = P + attn_s_off(d, b, h, q);
    float *o = O + attn_q_off(d, b, q, h);
    for (int32_t e = e_begin; e < d->D; e++) o[e] = 0.0f;
    for (int32_t k = 0; k < d->Tk; k++) {
        const float *pair = pairs + 2 * ((size_t)b * (size_t)d->C + (size_t)k);
        const float sc = pair[0], mn = pair[1], p = prow[k];
        const uint8_t *c = codes + attn_kv_off(d, d->C, b, k, g);
        for (int32_t e = e_begin; e < d->D; e++) o[e] = ((float)c[e] * sc + mn) * p + o[e];
    }
}

// Float scores and values: the (sequence, query head) pair t = b * H + h.
typedef void (*attn_f32_fn)(const attn_args *a, size_t t);
void attention_scores_f32_portable(const attn_args *a, size_t t);
void attention_scores_f32_sse41(const attn_args *a, size_t t);
void attention_scores_f32_avx2(const attn_args *a, size_t t);
void attention_values_f32_portable(const attn_args *a, size_t t);
void attention_values_f32_sse41(const attn_args *a, size_t t);
void attention_values_f32_avx2(const attn_args *a, size_t t);
// uint8 scores and values: sequences [b0, b1), heads [h0, h1).
typedef void (*attn_u8_fn)(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1);
void attention_scores_u8_portable(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1);
void attention_scores_u8_sse41(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1);
void attention_scores_u8_avx2(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1);
void attention_values_u8_portable(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1);
void attention_values_u8_sse41(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1);
void attention_values_u8_avx2(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1);

// Fused attention: blocks of up to 256 queries x 256 keys.
enum { ATTN_TILE = 256 };
#define ATTN_LN8 2.0794415f

// One tile step over nq queries and nk keys of one (sequence, query head):
// scores into S (row stride ATTN_TILE), running max M and sum L updated, the
// weighted values added into O. Q, K, V and O point at the sequence. The
// SSE4.1 step needs D % 16 == 0, the AVX2 one D % 32 == 0.
typedef void (*attention_tile_f32_fn)(const float *Q, const float *K, const float *V, float *O, float *S, float *M,
                                      float scale, float *L, int32_t nq, int32_t nk, int32_t q0, int32_t k0,
                                      int32_t H, int32_t Hkv, int32_t h, int32_t g, int32_t D);
void attention_tile_f32_portable(const float *Q, const float *K, const float *V, float *O, float *S, float *M,
                                 float scale, float *L, int32_t nq, int32_t nk, int32_t q0, int32_t k0, int32_t H,
                                 int32_t Hkv, int32_t h, int32_t g, int32_t D);
void attention_tile_f32_sse41(const float *Q, const float *K, const float *V, float *O, float *S, float *M,
                              float scale, float *L, int32_t nq, int32_t nk, int32_t q0, int32_t k0, int32_t H,
                              int32_t Hkv, int32_t h, int32_t g, int32_t D);
void attention_tile_f32_avx2(const float *Q, const float *K, const float *V, float *O, float *S, float *M,
                             float scale, float *L, int32_t nq, int32_t nk, int32_t q0, int32_t k0, int32_t H,
                             int32_t Hkv, int32_t h, int32_t g, int32_t D);

// Arguments of fused attention (operator 20).
typedef struct attention_fused_args {
    const float *Q, *K, *V;
    float *O;
    int32_t B, Tq, Tk, H, Hkv, D;
    float scale;
} attention_fused_args;

// Fused attention of sequences [b0, b1) and heads [h0, h1), scores in the
// block S (min(Tq, ATTN_TILE) x ATTN_TILE floats): full 256 x 256 tiles take
// the tile step `full`, partial ones the portable step.
void attention_fused_f32_portable(const attention_fused_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1,
                                  float *S, attention_tile_f32_fn full);

// Running-softmax update of one tile (shared by every tile variant): per
// query, the new maximum with the ln 8 headroom, the rescale of the running
// outputs and sum, and the tile's weights written back into S.
static inline void attention_tile_weights(float *O_rows, size_t o_stride, float *S, float *M, float *L,
                                          int32_t nq, int32_t nk, int32_t D) {
    for (int32_t i = 0; i < nq; i++) {
        float *srow = S + (size_t)i * ATTN_TILE;
        float mx = -INFINITY;
        for (int32_t j = 0; j < nk; j++) mx = fmaxf(mx, srow[j]);
        const float candidate = mx + ATTN_LN8;
        const float m = fmaxf(M[i], candidate);
        const float alpha = expf(M[i] - m);
        float *o = O_rows + (size_t)i * o_stride;
        for (int32_t e = 0; e < D; e++) o[e] = o[e] * alpha;
        float l = alpha * L[i];
        for (int32_t j = 0; j < nk; j++) {
            const float x = srow[j] - m;
            srow[j] = x < -20.0f ? 0.0f : expf(x);
            l = srow[j] + l;
        }
        L[i] = l;
        M[i] = m;
    }
}

// Rows of one tile step: strides between consecutive queries (and outputs)
// and between consecutive keys (and values), and the first row of each.
typedef struct attention_tile_rows {
    size_t q_stride, kv_stride;
    const float *q, *k, *v;
    float *o;
} attention_tile_rows;

static inline attention_tile_rows attention_tile_rows_at(const float *Q, const float *K, const float *V, float *O,
                                                         int32_t q0, int32_t k0, int32_t H, int32_t Hkv, int32_t h,
                                                         int32_t g, int32_t D) {
    attention_tile_rows r;
    r.q_stride = (size_t)H * (size_t)D;
    r.kv_stride = (size_t)Hkv * (size_t)D;
    r.q = Q + (size_t)q0 * r.q_stride + (size_t)h * (size_t)D;
    r.k = K + (size_t)k0 * r.kv_stride + (size_t)g * (size_t)D;
    r.v = V + (size_t)k0 * r.kv_stride + (size_t)g * (size_t)D;
    r.o = O + (size_t)q0 * r.q_stride + (size_t)h * (size_t)D;
    return r;
}

// Weighted values of queries [i_begin, nq) of a tile added into their
// outputs one element at a time, keys in order.
static inline void attention_tile_add_values(const attention_tile_rows *r, const float *S, int32_t i_begin,
                                             int32_t nq, int32_t nk, int32_t D) {
    for (int32_t i = i_begin; i < nq; i++) {
        float *o = r->o + (size_t)i * r->q_stride;
        const float *srow = S + (size_t)i * ATTN_TILE;
        for (int32_t j = 0; j < nk; j++) {
            const float *v = r->v + (size_t)j * r->kv_stride;
            const float w = srow[j];
            for (int32_t e = 0; e < D; e++) o[e] = v[e] * w + o[e];
        }
    }
}

// Start of a query block of fused attention: running maximum -inf, running
// sum 0 and zero outputs for queries [q0, q0 + nq) of head h. Ob points at the
// sequence's outputs.
static inline void attention_block_start(float *Ob, size_t q_stride, int32_t q0, int32_t nq, int32_t h, int32_t D,
                                         float *M, float *L) {
    for (int32_t i = 0; i < nq; i++) {
        M[i] = -INFINITY;
        L[i] = 0.0f;
        float *o = Ob + (size_t)(q0 + i) * q_stride + (size_t)h * (size_t)D;
        for (int32_t e = 0; e < D; e++) o[e] = 0.0f;
    }
}

// Loop bodies shared by the SIMD kernel variants. Each level file instantiates
// them with its level's traits (attention-sse41.h, attention-avx2.h: vector
// type, lanes W and the arithmetic, with the level's own operand order and
// fused or separate multiply-add), so every instantiation is built in that
// file with that file's instruction set and has internal linkage: no wider
// code can leak into a portable path.
//
// Traits: vec, W, zero(), load(p), store(p, v), set1(x) and
//   madd(x, y, acc)  x * y + acc          (scores and value steps)
//   madd_out(x, y, acc)  x * y + acc      (fused tile outputs; a level without
//                    fused multiply-add adds the product first there)
//   sum(v)           lanes summed to a float, (l0 + l2) + (l1 + l3) order
//   sum2(a, b)       lanes of a + b summed with horizontal adds

// One float score from an accumulator over elements [0, m): the rest added
// singly, then scaled.
template <class V>
static inline float attn_dot_finish(typename V::vec acc, const float *q, const float *k, int32_t m, int32_t D,
                                    float scale) {
    float s = V::sum(acc);
    for (; m < D; m++) s += k[m] * q[m];
    return s * scale;
}

template <class V>
static inline float attn_dot1(const float *q, const float *k, int32_t D, float scale) {
    typename V::vec acc = V::zero();
    int32_t m = 0;
    for (; m + V::W <= D; m += V::W) acc = V::madd(V::load(k + m), V::load(q + m), acc);
    return attn_dot_finish<V>(acc, q, k, m, D, scale);
}

// Float scores of the pair t = (sequence, head): tiles of 8 queries x 2 keys with
// 16 accumulators over D; tails with one accumulator per (query, key).
template <class V>
static inline void attn_scores_f32_task(const attn_args *a, size_t t) {
    typedef typename V::vec vec;
    const attn_dims *d = &a->d;
    const int32_t b = (int32_t)(t / (size_t)d->H), h = (int32_t)(t % (size_t)d->H);
    const int32_t g = attn_group(d, h), D = d->D, Tq = d->Tq, Tk = d->Tk;
    const float *Q = a->in, *K = (const float *)a->kv;
    const float scale = a->scale;
    const int32_t DW = D & ~(V::W - 1);

    int32_t q0 = 0;
    for (; q0 + 8 <= Tq; q0 += 8) {
        const float *qr[8];
        float *sr[8];
        for (int i = 0; i < 8; i++) {
            qr[i] = Q + attn_q_off(d, b, q0 + i, h);
            sr[i] = a->out + attn_s_off(d, b, h, q0 + i);
        }
        int32_t k0 = 0;
        for (; k0 + 2 <= Tk; k0 += 2) {
            const float *k0r = K + attn_kv_off(d, Tk, b, k0, g), *k1r = K + attn_kv_off(d, Tk, b, k0 + 1, g);
            vec acc[8][2];
            for (int i = 0; i < 8; i++) acc[i][0] = acc[i][1] = V::zero();
            for (int32_t m = 0; m < DW; m += V::W) {
                const vec kv0 = V::load(k0r + m), kv1 = V::load(k1r + m);
                for (int i = 0; i < 8; i++) {
                    const vec qv = V::load(qr[i] + m);
                    acc[i][0] = V::madd(kv0, qv, acc[i][0]);
                    acc[i][1] = V::madd(kv1, qv, acc[i][1]);
                }
            }
            for (int i = 0; i < 8; i++) {
                sr[i][k0] = attn_dot_finish<V>(acc[i][0], qr[i], k0r, DW, D, scale);
                sr[i][k0 + 1] = attn_dot_finish<V>(acc[i][1], qr[i], k1r, DW, D, scale);
            }
        }
        if (k0 < Tk) {
            const float *kr = K + attn_kv_off(d, Tk, b, k0, g);
            for (int i = 0; i < 8; i++) sr[i][k0] = attn_dot1<V>(qr[i], kr, D, scale);
        }
    }
    for (; q0 < Tq; q0++) {
        const float *qv = Q + attn_q_off(d, b, q0, h);
        float *srow = a->out + attn_s_off(d, b, h, q0);
        for (int32_t k = 0; k < Tk; k++) srow[k] = attn_dot1<V>(qv, K + attn_kv_off(d, Tk, b, k, g), D, scale);
    }
}

// Float values of the pair t = (sequence, head): tiles of 4 queries x 4W output
// elements in 16 accumulators over the keys; tails by the scalar rule.
template <class V>
static inline void attn_values_f32_task(const attn_args *a, size_t t) {
    typedef typename V::vec vec;
    const int32_t W = V::W;
    const attn_dims *d = &a->d;
    const int32_t b = (int32_t)(t / (size_t)d->H), h = (int32_t)(t % (size_t)d->H);
    const int32_t g = attn_group(d, h), D = d->D, Tq = d->Tq, Tk = d->Tk;
    const float *P = a->in, *Vals = (const float *)a->kv;
    const int32_t DB = D & ~(4 * W - 1);
    const size_t v_stride = (size_t)d->Hkv * (size_t)D;
    const float *v_first = Vals + attn_kv_off(d, Tk, b, 0, g);

    int32_t q0 = 0;
    for (; q0 + 4 <= Tq; q0 += 4) {
        const float *pr[4];
        float *orow[4];
        for (int i = 0; i < 4; i++) {
            pr[i] = P + attn_s_off(d, b, h, q0 + i);
            orow[i] = a->out + attn_q_off(d, b, q0 + i, h);
        }
        for (int32_t e0 = 0; e0 < DB; e0 += 4 * W) {
            vec acc[4][4];
            for (int i = 0; i < 4; i++)
                for (int c = 0; c < 4; c++) acc[i][c] = V::zero();
            const float *v = v_first + e0;
            for (int32_t k = 0; k < Tk; k++, v += v_stride) {
                const vec v0 = V::load(v), v1 = V::load(v + W);
                const vec v2 = V::load(v + 2 * W), v3 = V::load(v + 3 * W);
                for (int i = 0; i < 4; i++) {
                    const vec p = V::set1(pr[i][k]);
                    acc[i][0] = V::madd(v0, p, acc[i][0]);
                    acc[i][1] = V::madd(v1, p, acc[i][1]);
                    acc[i][2] = V::madd(v2, p, acc[i][2]);
                    acc[i][3] = V::madd(v3, p, acc[i][3]);
                }
            }
            for (int i = 0; i < 4; i++)
                for (int c = 0; c < 4; c++) V::store(orow[i] + e0 + W * c, acc[i][c]);
        }
        if (DB < D) attn_values_f32_rule(d, a->out, P, Vals, b, h, q0, q0 + 4, DB);
    }
    if (q0 < Tq) attn_values_f32_rule(d, a->out, P, Vals, b, h, q0, Tq, 0);
}

// uint8 scores of sequences [b0, b1) and heads [h0, h1): every (sequence,
// head, query, key) score is dot(codes, pair, query, D) x scale.
template <class Dot>
static inline void attn_scores_u8_tile(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1, Dot dot) {
    const attn_dims *d = &a->d;
    const uint8_t *codes = (const uint8_t *)a->kv;
    for (int32_t b = b0; b < b1; b++) {
        for (int32_t h = h0; h < h1; h++) {
            const int32_t g = attn_group(d, h);
            for (int32_t q = 0; q < d->Tq; q++) {
                const float *qv = a->in + attn_q_off(d, b, q, h);
                float *srow = a->out + attn_s_off(d, b, h, q);
                for (int32_t k = 0; k < d->Tk; k++) {
                    const uint8_t *c = codes + attn_kv_off(d, d->C, b, k, g);
                    const float *pair = a->pairs + 2 * ((size_t)b * (size_t)d->C + (size_t)k);
                    srow[k] = dot(c, pair, qv, d->D) * a->scale;
                }
            }
        }
    }
}

// uint8 values of sequences [b0, b1) and heads [h0, h1) in blocks of BLOCK
// output elements:
// block(o, codes, row_stride, pairs, prow, Tk) writes o[0, BLOCK) from the
// codes of those elements (row k at codes + k * row_stride), the sequence's
// (scale, min) pairs and the query's probabilities; the last D mod BLOCK
// elements by the scalar rule.
template <int32_t BLOCK, class Block>
static inline void attn_values_u8_tile(const attn_args *a, int32_t b0, int32_t b1, int32_t h0, int32_t h1,
                                       Block block) {
    const attn_dims *d = &a->d;
    const uint8_t *codes = (const uint8_t *)a->kv;
    const int32_t D = d->D, DB = D & ~(BLOCK - 1);
    const size_t row_stride = (size_t)d->Hkv * (size_t)D;
    for (int32_t b = b0; b < b1; b++) {
        const float *pairs = a->pairs + 2 * (size_t)b * (size_t)d->C;
        for (int32_t h = h0; h < h1; h++) {
            const uint8_t *c_first = codes + attn_kv_off(d, d->C, b, 0, attn_group(d, h));
            for (int32_t q = 0; q < d->Tq; q++) {
                const float *prow = a->in + attn_s_off(d, b, h, q);
                float *o = a->out + attn_q_off(d, b, q, h);
                for (int32_t e0 = 0; e0 < DB; e0 += BLOCK)
                    block(o + e0, c_first + e0, row_stride, pairs, prow, d->Tk);
                if (DB < D) attn_values_u8_rule(d, a->out, a->in, codes, a->pairs, b, h, q, DB);
            }
        }
    }
}

// Fused attention tile step with SIMD scores (two accumulators over D in
// steps of 2W) and SIMD outputs (two queries at a time in blocks of 4W
// elements, the odd query singly). D is a multiple of 4W.
template <class V>
static inline void attention_tile_simd(const float *Q, const float *K, const float *Vals, float *O, float *S,
                                       float *M, float scale, float *L, int32_t nq, int32_t nk, int32_t q0,
                                       int32_t k0, int32_t H, int32_t Hkv, int32_t h, int32_t g, int32_t D) {
    typedef typename V::vec vec;
    const int32_t W = V::W;
    const attention_tile_rows r = attention_tile_rows_at(Q, K, Vals, O, q0, k0, H, Hkv, h, g, D);

    for (int32_t i = 0; i < nq; i++) {
        const float *qv = r.q + (size_t)i * r.q_stride;
        for (int32_t j = 0; j < nk; j++) {
            const float *kv = r.k + (size_t)j * r.kv_stride;
            vec acc0 = V::zero(), acc1 = V::zero();
            for (int32_t m = 0; m < D; m += 2 * W) {
                acc0 = V::madd(V::load(qv + m), V::load(kv + m), acc0);
                acc1 = V::madd(V::load(qv + m + W), V::load(kv + m + W), acc1);
            }
            S[(size_t)i * ATTN_TILE + (size_t)j] = V::sum2(acc0, acc1) * scale;
        }
    }

    attention_tile_weights(r.o, r.q_stride, S, M, L, nq, nk, D);

    int32_t i = 0;
    for (; i + 2 <= nq; i += 2) {
        float *oa = r.o + (size_t)i * r.q_stride, *ob = oa + r.q_stride;
        const float *sa = S + (size_t)i * ATTN_TILE, *sb = sa + ATTN_TILE;
        for (int32_t e0 = 0; e0 < D; e0 += 4 * W) {
            vec a[4], c[4];
            for (int v = 0; v < 4; v++) {
                a[v] = V::load(oa + e0 + W * v);
                c[v] = V::load(ob + e0 + W * v);
            }
            const float *vr = r.v + e0;
            for (int32_t j = 0; j < nk; j++, vr += r.kv_stride) {
                const vec wa = V::set1(sa[j]), wb = V::set1(sb[j]);
                for (int v = 0; v < 4; v++) {
                    const vec x = V::load(vr + W * v);
                    a[v] = V::madd_out(x, wa, a[v]);
                    c[v] = V::madd_out(x, wb, c[v]);
                }
            }
            for (int v = 0; v < 4; v++) {
                V::store(oa + e0 + W * v, a[v]);
                V::store(ob + e0 + W * v, c[v]);
            }
        }
    }
    attention_tile_add_values(&r, S, i, nq, nk, D);
}
