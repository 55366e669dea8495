// Readers of the acoustic network's in-memory tensors (their types are in
// runtime/layers/weights.h): vector pairs, weights, the tensor kinds behind a
// weight, and the host row tables that carry a quantised matrix's added
// vector while loading.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "engine/model/model_stream.h"
#include "runtime/device.h"
#include "runtime/layers/weights.h"

enum {
    WEIGHT_TAG_DENSE = 0,
    WEIGHT_TAG_NAMED_DENSE = -666,
    WEIGHT_TAG_QMATRIX = -665,
    WEIGHT_TAG_QMATRIX_MIXED = -664,
    WEIGHT_TAG_TENSOR4D = -656,
    TENSOR_NAME_MAX = 256,
};

// Readers: set *out to null first, free everything they made on failure.
qx_status_t read_vector_pair(device_context *ctx, model_stream *s, vector_pair **out);
qx_status_t read_weight(device_context *ctx, model_stream *s, weight **out);
qx_status_t read_matrix(device_context *ctx, model_stream *s, tensor_record **out);
qx_status_t read_named_matrix(device_context *ctx, model_stream *s, tensor_record **out);
qx_status_t read_qmatrix(device_context *ctx, model_stream *s, tensor_record **out);
qx_status_t read_qmatrix_mixed(device_context *ctx, model_stream *s, tensor_record **out);
qx_status_t read_tensor4d(device_context *ctx, model_stream *s, tensor_record **out);
qx_status_t read_row_table(device_context *ctx, model_stream *s, tensor_record **out);
qx_status_t read_table(device_context *ctx, model_stream *s, tensor_record **out);
qx_status_t read_named_table(device_context *ctx, model_stream *s, tensor_record **out);
qx_status_t read_qtable(device_context *ctx, model_stream *s, tensor_record **out);

qx_status_t table_fetch_row(device_context *ctx, tensor_record *record, float *out, int32_t row);
qx_status_t qtable_fetch_row(device_context *ctx, tensor_record *record, float *out, int32_t row);

void matrix_destroy_cb(device_context *ctx, tensor_record *record);
void qmatrix_destroy_cb(device_context *ctx, tensor_record *record);
void tensor4d_destroy_cb(device_context *ctx, tensor_record *record);
void table_destroy_cb(device_context *ctx, tensor_record *record);
void qtable_destroy_cb(device_context *ctx, tensor_record *record);

void weight_destroy(device_context *ctx, weight *w);
void vector_pair_destroy(device_context *ctx, vector_pair *pair);

// Groups per bit width of a mixed-width matrix from its listed widths and
// first groups; 0 on success, -1 when a width is outside 1..8, a first group
// is outside 0..total, or a width would get a negative group count.
int qmatrix_groups_from_starts(int32_t total_groups, int32_t count, const int32_t *widths,
                               const int32_t *first_groups, int32_t groups[8]);
