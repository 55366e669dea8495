// Sets n 32-bit words to `fill`; grid-stride walk of 1024 threads per group.
cbuffer args : register(b0) {
    uint n;
    uint fill;
    uint y_offset;
};
RWStructuredBuffer<uint> y : register(u0);

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    for (uint i = id.x; i < n; i += 65535u * 1024u) y[y_offset + i] = fill;
}
