// Bodies of the attention kernels: rotary embedding, scores and
// probability-weighted value sums, with float or uint8 keys and values.
// Layouts: queries and outputs [batch][query][head][size]; float keys and
// values [batch][key][kv head][size]; uint8 codes [batch][capacity][kv head]
// [size] with one (scale, min) pair per stored row [batch][capacity]; scores
// and probabilities [batch][head][query][key]. Head h reads kv head
// h / group.
#pragma once

#include <math.h>
#include <stddef.h>

#include "backends/grid/grid_kernel.h"

// A non-negative int as a size.
QX_GRID_FN size_t qx_sz(int v) { return size_t(uint32_t(v)); }

// Block (b, t, i), i below size/2, rotates pair (i, i + size/2) of every head
// of position t of sequence b by (t + first) * e^(i * step). In place when
// out == in: each thread reads its pair before writing it.
template <class G>
QX_GRID_FN void rotary_body(G &g, float *out, float *in, int batch, int positions, int heads, int size, int first,
                            float step) {
    (void)batch;
    const uint32_t b = g.block_x(), t = g.block_y(), i = g.block_z();
    const size_t half = qx_sz(size) / 2;
    const float theta = expf(float(i) * step) * float(int64_t(first) + int64_t(t));
    float s, c;
    sincosf(theta, &s, &c);
    const size_t base = (size_t(b) * qx_sz(positions) + t) * qx_sz(heads) * qx_sz(size) + i;
    for (int32_t h = int32_t(g.thread_x()); h < heads; h += int32_t(g.block_dim_x())) {
        const size_t at = base + size_t(h) * qx_sz(size);
        const float x1 = in[at], x2 = in[at + half];
        out[at] = x1 * c - x2 * s;
        out[at + half] = fmaf(x1, s, x2 * c);
    }
}

// Block (b, h, q): output element d of query q, head h, for d = thread,
// thread + block size, ...: the sum over keys, in key order, of
// probability * value (fused multiply-adds); 0 with no keys. VALUE(k, d)
// gives value element d of key k.
template <class G, class Value>
QX_GRID_FN void attn_values_rows(G &g, float *O, const float *P, int queries, int keys, int heads, int size,
                                 const Value &value) {
    const uint32_t b = g.block_x(), h = g.block_y(), q = g.block_z();
    const float *p = P + ((size_t(b) * qx_sz(heads) + h) * qx_sz(queries) + q) * qx_sz(keys);
    float *o = O + ((size_t(b) * qx_sz(queries) + q) * qx_sz(heads) + h) * qx_sz(size);
    const uint32_t threads = g.block_dim_x() * g.block_dim_y();
    for (uint32_t d = g.thread_linear(); d < uint32_t(size > 0 ? size : 0); d += threads) {
        float acc = 0.0f;
        for (int32_t k = 0; k < keys; k++) acc = fmaf(p[k], value(b, h, k, d), acc);
        o[d] = acc;
    }
}

struct qx_values_f32 {
    const float *V;
    int keys, kv_heads, group, size;
    QX_GRID_FN float operator()(uint32_t b, uint32_t h, int32_t k, uint32_t d) const {
        const uint32_t kv = h / uint32_t(group);
        return V[((size_t(b) * qx_sz(keys) + uint32_t(k)) * qx_sz(kv_heads) + kv) * qx_sz(size) + d];
    }
};

struct qx_values_u8 {
    const unsigned char *codes;
    const float *pairs;
    int capacity, kv_heads, group, size;
    QX_GRID_FN float operator()(uint32_t b, uint32_t h, int32_t k, uint32_t d) const {
        const uint32_t kv = h / uint32_t(group);
        const size_t row = size_t(b) * qx_sz(capacity) + uint32_t(k);
        const float *pair = pairs + 2 * row;
        return fmaf(float(codes[(row * qx_sz(kv_heads) + kv) * qx_sz(size) + d]), pair[0], pair[1]);
    }
};

template <class G>
QX_GRID_FN void attn_values_body(G &g, float *P, float *O, float *V, int batch, int queries, int keys, int heads,
                                 int kv_heads, int group, int size) {
    (void)batch;
    attn_values_rows(g, O, P, queries, keys, heads, size, qx_values_f32{V, keys, kv_heads, group, size});
}

template <class G>
QX_GRID_FN void attn_values_u8_body(G &g, float *O, unsigned char *codes, float *pairs, float *P, int batch,
                                    int queries, int keys, int capacity, int heads, int kv_heads, int size) {
    (void)batch;
    attn_values_rows(g, O, P, queries, keys, heads, size,
                     qx_values_u8{codes, pairs, capacity, kv_heads, heads / kv_heads, size});
}

// Block (x, q, k) with one warp per head: score of query q, key k. Up to 32
// heads the block holds all heads and x is the sequence; with more, the
// heads are split into gridDim.x / batch groups of blockDim.y heads and x
// runs over (sequence, group). The lanes sum query * key over the head size
// (stride 32), a warp sum, lane 0 stores sum * scale. KEY(b, kv, k, m) gives
// key element m.
template <class G, class Key>
QX_GRID_FN void attn_scores_rows(G &g, float *S, const float *Q, int batch, int queries, int keys, int heads,
                                 int group, int size, float scale, const Key &key) {
    const uint32_t groups = g.grid_dim_x() / uint32_t(batch);
    const uint32_t b = g.block_x() / groups;
    const uint32_t h = (g.block_x() % groups) * g.block_dim_y() + g.thread_y();
    if (h >= uint32_t(heads)) return;  // a whole warp: the last group's spare heads
    const uint32_t q = g.block_y(), k = g.block_z(), kv = h / uint32_t(group);
    const float *qv = Q + ((size_t(b) * qx_sz(queries) + q) * qx_sz(heads) + h) * qx_sz(size);
    float acc = 0.0f;
    for (int32_t m = int32_t(g.thread_x()); m < size; m += 32) acc = fmaf(qv[m], key(b, kv, k, uint32_t(m)), acc);
    acc = g.warp_sum(acc);
    if (g.thread_x() == 0) S[((size_t(b) * qx_sz(heads) + h) * qx_sz(queries) + q) * qx_sz(keys) + k] = acc * scale;
}

struct qx_keys_f32 {
    const float *K;
    int keys, kv_heads, size;
    QX_GRID_FN float operator()(uint32_t b, uint32_t kv, uint32_t k, uint32_t m) const {
        return K[((size_t(b) * qx_sz(keys) + k) * qx_sz(kv_heads) + kv) * qx_sz(size) + m];
    }
};

struct qx_keys_u8 {
    const unsigned char *codes;
    const float *pairs;
    int capacity, kv_heads, size;
    QX_GRID_FN float operator()(uint32_t b, uint32_t kv, uint32_t k, uint32_t m) const {
        const size_t row = size_t(b) * qx_sz(capacity) + k;
        const float *pair = pairs + 2 * row;
        return fmaf(float(codes[(row * qx_sz(kv_heads) + kv) * qx_sz(size) + m]), pair[0], pair[1]);
    }
};

template <class G>
QX_GRID_FN void attn_scores_body(G &g, float *S, float *Q, float *K, int batch, int queries, int keys, int heads,
                                 int kv_heads, int group, int size, float scale) {
    attn_scores_rows(g, S, Q, batch, queries, keys, heads, group, size, scale, qx_keys_f32{K, keys, kv_heads, size});
}

template <class G>
QX_GRID_FN void attn_scores_u8_body(G &g, float *Q, unsigned char *codes, float *pairs, float *S, int batch,
                                    int queries, int keys, int capacity, int heads, int kv_heads, int size,
                                    float scale) {
    attn_scores_rows(g, S, Q, batch, queries, keys, heads, heads / kv_heads, size, scale,
                     qx_keys_u8{codes, pairs, capacity, kv_heads, size});
}
