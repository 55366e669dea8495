// y[r][c] = x[r][indices[c]] for n rows of m columns: one thread per column,
// rows by group y in a grid-stride walk.
cbuffer args : register(b0) {
    uint n;
    uint m;
    uint y_offset;
    uint x_offset;
    int indices_offset;
};
RWStructuredBuffer<float> y : register(u0);
StructuredBuffer<float> x : register(t0);
StructuredBuffer<int> indices : register(t1);

[numthreads(256, 1, 1)]
void main(uint3 id : SV_DispatchThreadID, uint3 group : SV_GroupID) {
    const uint c = id.x;
    if (c >= m) return;
    const int column = indices[indices_offset + (int)c];
    for (uint r = group.y; r < n; r += 65535u)
        y[y_offset + r * m + c] = x[(uint)((int)(x_offset + r * m) + column)];
}
