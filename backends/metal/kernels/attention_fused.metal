// op_attention_fused: softmax(Q K^T / sqrt(head_dim)) V with a running
// softmax over tiles of 32 keys. Group (0, y, b * num_heads + h) serves
// queries 32y .. 32y + 31 of head h of sequence b; SIMD group s of the
// group takes queries s, s + threadgroup_size, ... Each tile of keys, then
// of values, is staged in `local` (32 rows of head_dim floats). A lane
// scores keys lane, lane + w, ... and keeps, per query, the running maximum
// (softmax_max) and sum (softmax_denominator); it owns the output elements
// lane, lane + w, ..., accumulated in place in the output.
#include <metal_stdlib>
using namespace metal;

enum {
    KEYS_PER_TILE = 32,
    MAX_KEYS_PER_LANE = 8,  // SIMD groups of at least 4 lanes
};

kernel void taabe225(constant int &batch_size [[buffer(0)]],
                     constant int &query_size [[buffer(1)]],
                     constant int &key_value_size [[buffer(2)]],
                     constant int &num_heads [[buffer(3)]],
                     constant int &num_kv_heads [[buffer(4)]],
                     constant int &head_dim [[buffer(5)]],
                     constant int &threadgroup_size [[buffer(6)]],
                     device float *output [[buffer(7)]],
                     device const float *query [[buffer(8)]],
                     device const float *key [[buffer(9)]],
                     device const float *value [[buffer(10)]],
                     threadgroup float *local [[threadgroup(0)]],
                     uint3 group [[threadgroup_position_in_grid]],
                     uint t [[thread_index_in_threadgroup]],
                     uint3 threads [[threads_per_threadgroup]],
                     uint lane [[thread_index_in_simdgroup]],
                     uint simd [[simdgroup_index_in_threadgroup]],
                     uint width [[threads_per_simdgroup]]) {
    const uint size = threads.x;  // groups are one-dimensional
    const int D = head_dim, H = num_heads, Hkv = num_kv_heads, Tq = query_size, Tk = key_value_size;
    if (D <= 0 || H <= 0 || Hkv <= 0 || H < Hkv || threadgroup_size <= 0) return;
    if (width * uint(MAX_KEYS_PER_LANE) < uint(KEYS_PER_TILE)) return;
    const uint b = group.z / uint(H), h = group.z % uint(H);
    if (b >= uint(batch_size)) return;
    const uint g = h / uint(H / Hkv);
    const uint q0 = group.y * uint(KEYS_PER_TILE);
    const uint groups = uint(threadgroup_size);
    const uint slots = (uint(KEYS_PER_TILE) + groups - 1) / groups;
    const ulong q_stride = ulong(H) * ulong(D), kv_stride = ulong(Hkv) * ulong(D);
    device const float *Qb = query + ulong(b) * ulong(uint(Tq)) * q_stride + ulong(h) * ulong(D);
    device float *Ob = output + ulong(b) * ulong(uint(Tq)) * q_stride + ulong(h) * ulong(D);
    device const float *Kb = key + ulong(b) * ulong(uint(max(Tk, 0))) * kv_stride + ulong(g) * ulong(D);
    device const float *Vb = value + ulong(b) * ulong(uint(max(Tk, 0))) * kv_stride + ulong(g) * ulong(D);
    const float scale = 1.0f / sqrt(float(D));

    // -FLT_MAX stands for "no score yet": fast math, the library's default,
    // assumes no infinities.
    float softmax_max[KEYS_PER_TILE];
    float softmax_denominator[KEYS_PER_TILE];
    float scores[KEYS_PER_TILE][MAX_KEYS_PER_LANE];
    for (uint s = 0; s < slots; s++) {
        softmax_max[s] = -FLT_MAX;
        softmax_denominator[s] = 0.0f;
        const uint q = q0 + simd + s * groups;
        if (simd >= groups || q >= uint(Tq)) continue;
        device float *o = Ob + ulong(q) * q_stride;
        for (uint e = lane; e < uint(D); e += width) o[e] = 0.0f;
    }

    for (int k0 = 0; k0 < Tk; k0 += KEYS_PER_TILE) {
        const int nk = min(int(KEYS_PER_TILE), Tk - k0);
        const uint tile = uint(nk) * uint(D);
        threadgroup_barrier(mem_flags::mem_threadgroup);
        for (uint i = t; i < tile; i += size) local[i] = Kb[ulong(k0 + int(i) / D) * kv_stride + ulong(int(i) % D)];
        threadgroup_barrier(mem_flags::mem_threadgroup);
        for (uint s = 0; s < slots; s++) {
            const uint q = q0 + simd + s * groups;
            if (simd >= groups || q >= uint(Tq)) continue;  // the whole SIMD group
            device const float *qv = Qb + ulong(q) * q_stride;
            float mx = -FLT_MAX;
            for (uint kk = 0; kk * width < uint(KEYS_PER_TILE); kk++) {
                const uint j = lane + kk * width;
                float v = -FLT_MAX;
                if (j < uint(nk)) {
                    float acc = 0.0f;
                    for (int e = 0; e < D; e++) acc += local[j * uint(D) + uint(e)] * qv[e];
                    v = acc * scale;
                }
                scores[s][kk] = v;
                mx = max(mx, v);
            }
            mx = simd_max(mx);
            const float m = max(softmax_max[s], mx);
            const float alpha = exp(softmax_max[s] - m);
            float l = 0.0f;
            for (uint kk = 0; kk * width < uint(KEYS_PER_TILE); kk++) {
                const uint j = lane + kk * width;
                const float p = j < uint(nk) ? exp(scores[s][kk] - m) : 0.0f;
                scores[s][kk] = p;
                l += p;
            }
            softmax_denominator[s] = alpha * softmax_denominator[s] + simd_sum(l);
            softmax_max[s] = m;
            device float *o = Ob + ulong(q) * q_stride;
            for (uint e = lane; e < uint(D); e += width) o[e] = o[e] * alpha;
        }
        threadgroup_barrier(mem_flags::mem_threadgroup);
        for (uint i = t; i < tile; i += size) local[i] = Vb[ulong(k0 + int(i) / D) * kv_stride + ulong(int(i) % D)];
        threadgroup_barrier(mem_flags::mem_threadgroup);
        for (uint s = 0; s < slots; s++) {
            const uint q = q0 + simd + s * groups;
            if (simd >= groups || q >= uint(Tq)) continue;
            device float *o = Ob + ulong(q) * q_stride;
            for (int j = 0; j < nk; j++) {
                const float p = simd_shuffle(scores[s][uint(j) / width], ushort(uint(j) % width));
                for (uint e = lane; e < uint(D); e += width) o[e] = o[e] + p * local[uint(j) * uint(D) + e];
            }
        }
    }
    if (Tk <= 0) return;  // without keys the outputs stay zero
    for (uint s = 0; s < slots; s++) {
        const uint q = q0 + simd + s * groups;
        if (simd >= groups || q >= uint(Tq)) continue;
        device float *o = Ob + ulong(q) * q_stride;
        for (uint e = lane; e < uint(D); e += width) o[e] = o[e] / softmax_denominator[s];
    }
}
