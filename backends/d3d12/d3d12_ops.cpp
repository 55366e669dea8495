// Operators of the Direct3D 12 kind: each records its shader dispatches
// through d3d12_dispatch. Byte offsets and lengths reach the shaders as
// 32-bit word counts.
#include <string.h>

#include <initializer_list>
#include <iterator>

#include "backends/d3d12/d3d12_device.h"
#include "backends/d3d12/d3d12_ops.h"
#include "backends/d3d12/shaders/d3d12_shaders.h"
#include "base/errors.h"
#include "base/memory.h"
#include "runtime/op_params.h"
#include "runtime/ops/qmatmul_shape.h"

namespace {

// Per-shader pipeline description: the shader's name in the bytecode table, its counts of
// constant-buffer, unordered-access and shader-resource registers, and the byte size of its
// constant block. The constant size matches what the operator passes through run: cs_add's 16
// bytes are the four 32-bit values binary sends (n and three word offsets).
struct shader_layout {
    const char *name;
    uint32_t cbv, uav, srv, constant_bytes;
};

// Register counts and constant sizes of the shaders.
enum shader_id {
    // Indices into LAYOUTS, so the enumerators must follow its entries in the same order.
    CS_ADD, CS_ADD_VECTOR, CS_LAYER_NORM, CS_COPY_WORDS, CS_FILL_WORDS, CS_MUL, CS_SILU, CS_TRANSPOSE,
    CS_MATMUL_F32, CS_DEQUANTISE, CS_QMATMUL, CS_GATHER_COLUMNS, CS_REPACK3, CS_REPACK5, CS_REPACK6, CS_REPACK7,
};
// Constant sizes are four bytes per value the operator passes. cs_qmatmul's 56 bytes are the 14
// words of the gather road's second dispatch, and cs_dequantise's 52 bytes are the 13 words of the
// dequantise dispatch.
const shader_layout LAYOUTS[] = {
    {"cs_add", 1, 3, 0, 16},        {"cs_add_vector", 1, 1, 2, 20},    {"cs_layer_norm", 1, 1, 3, 28},
    {"cs_copy_words", 1, 2, 0, 12}, {"cs_fill_words", 1, 1, 0, 12},    {"cs_mul", 1, 3, 0, 16},
    {"cs_silu", 1, 2, 0, 12},       {"cs_transpose", 1, 1, 1, 24},     {"cs_matmul_f32", 1, 1, 2, 24},
    {"cs_dequantise", 1, 1, 3, 52}, {"cs_qmatmul", 1, 1, 3, 56},       {"cs_gather_columns", 1, 1, 2, 20},
    {"cs_repack3", 1, 1, 0, 12},    {"cs_repack5", 1, 1, 0, 12},       {"cs_repack6", 1, 1, 0, 12},
    {"cs_repack7", 1, 1, 0, 12},
};

// Only the count is checked here; make_pipeline fetches each layout's bytecode through its name.
static_assert(std::size(LAYOUTS) == D3D12_SHADER_COUNT, "a layout for every shader of the bytecode table");

// Fetches the named bytecode and hands it, with the layout, to d3d12_create_pipeline. When no
// shader has that name, a null pointer and length 0 are passed, and pipeline creation fails with
// the status mapped from its invalid-argument result.
qx_status_t make_pipeline(d3d12_device *dev, shader_id id, d3d12_pipeline **out) {
    const shader_layout &l = LAYOUTS[id];
    const d3d12_shader_code *code = d3d12_kind_shader(l.name);
    d3d12_pipeline_desc desc = {l.cbv, l.uav, l.srv, l.constant_bytes, code ? code->code : nullptr,
                                code ? (int32_t)code->length : 0};
    return d3d12_create_pipeline(dev, &desc, out);
}

// A state is an array of pipeline pointers (operator 32's is followed by its
// two scratch buffers).
qx_status_t init_state(void *device, void **slot, const shader_id *ids, int count, size_t state_bytes) {
    d3d12_device *dev = (d3d12_device *)device;
    // Zeroed so that fields past the pipelines (the qmatmul scratch buffers) start null, which
    // ensure_scratch and op_qmatmul_d3d12_deinit both test.
    d3d12_pipeline **state = (d3d12_pipeline **)mem_calloc(1, state_bytes);
    if (!state) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    for (int i = 0; i < count; i++) {
        qx_status_t status = make_pipeline(dev, ids[i], &state[i]);
        if (status != QX_STATUS_SUCCESS) {
            // On a failed creation, the pipelines already made are released along with the block,
            // so nothing is stored in *slot.
            for (int j = 0; j < i; j++) d3d12_free_pipeline(dev, state[j]);
            mem_free(state);
            return status;
        }
    }
    *slot = state;
    return QX_STATUS_SUCCESS;
}

// Releases the first count pipeline pointers of a state; the block itself stays for the caller to
// mem_free. A null state, left by an init that failed, is ignored.
void deinit_pipelines(void *device, void *state, int count) {
    if (!state) return;
    d3d12_pipeline **p = (d3d12_pipeline **)state;
    for (int i = 0; i < count; i++) d3d12_free_pipeline((d3d12_device *)device, p[i]);
}

struct single_state {
    d3d12_pipeline *pipeline;
};
// The four pipeline pointers come first and in QMATMUL_IDS order, because init_state fills the
// block as an array of pipeline pointers. The scratch buffers after them start null and grow on
// demand.
struct qmatmul_state {
    d3d12_pipeline *matmul_f32, *dequantise, *qmatmul, *gather_columns;
    d3d12_buffer *weights_scratch;
    d3d12_buffer *inputs_scratch;
};
// repack[i] is made from REPACK_IDS[i]; op_prepare_qweights_d3d12 maps widths 3, 5, 6 and 7 to
// indices 0 to 3.
struct repack_state {
    d3d12_pipeline *repack[4];  // widths 3, 5, 6, 7
};

// Thread groups for n items at per_group per group, rounded up and capped at 65535. For example, n
// = 2500 with 1024 per group gives 3, and n = 100000000 gives 97657, which is capped to 65535.
uint32_t groups_of(int64_t n, int64_t per_group) {
    const int64_t g = (n + per_group - 1) / per_group;
    return (uint32_t)(g < 65535 ? g : 65535);
}
// One group per item, with the same 65535 cap.
uint32_t clamp_groups(int64_t n) { return (uint32_t)(n < 65535 ? n : 65535); }

d3d12_buffer *tensor(op_args *args, int i) { return reinterpret_cast<d3d12_buffer *>(args->tensors[i]); }

// Copies the argument lists into fixed arrays of 6 buffers and 16 constants, leaving unused slots
// null or zero, which is the form d3d12_dispatch takes. The callers in this file pass at most 4
// buffers and 14 constants.
qx_status_t run(void *device, const d3d12_pipeline *p, std::initializer_list<d3d12_buffer *> buffers,
                std::initializer_list<uint32_t> constants, uint32_t x, uint32_t y, uint32_t z) {
    d3d12_buffer *b[6] = {};
    uint32_t c[16] = {};
    int i = 0;
    for (d3d12_buffer *buf : buffers) b[i++] = buf;
    i = 0;
    for (uint32_t v : constants) c[i++] = v;
    return d3d12_dispatch((d3d12_device *)device, p, b, c, x, y, z);
}

// Converts a byte count to a 32-bit word count, truncating: 10 bytes give 2. Shaders address
// buffers in words, so a byte offset that is not a multiple of 4 loses its remainder.
uint32_t words(int32_t bytes) { return (uint32_t)bytes / 4; }

// The bytes [offset, offset + length) of a buffer, clamped to the buffer;
// false when nothing is left.
bool clamp_range(int64_t size, int32_t offset, int64_t *length) {
    // Example: size 100, offset 90 and length 20 shrink length to 10, while an offset of 100 or a
    // length of 0 gives false.
    if (offset < 0 || offset >= size || *length <= 0) return false;
    if (*length > size - offset) *length = size - offset;
    return true;
}

// Exact byte moves on this unified-memory device: the queue is drained, then
// the bytes are moved through Map.
qx_status_t host_move(void *device, d3d12_buffer *dst, int64_t dst_offset, d3d12_buffer *src, int64_t src_offset,
                      int64_t length) {
    const d3d12_api *api = d3d12_api_get();
    // The flush comes first so that dispatches already recorded against these buffers finish
    // before the host touches their memory.
    qx_status_t status = d3d12_flush((d3d12_device *)device);
    if (status != QX_STATUS_SUCCESS) return status;
    void *pd = nullptr, *ps = nullptr;
    d3d12_hresult hr = api->map(dst->resource, &pd);
    if (hr != D3D12_HR_OK) return hresult_to_status(hr);
    if (src) {
        hr = api->map(src->resource, &ps);
        if (hr != D3D12_HR_OK) {
            api->unmap(dst->resource);
            return hresult_to_status(hr);
        }
    }
    // A mapping that reports success without a pointer skips the move and, after unmapping, turns
    // into a runtime error. With no source the range is zeroed, and memmove copes with overlapping
    // ranges of one buffer.
    if (pd && (ps || !src)) {
        if (src)
            memmove((char *)pd + dst_offset, (const char *)ps + src_offset, (size_t)length);
        else
            memset((char *)pd + dst_offset, 0, (size_t)length);
    }
    if (src) api->unmap(src->resource);
    api->unmap(dst->resource);
    return pd && (ps || !src) ? QX_STATUS_SUCCESS : QX_STATUS_RUNTIME_ERROR;
}

// Position i in this array is the id argument of QX_SINGLE_PIPELINE_HOOKS below, so the hook list
// and this array must stay in step.
const shader_id SINGLE_IDS[] = {CS_ADD, CS_ADD_VECTOR, CS_LAYER_NORM, CS_COPY_WORDS,
                                CS_FILL_WORDS, CS_MUL, CS_SILU, CS_TRANSPOSE};
const shader_id QMATMUL_IDS[] = {CS_MATMUL_F32, CS_DEQUANTISE, CS_QMATMUL, CS_GATHER_COLUMNS};
const shader_id REPACK_IDS[] = {CS_REPACK3, CS_REPACK5, CS_REPACK6, CS_REPACK7};

// Makes sure *scratch holds at least `bytes`: a smaller one is released
// after a flush and replaced by one of exactly that size.
qx_status_t ensure_scratch(void *device, d3d12_buffer **scratch, int64_t bytes) {
    // Example: a 4096-byte scratch asked for 8192 bytes is flushed, freed and replaced by an
    // 8192-byte buffer; asked for 2048 bytes, it is kept as it is.
    if (*scratch && (*scratch)->size >= bytes) return QX_STATUS_SUCCESS;
    // d3d12_new_buffer takes a 32-bit size, so larger requests fail as out of memory before
    // anything is released.
    if (bytes > INT32_MAX) return QX_STATUS_OUT_OF_MEMORY;
    d3d12_device *dev = (d3d12_device *)device;
    if (*scratch) {
        // The flush waits for dispatches that may still read or write the old buffer before it is
        // freed.
        const qx_status_t status = d3d12_flush(dev);
        if (status != QX_STATUS_SUCCESS) return status;
        d3d12_free_buffer(device, reinterpret_cast<device_buffer *>(*scratch));
        *scratch = nullptr;
    }
    *scratch = reinterpret_cast<d3d12_buffer *>(d3d12_new_buffer(device, (int32_t)bytes, 0));
    if (*scratch) return QX_STATUS_SUCCESS;
    // A failed allocation reports the device's lost status when it has one, and out of memory
    // otherwise.
    return dev->lost ? dev->lost : QX_STATUS_OUT_OF_MEMORY;
}

}  // namespace

// Generates the init and deinit hooks of an operator that uses one pipeline: init makes
// SINGLE_IDS[id] into a single_state, and deinit releases that pipeline and the block.
#define QX_SINGLE_PIPELINE_HOOKS(name, id)                                                          \
    qx_status_t name##_d3d12_init(void *device, void **slot) {                                     \
        return init_state(device, slot, &SINGLE_IDS[id], 1, sizeof(single_state));                 \
    }                                                                                              \
    void name##_d3d12_deinit(void *device, void *state) {                                         \
        deinit_pipelines(device, state, 1);                                                        \
        mem_free(state);                                                                           \
    }
// The ids index SINGLE_IDS, so op_copy_bytes gets cs_copy_words and op_zero_fill gets
// cs_fill_words.
QX_SINGLE_PIPELINE_HOOKS(op_add, 0)
QX_SINGLE_PIPELINE_HOOKS(op_add_vector, 1)
QX_SINGLE_PIPELINE_HOOKS(op_layer_norm, 2)
QX_SINGLE_PIPELINE_HOOKS(op_copy_bytes, 3)
QX_SINGLE_PIPELINE_HOOKS(op_zero_fill, 4)
QX_SINGLE_PIPELINE_HOOKS(op_mul, 5)
QX_SINGLE_PIPELINE_HOOKS(op_silu, 6)
QX_SINGLE_PIPELINE_HOOKS(op_transpose, 7)
#undef QX_SINGLE_PIPELINE_HOOKS

qx_status_t op_qmatmul_d3d12_init(void *device, void **slot) {
    // Makes the four QMATMUL_IDS pipelines; the scratch buffers stay null until op_qmatmul_d3d12
    // first needs them.
    return init_state(device, slot, QMATMUL_IDS, 4, sizeof(qmatmul_state));
}

void op_qmatmul_d3d12_deinit(void *device, void *state) {
    if (!state) return;
    qmatmul_state *s = (qmatmul_state *)state;
    // Pipelines are released first, then the scratch buffers. Each scratch free is preceded by a
    // flush unless the device is lost, since queued dispatches may still use it.
    deinit_pipelines(device, state, 4);
    for (d3d12_buffer *scratch : {s->weights_scratch, s->inputs_scratch}) {
        if (!scratch) continue;
        d3d12_device *dev = (d3d12_device *)device;
        if (!dev->lost) (void)d3d12_flush(dev);
        d3d12_free_buffer(device, reinterpret_cast<device_buffer *>(scratch));
    }
    mem_free(state);
}

qx_status_t op_prepare_qweights_d3d12_init(void *device, void **slot) {
    return init_state(device, slot, REPACK_IDS, 4, sizeof(repack_state));
}

void op_prepare_qweights_d3d12_deinit(void *device, void *state) {
    deinit_pipelines(device, state, 4);
    mem_free(state);
}

// Shared by add and mul: the pipeline stored in the state decides the operation. n counts elements
// at 1024 per group, so n = 3000 dispatches 3 groups, and offsets reach the shader as word counts.
static qx_status_t binary(void *device, void *state, op_args *a) {
    using namespace op_layout::binary;
    const int32_t n = a->params[P_N];
    if (n <= 0) return QX_STATUS_SUCCESS;
    return run(device, ((single_state *)state)->pipeline, {tensor(a, T_OUT), tensor(a, T_A), tensor(a, T_B)},
               {(uint32_t)n, words(a->params[P_OUT_OFFSET]), words(a->params[P_A_OFFSET]),
                words(a->params[P_B_OFFSET])},
               groups_of(n, 1024), 1, 1);
}

qx_status_t op_add_d3d12(void *device, void *state, op_args *a) { return binary(device, state, a); }
qx_status_t op_mul_d3d12(void *device, void *state, op_args *a) { return binary(device, state, a); }

// Tiles of 16 by 16: 100 rows and 40 columns dispatch 7 by 3 groups. The five constants fill
// cs_add_vector's 20-byte block.
qx_status_t op_add_vector_d3d12(void *device, void *state, op_args *a) {
    using namespace op_add_vector;
    const int32_t rows = a->params[P_ROWS], cols = a->params[P_COLS];
    if (rows <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    return run(device, ((single_state *)state)->pipeline, {tensor(a, T_OUT), tensor(a, T_A), tensor(a, T_V)},
               {(uint32_t)rows, (uint32_t)cols, words(a->params[P_OUT_OFFSET]), words(a->params[P_A_OFFSET]),
                words(a->params[P_V_OFFSET])},
               groups_of(rows, 16), groups_of(cols, 16), 1);
}

// Rows are spread 1024 per group along x. P_EPS goes through as the 32-bit pattern of the
// parameter, without conversion, as the seventh of cs_layer_norm's seven constants.
qx_status_t op_layer_norm_d3d12(void *device, void *state, op_args *a) {
    using namespace op_layer_norm;
    const int32_t rows = a->params[P_ROWS], cols = a->params[P_COLS];
    if (rows <= 0 || cols <= 0) return QX_STATUS_SUCCESS;
    return run(device, ((single_state *)state)->pipeline,
               {tensor(a, T_OUT), tensor(a, T_X), tensor(a, T_GAMMA), tensor(a, T_BETA)},
               {(uint32_t)rows, (uint32_t)cols, words(a->params[P_OUT_OFFSET]), words(a->params[P_X_OFFSET]),
                words(a->params[P_GAMMA_OFFSET]), words(a->params[P_BETA_OFFSET]), (uint32_t)a->params[P_EPS]},
               groups_of(rows, 1024), 1, 1);
}

// Bytes [dst_offset, +n) of T0 from [src_offset, +n) of T1, clamped to both
// buffers. Word-aligned moves run the word-copy shader; any other offset or
// length (and overlapping ranges of one buffer) is copied exactly on the host.
qx_status_t op_copy_bytes_d3d12(void *device, void *state, op_args *a) {
    using namespace op_copy_bytes;
    d3d12_buffer *dst = tensor(a, T_DST), *src = tensor(a, T_SRC);
    const int32_t dst_offset = a->params[P_DST_OFFSET], src_offset = a->params[P_SRC_OFFSET];
    int64_t n = a->params[P_N];
    // Both clamps shrink the same n. For example, n = 50 into a 40-byte destination at offset 0
    // becomes 40, then a 100-byte source at offset 80 cuts it to 20. An empty range on either side
    // is a successful no-op.
    if (!clamp_range(dst->size, dst_offset, &n) || !clamp_range(src->size, src_offset, &n)) return QX_STATUS_SUCCESS;
    // The ranges overlap when both lie in one buffer and each starts before the other ends.
    const bool overlap = dst == src && dst_offset < src_offset + n && src_offset < dst_offset + n;
    // Example: n = 6, or an offset of 2, goes to host_move, while n = 8 at offsets 0 and 4 runs
    // the shader on 2 words.
    if (n % 4 || dst_offset % 4 || src_offset % 4 || overlap)
        return host_move(device, dst, dst_offset, src, src_offset, n);
    return run(device, ((single_state *)state)->pipeline, {dst, src},
               {(uint32_t)(n / 4), words(dst_offset), words(src_offset)}, groups_of(n / 4, 1024), 1, 1);
}

qx_status_t op_zero_fill_d3d12(void *device, void *state, op_args *a) {
    using namespace op_zero_fill;
    d3d12_buffer *y = tensor(a, T_BUF);
    const int32_t offset = a->params[P_OFFSET];
    int64_t n = a->params[P_N];
    if (!clamp_range(y->size, offset, &n)) return QX_STATUS_SUCCESS;
    // Unaligned ranges are zeroed on the host with memset; aligned ones run cs_fill_words over n /
    // 4 words, with 0 as its second constant.
    if (n % 4 || offset % 4) return host_move(device, y, offset, nullptr, 0, n);
    return run(device, ((single_state *)state)->pipeline, {y}, {(uint32_t)(n / 4), 0u, words(offset)},
               groups_of(n / 4, 1024), 1, 1);
}

qx_status_t op_silu_d3d12(void *device, void *state, op_args *a) {
    using namespace op_silu;
    // n counts elements at 1024 per group, with offsets passed as words; n at or below 0 records
    // nothing.
    const int32_t n = a->params[P_N];
    if (n <= 0) return QX_STATUS_SUCCESS;
    return run(device, ((single_state *)state)->pipeline, {tensor(a, T_OUT), tensor(a, T_IN)},
               {(uint32_t)n, words(a->params[P_OUT_OFFSET]), words(a->params[P_IN_OFFSET])}, groups_of(n, 1024), 1, 1);
}

qx_status_t op_transpose_d3d12(void *device, void *state, op_args *a) {
    using namespace op_transpose;
    // m is taken from P_COLS and n from P_ROWS. The shader gets batches, m, n, the element size in
    // words and the two word offsets: six constants for its 24-byte block.
    const int32_t b = a->params[P_BATCHES], m = a->params[P_COLS], n = a->params[P_ROWS];
    const int32_t elem = a->params[P_ELEM_BYTES];
    if (b <= 0 || m <= 0 || n <= 0 || elem <= 0) return QX_STATUS_SUCCESS;
    // The grid has one group per batch, column and row, with each dimension capped at 65535 by
    // clamp_groups.
    return run(device, ((single_state *)state)->pipeline, {tensor(a, T_OUT), tensor(a, T_IN)},
               {(uint32_t)b, (uint32_t)m, (uint32_t)n, words(elem), words(a->params[P_OUT_OFFSET]),
                words(a->params[P_IN_OFFSET])},
               clamp_groups(b), clamp_groups(m), clamp_groups(n));
}

// y = x · W for the quantised W: the gather road below 128 input rows (the
// packed blocks read directly), the dequantise road from 128 on.
qx_status_t op_qmatmul_d3d12(void *device, void *state, op_args *a) {
    using namespace op_qmatmul;
    qmatmul_state *s = (qmatmul_state *)state;
    qmatmul_shape shape;
    const int32_t n = a->params[P_ROWS], nbr = a->params[P_BLOCKS];
    // An unreadable shape rejects the call; after that, zero rows, blocks or inputs succeed
    // without recording anything.
    if (!qmatmul_shape_read(&shape, n, a->params, P_BLOCKS)) return QX_STATUS_INVALID_ARGUMENT;
    if (n == 0 || nbr == 0 || shape.n_in == 0) return QX_STATUS_SUCCESS;
    const int64_t K = shape.n_in;
    const uint32_t y_offset = words(a->params[P_OUT_OFFSET]), x_offset = words(a->params[P_IN_OFFSET]);
    d3d12_buffer *y = tensor(a, T_Y), *x = tensor(a, T_X), *indices = tensor(a, T_PERM), *metas = tensor(a, T_PAIRS),
                 *blocks = tensor(a, T_CODES);
    // Eight 32-bit group counts starting at P_GROUPS, one per code width from 1 to 8 as
    // op_prepare_qweights_d3d12 reads them, passed through as constants k[0] to k[7].
    const uint32_t *k = (const uint32_t *)&a->params[P_GROUPS];
    // Gather road: cs_gather_columns writes the n by K inputs, reordered through indices, into
    // inputs_scratch at word 0, then cs_qmatmul reads that scratch together with the packed
    // blocks. The scratch needs n * K * 4 bytes, so 8 rows of 4096 inputs need 131072 bytes.
    if (n < 128) {
        qx_status_t status = ensure_scratch(device, &s->inputs_scratch, (int64_t)n * K * 4);
        if (status != QX_STATUS_SUCCESS) return status;
        status = run(device, s->gather_columns, {s->inputs_scratch, x, indices},
                     {(uint32_t)n, (uint32_t)K, 0u, x_offset, 0u}, groups_of(K, 256), clamp_groups(n), 1);
        if (status != QX_STATUS_SUCCESS) return status;
        return run(device, s->qmatmul, {y, s->inputs_scratch, metas, blocks},
                   {(uint32_t)n, (uint32_t)nbr, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], y_offset, 0u, 0u, 0u},
                   groups_of(nbr, 8), clamp_groups(n), 1);
    }
    // Dequantise road: the weights are expanded into 16 * nbr rows of K floats, so nbr = 256 and K
    // = 4096 need 67108864 bytes. Beyond INT32_MAX bytes, ensure_scratch fails with out of memory.
    qx_status_t status = ensure_scratch(device, &s->weights_scratch, 16 * (int64_t)nbr * K * 4);
    if (status != QX_STATUS_SUCCESS) return status;
    status = run(device, s->dequantise, {s->weights_scratch, metas, blocks, indices},
                 {(uint32_t)nbr, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], 0u, 0u, 0u, 0u},
                 groups_of(nbr, 8), 1, 1);
    if (status != QX_STATUS_SUCCESS) return status;
    // There are m output columns, 16 per block row. matmul_f32 tiles the output in 128 by 128
    // blocks, so m = 4096 and n = 512 dispatch 32 by 4 groups, without the 65535 cap.
    const int64_t m = 16 * (int64_t)nbr;
    return run(device, s->matmul_f32, {y, s->weights_scratch, x},
               {(uint32_t)n, (uint32_t)m, (uint32_t)K, y_offset, 0u, x_offset}, (uint32_t)((m + 127) / 128),
               (uint32_t)((n + 127) / 128), 1);
}

// Rewrites the 3-, 5-, 6- and 7-bit blocks in place into their plane layout.
qx_status_t op_prepare_qweights_d3d12(void *device, void *state, op_args *a) {
    using namespace op_prepare_qweights;
    repack_state *s = (repack_state *)state;
    qmatmul_shape shape;
    // Rejects a shape whose code bytes would run past the codes buffer, since the repack shaders
    // rewrite that buffer in place.
    if (!qmatmul_shape_read(&shape, 0, a->params, P_BLOCKS) || shape.code_bytes > tensor(a, T_CODES)->size)
        return QX_STATUS_INVALID_ARGUMENT;
    const int32_t nbr = a->params[P_BLOCKS];
    int64_t offset = 0;
    // The codes buffer holds one section per width from 1 to 8, in order. Each section is kw * nbr
    // * w * 16 bytes, so offset is where width w's section starts: with nbr = 2 and 3 groups of
    // width 1, width 2 starts at byte 96.
    for (int w = 1; w <= 8; w++) {
        const int32_t kw = a->params[P_GROUPS + w - 1];
        const int which = w == 3 ? 0 : w == 5 ? 1 : w == 6 ? 2 : w == 7 ? 3 : -1;
        // Only widths 3, 5, 6 and 7 have a repack pipeline; the other widths, and empty sections,
        // just advance the offset. The section start reaches the shader as a word offset, over 16
        // by 16 tiles of blocks and groups.
        if (which >= 0 && s->repack[which] && nbr != 0 && kw != 0) {
            qx_status_t status = run(device, s->repack[which], {tensor(a, T_CODES)},
                                     {(uint32_t)nbr, (uint32_t)kw, (uint32_t)(offset / 4)}, groups_of(nbr, 16),
                                     groups_of(kw, 16), 1);
            if (status != QX_STATUS_SUCCESS) return status;
        }
        offset += (int64_t)kw * nbr * w * 16;
    }
    return QX_STATUS_SUCCESS;
}

// The whole uint8 attention layer and the linear layer run as their
// separate operators, each recorded on the device or waited for on its own:
// nothing to wait for before them.
qx_status_t op_steps_d3d12(void *, void *, op_args *) { return QX_STATUS_INVALID_ARGUMENT; }

// The generic operator maps its buffers, and a mapping cannot say why it
// failed: wait here, where a lost device fails the operator with its status.
qx_status_t op_generic_d3d12(void *device, void *, op_args *) {
    // A clean flush still leaves the operator unsupported here, so success maps to
    // QX_STATUS_INVALID_ARGUMENT, while a failed flush returns its own status.
    const qx_status_t status = d3d12_flush((d3d12_device *)device);
    return status == QX_STATUS_SUCCESS ? QX_STATUS_INVALID_ARGUMENT : status;
}
