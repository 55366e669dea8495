// Bodies of the fused attention kernels: per (sequence, head, query), the
// keys are split into 5 partitions, each partition runs an online softmax in
// one warp (blocks of 32 x 4 threads, one query per warp), and a merge
// combines the partitions' maxima, sums and partial outputs.
#pragma once

#include <math.h>
#include <stdint.h>

#include "backends/grid/grid_kernel.h"

enum { QX_ATTN_PARTS = 5, QX_ATTN_TILE = 256, QX_ATTN_QUERIES = 4 };
#define QX_ATTN_LN8 2.0794415f

// Orders the warp's shared-memory writes before its lanes' later reads.
template <class G>
QX_GRID_FN void qx_warp_sync(G &g) {
#if defined(__CUDA_ARCH__)
    __syncwarp(g.lane_mask());
#else
    (void)g.shfl_xor(0u, 0u);  // every lane meets here on the executor
#endif
}

// Index of (b, h, q, s) in M and L.
QX_GRID_FN size_t qx_attn_ml(uint32_t b, uint32_t h, uint32_t q, uint32_t s, uint32_t heads, uint32_t nq) {
    return ((size_t(b) * heads + h) * nq + q) * QX_ATTN_PARTS + s;
}

template <class G>
QX_GRID_FN void attn_init_body(G &g, float *m, float *l, int q, int heads, int qb) {
    const uint32_t s = g.block_z() / uint32_t(qb);
    const uint32_t qi = (g.block_z() % uint32_t(qb)) * QX_ATTN_QUERIES + g.thread_y();
    if (qi >= uint32_t(q) || g.thread_x() != 0) return;
    const size_t i = qx_attn_ml(g.block_x(), g.block_y(), qi, s, uint32_t(heads), uint32_t(q));
    m[i] = -INFINITY;
    l[i] = 0.0f;
}

template <class G>
QX_GRID_FN void attn_partial_body(G &g, float *p, float *queries, float *keys, float *values, float *m, float *l,
                                  int q, int n, int heads, int kv_heads, int group, int d, int qb, float scale) {
    const uint32_t b = g.block_x(), h = g.block_y(), s = g.block_z() / uint32_t(qb);
    const uint32_t qi = (g.block_z() % uint32_t(qb)) * QX_ATTN_QUERIES + g.thread_y();
    const uint32_t lane = g.thread_x(), D = uint32_t(d), H = uint32_t(heads), KVH = uint32_t(kv_heads);
    QX_GRID_DYN_SHARED(g, float, shared);
    if (qi >= uint32_t(q)) return;
    const uint32_t c = (uint32_t(n) + 4) / QX_ATTN_PARTS;
    const uint32_t start = s * c, end = start + c < uint32_t(n) ? start + c : uint32_t(n);
    if (start >= end) return;
    float *acc = shared + size_t(g.thread_y()) * D;
    float *S = shared + 4 * size_t(D) + size_t(g.thread_y()) * QX_ATTN_TILE;
    const uint32_t kv = h / uint32_t(group);
    const float *qv = queries + ((size_t(b) * uint32_t(q) + qi) * H + h) * D;
    const size_t kv_row = size_t(KVH) * D;
    const float *kb = keys + size_t(b) * uint32_t(n) * kv_row + size_t(kv) * D;
    const float *vb = values + size_t(b) * uint32_t(n) * kv_row + size_t(kv) * D;
    for (uint32_t e = lane; e < D; e += 32) acc[e] = 0.0f;
    const size_t ml = qx_attn_ml(b, h, qi, s, H, uint32_t(q));
    float mx = m[ml], sum = l[ml];
    for (uint32_t t0 = start; t0 < end; t0 += QX_ATTN_TILE) {
        const uint32_t nt = end - t0 < uint32_t(QX_ATTN_TILE) ? end - t0 : uint32_t(QX_ATTN_TILE);
        for (uint32_t j = 0; j < nt; j++) {
            const float *kr = kb + size_t(t0 + j) * kv_row;
            float dot = 0.0f;
            for (uint32_t e = lane; e < D; e += 32) dot = fmaf(qv[e], kr[e], dot);
            dot = g.warp_sum(dot);
            if (lane == 0) S[j] = dot * scale;
        }
        qx_warp_sync(g);
        float t = -INFINITY;
        for (uint32_t j = lane; j < nt; j += 32) t = S[j] > t ? S[j] : t;
        t = g.warp_max(t);
        const float top = t + QX_ATTN_LN8;
        const float mn = mx > top ? mx : top;
        const float alpha = expf(mx - mn);
        for (uint32_t e = lane; e < D; e += 32) acc[e] = acc[e] * alpha;
        sum = sum * alpha;
        for (uint32_t j = 0; j < nt; j++) {
            const float x = S[j] - mn;
            const float pr = x < -20.0f ? 0.0f : expf(x);
            sum = sum + pr;
            const float *vr = vb + size_t(t0 + j) * kv_row;
            for (uint32_t e = lane; e < D; e += 32) acc[e] = fmaf(pr, vr[e], acc[e]);
        }
        mx = mn;
        qx_warp_sync(g);  // the next tile's scores overwrite S
    }
    float *out = p + (((size_t(b) * uint32_t(q) + qi) * H + h) * QX_ATTN_PARTS + s) * D;
    for (uint32_t e = lane; e < D; e += 32) out[e] = acc[e];
    if (lane == 0) {
        m[ml] = mx;
        l[ml] = sum;
    }
}

// A partition without keys still holds the maximum -infinity of the start
// and never wrote its partial output: it is skipped (a weight of 0 times an
// unwritten partial output would not be 0). Without any keys the output is 0.
template <class G>
QX_GRID_FN void attn_merge_body(G &g, float *out, float *p, float *m, float *l, int q, int heads, int d) {
    const uint32_t b = g.block_x(), h = g.block_y(), qi = g.block_z() * QX_ATTN_QUERIES + g.thread_y();
    const uint32_t lane = g.thread_x(), D = uint32_t(d), H = uint32_t(heads);
    if (qi >= uint32_t(q)) return;
    const size_t ml = qx_attn_ml(b, h, qi, 0, H, uint32_t(q));
    float top = -INFINITY;
    for (uint32_t s = 0; s < QX_ATTN_PARTS; s++) top = m[ml + s] > top ? m[ml + s] : top;
    float *o = out + ((size_t(b) * uint32_t(q) + qi) * H + h) * D;
    const float *part = p + ((size_t(b) * uint32_t(q) + qi) * H + h) * QX_ATTN_PARTS * D;
    for (uint32_t e = lane; e < D; e += 32) o[e] = 0.0f;
    float total = 0.0f;
    bool any = false;
    for (uint32_t s = 0; s < QX_ATTN_PARTS; s++) {
        if (m[ml + s] == -INFINITY) continue;
        any = true;
        const float w = expf(m[ml + s] - top);
        total = total + l[ml + s] * w;
        for (uint32_t e = lane; e < D; e += 32) o[e] = o[e] + w * part[size_t(s) * D + e];
    }
    if (!any) return;
    for (uint32_t e = lane; e < D; e += 32) o[e] = o[e] / total;
}
