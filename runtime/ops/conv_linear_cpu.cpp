// CPU kernels of the convolution, the int8 linear layers, the float matrix
// product, layer normalisation and uint8 row quantisation.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "runtime/op_params.h"
#include "runtime/ops/cpu_common.h"

using namespace qx_ops;
using namespace qx_kernels;

namespace {

// ---------------------------------------------------------------- conv2d

struct conv_job {
    // Both point at the scratch copies op_conv2d_cpu builds: padded is
    // [batch][padded_h][padded_w][cin] with a zero border, and w2 is [cout][kh][kw][cin], so one
    // kernel row of a window is kw × cin adjacent floats.
    const float *padded, *w2;
    float *out;
    // padded_w × cin is the float distance between two image rows; out_h and out_w come from the
    // padded sizes and the stride.
    size_t cout, cin, kh, kw, stride, padded_h, padded_w, out_h, out_w;
    // Chosen by cin; it is given the window start, the image row stride, the weight start, kh and
    // the contiguous span per kernel row, and it returns one output value.
    conv_dot_f32_fn dot;
};

// Item k: batch k / cout, output channel k % cout.
void conv_item(void *context, size_t k) {
    const conv_job *job = (const conv_job *)context;
    // Items run over batches × cout, so with cout 3, k = 7 is batch 2, channel 1.
    const size_t b = k / job->cout, co = k % job->cout;
    const size_t row_stride = job->padded_w * job->cin, span = job->kw * job->cin;
    const float *img = job->padded + b * job->padded_h * row_stride;
    const float *w = job->w2 + co * job->kh * span;
    // Output is laid out [batch][cout][out_h][out_w]; item k owns one whole plane, so no two items
    // write the same floats.
    float *out = job->out + k * job->out_h * job->out_w;
    for (size_t oh = 0; oh < job->out_h; oh++)
        for (size_t ow = 0; ow < job->out_w; ow++) {
            // Each output step moves the window stride rows down or stride pixels across; the
            // pixel step is multiplied by cin because channels are innermost.
            const float *window = img + (oh * job->stride) * row_stride + ow * job->stride * job->cin;
            out[oh * job->out_w + ow] = job->dot(window, row_stride, w, job->kh, span);
        }
}

// a × b × c × d elements of `elem` bytes, or false when that overflows.
bool scratch_bytes(size_t a, size_t b, size_t c, size_t d, size_t elem, size_t *bytes) {
    // Multiplies left to right and stops at the first overflow; the caller then leaves its buffer
    // null, which ends in out of memory.
    size_t v = a;
    return !__builtin_mul_overflow(v, b, &v) && !__builtin_mul_overflow(v, c, &v) &&
           !__builtin_mul_overflow(v, d, &v) && !__builtin_mul_overflow(v, elem, bytes);
}

// ---------------------------------------------------------------- linear i8

struct linear_job {
    // x rows are inputs int16 values apart from its byte offset; w holds one row of inputs int8
    // weights per output; bias has one entry per output.
    const int16_t *x;
    const int8_t *w, *bias;
    int16_t *out;
    size_t rows, outputs, inputs, items;
    // When set, each result is combined with the value already in out instead of replacing it.
    bool accumulate;
    linear_dot_i8_fn dot;
    // Pair kernel: one pass over x against two weight rows, with both sums written to its
    // two-element array; only the one-row path uses it.
    linear_dot2_i8_fn dot2;
};

inline void linear_store(const linear_job *job, size_t r, size_t j, int64_t sum) {
    // Bias is scaled by 1024 before the dot sum is added, e.g. bias 3 and sum 100 give 3172; the
    // store or accumulate helper then produces the int16 result.
    const int64_t acc = (int64_t)job->bias[j] * 1024 + sum;
    int16_t *y = job->out + r * job->outputs + j;
    *y = job->accumulate ? linear_i8_accumulate(*y, acc) : linear_i8_store(acc);
}

// Several-rows and portable tasks: outputs numbered row by row, item k takes
// a contiguous range of them.
void linear_rows_item(void *context, size_t k) {
    const linear_job *job = (const linear_job *)context;
    // Flat index i = r × outputs + j; chunk k covers [begin(k), begin(k + 1)), so adjacent items
    // meet at the same boundary.
    const size_t total = job->rows * job->outputs;
    const size_t i0 = cpu_chunk_begin(k, total, job->items), i1 = cpu_chunk_begin(k + 1, total, job->items);
    for (size_t i = i0; i < i1; i++) {
        const size_t r = i / job->outputs, j = i % job->outputs;
        linear_store(job, r, j, job->dot(job->x + r * job->inputs, job->w + j * job->inputs, job->inputs));
    }
}

// One-row tasks: item k takes the output pairs m = k, k + items, ...; item 0
// also takes the last output when their number is odd.
void linear_pairs_item(void *context, size_t k) {
    const linear_job *job = (const linear_job *)context;
    const size_t n = job->inputs;
    // With 7 outputs and 2 items, item 0 takes pairs 0 and 2 (outputs 0, 1, 4, 5) and item 1 takes
    // pair 1 (outputs 2, 3); output 6 is left to the tail below.
    for (size_t m = k; 2 * m + 1 < job->outputs; m += job->items) {
        int64_t s[2];
        job->dot2(job->x, job->w + 2 * m * n, job->w + (2 * m + 1) * n, n, s);
        linear_store(job, 0, 2 * m, s[0]);
        linear_store(job, 0, 2 * m + 1, s[1]);
    }
    // Only item 0 writes the odd last output, so it is computed once whatever the item count.
    if (k == 0 && job->outputs % 2 == 1) {
        const size_t j = job->outputs - 1;
        linear_store(job, 0, j, job->dot(job->x, job->w + j * n, n));
    }
}

qx_status_t linear_i8_cpu(const cpu_device *dev, op_args *args, bool accumulate) {
    using namespace op_layout::linear_i8;
    // Zero or negative rows or outputs writes nothing and still reports success.
    const int32_t rows = args->params[P_ROWS], outputs = args->params[P_OUTPUTS], inputs = args->params[P_INPUTS];
    if (rows <= 0 || outputs <= 0) return QX_STATUS_SUCCESS;
    linear_job job = {cpu_view<const int16_t>(args->tensors[T_X], args->params[P_X_OFFSET]),
                      cpu_view<const int8_t>(args->tensors[T_WEIGHTS], 0),
                      cpu_view<const int8_t>(args->tensors[T_BIAS], 0),
                      cpu_view<int16_t>(args->tensors[T_OUT], args->params[P_OUT_OFFSET]),
                      (size_t)rows,
                      (size_t)outputs,
                      inputs > 0 ? (size_t)inputs : 0,
                      1,
                      accumulate,
                      dev->config->linear_i8.dot,
                      dev->config->linear_i8.dot2};
    // The pair path caps its item count at threads squared, e.g. at most 16 items on 4 threads.
    const size_t t2 = (size_t)dev->threads * (size_t)dev->threads;
    // The pair kernel is used only for a single row, except when accumulating into a single
    // output, which takes the chunked path below.
    const bool single = rows == 1 && !(accumulate && outputs == 1);
    if (job.dot2 && single) {
        // One row: two outputs per pass over the input row. The 16-per-step
        // and any-length forms share one body (it has a scalar tail).
        const size_t pairs = job.outputs / 2;
        // Items never outnumber pairs, so each item has at least one pair; with one output, pairs
        // is 0 and the floor of 1 keeps one task to write the odd output.
        job.items = pairs < t2 ? pairs : t2;
        if (job.items < 1) job.items = 1;
        cpu_parallelize_1d(dev, linear_pairs_item, &job, job.items,
                           cpu_work_ps(dev, CPU_WORK_VECTOR, 2 * (pairs / job.items + 1) * job.inputs));
        return QX_STATUS_SUCCESS;
    }
    // Single-row calls that reach this point switch to the device's one-row dot before outputs are
    // split into chunks.
    if (rows == 1) job.dot = dev->config->linear_i8.dot_one_row;
    job.items = cpu_fine_items(dev, job.rows * job.outputs);
    cpu_parallelize_1d(dev, linear_rows_item, &job, job.items,
                       cpu_work_ps(dev, CPU_WORK_VECTOR, job.rows * job.outputs / job.items * job.inputs));
    return QX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------- matmul

struct matmul_job {
    // x is rows × inputs, w is outputs × inputs (one weight row per output), and out is rows ×
    // outputs, all row-major from their byte offsets.
    const float *x, *w;
    float *out;
    size_t rows, outputs, inputs, items;
    matmul_dot_f32_fn dot;
};

void matmul_item(void *context, size_t k) {
    const matmul_job *job = (const matmul_job *)context;
    const size_t total = job->rows * job->outputs;
    const size_t i0 = cpu_chunk_begin(k, total, job->items), i1 = cpu_chunk_begin(k + 1, total, job->items);
    for (size_t i = i0; i < i1; i++) {
        const size_t r = i / job->outputs, j = i % job->outputs;
        job->out[i] = job->dot(job->x + r * job->inputs, job->w + j * job->inputs, job->inputs);
    }
}

}  // namespace

qx_status_t op_conv2d_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_conv2d;
    const int32_t stride = args->params[P_STRIDE], pad = args->params[P_PAD], batches = args->params[P_BATCHES];
    const int32_t cout = args->params[P_OUT_CHANNELS], cin = args->params[P_IN_CHANNELS];
    const int32_t height = args->params[P_HEIGHT], width = args->params[P_WIDTH];
    const int32_t kh = args->params[P_KERNEL_HEIGHT], kw = args->params[P_KERNEL_WIDTH];
    // Any nonpositive size, a negative pad or a stride below 1 makes the call return success
    // without touching the output.
    if (stride < 1 || pad < 0 || batches <= 0 || cout <= 0 || cin <= 0 || height <= 0 || width <= 0 || kh <= 0 ||
        kw <= 0)
        return QX_STATUS_SUCCESS;
    // Padded sizes are computed in 64 bits, so 2 × pad cannot overflow int32.
    const int64_t ph = (int64_t)height + 2 * (int64_t)pad, pw = (int64_t)width + 2 * (int64_t)pad;
    // A kernel larger than the padded image has no output position; the call returns without
    // writing.
    if (kh > ph || kw > pw) return QX_STATUS_SUCCESS;
    conv_job job;
    job.cout = (size_t)cout;
    job.cin = (size_t)cin;
    job.kh = (size_t)kh;
    job.kw = (size_t)kw;
    job.stride = (size_t)stride;
    job.padded_h = (size_t)ph;
    job.padded_w = (size_t)pw;
    // E.g. height 5, pad 1, kh 3, stride 2: ph is 7 and out_h is (7 − 3) / 2 + 1 = 3.
    job.out_h = (size_t)((ph - kh) / stride + 1);
    job.out_w = (size_t)((pw - kw) / stride + 1);
    size_t padded_bytes = 0, w2_bytes = 0;
    float *padded = nullptr, *w2 = nullptr;
    if (scratch_bytes((size_t)batches, job.cin, job.padded_h, job.padded_w, sizeof(float), &padded_bytes))
        padded = (float *)mem_aligned_alloc(32, padded_bytes);
    if (scratch_bytes(job.cout, job.cin, job.kh, job.kw, sizeof(float), &w2_bytes))
        w2 = (float *)mem_aligned_alloc(32, w2_bytes);
    // If either buffer is missing, the error is pushed, both are released and out of memory is
    // returned.
    if (!padded || !w2) {
        error_push(&ERR_BUFFER_ALLOC);
        mem_free(padded);
        mem_free(w2);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    // Channel-innermost copies: padded[b][ih + pad][iw + pad][ci], w2[co][kh][kw][ci].
    const float *in = (const float *)args->tensors[T_IN]->data;
    // Zeroing the whole buffer first gives the zero border; the loops below fill only the
    // interior.
    memset(padded, 0, padded_bytes);
    for (size_t b = 0; b < (size_t)batches; b++)
        for (size_t ci = 0; ci < job.cin; ci++)
            for (size_t ih = 0; ih < (size_t)height; ih++) {
                const float *src = in + ((b * job.cin + ci) * (size_t)height + ih) * (size_t)width;
                // The input is read as [b][ci][ih][iw]; each source row lands pad rows and pad
                // pixels in, one pixel every cin floats.
                float *dst = padded + ((b * job.padded_h + ih + (size_t)pad) * job.padded_w + (size_t)pad) * job.cin + ci;
                for (size_t iw = 0; iw < (size_t)width; iw++) dst[iw * job.cin] = src[iw];
            }
    const float *w = (const float *)args->tensors[T_WEIGHTS]->data;
    // Weights are read as [co][ci][kh][kw] and rewritten with ci innermost to match the padded
    // image.
    for (size_t co = 0; co < job.cout; co++)
        for (size_t ci = 0; ci < job.cin; ci++)
            for (size_t r = 0; r < job.kh; r++)
                for (size_t q = 0; q < job.kw; q++)
                    w2[((co * job.kh + r) * job.kw + q) * job.cin + ci] =
                        w[((co * job.cin + ci) * job.kh + r) * job.kw + q];
    job.padded = padded;
    job.w2 = w2;
    job.out = (float *)args->tensors[T_OUT]->data;
    job.dot = dev->config->conv_dot_f32.pick(job.cin);
    // One item per (batch, output channel) plane; cost per item is every output position times the
    // kh × kw × cin window.
    cpu_parallelize_1d(dev, conv_item, &job, (size_t)batches * job.cout,
                       cpu_work_ps(dev, CPU_WORK_VECTOR, job.out_h * job.out_w * job.cin * job.kh * job.kw));
    // The scratch buffers are freed only after cpu_parallelize_1d returns, because every item
    // reads them.
    mem_free(w2);
    mem_free(padded);
    return QX_STATUS_SUCCESS;
}

qx_status_t op_linear_i8_cpu(void *device, void *, op_args *args) {
    // The two entries differ only in whether results replace out or combine with it.
    return linear_i8_cpu((const cpu_device *)device, args, false);
}

qx_status_t op_linear_i8_accumulate_cpu(void *device, void *, op_args *args) {
    return linear_i8_cpu((const cpu_device *)device, args, true);
}

qx_status_t op_matmul_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_matmul;
    // As in the int8 linear: no rows or outputs writes nothing, and negative inputs becomes zero.
    const int32_t rows = args->params[P_ROWS], outputs = args->params[P_OUTPUTS], inputs = args->params[P_INPUTS];
    if (rows <= 0 || outputs <= 0) return QX_STATUS_SUCCESS;
    matmul_job job = {cpu_view<const float>(args->tensors[T_X], args->params[P_X_OFFSET]),
                      cpu_view<const float>(args->tensors[T_WEIGHTS], args->params[P_WEIGHTS_OFFSET]),
                      cpu_view<float>(args->tensors[T_OUT], args->params[P_OUT_OFFSET]),
                      (size_t)rows,
                      (size_t)outputs,
                      inputs > 0 ? (size_t)inputs : 0,
                      1,
                      nullptr};
    job.dot = dev->config->matmul_dot_f32.pick(job.inputs);
    job.items = cpu_fine_items(dev, job.rows * job.outputs);
    cpu_parallelize_1d(dev, matmul_item, &job, job.items,
                       cpu_work_ps(dev, CPU_WORK_VECTOR, job.rows * job.outputs / job.items * job.inputs));
    return QX_STATUS_SUCCESS;
}

// Rows of the two row operators cost this many scalar units per element
// (bench/threads BM_UnitCost).
enum { UNITS_LAYER_NORM = 4, UNITS_QUANTIZE = 18 };

qx_status_t op_layer_norm_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_layer_norm;
    const float eps = op_param_f32(args, P_EPS);
    const int32_t rows = args->params[P_ROWS], cols = args->params[P_COLS];
    if (rows <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    const size_t c = (size_t)cols;
    float *out = cpu_view<float>(args->tensors[T_OUT], args->params[P_OUT_OFFSET]);
    const float *x = cpu_view<const float>(args->tensors[T_X], args->params[P_X_OFFSET]);
    const float *gamma = cpu_view<const float>(args->tensors[T_GAMMA], args->params[P_GAMMA_OFFSET]);
    const float *beta = cpu_view<const float>(args->tensors[T_BETA], args->params[P_BETA_OFFSET]);
    const layer_norm_rows_fn rows_f32 = dev->config->layer_norm_rows_f32;
    // Rows are split into ranges with a grain of one row, each row costed at UNITS_LAYER_NORM
    // units per column.
    cpu_for_ranges(dev, (size_t)rows, 1, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_LAYER_NORM * c),
                   [&](size_t begin, size_t end) {
                       // The rows come from the threads that wrote them:
                       // one request for all their lines.
                       cpu_prefetch_lines(x + begin * c, (end - begin) * c * sizeof(float));
                       // gamma and beta are one c-long vector shared by every row; each range
                       // writes only its own output rows.
                       rows_f32(end - begin, c, x + begin * c, gamma, beta, eps, out + begin * c);
                   });
    return QX_STATUS_SUCCESS;
}

// Source row f = i * rows_per_group + j goes to destination row
// i * group_stride + first_row + j; a range of source rows is cut where it
// crosses from one group into the next.
qx_status_t op_quantize_rows_u8_cpu(void *device, void *, op_args *args) {
    const cpu_device *dev = (const cpu_device *)device;
    using namespace op_quantize_rows_u8;
    const int32_t group_stride = args->params[P_GROUP_STRIDE], first_row = args->params[P_FIRST_ROW];
    const int32_t groups = args->params[P_GROUPS], rows_per_group = args->params[P_ROWS_PER_GROUP];
    const int32_t cols = args->params[P_COLS];
    if (groups <= 0 || rows_per_group <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    const size_t c = (size_t)cols, per_group = (size_t)rows_per_group;
    // codes takes c bytes per destination row and pairs two floats per destination row, both
    // indexed by the destination row g.
    uint8_t *codes = (uint8_t *)args->tensors[T_CODES]->data;
    float *pairs = (float *)args->tensors[T_PAIRS]->data;
    const float *src = cpu_view<const float>(args->tensors[T_SRC], args->params[P_SRC_OFFSET]);
    const quantize_rows_u8_fn quantize = dev->config->quantize_rows_u8;
    cpu_for_ranges(dev, (size_t)groups * per_group, 1, cpu_work_ps(dev, CPU_WORK_VECTOR, UNITS_QUANTIZE * c),
                   [&](size_t begin, size_t end) {
                       while (begin < end) {
                           const size_t i = begin / per_group, j = begin % per_group;
                           // count stops at the end of the range or of the current group,
                           // whichever comes first.
                           const size_t count = end - begin < per_group - j ? end - begin : per_group - j;
                           // E.g. rows_per_group 4, group_stride 10, first_row 2, range [3, 9):
                           // row 3 goes to 5, rows 4–7 to 12–15, row 8 to 22, in three kernel
                           // calls.
                           const int64_t g = (int64_t)i * group_stride + first_row + (int64_t)j;
                           quantize(count, c, src + begin * c, codes + (size_t)g * c,
                                                   pairs + 2 * (size_t)g);
                           begin += count;
                       }
                   });
    return QX_STATUS_SUCCESS;
}
