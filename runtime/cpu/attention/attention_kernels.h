// Attention arithmetic shared by the generic operators and the CPU kernels:
// the scalar rules (one sequential float accumulator per result, terms added
// in increasing index order), the CPU task records and the task variants.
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

#ifdef __cplusplus
extern "C" {
#endif

// Operand sizes shared by the score and value operators.
typedef struct attn_dims {
    int32_t B, Tq, Tk, C, H, Hkv, D;
} attn_dims;

// Task record of the score/value CPU kernels: data pointers, all parameters
// and, for the tiled uint8 kernels, the tile counts.
typedef struct attn_task {
    float *out;            // S (scores) or O (values)
    const float *in;       // Q (scores) or P (values)
    const void *kv;        // float keys/values or uint8 codes
    const float *pairs;    // uint8 row pairs (scale, min), NULL for float
    attn_dims d;
    float scale;           // 1 / sqrt(D) for scores
    size_t bt, ht;         // tile grid of the uint8 kernels
} attn_task;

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
            const float sc = pair[0], mn = pair[1];
            float acc = 0.0f;
            for (int32_t m = 0; m < d->D; m++) acc += ((float)c[m] * sc + mn) * qv[m];
            srow[k] = acc * scale;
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

// Sequences and heads of tile (i, j) of a bt x ht grid.
static inline void attn_tile_range(size_t n, size_t parts, size_t i, int32_t *begin, int32_t *end) {
    *begin = (int32_t)((i * n) / parts);
    *end = (int32_t)(((i + 1) * n) / parts);
}

// CPU tasks. The float kernels run one task per (sequence, head): t / H, t % H.
void op_attn_scores_cpu_task(void *task, size_t t);
void op_attn_scores_cpu_task_sse41(void *task, size_t t);
void op_attn_scores_cpu_task_avx2(void *task, size_t t);
void op_attn_values_cpu_task(void *task, size_t t);
void op_attn_values_cpu_task_sse41(void *task, size_t t);
void op_attn_values_cpu_task_avx2(void *task, size_t t);
// The uint8 kernels run tile (i, j) of their bt x ht grid.
void op_attn_scores_u8_cpu_task(void *task, size_t i, size_t j);
void op_attn_scores_u8_cpu_task_sse41(void *task, size_t i, size_t j);
void op_attn_scores_u8_cpu_task_avx2(void *task, size_t i, size_t j);
void op_attn_values_u8_cpu_task(void *task, size_t i, size_t j);
void op_attn_values_u8_cpu_task_sse41(void *task, size_t i, size_t j);
void op_attn_values_u8_cpu_task_avx2(void *task, size_t i, size_t j);

// Fused attention: blocks of up to 256 queries x 256 keys. The CPU kernel's
// task runs tile (i, j) of its bt x ht grid of (sequence, head) ranges.
enum { ATTN_TILE = 256 };
void op_attention_fused_cpu_task(void *task, size_t i, size_t j);
#define ATTN_LN8 2.0794415f

// One tile step over nq queries and nk keys of one (sequence, query head):
// scores into S (row stride ATTN_TILE), running max M and sum L updated, the
// weighted values added into O. Q, K, V and O point at the sequence.
void attention_tile(const float *Q, const float *K, const float *V, float *O, float *S, float *M, float scale,
                    float *L, int32_t nq, int32_t nk, int32_t q0, int32_t k0, int32_t H, int32_t Hkv, int32_t h,
                    int32_t g, int32_t D);
void attention_tile_sse41(const float *Q, const float *K, const float *V, float *O, float *S, float *M,
                          float scale, float *L, int32_t nq, int32_t nk, int32_t q0, int32_t k0, int32_t H,
                          int32_t Hkv, int32_t h, int32_t g, int32_t D);
void attention_tile_avx2(const float *Q, const float *K, const float *V, float *O, float *S, float *M,
                         float scale, float *L, int32_t nq, int32_t nk, int32_t q0, int32_t k0, int32_t H,
                         int32_t Hkv, int32_t h, int32_t g, int32_t D);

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

#ifdef __cplusplus
}
#endif
