// Portable tile step of fused attention.
#include "kernels/attention/attention.h"

void attention_tile_f32_portable(const float *Q, const float *K, const float *V, float *O, float *S,
                                 float *M, float scale, float *L, int32_t nq, int32_t nk, int32_t q0,
                                 int32_t k0, int32_t H, int32_t Hkv, int32_t h, int32_t g, int32_t D) {
    const attention_tile_rows r = attention_tile_rows_at(Q, K, V, O, q0, k0, H, Hkv, h, g, D);

    for (int32_t i = 0; i < nq; i++) {
        const float *qv = r.q + (size_t)i * r.q_stride;
        for (int32_t j = 0; j < nk; j++) {
            const float *kv = r.k + (size_t)j * r.kv_stride;
            float acc = 0.0f;
            for (int32_t m = 0; m < D; m++) acc += qv[m] * kv[m];
            // Each score row starts ATTN_TILE floats after the previous one, whatever nk is; the
            // product of the sum and scale is stored.
            S[(size_t)i * ATTN_TILE + (size_t)j] = acc * scale;
        }
    }

    // This runs only after the whole tile is scored, because each row's maximum must be known
    // before it rescales O and L and overwrites S with weights.
    attention_tile_weights(r.o, r.q_stride, S, M, L, nq, nk, D);
    // Starting at query 0 adds the weighted values for every query of the tile.
    attention_tile_add_values(&r, S, 0, nq, nk, D);
}
