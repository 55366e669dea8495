// Readers, row fetches and destroy operations of the tensor records.
//
// Every size taken from the file is computed in 64 bits and checked against
// the bytes left in the section before anything is allocated; shapes that
// the records cannot describe (non-positive dimensions, blocks that do not
// tile the matrix, bit widths outside 1..8, name lengths outside 0..256,
// permutations that are not a bijection) are rejected with 211, status 3.
#include "engine/model/tensor_record.h"

#include <math.h>
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/size_math.h"
#include "runtime/layers/layers.h"
#include "runtime/ops/op_map.h"

// ---- small helpers -------------------------------------------------------

static qx_status_t param_short(void) {
    // Each helper pushes one error record and returns the status the reader passes up: short reads
    // are I/O errors, bad values are invalid arguments and failed allocations are out of memory.
    error_push(&ERR_PARAM_READ);
    return QX_STATUS_IO_ERROR;
}
static qx_status_t array_short(void) {
    error_push_step(STEP_READ_DEVICE_ARRAY);
    return QX_STATUS_IO_ERROR;
}
static qx_status_t invalid(const char *what) {
    error_push(&ERR_MODEL_INVALID, what);
    return QX_STATUS_INVALID_ARGUMENT;
}
static qx_status_t record_oom(void) {
    error_push(&ERR_DEVICE_ALLOC);
    return QX_STATUS_OUT_OF_MEMORY;
}
static qx_status_t buffer_oom(void) {
    error_push(&ERR_BUFFER_ALLOC);
    return QX_STATUS_OUT_OF_MEMORY;
}

// The four bytes go straight from the file into the int32, so every field is taken in host byte
// order.
static int read_i32(model_stream *s, int32_t *v) { return model_stream_read(s, v, 4); }

// Reads `count` int32 values; 0 or -1.
static int read_i32s(model_stream *s, int32_t *v, int32_t count) {
    // Stops at the first short read and leaves the values before it written; a count of 0 reads
    // nothing and succeeds.
    for (int32_t i = 0; i < count; i++)
        if (read_i32(s, &v[i]) != 0) return -1;
    return 0;
}

// Name length and name bytes; the name is not kept.
static qx_status_t skip_name(model_stream *s) {
    int32_t length;
    if (read_i32(s, &length) != 0) return param_short();
    // The length is checked before the skip, so a damaged length such as a million is reported as
    // invalid rather than as a short read.
    if (length < 0 || length > TENSOR_NAME_MAX) return invalid("tensor name length out of range");
    if (model_stream_skip(s, length) != 0) return param_short();
    return QX_STATUS_SUCCESS;
}

// Reads `bytes` bytes from the stream into buf through a host mapping. 0,
// 2 (short) or the status of a mapping the device could not make or write
// back.
static qx_status_t buffer_read(device_context *ctx, model_stream *s, device_buffer *buf, int64_t bytes) {
    // The mapping gives host access to the device buffer; unmap_all runs after the read whatever
    // the read returned.
    qx_ops::operand_maps maps(ctx);
    void *p = maps.out(buf);
    if (!maps.ok()) return maps.failure();
    const int r = model_stream_read(s, p, bytes);
    const qx_status_t st = maps.unmap_all();
    // A short read takes priority over the unmap status; when the read succeeded, the unmap status
    // is the result.
    return r == 0 ? st : array_short();
}

// Fills a new device buffer from the stream. 0, 1 (no buffer), 2 (short) or
// a mapping failure.
static qx_status_t device_array_read(device_context *ctx, model_stream *s, int64_t bytes, device_buffer **out) {
    *out = nullptr;
    // The size is checked against the section before the buffer is made, so no buffer is allocated
    // for a count the section cannot fill.
    if (bytes < 0 || bytes > model_stream_left(s)) return array_short();
    device_buffer *buf = ctx_new_lasting_buffer(ctx, (int32_t)bytes);
    if (!buf) return buffer_oom();
    *out = buf;
    // The buffer is already in *out when the read runs, so on a short read the caller's destroy
    // callback frees it.
    return buffer_read(ctx, s, buf, bytes);
}

static void free_buffer_if(device_context *ctx, device_buffer *buf) {
    if (buf) ctx_free_buffer(ctx, buf);
}

static void free_raw_if(device_context *ctx, void *p) {
    if (p) ctx_free_raw(ctx, p);
}

// Both dimensions must be at least 1; zero or negative sizes from a damaged header are refused
// here.
static int dims_positive(int32_t a, int32_t b) { return a >= 1 && b >= 1; }

// ---- destroy operations ----------------------------------------------------

void matrix_destroy_cb(device_context *ctx, tensor_record *record) {
    // Destroy callbacks accept null and free only the non-null arrays, so they also release
    // records that a failed reader left half built.
    if (!record) return;
    dense_matrix *m = (dense_matrix *)record;
    free_buffer_if(ctx, m->values);
    ctx_free_raw(ctx, m);
}

void qmatrix_destroy_cb(device_context *ctx, tensor_record *record) {
    if (!record) return;
    qmatrix *q = (qmatrix *)record;
    // Any of the four buffers may still be null when a quantised reader stopped part way.
    free_buffer_if(ctx, q->vector);
    free_buffer_if(ctx, q->codes);
    free_buffer_if(ctx, q->scales);
    free_buffer_if(ctx, q->permutation);
    ctx_free_raw(ctx, q);
}

void tensor4d_destroy_cb(device_context *ctx, tensor_record *record) {
    if (!record) return;
    tensor4d *t = (tensor4d *)record;
    free_buffer_if(ctx, t->values);
    ctx_free_raw(ctx, t);
}

void table_destroy_cb(device_context *ctx, tensor_record *record) {
    if (!record) return;
    row_table *t = (row_table *)record;
    // Row tables live in host memory from ctx_alloc_raw, so their arrays are freed raw, not as
    // device buffers.
    free_raw_if(ctx, t->values);
    ctx_free_raw(ctx, t);
}

void qtable_destroy_cb(device_context *ctx, tensor_record *record) {
    if (!record) return;
    qrow_table *t = (qrow_table *)record;
    free_raw_if(ctx, t->scratch);
    free_raw_if(ctx, t->codes);
    free_raw_if(ctx, t->scales);
    ctx_free_raw(ctx, t);
}

void weight_destroy(device_context *ctx, weight *w) {
    if (!w) return;
    free_buffer_if(ctx, w->bias);
    // The tensor is freed through its own destroy callback, which matches its layout; after a
    // failed body read the tensor is null and only the weight is freed.
    if (w->tensor && w->tensor->destroy) w->tensor->destroy(ctx, w->tensor);
    ctx_free_raw(ctx, w);
}

void vector_pair_destroy(device_context *ctx, vector_pair *pair) {
    if (!pair) return;
    free_buffer_if(ctx, pair->b);
    free_buffer_if(ctx, pair->a);
    ctx_free_raw(ctx, pair);
}

// ---- vector pair -------------------------------------------------------------

qx_status_t read_vector_pair(device_context *ctx, model_stream *s, vector_pair **out) {
    *out = nullptr;
    vector_pair *pair = (vector_pair *)ctx_alloc_raw(ctx, sizeof(vector_pair));
    if (!pair) return record_oom();
    // The zeroed pair has null buffers, so vector_pair_destroy can run from every failure point
    // below.
    memset(pair, 0, sizeof *pair);
    qx_status_t st;
    int32_t n;
    if (read_i32(s, &n) != 0) {
        st = param_short();
        goto fail;
    }
    if (n < 1) {
        st = invalid("vector length not positive");
        goto fail;
    }
    pair->n = n;
    // Both arrays must fit in what is left before either is made.
    if ((int64_t)n * 8 > model_stream_left(s)) {
        st = array_short();
        goto fail;
    }
    // Each array holds n 4-byte values; the 64-bit n * 8 check covers both before either is made,
    // for example n = 80 needs 640 bytes left.
    pair->a = ctx_new_lasting_buffer(ctx, n * 4);
    // b is only tried when a exists; whichever was made is freed by vector_pair_destroy at fail.
    pair->b = pair->a ? ctx_new_lasting_buffer(ctx, n * 4) : nullptr;
    if (!pair->a || !pair->b) {
        st = buffer_oom();
        goto fail;
    }
    for (int k = 0; k < 2; k++) {
        // a is read first, then b, in file order, each n * 4 bytes.
        st = buffer_read(ctx, s, k == 0 ? pair->a : pair->b, (int64_t)n * 4);
        if (st != QX_STATUS_SUCCESS) goto fail;
    }
    *out = pair;
    return QX_STATUS_SUCCESS;
fail:
    vector_pair_destroy(ctx, pair);
    return st;
}

// ---- dense matrices and 4-D tensors ------------------------------------------

qx_status_t read_matrix(device_context *ctx, model_stream *s, tensor_record **out) {
    *out = nullptr;
    int32_t dims[2];
    if (read_i32s(s, dims, 2) != 0) return param_short();
    if (!dims_positive(dims[0], dims[1])) return invalid("matrix dimensions not positive");
    // rows x cols x 4 saturates instead of wrapping, for example 512 x 80 gives 163840; an
    // overflowing product becomes INT64_MAX and fails the section check.
    const int64_t bytes = size_mul3(dims[0], dims[1], 4);
    if (bytes > model_stream_left(s)) return array_short();
    dense_matrix *m = (dense_matrix *)ctx_alloc_raw(ctx, sizeof(dense_matrix));
    if (!m) return record_oom();
    memset(m, 0, sizeof *m);
    // Records whose arrays are device buffers set storage to 1; the host row tables below set 0.
    m->head.storage = 1;
    m->head.kind = TENSOR_DENSE;
    m->head.dim0 = dims[0];
    m->head.dim1 = dims[1];
    m->head.destroy = matrix_destroy_cb;
    // A dense matrix is applied through apply_linear and a 4-D tensor through apply_conv;
    // check_linear in vellith.cpp treats a null apply_linear as a 4-D tensor.
    m->head.apply_linear = matrix_execute_cb;
    qx_status_t st = device_array_read(ctx, s, bytes, &m->values);
    if (st != QX_STATUS_SUCCESS) {
        // The matrix's own callback frees it even when values is still null.
        matrix_destroy_cb(ctx, &m->head);
        return st;
    }
    *out = &m->head;
    return QX_STATUS_SUCCESS;
}

qx_status_t read_named_matrix(device_context *ctx, model_stream *s, tensor_record **out) {
    *out = nullptr;
    // Named records carry a length-prefixed name before the dimensions; it is consumed and
    // dropped.
    qx_status_t st = skip_name(s);
    if (st != QX_STATUS_SUCCESS) return st;
    return read_matrix(ctx, s, out);
}

qx_status_t read_tensor4d(device_context *ctx, model_stream *s, tensor_record **out) {
    *out = nullptr;
    qx_status_t st = skip_name(s);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t v[6];
    if (read_i32s(s, v, 6) != 0) return param_short();
    // Of the six words only the last four, the dimensions, are used; the first two are read past.
    const int32_t *d = v + 2;
    if (!dims_positive(d[0], d[1]) || !dims_positive(d[2], d[3])) return invalid("tensor dimensions not positive");
    int64_t bytes = 4;
    // bytes = 4 x d0 x d1 x d2 x d3 with saturation; for example, 64 x 1 x 3 x 3 gives 2304.
    for (int i = 0; i < 4; i++) bytes = size_mul(bytes, d[i]);
    if (bytes > model_stream_left(s)) return array_short();
    tensor4d *t = (tensor4d *)ctx_alloc_raw(ctx, sizeof(tensor4d));
    if (!t) return record_oom();
    memset(t, 0, sizeof *t);
    t->head.storage = 1;
    t->head.kind = TENSOR_4D;
    t->head.dim0 = d[0];
    t->head.dim1 = d[1];
    t->head.destroy = tensor4d_destroy_cb;
    t->head.apply_conv = tensor4d_execute_cb;
    // dim0 and dim1 hold the first two dimensions in the shared header; the other two are kept in
    // d2 and d3.
    t->d2 = d[2];
    t->d3 = d[3];
    st = device_array_read(ctx, s, bytes, &t->values);
    if (st != QX_STATUS_SUCCESS) {
        tensor4d_destroy_cb(ctx, &t->head);
        return st;
    }
    *out = &t->head;
    return QX_STATUS_SUCCESS;
}

// ---- row tables ----------------------------------------------------------------

qx_status_t read_table(device_context *ctx, model_stream *s, tensor_record **out) {
    *out = nullptr;
    int32_t dims[2];
    if (read_i32s(s, dims, 2) != 0) return param_short();
    if (!dims_positive(dims[0], dims[1])) return invalid("table dimensions not positive");
    const int64_t bytes = size_mul3(dims[0], dims[1], 4);
    // A section too short for the values is reported here as a parameter read error, while the
    // device readers report a short array.
    if (bytes > model_stream_left(s)) return param_short();
    row_table *t = (row_table *)ctx_alloc_raw(ctx, sizeof(row_table));
    if (!t) return record_oom();
    memset(t, 0, sizeof *t);
    t->head.storage = 0;
    t->head.kind = TENSOR_DENSE;
    t->head.dim0 = dims[0];
    t->head.dim1 = dims[1];
    t->head.destroy = table_destroy_cb;
    t->head.fetch_row = table_fetch_row;
    qx_status_t st = QX_STATUS_SUCCESS;
    // Host memory, not a device buffer; the size has already been checked against what is left in
    // the section.
    t->values = (float *)ctx_alloc_raw(ctx, (int32_t)bytes);
    if (!t->values)
        st = buffer_oom();
    else if (model_stream_read(s, t->values, bytes) != 0)
        st = param_short();
    if (st != QX_STATUS_SUCCESS) {
        table_destroy_cb(ctx, &t->head);
        return st;
    }
    *out = &t->head;
    return QX_STATUS_SUCCESS;
}

qx_status_t read_named_table(device_context *ctx, model_stream *s, tensor_record **out) {
    *out = nullptr;
    qx_status_t st = skip_name(s);
    if (st != QX_STATUS_SUCCESS) return st;
    return read_table(ctx, s, out);
}

// Checks the block tiling shared by quantised matrices and tables.
static qx_status_t check_blocks(int32_t rows, int32_t cols, int32_t C, int32_t G) {
    if (!dims_positive(rows, cols)) return invalid("quantised dimensions not positive");
    if (!dims_positive(C, G)) return invalid("quantised block shape not positive");
    // Blocks must tile the matrix exactly: 512 rows with C = 16 give 32 block rows and 80 inputs
    // with G = 8 give 10 groups, while 500 rows would be refused.
    if (rows % C != 0) return invalid("row count not a multiple of the block rows");
    if (cols % G != 0) return invalid("input count not a multiple of the group width");
    return QX_STATUS_SUCCESS;
}

qx_status_t read_qtable(device_context *ctx, model_stream *s, tensor_record **out) {
    *out = nullptr;
    qx_status_t st = skip_name(s);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t v[6];  // rows, cols, C, G, b, reserved
    if (read_i32s(s, v, 6) != 0) return param_short();
    st = check_blocks(v[0], v[1], v[2], v[3]);
    if (st != QX_STATUS_SUCCESS) return st;
    if (v[4] < 1 || v[4] > 8) return invalid("bit width outside 1..8");
    // For rows 512, cols 80, C 16, G 8 and b 4: 32 x 10 = 320 blocks, 16 x 8 x 4 / 8 = 64 code
    // bytes a block, 1280 scale bytes and 20480 code bytes.
    const int64_t nblocks = size_mul(v[0] / v[2], v[1] / v[3]);
    const int64_t block_bytes = size_mul3(v[2], v[3], v[4]) / 8;
    const int64_t scale_bytes = size_mul(nblocks, 4);
    const int64_t code_bytes = size_mul(nblocks, block_bytes);
    // The unpacked block (C x G bytes) is at most 8 times its code bytes, or
    // below 8 bytes: bounded by the section as well.
    if (size_add(scale_bytes, code_bytes) > model_stream_left(s) || size_mul(v[2], v[3]) > INT32_MAX)
        return param_short();

    qrow_table *t = (qrow_table *)ctx_alloc_raw(ctx, sizeof(qrow_table));
    if (!t) return record_oom();
    memset(t, 0, sizeof *t);
    t->head.storage = 0;
    t->head.kind = TENSOR_QTABLE;
    t->head.dim0 = v[0];
    t->head.dim1 = v[1];
    t->head.destroy = qtable_destroy_cb;
    t->head.fetch_row = qtable_fetch_row;
    t->C = v[2];
    t->G = v[3];
    t->b = v[4];
    int32_t nested;
    // Each block has two 16-bit values, offset then scale, which qtable_fetch_row reads as
    // scales[2k] and scales[2k+1]; this makes the 4 bytes a block.
    t->scales = (int16_t *)ctx_alloc_raw(ctx, (int32_t)scale_bytes);
    if (!t->scales) {
        st = record_oom();
        goto fail;
    }
    if (model_stream_read(s, t->scales, scale_bytes) != 0) {
        st = param_short();
        goto fail;
    }
    t->codes = (uint8_t *)ctx_alloc_raw(ctx, (int32_t)code_bytes);
    if (!t->codes) {
        st = buffer_oom();
        goto fail;
    }
    if (model_stream_read(s, t->codes, code_bytes) != 0) {
        st = param_short();
        goto fail;
    }
    if (read_i32(s, &nested) != 0) {
        st = param_short();
        goto fail;
    }
    // Any nonzero value in the word after the codes is refused with the unknown-tensor error.
    if (nested != 0) {
        error_push(&ERR_UNKNOWN_TENSOR);
        st = QX_STATUS_INVALID_ARGUMENT;
        goto fail;
    }
    // C x G <= 8 x code bytes (or < 8), so this stays within the file's size.
    t->scratch = (uint8_t *)ctx_alloc_raw(ctx, (int32_t)size_mul(t->C, t->G));
    if (!t->scratch) {
        st = buffer_oom();
        goto fail;
    }
    // Blocks of fewer than 8 code bits are not unpacked: they read as zero.
    memset(t->scratch, 0, (size_t)t->C * (size_t)t->G);
    *out = &t->head;
    return QX_STATUS_SUCCESS;
fail:
    // qtable_destroy_cb frees whichever of scales, codes and scratch were made before the failure.
    qtable_destroy_cb(ctx, &t->head);
    return st;
}

qx_status_t read_row_table(device_context *ctx, model_stream *s, tensor_record **out) {
    *out = nullptr;
    int32_t tag;
    // The tag picks the layout: only dense, named dense and quantised tables can be row tables,
    // and the 4-D and mixed tags are refused.
    if (read_i32(s, &tag) != 0) return param_short();
    switch (tag) {
        case WEIGHT_TAG_DENSE:
            return read_table(ctx, s, out);
        case WEIGHT_TAG_NAMED_DENSE:
            return read_named_table(ctx, s, out);
        case WEIGHT_TAG_QMATRIX:
            return read_qtable(ctx, s, out);
        default:
            error_push(&ERR_UNKNOWN_TENSOR);
            return QX_STATUS_INVALID_ARGUMENT;
    }
}

qx_status_t table_fetch_row(device_context *, tensor_record *record, float *out, int32_t row) {
    const row_table *t = (const row_table *)record;
    // Copies dim1 floats starting at row * dim1; the caller passes a row below dim0 and an out
    // holding at least dim1 floats.
    memcpy(out, t->values + (size_t)row * (size_t)record->dim1, (size_t)record->dim1 * sizeof(float));
    return QX_STATUS_SUCCESS;
}

static float qscale16_value(uint16_t v) {
    // Bit 15 is the sign, bits 10..14 a 5-bit exponent and bits 0..9 a 10-bit mantissa with no
    // implied leading bit; the largest magnitude, exponent 31 and mantissa 1023, gives 1023 x 2^-4
    // = 63.9375.
    const int32_t m = v & 0x3FF;
    const int32_t e = (v >> 10) & 0x1F;
    float f = (float)m * ldexpf(1.0f, e - 35);
    return (v & 0x8000) ? -f : f;
}

qx_status_t qtable_fetch_row(device_context *, tensor_record *record, float *out, int32_t row) {
    qrow_table *t = (qrow_table *)record;
    const int32_t C = t->C, G = t->G, b = t->b;
    // i is the block row that holds this row, r is its row inside the block and J is the number of
    // groups across; for example, row 37 with C = 16 is row 5 of block row 2.
    const int32_t i = row / C, r = row % C, J = record->dim1 / G;
    // Floored the same way as the reader's block_bytes, so block k starts at k * block_bytes in
    // codes.
    const int64_t block_bytes = (int64_t)C * G * b / 8;
    for (int32_t j = 0; j < J; j++) {
        const int64_t k = (int64_t)i * J + j;
        const float offset = qscale16_value((uint16_t)t->scales[2 * k]);
        const float scale = qscale16_value((uint16_t)t->scales[2 * k + 1]);
        // A block of under 8 code bits has no code bytes, so scratch keeps its zeroed contents and
        // each value is just the offset.
        if ((int64_t)C * G * b >= 8) {
            const uint8_t *src = t->codes + k * block_bytes;
            uint32_t pending = 0;
            int32_t bits = 0;
            int64_t emitted = 0;
            const int64_t total = (int64_t)C * G;
            // The whole block is unpacked into scratch for each group, although only row r of it
            // is used; scratch belongs to the record, so two fetches on one table must not
            // overlap.
            for (int64_t byte = 0; byte < block_bytes && emitted < total; byte++) {
                // Each new byte goes above the bits still pending and each code is the lowest b
                // bits; with b = 3, byte 0 gives two codes and leaves 2 bits that join the low
                // bits of byte 1.
                pending |= (uint32_t)src[byte] << bits;
                bits += 8;
                while (bits >= b && emitted < total) {
                    t->scratch[emitted++] = (uint8_t)(pending & ((1u << b) - 1u));
                    pending >>= b;
                    bits -= b;
                }
            }
        }
        // Code c becomes c x scale + offset, for example code 5 with scale 0.5 and offset -1 gives
        // 1.5; group j fills out[j * G] to out[j * G + G - 1].
        for (int32_t c = 0; c < G; c++) out[(int64_t)j * G + c] = (float)t->scratch[(int64_t)r * G + c] * scale + offset;
    }
    return QX_STATUS_SUCCESS;
}

// ---- quantised matrices --------------------------------------------------------

int qmatrix_groups_from_starts(int32_t total_groups, int32_t count, const int32_t *widths,
                               const int32_t *first_groups, int32_t groups[8]) {
    int64_t start[9];
    // start[w - 1] is the first group of width w, with -1 for unlisted widths, and start[8] closes
    // the last range at total_groups.
    for (int w = 0; w < 8; w++) start[w] = -1;
    start[8] = total_groups;
    for (int32_t i = 0; i < count; i++) {
        if (widths[i] < 1 || widths[i] > 8) return -1;
        if (first_groups[i] < 0 || first_groups[i] > total_groups) return -1;
        // A width listed twice keeps its last first group.
        start[widths[i] - 1] = first_groups[i];
    }
    // Filled from width 8 down, so an unlisted width starts where the next wider one does and gets
    // no groups; with count 0 every width gets 0.
    for (int w = 8; w >= 1; w--)
        if (start[w - 1] == -1) start[w - 1] = start[w];
    for (int w = 0; w < 8; w++) {
        // Widths take consecutive ranges in increasing order. For example, total 10 with widths
        // {4, 8} and firsts {0, 6} gives 6 groups of width 4 and 4 of width 8, while firsts {6, 2}
        // give a negative count and fail.
        int64_t g = start[w + 1] - start[w];
        if (g < 0) return -1;
        groups[w] = (int32_t)g;
    }
    return 0;
}

// The added vector: row 0 of a row sub-record, kept on the device.
static qx_status_t read_qmatrix_vector(device_context *ctx, model_stream *s, qmatrix *q) {
    tensor_record *sub = nullptr;
    // The added vector comes as a row table of any row-table kind; only its row 0 is fetched, and
    // that row is then copied into a device buffer.
    qx_status_t st = read_row_table(ctx, s, &sub);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_QMATRIX_ROW_TABLE);
        return st;
    }
    // The table's column count must equal the matrix's output rows, one value per row.
    if (sub->dim1 != q->head.dim0) {
        sub->destroy(ctx, sub);
        return invalid("added vector length differs from the matrix rows");
    }
    // The host area is sized for the whole table, dim0 x dim1 floats, and must fit the int32 size
    // passed to the allocators.
    const int64_t area_bytes = size_mul3(sub->dim0, sub->dim1, 4);
    if (area_bytes > INT32_MAX) {
        sub->destroy(ctx, sub);
        return invalid("added vector table too large");
    }
    float *area = (float *)ctx_alloc_raw(ctx, (int32_t)area_bytes);
    if (!area) {
        sub->destroy(ctx, sub);
        return record_oom();
    }
    memset(area, 0, (size_t)area_bytes);
    st = sub->fetch_row(ctx, sub, area, 0);
    // The sub-table is freed right after the fetch whatever its result; only q->vector outlives
    // this function.
    sub->destroy(ctx, sub);
    if (st != QX_STATUS_SUCCESS) {
        ctx_free_raw(ctx, area);
        error_push_step(STEP_FETCH_QMATRIX_VECTOR);
        return st;
    }
    // The device buffer receives the whole area: row 0 followed by the zeroed rest.
    q->vector = ctx_new_lasting_buffer(ctx, (int32_t)area_bytes);
    if (!q->vector) {
        ctx_free_raw(ctx, area);
        return buffer_oom();
    }
    st = ctx_copy_from_host(ctx, q->vector, area, 0, (int32_t)area_bytes);
    ctx_free_raw(ctx, area);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_HOST_TO_DEVICE_COPY);
        return st;
    }
    return QX_STATUS_SUCCESS;
}

static qmatrix *qmatrix_new(device_context *ctx, const int32_t v[4]) {
    qmatrix *q = (qmatrix *)ctx_alloc_raw(ctx, sizeof(qmatrix));
    if (!q) return nullptr;
    memset(q, 0, sizeof *q);
    q->head.storage = 1;
    q->head.kind = TENSOR_QMATRIX;
    q->head.dim0 = v[0];
    q->head.dim1 = v[1];
    q->head.destroy = qmatrix_destroy_cb;
    q->head.apply_linear = qmatrix_execute_cb;
    q->C = v[2];
    q->G = v[3];
    return q;
}

// Scales, codes, the optional vector and the preparation: the tail shared by
// both quantised tags.
static qx_status_t read_qmatrix_tail(device_context *ctx, model_stream *s, qmatrix *q, int64_t code_bytes) {
    // Four bytes of scales for each block, (rows / C) x (cols / G) blocks, the same count the
    // callers use.
    const int64_t scale_bytes = size_mul(size_mul(q->head.dim0 / q->C, q->head.dim1 / q->G), 4);
    // Scales and codes are checked together before either buffer is made.
    if (size_add(scale_bytes, code_bytes) > model_stream_left(s)) return array_short();
    qx_status_t st = device_array_read(ctx, s, scale_bytes, &q->scales);
    // On failure the buffers made so far stay in q for the caller's qmatrix_destroy_cb.
    if (st != QX_STATUS_SUCCESS) return st;
    st = device_array_read(ctx, s, code_bytes, &q->codes);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t has_vector;
    // After the codes comes a word that says whether a row table with the added vector follows.
    if (read_i32(s, &has_vector) != 0) return param_short();
    if (has_vector != 0) {
        st = read_qmatrix_vector(ctx, s, q);
        if (st != QX_STATUS_SUCCESS) return st;
    }
    // Only 16 x 8 blocks are prepared; check_linear in vellith.cpp refuses any other block shape
    // for an applied matrix.
    if (q->C == 16 && q->G == 8) {
        st = qmatrix_prepare(ctx, &q->head);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_PREPARE_QMATRIX);
            return st;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t read_qmatrix(device_context *ctx, model_stream *s, tensor_record **out) {
    *out = nullptr;
    qx_status_t st = skip_name(s);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t v[4];  // R, K, C, G
    if (read_i32s(s, v, 4) != 0) return param_short();
    st = check_blocks(v[0], v[1], v[2], v[3]);
    if (st != QX_STATUS_SUCCESS) return st;
    // The permutation is not in the file: the bit width and the reserved
    // word come first so that the whole size is known before any allocation.
    int32_t b, reserved;
    if (read_i32(s, &b) != 0 || read_i32(s, &reserved) != 0) return param_short();
    if (b < 1 || b > 8) return invalid("bit width outside 1..8");
    const int64_t nblocks = size_mul(v[0] / v[2], v[1] / v[3]);
    // For example, 512 x 80 with C 16, G 8 and b 4 gives 320 blocks of 64 code bytes, 20480 in
    // all.
    const int64_t code_bytes = size_mul(nblocks, size_mul3(v[2], v[3], b) / 8);
    if (size_add(size_mul(nblocks, 4), code_bytes) > model_stream_left(s)) return array_short();
    // The identity permutation below needs K 4-byte entries, and K x 4 must fit the int32 buffer
    // size.
    if ((int64_t)v[1] * 4 > INT32_MAX) return invalid("input count too large");

    qmatrix *q = qmatrix_new(ctx, v);
    if (!q) return record_oom();
    // A single-width matrix puts all cols / G groups under width b; for example, b = 4 with 80
    // inputs and G = 8 gives groups[3] = 10.
    q->groups[b - 1] = v[1] / v[3];
    q->permutation = ctx_new_lasting_buffer(ctx, v[1] * 4);
    if (!q->permutation) {
        st = buffer_oom();
    } else {
        qx_ops::operand_maps maps(ctx);
        uint32_t *perm = (uint32_t *)maps.out(q->permutation);
        // The file has no permutation for this tag, so the identity 0..K-1 is written through a
        // host mapping; if the mapping fails nothing is written and the status is whatever
        // unmap_all returns.
        if (maps.ok())
            for (int32_t j = 0; j < v[1]; j++) perm[j] = (uint32_t)j;
        st = maps.unmap_all();
        if (st == QX_STATUS_SUCCESS) st = read_qmatrix_tail(ctx, s, q, code_bytes);
    }
    if (st != QX_STATUS_SUCCESS) {
        qmatrix_destroy_cb(ctx, &q->head);
        return st;
    }
    *out = &q->head;
    return QX_STATUS_SUCCESS;
}

// The permutation must name every input column exactly once.
static qx_status_t check_permutation(device_context *ctx, device_buffer *perm_buf, int32_t K) {
    qx_ops::operand_maps maps(ctx);
    const uint32_t *perm = (const uint32_t *)maps.in(perm_buf);
    if (!maps.ok()) return maps.failure();
    // One byte per column; a value out of range or seen before stops the scan, for example {2, 0,
    // 2} fails at index 2.
    uint8_t *seen = (uint8_t *)mem_calloc((size_t)K, 1);
    if (!seen) return record_oom();
    qx_status_t st = QX_STATUS_SUCCESS;
    for (int32_t j = 0; j < K; j++) {
        if (perm[j] >= (uint32_t)K || seen[perm[j]]) {
            st = invalid("input permutation is not a bijection");
            break;
        }
        seen[perm[j]] = 1;
    }
    mem_free(seen);
    return st;
}

qx_status_t read_qmatrix_mixed(device_context *ctx, model_stream *s, tensor_record **out) {
    *out = nullptr;
    qx_status_t st = skip_name(s);
    if (st != QX_STATUS_SUCCESS) return st;
    int32_t v[4];
    if (read_i32s(s, v, 4) != 0) return param_short();
    st = check_blocks(v[0], v[1], v[2], v[3]);
    if (st != QX_STATUS_SUCCESS) return st;
    // Only the permutation's K x 4 bytes can be checked here; the code size depends on the widths
    // read later, and read_qmatrix_tail checks it with the scales.
    if ((int64_t)v[1] * 4 > model_stream_left(s)) return array_short();

    qmatrix *q = qmatrix_new(ctx, v);
    if (!q) return record_oom();
    const int32_t total_groups = v[1] / v[3];
    int32_t count = 0, widths[8], firsts[8], reserved;
    int64_t code_bytes = 0;
    // File order: permutation, width count, the widths, their first groups, a reserved word, then
    // the tail shared with read_qmatrix.
    st = device_array_read(ctx, s, (int64_t)v[1] * 4, &q->permutation);
    if (st != QX_STATUS_SUCCESS) goto fail;
    st = check_permutation(ctx, q->permutation, v[1]);
    if (st != QX_STATUS_SUCCESS) goto fail;
    if (read_i32(s, &count) != 0) {
        st = param_short();
        goto fail;
    }
    if (count < 0 || count > 8) {
        st = invalid("width count outside 0..8");
        goto fail;
    }
    if (read_i32s(s, widths, count) != 0 || read_i32s(s, firsts, count) != 0) {
        st = param_short();
        goto fail;
    }
    if (qmatrix_groups_from_starts(total_groups, count, widths, firsts, q->groups) != 0) {
        st = invalid("bit widths or group starts out of range");
        goto fail;
    }
    if (read_i32(s, &reserved) != 0) {
        st = param_short();
        goto fail;
    }
    // Each width w adds (C x G x w / 8) bytes a block, times rows / C block rows, times its
    // groups; with C 16, G 8, 512 rows, 6 groups of width 4 and 4 of width 8: 12288 + 16384 =
    // 28672.
    for (int w = 1; w <= 8; w++)
        code_bytes = size_add(code_bytes, size_mul3(size_mul3(v[2], v[3], w) / 8, v[0] / v[2], q->groups[w - 1]));
    st = read_qmatrix_tail(ctx, s, q, code_bytes);
    if (st != QX_STATUS_SUCCESS) goto fail;
    *out = &q->head;
    return QX_STATUS_SUCCESS;
fail:
    qmatrix_destroy_cb(ctx, &q->head);
    return st;
}

// ---- weights -------------------------------------------------------------------

qx_status_t read_weight(device_context *ctx, model_stream *s, weight **out) {
    *out = nullptr;
    weight *w = (weight *)ctx_alloc_raw(ctx, sizeof(weight));
    if (!w) return record_oom();
    // Only tensor and bias are set, and these are the only fields weight_destroy reads.
    w->tensor = nullptr;
    w->bias = nullptr;
    int32_t tag;
    qx_status_t st;
    if (read_i32(s, &tag) != 0) {
        st = param_short();
    } else {
        switch (tag) {
            case WEIGHT_TAG_DENSE: st = read_matrix(ctx, s, &w->tensor); break;
            case WEIGHT_TAG_NAMED_DENSE: st = read_named_matrix(ctx, s, &w->tensor); break;
            case WEIGHT_TAG_QMATRIX: st = read_qmatrix(ctx, s, &w->tensor); break;
            case WEIGHT_TAG_QMATRIX_MIXED: st = read_qmatrix_mixed(ctx, s, &w->tensor); break;
            case WEIGHT_TAG_TENSOR4D: st = read_tensor4d(ctx, s, &w->tensor); break;
            default:
                error_push(&ERR_UNKNOWN_TENSOR);
                st = QX_STATUS_INVALID_ARGUMENT;
                break;
        }
    }
    if (st != QX_STATUS_SUCCESS) {
        // The tensor reader has already freed its own parts, so only the weight itself is freed
        // here.
        weight_destroy(ctx, w);
        error_push_step(STEP_READ_WEIGHT_BODY);
        return st;
    }
    // The bias: its two failures carry only their own record.
    st = device_array_read(ctx, s, (int64_t)w->tensor->dim0 * 4, &w->bias);
    // The bias follows the tensor in the file and holds dim0 floats, one per output row; for
    // example, 512 rows take 2048 bytes.
    if (st != QX_STATUS_SUCCESS) {
        weight_destroy(ctx, w);
        return st;
    }
    *out = w;
    return QX_STATUS_SUCCESS;
}
