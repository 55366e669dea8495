// op_shift_rows: row r moves left by input_offset bytes in place (the bytes
// at the row's end stay as they were). Copying forward never reads a byte
// already overwritten.
#include <metal_stdlib>
using namespace metal;

kernel void taabe60(constant int &size_bytes [[buffer(0)]],
                    constant int &input_offset [[buffer(1)]],
                    device uchar *output [[buffer(2)]],
                    uint r [[thread_position_in_grid]]) {
    const int shift = input_offset;
    if (shift <= 0 || shift > size_bytes) return;
    device uchar *row = output + ulong(r) * ulong(uint(size_bytes));
    for (int j = 0; j + shift < size_bytes; j++) row[j] = row[j + shift];
}
