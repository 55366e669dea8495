// output = lhs + rhs, element by element over n floats; 1024 threads per group
// in a grid-stride walk so 65,535 groups cover any length.
cbuffer args : register(b0) {
    uint n;
    uint output_offset;
    uint lhs_offset;
    uint rhs_offset;
};
RWStructuredBuffer<float> output : register(u0);
RWStructuredBuffer<float> lhs : register(u1);
RWStructuredBuffer<float> rhs : register(u2);

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    for (uint i = id.x; i < n; i += 65535u * 1024u)
        output[output_offset + i] = lhs[lhs_offset + i] + rhs[rhs_offset + i];
}
