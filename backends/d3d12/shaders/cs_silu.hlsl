// output = x / (1 + 2^(-x * log2(e))) over n floats; grid-stride walk.
cbuffer args : register(b0) {
    uint n;
    uint output_offset;
    uint input_offset;
};
RWStructuredBuffer<float> output : register(u0);
RWStructuredBuffer<float> input : register(u1);

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    for (uint i = id.x; i < n; i += 65535u * 1024u) {
        const float x = input[input_offset + i];
        output[output_offset + i] = x / (1.0f + exp2(-x * 1.4426950216293335f));
    }
}
