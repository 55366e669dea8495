// Device module: row gather.
#include "backends/cuda/kernels/bytes_body.h"
#include "backends/cuda/kernels/op_kernels.h"

__global__ void taabe247(unsigned char *out, const unsigned char *table, const int *idx, int count, int row_bytes,
                         int table_rows) {
    grid_gpu g;
    gather_rows_body(g, out, table, idx, count, row_bytes, table_rows);
}
