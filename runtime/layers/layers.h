// Layer operations over weight records: each turns a weight, vector pair or
// feed-forward block into operator calls on the context.
#pragma once

#include <stdint.h>

#include "runtime/device.h"
#include "runtime/layers/weights.h"

#define LAYER_NORM_EPS_BITS 0x3727C5AC  // 1e-5f

// apply_linear of dense matrices (operator 10).
qx_status_t matrix_execute_cb(device_context *ctx, device_buffer *out, device_buffer *in, tensor_record *record,
                              int32_t n, int32_t out_offset, int32_t in_offset);
// apply_linear of quantised matrices (operator 34: the product and the
// record's vector when it has one).
qx_status_t qmatrix_execute_cb(device_context *ctx, device_buffer *out, device_buffer *in, tensor_record *record,
                               int32_t n, int32_t out_offset, int32_t in_offset);
// apply_conv of 4-D tensors (operator 2).
qx_status_t tensor4d_execute_cb(device_context *ctx, device_buffer *out, device_buffer *in, tensor_record *record,
                                int32_t batches, int32_t height, int32_t width, int32_t stride, int32_t pad);

// Rewrites a quantised matrix's codes for the device (operator 33); once
// per matrix, at load.
qx_status_t qmatrix_prepare(device_context *ctx, tensor_record *record);

// How a linear layer's n x dim0 results r end in out: written as they are
// (parts 1), added as out += r * scale (accumulate), with parts k > 1
// their columns cut into k parts, part p of row i at out[p][i], or gated:
// out = silu(u) * v, (u, v) the halves of r's columns (n x dim0 / 2).
typedef struct linear_output {
    float scale;
    int32_t accumulate;
    int32_t parts;
    int32_t gate;
} linear_output;

// out = in x W^T + bias for n rows.
qx_status_t weight_forward(device_context *ctx, weight *w, device_buffer *out, device_buffer *in, int32_t n);
// The same, ended in out as `how` says. A quantised matrix does all of it
// in one operator call (34); out must not be in.
qx_status_t weight_forward_to(device_context *ctx, weight *w, device_buffer *out, device_buffer *in, int32_t n,
                              const linear_output *how);
// Layer norm (eps 1e-5) of n rows of norm->n floats, scaled by a, shifted by b.
qx_status_t layer_norm_forward(device_context *ctx, vector_pair *norm, device_buffer *out, device_buffer *in,
                               int32_t n);
// Gated feed-forward block: W2 (silu(u) * v), (u, v) = halves of W1 LN(in),
// ended in out as `how` says (null: written; out may be in).
qx_status_t ffn_block_forward(device_context *ctx, ffn_block *block, device_buffer *out, device_buffer *in,
                              int32_t n, const linear_output *how);
