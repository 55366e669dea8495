// Operator 20 over ranges of sequences and heads: blocks of up to 256
// queries, each through the key blocks with a running softmax, then scaled
// by 1 / L. Full 256 x 256 tiles take the given tile step.
#include "kernels/attention/attention.h"

void attention_fused_f32_portable(const attention_fused_args *t, int32_t b0, int32_t b1, int32_t h0,
                                  int32_t h1, float *S, attention_tile_f32_fn full) {
    const int32_t H = t->H, Hkv = t->Hkv, D = t->D, Tq = t->Tq, Tk = t->Tk;
    const size_t q_stride = (size_t)H * (size_t)D, kv_seq = (size_t)Tk * (size_t)Hkv * (size_t)D;
    float M[ATTN_TILE], L[ATTN_TILE];
    for (int32_t b = b0; b < b1; b++) {
        const float *Qb = t->Q + (size_t)b * (size_t)Tq * q_stride;
        float *Ob = t->O + (size_t)b * (size_t)Tq * q_stride;
        const float *Kb = t->K + (size_t)b * kv_seq, *Vb = t->V + (size_t)b * kv_seq;
        for (int32_t h = h0; h < h1; h++) {
            const int32_t g = h / (H / Hkv);
            for (int32_t q0 = 0; q0 < Tq; q0 += ATTN_TILE) {
                const int32_t nq = Tq - q0 < ATTN_TILE ? Tq - q0 : ATTN_TILE;
                attention_block_start(Ob, q_stride, q0, nq, h, D, M, L);
                for (int32_t k0 = 0; k0 < Tk; k0 += ATTN_TILE) {
                    const int32_t nk = Tk - k0 < ATTN_TILE ? Tk - k0 : ATTN_TILE;
                    const bool whole = nq == ATTN_TILE && nk == ATTN_TILE;
                    const attention_tile_f32_fn step = whole ? full : attention_tile_f32_portable;
                    step(Qb, Kb, Vb, Ob, S, M, t->scale, L, nq, nk, q0, k0, H, Hkv, h, g, D);
                }
                // Without keys the outputs stay zero instead of 0 x (1 / 0).
                if (Tk <= 0) continue;
                for (int32_t i = 0; i < nq; i++) {
                    float *o = Ob + (size_t)(q0 + i) * q_stride + (size_t)h * (size_t)D;
                    const float inv = 1.0f / L[i];
                    for (int32_t e = 0; e < D; e++) o[e] = o[e] * inv;
                }
            }
        }
    }
}
