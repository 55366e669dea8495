// Layer normalisation of m rows of n floats, one thread per row (grid-stride):
// mean, then the variance in a second pass over the row, then
// (x - mean) / sqrt(var + eps) * weight + bias.
cbuffer args : register(b0) {
    uint m;
    uint n;
    uint output_offset;
    uint input_offset;
    uint weight_offset;
    uint bias_offset;
    float eps;
};
RWStructuredBuffer<float> output : register(u0);
StructuredBuffer<float> input : register(t0);
StructuredBuffer<float> weight : register(t1);
StructuredBuffer<float> bias : register(t2);

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    for (uint r = id.x; r < m; r += 65535u * 1024u) {
        const uint row = input_offset + r * n;
        float sum = 0.0f;
        for (uint c = 0; c < n; c++) sum += input[row + c];
        const float mean = sum / (float)n;
        float squares = 0.0f;
        for (uint c2 = 0; c2 < n; c2++) {
            const float d = input[row + c2] - mean;
            squares += d * d;
        }
        const float inv = 1.0f / sqrt(squares / (float)n + eps);
        for (uint c3 = 0; c3 < n; c3++)
            output[output_offset + r * n + c3] =
                (input[row + c3] - mean) * inv * weight[weight_offset + c3] + bias[bias_offset + c3];
    }
}
