// Swaps the two middle axes of a [b][n][m][k] array of words into [b][m][n][k].
// Groups walk (batch, i, j) in grid-stride walks of 65,535; the 32 threads of
// a group walk the k words of one element.
cbuffer args : register(b0) {
    uint b;
    uint m;
    uint n;
    uint k;
    uint output_offset;
    uint input_offset;
};
RWStructuredBuffer<uint> output : register(u0);
StructuredBuffer<uint> input : register(t0);

[numthreads(32, 1, 1)]
void main(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) {
    for (uint p = group.x; p < b; p += 65535u)
        for (uint i = group.y; i < m; i += 65535u)
            for (uint j = group.z; j < n; j += 65535u)
                for (uint t = thread.x; t < k; t += 32u)
                    output[output_offset + ((p * m + i) * n + j) * k + t] =
                        input[input_offset + ((p * n + j) * m + i) * k + t];
}
