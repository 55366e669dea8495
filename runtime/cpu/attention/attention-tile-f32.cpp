// Portable tile step of fused attention.
#include "runtime/cpu/attention/attention_kernels.h"

// Handles any nq and nk up to ATTN_TILE and any D, so it serves partial tiles and dimensions the
// wide steps reject.
extern "C" void attention_tile(const float *Q, const float *K, const float *V, float *O, float *S, float *M,
                               float scale, float *L, int32_t nq, int32_t nk, int32_t q0, int32_t k0, int32_t H,
                               int32_t Hkv, int32_t h, int32_t g, int32_t D) {
    // Queries and outputs use head h with H heads per row; keys and values use group g with Hkv
    // heads per row.
    const size_t q_stride = (size_t)H * (size_t)D, kv_stride = (size_t)Hkv * (size_t)D;
    const float *q_first = Q + (size_t)q0 * q_stride + (size_t)h * (size_t)D;
    const float *k_first = K + (size_t)k0 * kv_stride + (size_t)g * (size_t)D;
    const float *v_first = V + (size_t)k0 * kv_stride + (size_t)g * (size_t)D;
    float *o_first = O + (size_t)q0 * q_stride + (size_t)h * (size_t)D;

    for (int32_t i = 0; i < nq; i++) {
        const float *qv = q_first + (size_t)i * q_stride;
        for (int32_t j = 0; j < nk; j++) {
            const float *kv = k_first + (size_t)j * kv_stride;
            float acc = 0.0f;
            // One sequential accumulator per score, adding terms in increasing m.
            for (int32_t m = 0; m < D; m++) acc += qv[m] * kv[m];
            S[(size_t)i * ATTN_TILE + (size_t)j] = acc * scale;
        }
    }

    // Turns the scores in S into weights and rescales the running O rows first, so the values
    // added below use the updated maximum.
    attention_tile_weights(o_first, q_stride, S, M, L, nq, nk, D);

    for (int32_t i = 0; i < nq; i++) {
        float *o = o_first + (size_t)i * q_stride;
        const float *srow = S + (size_t)i * ATTN_TILE;
        for (int32_t j = 0; j < nk; j++) {
            const float *v = v_first + (size_t)j * kv_stride;
            const float w = srow[j];
            // Each output element accumulates in increasing key order.
            for (int32_t e = 0; e < D; e++) o[e] = v[e] * w + o[e];
        }
    }
}
