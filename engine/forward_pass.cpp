// The acoustic network over one chunk of buffered features.
//
// x <- input block(normalised features); per encoder layer
//   x <- x + s*FF1(x); x <- x + Attn(x); x <- x + s*FF2(x); x <- LN(x);
// then the output projection, a softmax and log10 on the host.
// Attention runs with rotary positions over a uint8 key/value cache that
// spans the chunks of one utterance. Every step is an operator call on the
// engine's device context; all scratch comes from the context's buffer cache
// and goes back to it on every path. The caches and positions take the chunk
// only once the whole network has run (prepared by each layer, committed
// after the last), so a failed chunk can run again.
#include "engine/forward_pass.h"

#include <limits.h>
#include <math.h>

#include "base/errors.h"
#include "engine/model/vellith.h"
#include "runtime/layers/layers.h"
#include "runtime/op_params.h"
#include "runtime/ops.h"

namespace {

op_args make_args(device_buffer *t0, device_buffer *t1 = nullptr, device_buffer *t2 = nullptr,
                  device_buffer *t3 = nullptr, device_buffer *t4 = nullptr, device_buffer *t5 = nullptr) {
    op_args a = {};
    a.tensors[0] = t0;
    a.tensors[1] = t1;
    a.tensors[2] = t2;
    a.tensors[3] = t3;
    a.tensors[4] = t4;
    a.tensors[5] = t5;
    return a;
}

// A scratch buffer held by the pass. Taking fails with 804 pushed; the
// holder gives it back when released or destroyed, so no early return can
// lose it.
class scratch {
  public:
    explicit scratch(device_context *ctx) : ctx_(ctx) {}
    ~scratch() { release(); }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;

    bool take(int64_t bytes) {
        buf_ = bytes <= INT32_MAX ? scratch_buffer_take(ctx_, (int32_t)bytes) : nullptr;
        if (!buf_) error_push(&ERR_BUFFER_ALLOC);
        return buf_ != nullptr;
    }
    void release() {
        scratch_buffer_give(ctx_, buf_);
        buf_ = nullptr;
    }
    device_buffer *get() const { return buf_; }

  private:
    device_context *ctx_;
    device_buffer *buf_ = nullptr;
};

// Sizes of one pass, all from the engine's records.
struct pass_shape {
    int32_t n;  // network rows in the chunk
    int32_t p;  // front-end rows per network row
    int32_t F;  // features per front-end row
    int32_t D;  // model width
    int32_t V;  // outputs per row
};

int32_t layer_width(const attention_block *att) { return att->heads * att->head_width; }

// Rejects, before any buffer is touched, chunks and records the pass could
// not run without overrunning a buffer or driving a cache count negative:
// a chunk that is not full, a positive cache capacity below the chunk
// length, normalised features wider than the model, and scratch sizes that
// do not fit a device buffer's 32-bit size.
bool shape_is_runnable(const qx_vellith_t *e, const pass_shape &s) {
    if (e->calls_buffered != s.n || s.n <= 0) return false;
    if (s.p <= 0 || s.F <= 0 || s.D <= 0 || s.V <= 0) return false;
    if (!e->input_block || (e->layer_count > 0 && !e->layers)) return false;
    const int64_t n = s.n;
    if ((int64_t)s.p * s.F > s.D) return false;
    int64_t largest = n * s.D * 4;
    if (n * s.V * 4 > largest) largest = n * s.V * 4;
    if (n * e->input_block->linear->tensor->dim0 * 4 > largest) largest = n * e->input_block->linear->tensor->dim0 * 4;
    for (int32_t i = 0; i < e->layer_count; i++) {
        const encoder_layer *layer = e->layers[i];
        if (!layer || !layer->attention || !layer->attention->cache) return false;
        const attention_block *att = layer->attention;
        const attention_cache *cache = att->cache;
        if (att->heads <= 0 || att->head_width <= 0) return false;
        if (cache->capacity > 0 && cache->capacity < s.n) return false;
        const int64_t W = (int64_t)att->heads * att->head_width;
        if (n * 3 * W * 4 > largest) largest = n * 3 * W * 4;
        const int64_t frames = cache->capacity > 0 ? cache->capacity : s.n;
        if (frames * W > largest) largest = frames * W;
    }
    return largest <= INT32_MAX;
}

// Prepares one layer's cache for the chunk: the chunk's keys and values
// (blocks 1 and 2 of R) go in as uint8 rows after the kept frames, pending
// until the whole network has run (cache_commit_chunk). A failed pass needs
// no abort: the count leaves the pending rows out, and the pass run again
// writes the same rows. The frames dropped from the front are never read
// again, whether this pass goes through or runs again: the kept frames move
// to the front in place and the count falls to them at once. The arrays are
// made with the first chunk of an utterance. On success *stored is the
// capacity the attention reads the rows with.
qx_status_t cache_prepare_chunk(device_context *ctx, attention_cache *cache, device_buffer *R, int32_t n, int32_t W,
                                int32_t *stored) {
    const int32_t c = cache->count;
    const int32_t cap = cache->capacity > 0 ? cache->capacity : c;
    const int32_t drop = cap > 0 && c + n > cap ? c + n - cap : 0;
    const int32_t kept = c - drop;
    const int32_t rows_cap = cache->capacity > 0 ? cache->capacity : kept + n;
    cache_arrays *arrays = &cache->arrays;
    if (!arrays->key_codes) {
        if (cache_arrays_make(ctx, arrays, W, rows_cap) != QX_STATUS_SUCCESS) {
            error_push(&ERR_BUFFER_ALLOC);
            error_push_step(STEP_CACHE_ARRAYS);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        cache->width = W;
    }

    if (drop > 0) {
        // Each array's kept frames move once, also when an earlier try
        // failed after moving some of the arrays.
        const struct {
            device_buffer *array;
            int32_t frame_bytes;
        } moves[4] = {{arrays->key_codes, W}, {arrays->value_codes, W}, {arrays->key_pairs, 8},
                      {arrays->value_pairs, 8}};
        for (; kept > 0 && cache->moved < 4; cache->moved++) {
            op_args a = make_args(moves[cache->moved].array);
            a.params[op_shift_rows::P_ROWS] = 1;
            a.params[op_shift_rows::P_ROW_BYTES] = c * moves[cache->moved].frame_bytes;
            a.params[op_shift_rows::P_SHIFT] = drop * moves[cache->moved].frame_bytes;
            const qx_status_t r = op_run_step(ctx, OP_SHIFT_ROWS, &a);
            if (r != QX_STATUS_SUCCESS) {
                error_push_step(STEP_CACHE_DROP);
                return r;
            }
        }
        cache->moved = 0;
        cache->count = kept;
    }

    using namespace op_quantize_rows_u8;
    op_args q = make_args(arrays->key_codes, arrays->key_pairs, R);
    q.params[P_GROUP_STRIDE] = rows_cap;
    q.params[P_FIRST_ROW] = kept;
    q.params[P_GROUPS] = 1;
    q.params[P_ROWS_PER_GROUP] = n;
    q.params[P_COLS] = W;
    q.params[P_SRC_OFFSET] = 4 * n * W;  // keys: R's second block
    qx_status_t r = op_run_step(ctx, OP_QUANTIZE_ROWS_U8, &q);
    if (r == QX_STATUS_SUCCESS) {
        q.tensors[T_CODES] = arrays->value_codes;
        q.tensors[T_PAIRS] = arrays->value_pairs;
        q.params[P_SRC_OFFSET] = 8 * n * W;  // values: R's third block
        r = op_run_step(ctx, OP_QUANTIZE_ROWS_U8, &q);
    }
    if (r != QX_STATUS_SUCCESS) return r;
    *stored = rows_cap;
    return QX_STATUS_SUCCESS;
}

// Commits the chunk once every layer has run: each cache's count takes its
// pending rows and each position moves past them.
void cache_commit_chunk(qx_vellith_t *e, int32_t n) {
    for (int32_t i = 0; i < e->layer_count; i++) {
        attention_block *att = e->layers[i]->attention;
        att->position += n;
        att->cache->count += n;
    }
}

// Self-attention of one layer: A += Attn(A). Failures carry their own
// records; the caller adds the attention block's identifier.
qx_status_t attention_forward(device_context *ctx, attention_block *att, device_buffer *A, int32_t n, int32_t D) {
    const int32_t heads = att->heads, Hd = att->head_width, W = layer_width(att);
    const int64_t qkv_bytes = (int64_t)n * 3 * W * 4;
    // Q first holds LN(A), n x D floats, then the attention's n x W output.
    const int64_t norm_bytes = (int64_t)n * D * 4;
    scratch Q(ctx), R(ctx);
    if (!Q.take(qkv_bytes > norm_bytes ? qkv_bytes : norm_bytes) || !R.take(qkv_bytes))
        return QX_STATUS_OUT_OF_MEMORY;

    op_args a = make_args(Q.get(), A, att->norm->a, att->norm->b);
    a.params[op_layer_norm::P_EPS] = LAYER_NORM_EPS_BITS;
    a.params[op_layer_norm::P_ROWS] = n;
    a.params[op_layer_norm::P_COLS] = att->norm->n;
    qx_status_t r = op_run_step(ctx, OP_LAYER_NORM, &a);
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(STEP_LAYER_NORM);
        return r;
    }

    // R = [queries of all n rows][keys][values], n x W floats each.
    static const linear_output thirds = {1.0f, 0, 3, 0};
    r = weight_forward_to(ctx, att->qkv, R.get(), Q.get(), n, &thirds);
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(STEP_LINEAR);
        return r;
    }

    // Rotate queries and keys; row r is at position position + r.
    const int32_t half = Hd / 2;
    const float step = half > 0 ? -logf(att->rotary_base) / (float)half : 0.0f;
    a = make_args(R.get(), R.get());
    a.params[op_rotary_embedding::P_N] = 2;  // the queries' block and the keys'
    a.params[op_rotary_embedding::P_T] = n;
    a.params[op_rotary_embedding::P_HEADS] = heads;
    a.params[op_rotary_embedding::P_D] = Hd;
    a.params[op_rotary_embedding::P_FIRST] = att->position;
    a.params[op_rotary_embedding::P_STEP] = op_f32_bits(step);
    if ((r = op_run_step(ctx, OP_ROTARY_EMBEDDING, &a)) != QX_STATUS_SUCCESS) return r;

    int32_t stored = 0;
    if ((r = cache_prepare_chunk(ctx, att->cache, R.get(), n, W, &stored)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_CACHE_UPDATE);
        return r;
    }

    // Every query attends to every cached frame, this chunk's included.
    const cache_arrays *arrays = &att->cache->arrays;
    a = make_args(Q.get(), R.get(), arrays->key_codes, arrays->key_pairs, arrays->value_codes, arrays->value_pairs);
    a.params[op_attention_u8::P_B] = 1;
    a.params[op_attention_u8::P_TQ] = n;
    a.params[op_attention_u8::P_TK] = att->cache->count + n;
    a.params[op_attention_u8::P_C] = stored;
    a.params[op_attention_u8::P_H] = heads;
    a.params[op_attention_u8::P_HKV] = heads;
    a.params[op_attention_u8::P_D] = Hd;
    if ((r = op_run_step(ctx, OP_ATTENTION_U8, &a)) != QX_STATUS_SUCCESS) return r;

    static const linear_output added = {1.0f, 1, 1, 0};
    r = weight_forward_to(ctx, att->output, A, Q.get(), n, &added);
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(STEP_LINEAR);
        return r;
    }
    return QX_STATUS_SUCCESS;
}

// One encoder layer in place on A; each block's output is added to A
// (the feed-forward blocks' scaled) by its last product.
qx_status_t layer_forward(device_context *ctx, encoder_layer *layer, device_buffer *A, int32_t n, int32_t D) {
    const linear_output residual = {layer->residual_scale, 1, 1, 0};
    qx_status_t r = ffn_block_forward(ctx, layer->first, A, A, n, &residual);
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FEED_FORWARD);
        return r;
    }
    if ((r = attention_forward(ctx, layer->attention, A, n, D)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_ATTENTION);
        return r;
    }
    r = ffn_block_forward(ctx, layer->second, A, A, n, &residual);
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FEED_FORWARD);
        return r;
    }
    r = layer_norm_forward(ctx, layer->final_norm, A, A, n);
    if (r != QX_STATUS_SUCCESS) error_push_step(STEP_LAYER_NORM);
    return r;
}

// Steps 2 to 9 of the pass: everything between the checks and the host
// post-processing, with A and B held for the whole of it.
qx_status_t run_network(qx_vellith_t *e, const pass_shape &s) {
    device_context *ctx = e->context;
    const int32_t n = s.n, D = s.D, V = s.V;
    scratch A(ctx), B(ctx);
    if (!A.take((int64_t)n * D * 4) || !B.take((int64_t)n * V * 4)) return QX_STATUS_OUT_OF_MEMORY;

    // Feature normalisation over p*n front-end rows: A = (x - mean) / scale,
    // read from here on as n rows of p*F values.
    const feature_normalizer *fn = e->feature_normalizer;
    op_args a = make_args(A.get(), e->feature_chunk, fn->mean);
    a.params[op_sub_vector::P_ROWS] = s.p * n;
    a.params[op_sub_vector::P_COLS] = s.F;
    qx_status_t r = op_run_step(ctx, OP_SUB_VECTOR, &a);
    if (r == QX_STATUS_SUCCESS) {
        a = make_args(A.get(), A.get(), fn->scale);
        a.params[op_div_vector::P_ROWS] = s.p * n;
        a.params[op_div_vector::P_COLS] = s.F;
        r = op_run_step(ctx, OP_DIV_VECTOR, &a);
    }
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZE_FEATURES);
        return r;
    }

    // Input block: A = LN(W_in x + b).
    {
        const input_block *in = e->input_block;
        scratch C(ctx);
        if (!C.take((int64_t)n * in->linear->tensor->dim0 * 4)) {
            error_push_step(STEP_INPUT_BLOCK);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        r = weight_forward(ctx, in->linear, C.get(), A.get(), n);
        if (r != QX_STATUS_SUCCESS) {
            error_push_step(STEP_LINEAR);
            error_push_step(STEP_INPUT_BLOCK);
            return r;
        }
        r = layer_norm_forward(ctx, in->norm, A.get(), C.get(), n);
        if (r != QX_STATUS_SUCCESS) {
            error_push_step(STEP_LAYER_NORM);
            error_push_step(STEP_INPUT_BLOCK);
            return r;
        }
    }

    for (int32_t i = 0; i < e->layer_count; i++) {
        r = layer_forward(ctx, e->layers[i], A.get(), n, D);
        if (r != QX_STATUS_SUCCESS) {
            error_push_step(STEP_LINEAR);
            return r;
        }
    }

    r = weight_forward(ctx, e->output_layer, B.get(), A.get(), n);
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(STEP_LINEAR);
        return r;
    }
    a = make_args(B.get(), B.get());
    a.params[op_softmax::P_ROWS] = n;
    a.params[op_softmax::P_COLS] = V;
    if ((r = op_run_step(ctx, OP_SOFTMAX, &a)) != QX_STATUS_SUCCESS) return r;

    r = ctx_copy_to_host(ctx, B.get(), e->host_scores, 0, n * V * 4);
    if (r != QX_STATUS_SUCCESS) {
        error_push_step(STEP_SCORES_TO_HOST);
        return r;
    }
    return QX_STATUS_SUCCESS;
}

struct network_call {
    qx_vellith_t *e;
    const pass_shape *s;
};

qx_status_t run_network_call(void *arg) {
    const network_call *call = (const network_call *)arg;
    return run_network(call->e, *call->s);
}

}  // namespace

qx_status_t engine_run_acoustic_model(qx_vellith_t *e) {
    pass_shape s = {};
    s.n = e->calls_per_chunk;
    s.p = e->rows_per_call;
    s.F = e->feature_normalizer ? e->feature_normalizer->n : 0;
    s.D = e->output_layer ? e->output_layer->tensor->dim1 : 0;
    s.V = e->output_layer ? e->output_layer->tensor->dim0 : 0;
    if (!shape_is_runnable(e, s)) {
        error_push(&ERR_INVARIANT);
        return QX_STATUS_INVALID_ARGUMENT;
    }

    // The network's operators as one chunk of work on the device (on the
    // CPU, one pool job whose workers stay awake between operators).
    network_call call = {e, &s};
    qx_status_t r = device_context_run_chunk(e->context, run_network_call, &call);
    if (r != QX_STATUS_SUCCESS) return r;

    cache_commit_chunk(e, s.n);
    const int64_t values = (int64_t)s.n * s.V;
    for (int64_t i = 0; i < values; i++) e->host_scores[i] = log10f(e->host_scores[i]);
    e->calls_buffered = 0;
    e->rows_undecoded = s.n;
    return QX_STATUS_SUCCESS;
}

void acoustic_model_reset(qx_vellith_t *e) {
    for (int32_t i = 0; i < e->layer_count; i++) {
        encoder_layer *layer = e->layers ? e->layers[i] : nullptr;
        if (!layer || !layer->attention) continue;
        layer->attention->position = 0;
        if (layer->attention->cache) attention_cache_clear(e->context, layer->attention->cache);
    }
}
