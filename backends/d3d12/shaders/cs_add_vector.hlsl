// y = lhs + rhs for m rows of n floats, rhs one row added to every row; rows
// along x and columns along y, both in grid-stride walks.
cbuffer args : register(b0) {
    uint m;
    uint n;
    uint y_offset;
    uint lhs_offset;
    uint rhs_offset;
};
RWStructuredBuffer<float> y : register(u0);
StructuredBuffer<float> lhs : register(t0);
StructuredBuffer<float> rhs : register(t1);

[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    for (uint r = id.x; r < m; r += 65535u * 16u)
        for (uint c = id.y; c < n; c += 65535u * 16u)
            y[y_offset + r * n + c] = lhs[lhs_offset + r * n + c] + rhs[rhs_offset + c];
}
