// Copies n 32-bit words; grid-stride walk of 1024 threads per group.
cbuffer args : register(b0) {
    uint n;
    uint output_offset;
    uint input_offset;
};
RWStructuredBuffer<uint> output : register(u0);
RWStructuredBuffer<uint> input : register(u1);

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    for (uint i = id.x; i < n; i += 65535u * 1024u) output[output_offset + i] = input[input_offset + i];
}
