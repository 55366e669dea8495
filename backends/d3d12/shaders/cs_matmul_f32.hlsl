// y = x * W for n rows of k inputs and W of k rows of m outputs. A group of
// 16 x 16 threads makes a 128 x 128 tile of y (columns gx * 128.., rows
// gy * 128..), walking k 16 at a time through two group-shared tiles that
// are zero outside the bounds; each thread sums its 8 x 8 outputs in k order.
cbuffer args : register(b0) {
    uint n;
    uint m;
    uint k;
    uint y_offset;
    uint weights_offset;
    uint x_offset;
};
RWStructuredBuffer<float> y : register(u0);
StructuredBuffer<float> weights : register(t0);
StructuredBuffer<float> x : register(t1);

groupshared float x_tile[128][16];
groupshared float w_tile[16][128];

[numthreads(16, 16, 1)]
void main(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) {
    const uint col0 = group.x * 128u, row0 = group.y * 128u;
    const uint tx = thread.x, ty = thread.y;
    const uint flat = ty * 16u + tx;
    float acc[8][8];
    uint a, b, e;
    for (b = 0; b < 8u; b++)
        for (a = 0; a < 8u; a++) acc[b][a] = 0.0f;

    for (uint k0 = 0u; k0 < k; k0 += 16u) {
        // 2048 values per tile, 8 per thread.
        for (e = 0; e < 8u; e++) {
            const uint index = flat + 256u * e;
            const uint xr = index / 16u, xc = index % 16u;
            const uint row = row0 + xr, kk = k0 + xc;
            x_tile[xr][xc] = (row < n && kk < k) ? x[x_offset + row * k + kk] : 0.0f;
            const uint wr = index / 128u, wc = index % 128u;
            const uint wk = k0 + wr, col = col0 + wc;
            w_tile[wr][wc] = (wk < k && col < m) ? weights[weights_offset + wk * m + col] : 0.0f;
        }
        GroupMemoryBarrierWithGroupSync();
        for (uint j = 0u; j < 16u; j++)
            for (b = 0; b < 8u; b++) {
                const float xv = x_tile[16u * b + ty][j];
                for (a = 0; a < 8u; a++) {
                    precise float product = xv * w_tile[j][16u * a + tx];
                    acc[b][a] = acc[b][a] + product;
                }
            }
        GroupMemoryBarrierWithGroupSync();
    }
    for (b = 0; b < 8u; b++)
        for (a = 0; a < 8u; a++) {
            const uint row = row0 + 16u * b + ty, col = col0 + 16u * a + tx;
            if (row < n && col < m) y[y_offset + row * m + col] = acc[b][a];
        }
}
