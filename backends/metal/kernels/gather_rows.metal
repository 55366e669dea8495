// op_gather_rows: output row i = input row index[i] (n bytes each); an index
// outside the table's `rows` rows (negative or too large) gives a row of
// zeros, so an index never reads outside the table.
#include <metal_stdlib>
using namespace metal;

kernel void taabe235(constant int &m [[buffer(0)]],
                     constant int &n [[buffer(1)]],
                     device uchar *output [[buffer(2)]],
                     device const uchar *input [[buffer(3)]],
                     device const int *index [[buffer(4)]],
                     constant int &rows [[buffer(5)]],
                     uint i [[thread_position_in_grid]]) {
    if (i >= uint(m) || n <= 0) return;
    device uchar *dst = output + ulong(i) * ulong(uint(n));
    const int r = index[i];
    if (r < 0 || r >= rows) {
        for (int j = 0; j < n; j++) dst[j] = 0;
        return;
    }
    device const uchar *src = input + ulong(uint(r)) * ulong(uint(n));
    for (int j = 0; j < n; j++) dst[j] = src[j];
}
