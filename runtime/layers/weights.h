// Weight records of the acoustic network: the tensor kinds behind a weight
// (dense matrix, quantised matrix, 4-D tensor, host row tables), vector
// pairs, weights (a tensor plus a float bias) and feed-forward blocks. The
// model readers fill them; the layer operations run them.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "runtime/device.h"

typedef enum tensor_kind {
    TENSOR_DENSE = 0,
    TENSOR_QTABLE = 1,
    TENSOR_QMATRIX = 2,
    TENSOR_4D = 3,
} tensor_kind;

typedef struct tensor_record tensor_record;

typedef void (*tensor_destroy_fn)(device_context *ctx, tensor_record *record);
typedef qx_status_t (*tensor_fetch_row_fn)(device_context *ctx, tensor_record *record, float *out, int32_t row);
typedef qx_status_t (*tensor_apply_linear_fn)(device_context *ctx, device_buffer *out, device_buffer *in,
                                              tensor_record *record, int32_t n, int32_t out_offset,
                                              int32_t in_offset);
typedef qx_status_t (*tensor_apply_conv_fn)(device_context *ctx, device_buffer *out, device_buffer *in,
                                            tensor_record *record, int32_t batches, int32_t height,
                                            int32_t width, int32_t stride, int32_t pad);

// Common head of every tensor.
struct tensor_record {
    int32_t storage;  // 1: device buffers; 0: host memory (row tables)
    int32_t kind;     // tensor_kind
    int32_t dim0;     // rows (4-D: output channels)
    int32_t dim1;     // columns (4-D: input channels)
    tensor_destroy_fn destroy;
    tensor_fetch_row_fn fetch_row;
    tensor_apply_linear_fn apply_linear;
    tensor_apply_conv_fn apply_conv;
};

typedef struct dense_matrix {
    tensor_record head;
    device_buffer *values;  // dim0 x dim1 floats, row-major
} dense_matrix;

typedef struct qmatrix {
    tensor_record head;
    int32_t C;           // rows per block
    int32_t G;           // inputs per group
    int32_t groups[8];   // groups of width 1..8
    device_buffer *permutation;  // dim1 uint32
    device_buffer *scales;       // one uint32 (offset | scale << 16) per block
    device_buffer *codes;
    device_buffer *vector;       // added after the product (first dim0 floats) or null
} qmatrix;

typedef struct tensor4d {
    tensor_record head;
    device_buffer *values;  // d0 x d1 x d2 x d3 floats
    int32_t d2;
    int32_t d3;
} tensor4d;

typedef struct row_table {
    tensor_record head;
    float *values;  // host, dim0 x dim1
} row_table;

typedef struct qrow_table {
    tensor_record head;
    int32_t C;
    int32_t G;
    int32_t b;
    int16_t *scales;   // (offset, scale) per block
    uint8_t *codes;
    uint8_t *scratch;  // C x G unpacked codes
} qrow_table;

typedef struct vector_pair {
    int32_t n;
    device_buffer *a;
    device_buffer *b;
} vector_pair;

typedef struct weight {
    tensor_record *tensor;
    device_buffer *bias;  // dim0 floats
} weight;

typedef struct ffn_block {
    vector_pair *norm;
    weight *first;   // 2H x D
    weight *second;  // D x H
} ffn_block;
