// The VELLITH section (the acoustic network), its shape and value checks,
// the VLWORDS section, and the destroy functions of the network's records.
#include "engine/model/vellith.h"

#include <math.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "base/errors.h"
#include "engine/frontend/logmel.h"
#include "base/memory.h"
#include "engine/model/size_math.h"
#include "runtime/ops/op_map.h"

// The normaliser is read by read_vector_pair and cast, so its size and the offsets of mean and
// scale must match those of a and b; otherwise the build stops here.
static_assert(sizeof(feature_normalizer) == sizeof(vector_pair) &&
                  offsetof(feature_normalizer, mean) == offsetof(vector_pair, a) &&
                  offsetof(feature_normalizer, scale) == offsetof(vector_pair, b),
              "the feature normaliser is read as a vector pair");

static qx_status_t param_short(void) {
    error_push(&ERR_PARAM_READ);
    return QX_STATUS_IO_ERROR;
}
static qx_status_t record_oom(void) {
    error_push(&ERR_DEVICE_ALLOC);
    return QX_STATUS_OUT_OF_MEMORY;
}
static qx_status_t invalid(const char *what) {
    error_push(&ERR_MODEL_INVALID, what);
    return QX_STATUS_INVALID_ARGUMENT;
}

// A stream over the section whose payload starts at the file's position.
static model_stream section_stream(const section_header *header, FILE *file) {
    model_stream s;
    s.file = file;
    const long pos = ftell(file);
    // The header's size counts MODEL_SECTION_HEADER_BYTES that lie before the current position, so
    // these are subtracted; a failed ftell counts as position 0.
    int64_t end = (pos < 0 ? 0 : (int64_t)pos) + (int64_t)header->size - MODEL_SECTION_HEADER_BYTES;
    const int64_t file_size = model_file_size(file);
    // Clamping means a size larger than the file only lets reads go as far as the file's end.
    if (file_size >= 0 && end > file_size) end = file_size;
    s.end = end;
    return s;
}

// ---- destroy functions -------------------------------------------------------

void feature_normalizer_destroy(device_context *ctx, feature_normalizer *normalizer) {
    // The layout check above lets the normaliser be freed as the vector pair it was read as.
    vector_pair_destroy(ctx, (vector_pair *)normalizer);
}

void input_block_destroy(device_context *ctx, input_block *block) {
    if (!block) return;
    vector_pair_destroy(ctx, block->norm);
    weight_destroy(ctx, block->linear);
    ctx_free_raw(ctx, block);
}

void ffn_block_destroy(device_context *ctx, ffn_block *block) {
    if (!block) return;
    // Parts are freed in reverse reading order; each destroy accepts null, so a half-read block is
    // released too.
    weight_destroy(ctx, block->second);
    weight_destroy(ctx, block->first);
    vector_pair_destroy(ctx, block->norm);
    ctx_free_raw(ctx, block);
}

qx_status_t cache_arrays_make(device_context *ctx, cache_arrays *a, int32_t width, int32_t frames) {
    // Made in order, each only when the one before exists: key and value codes of width x frames
    // bytes, key and value pairs of 8 bytes a frame; for example, width 256 and 100 frames give
    // 25600 and 800 bytes.
    a->key_codes = ctx_new_buffer(ctx, width * frames);
    a->key_pairs = a->key_codes ? ctx_new_buffer(ctx, 8 * frames) : nullptr;
    a->value_codes = a->key_pairs ? ctx_new_buffer(ctx, width * frames) : nullptr;
    a->value_pairs = a->value_codes ? ctx_new_buffer(ctx, 8 * frames) : nullptr;
    if (a->value_pairs) return QX_STATUS_SUCCESS;
    // On any failure the buffers already made are freed and all four are left null.
    cache_arrays_release(ctx, a);
    return QX_STATUS_OUT_OF_MEMORY;
}

void cache_arrays_release(device_context *ctx, cache_arrays *a) {
    // Frees in reverse making order and nulls every slot, so a second release frees nothing.
    for (device_buffer **b : {&a->value_pairs, &a->value_codes, &a->key_pairs, &a->key_codes}) {
        if (*b) ctx_free_buffer(ctx, *b);
        *b = nullptr;
    }
}

void attention_cache_clear(device_context *ctx, attention_cache *cache) {
    cache_arrays_release(ctx, &cache->arrays);
    // Only the arrays and the count, width and moved fields are reset; capacity is kept.
    cache->count = 0;
    cache->width = 0;
    cache->moved = 0;
}

void attention_block_destroy(device_context *ctx, attention_block *block) {
    if (!block) return;
    // The cache is null when the block failed before it was made.
    if (block->cache) {
        cache_arrays_release(ctx, &block->cache->arrays);
        ctx_free_raw(ctx, block->cache);
    }
    weight_destroy(ctx, block->output);
    weight_destroy(ctx, block->qkv);
    vector_pair_destroy(ctx, block->norm);
    ctx_free_raw(ctx, block);
}

void layer_destroy(device_context *ctx, encoder_layer *layer) {
    if (!layer) return;
    vector_pair_destroy(ctx, layer->final_norm);
    ffn_block_destroy(ctx, layer->second);
    attention_block_destroy(ctx, layer->attention);
    ffn_block_destroy(ctx, layer->first);
    ctx_free_raw(ctx, layer);
}

void vellith_model_release(device_context *ctx, vellith_model *model) {
    // Each field is nulled after it is freed, so a second call finds nothing left to free.
    weight_destroy(ctx, model->output);
    model->output = nullptr;
    if (model->layers) {
        // Layers go from last to first; layer_destroy skips the null slots that a failed read
        // leaves.
        for (int32_t i = model->layer_count - 1; i >= 0; i--) layer_destroy(ctx, model->layers[i]);
        ctx_free_raw(ctx, model->layers);
    }
    model->layers = nullptr;
    model->layer_count = 0;
    input_block_destroy(ctx, model->input);
    model->input = nullptr;
    feature_normalizer_destroy(ctx, model->normalizer);
    model->normalizer = nullptr;
}

// ---- readers -------------------------------------------------------------------

qx_status_t read_ffn_block(device_context *ctx, model_stream *s, ffn_block **out) {
    *out = nullptr;
    ffn_block *block = (ffn_block *)ctx_alloc_raw(ctx, sizeof(ffn_block));
    if (!block) return record_oom();
    memset(block, 0, sizeof *block);
    // File order: norm, first weight, second weight; a failure pushes one step record for the part
    // that failed.
    qx_status_t st = read_vector_pair(ctx, s, &block->norm);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NORM);
    } else if ((st = read_weight(ctx, s, &block->first)) != QX_STATUS_SUCCESS ||
               (st = read_weight(ctx, s, &block->second)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_WEIGHT);
    }
    if (st != QX_STATUS_SUCCESS) {
        ffn_block_destroy(ctx, block);
        return st;
    }
    *out = block;
    return QX_STATUS_SUCCESS;
}

static qx_status_t read_attention_block(device_context *ctx, model_stream *s, attention_block **out) {
    *out = nullptr;
    attention_block *block = (attention_block *)ctx_alloc_raw(ctx, sizeof(attention_block));
    if (!block) return record_oom();
    memset(block, 0, sizeof *block);
    qx_status_t st = QX_STATUS_SUCCESS;
    int32_t k;
    // Four words come before the records: the rotary base as a float, the head count, the head
    // width and the cache capacity k.
    if (model_stream_read(s, &block->rotary_base, 4) != 0 || model_stream_read(s, &block->heads, 4) != 0 ||
        model_stream_read(s, &block->head_width, 4) != 0 || model_stream_read(s, &k, 4) != 0) {
        st = param_short();
    } else if ((st = read_vector_pair(ctx, s, &block->norm)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NORM);
    } else if ((st = read_weight(ctx, s, &block->qkv)) != QX_STATUS_SUCCESS ||
               (st = read_weight(ctx, s, &block->output)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_WEIGHT);
    } else {
        block->cache = (attention_cache *)ctx_alloc_raw(ctx, sizeof(attention_cache));
        if (!block->cache) {
            st = record_oom();
            error_push_step(STEP_ALLOC_ATTENTION_CACHE);
        } else {
            memset(block->cache, 0, sizeof *block->cache);
            // k becomes the cache capacity; check_attention reads 0 or less as one chunk of frames
            // and refuses positive values below a chunk.
            block->cache->capacity = k;
        }
    }
    if (st != QX_STATUS_SUCCESS) {
        attention_block_destroy(ctx, block);
        error_push_step(STEP_READ_ATTENTION_BLOCK);
        return st;
    }
    *out = block;
    return QX_STATUS_SUCCESS;
}

static qx_status_t read_layer(device_context *ctx, model_stream *s, encoder_layer **out) {
    *out = nullptr;
    encoder_layer *layer = (encoder_layer *)ctx_alloc_raw(ctx, sizeof(encoder_layer));
    if (!layer) return record_oom();
    memset(layer, 0, sizeof *layer);
    qx_status_t st;
    // File order: residual scale, first feed-forward block, attention block, second feed-forward
    // block, final norm.
    if (model_stream_read(s, &layer->residual_scale, 4) != 0) {
        st = param_short();
    } else if ((st = read_ffn_block(ctx, s, &layer->first)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_FFN_BLOCK);
    } else if ((st = read_attention_block(ctx, s, &layer->attention)) != QX_STATUS_SUCCESS) {
        // the attention block's own identifier is already on the stack
    } else if ((st = read_ffn_block(ctx, s, &layer->second)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_FFN_BLOCK);
    } else if ((st = read_vector_pair(ctx, s, &layer->final_norm)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_NORM);
    }
    if (st != QX_STATUS_SUCCESS) {
        layer_destroy(ctx, layer);
        return st;
    }
    *out = layer;
    return QX_STATUS_SUCCESS;
}

static qx_status_t check_values(device_context *ctx, const vellith_model *m);

// Smallest possible encoder layer in the file: scale, two feed-forward
// blocks of three records, the attention block's four words and three
// records, the final norm. Bounds the layer count by the section.
enum { MIN_LAYER_BYTES = 4 + 2 * (12 + 2 * 20) + 16 + 12 + 2 * 20 + 12 };

qx_status_t vellith_section_read(device_context *ctx, const section_header *header, FILE *file,
                                 vellith_model *out) {
    // Every read below goes through this bounded stream, so no record reads past the section or
    // the file.
    model_stream stream = section_stream(header, file);
    model_stream *s = &stream;
    char text[8];
    // 1-2. Magic and library version.
    if (model_stream_read(s, text, 7) != 0) return param_short();
    // text holds the 7 magic bytes and the terminator added by hand before the compare.
    text[7] = 0;
    if (strcmp(text, VELLITH_MAGIC) != 0) {
        error_push(&ERR_FILE_FORMAT, VELLITH_MODEL_NAME);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    if (model_stream_read(s, text, 5) != 0) return param_short();
    text[5] = 0;
    if (strcmp(text, VELLITH_LIBRARY_VERSION) != 0) {
        error_push(&ERR_FILE_VERSION, VELLITH_MODEL_NAME, text, VELLITH_LIBRARY_VERSION);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // 3-4. Language code and the three header values.
    if (model_stream_read(s, out->language_code, 3) != 0) {
        error_push_step(STEP_READ_LANGUAGE_CODE);
        return QX_STATUS_IO_ERROR;
    }
    if (model_stream_read(s, &out->rows_per_call, 4) != 0 || model_stream_read(s, &out->calls_per_chunk, 4) != 0 ||
        model_stream_read(s, &out->third_value, 4) != 0)
        return param_short();

    // 5. Feature normaliser (laid out as a vector pair).
    vector_pair *normalizer = nullptr;
    qx_status_t st = read_vector_pair(ctx, s, &normalizer);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_FEATURE_NORMALIZER);
        return st;
    }
    // Stored at once, so a later failure leaves it in out, where vellith_model_release frees it.
    out->normalizer = (feature_normalizer *)normalizer;

    // 6. Input block.
    input_block *input = (input_block *)ctx_alloc_raw(ctx, sizeof(input_block));
    if (!input) {
        st = record_oom();
    } else {
        memset(input, 0, sizeof *input);
        if ((st = read_weight(ctx, s, &input->linear)) != QX_STATUS_SUCCESS)
            error_push_step(STEP_READ_WEIGHT);
        else if ((st = read_vector_pair(ctx, s, &input->norm)) != QX_STATUS_SUCCESS)
            error_push_step(STEP_READ_NORM);
        // A failed input block is freed here and never stored in out.
        if (st != QX_STATUS_SUCCESS) input_block_destroy(ctx, input);
    }
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_INPUT_BLOCK);
        return st;
    }
    out->input = input;

    // 7. Layer count and the (zeroed) layer array.
    int32_t L;
    if (model_stream_read(s, &L, 4) != 0) return param_short();
    if (L < 0) return invalid("negative layer count");
    // Each layer takes at least MIN_LAYER_BYTES, 188, so a count the section cannot hold is
    // refused before the array is made; for example, 100000 layers need 18800000 bytes left.
    if ((int64_t)L * MIN_LAYER_BYTES > model_stream_left(s)) return invalid("layer count exceeds the section");
    out->layers = (encoder_layer **)ctx_alloc_raw(ctx, L * (int32_t)sizeof(encoder_layer *));
    if (!out->layers) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    // Null slots let a partly read model be released, since layer_destroy skips them.
    memset(out->layers, 0, (size_t)L * sizeof(encoder_layer *));
    out->layer_count = L;

    // 8. Layers; a slot is set only once its layer is complete.
    for (int32_t i = 0; i < L; i++) {
        // read_layer sets the slot only on success, so every slot after a failure stays null.
        st = read_layer(ctx, s, &out->layers[i]);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_READ_LAYER);
            return st;
        }
    }

    // 9. Output projection.
    if ((st = read_weight(ctx, s, &out->output)) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_READ_WEIGHT);
        return st;
    }
    // Shapes are checked before values, because check_values maps the normaliser's buffers and
    // reads every layer's scale.
    st = vellith_model_validate(out);
    return st == QX_STATUS_SUCCESS ? check_values(ctx, out) : st;
}

// ---- shape and value checks ----------------------------------------------------

static bool fits_i32(int64_t v) { return v >= 0 && v <= INT32_MAX; }

// The first inconsistency found, as the text of the 211 record: which record,
// and the two numbers that disagree.
typedef struct model_fault {
    // vsnprintf cuts longer messages to 399 characters.
    char text[400];
} model_fault;

// Returns true in every case, so a check can write return fault(...) and stop at the first
// inconsistency.
__attribute__((format(printf, 2, 3))) static bool fault(model_fault *f, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(f->text, sizeof f->text, format, args);
    va_end(args);
    return true;
}

// Names a record in messages ("the first weight of layer 2's second
// feed-forward block").
typedef struct record_name {
    char text[96];
} record_name;

// Returned by value, so several names can live side by side in the caller's frame; text is cut to
// 95 characters.
__attribute__((format(printf, 1, 2))) static record_name name_of(const char *format, ...) {
    record_name n;
    va_list args;
    va_start(args, format);
    vsnprintf(n.text, sizeof n.text, format, args);
    va_end(args);
    return n;
}

// A weight applied as a linear map of `cols` inputs and `rows` outputs; the
// two texts say where the expected numbers come from.
static bool check_linear(model_fault *f, const weight *w, const char *name, int64_t rows, const char *rows_are,
                         int64_t cols, const char *cols_are, int32_t n) {
    const tensor_record *t = w->tensor;
    // Of the records read_weight can make, only the 4-D tensor leaves apply_linear null.
    if (!t->apply_linear) return fault(f, "%s is a 4-D tensor, where a matrix is applied", name);
    if (t->dim0 != rows)
        return fault(f, "%s has %d rows, %s is %lld", name, t->dim0, rows_are, (long long)rows);
    if (t->dim1 != cols)
        return fault(f, "%s has %d columns, %s is %lld", name, t->dim1, cols_are, (long long)cols);
    if (t->kind == TENSOR_QMATRIX) {
        const qmatrix *q = (const qmatrix *)t;
        // This is the one block shape read_qmatrix_tail prepares.
        if (q->C != 16 || q->G != 8)
            return fault(f, "%s has quantised blocks of %d rows x %d inputs, the engine runs blocks of 16 x 8", name,
                         q->C, q->G);
        int64_t groups = 0;
        // With G at 8, the groups of all widths must cover every column, for example 10 groups for
        // 80 columns.
        for (int w8 = 0; w8 < 8; w8++) groups += q->groups[w8];
        if (groups * 8 != t->dim1)
            return fault(f, "%s has quantised groups covering %lld of its %d columns", name,
                         (long long)(groups * 8), t->dim1);
        // The generic several-row product expands the matrix to floats.
        if (!fits_i32(size_mul3(t->dim0, t->dim1, 4)))
            return fault(f, "%s is a quantised matrix of %d x %d, too large to expand", name, t->dim0, t->dim1);
    }
    // A chunk's input and output buffers hold n rows of floats and must fit int32 sizes; for
    // example, n 100 with 512 outputs needs 204800 bytes.
    if (!fits_i32(size_mul3(n, t->dim0, 4)) || !fits_i32(size_mul3(n, t->dim1, 4)))
        return fault(f, "%s of %d x %d needs buffers too large for a chunk of %d", name, t->dim0, t->dim1, n);
    return false;
}

static bool check_norm(model_fault *f, const vector_pair *norm, const char *name, int64_t D) {
    if (norm->n == D) return false;
    return fault(f, "%s has width %d, the model width is %lld", name, norm->n, (long long)D);
}

static bool check_ffn(model_fault *f, const ffn_block *b, int32_t layer, const char *which, int64_t D, int32_t n) {
    const record_name norm = name_of("the norm of layer %d's %s feed-forward block", layer, which);
    const record_name first = name_of("the first weight of layer %d's %s feed-forward block", layer, which);
    const record_name second = name_of("the second weight of layer %d's %s feed-forward block", layer, which);
    if (check_norm(f, b->norm, norm.text, D)) return true;
    // The first weight's rows are the two gated halves, 2H, and the second maps H back to D; for D
    // 256 and 2H 2048, the first is 2048 x 256 and the second 256 x 1024.
    const int64_t two_h = b->first->tensor->dim0;
    if (two_h < 2 || two_h % 2 != 0)
        return fault(f, "%s has %lld rows, not an even number (its two halves are gated together)", first.text,
                     (long long)two_h);
    char half[64];
    snprintf(half, sizeof half, "half the first weight's %lld rows", (long long)two_h);
    if (check_linear(f, b->first, first.text, two_h, "", D, "the model width", n) ||
        check_linear(f, b->second, second.text, D, "the model width", two_h / 2, half, n))
        return true;
    if (!fits_i32(size_mul3(n, two_h, 4)))
        return fault(f, "%s of %lld rows needs buffers too large for a chunk of %d", first.text, (long long)two_h, n);
    return false;
}

static bool check_attention(model_fault *f, const attention_block *a, int32_t layer, int64_t D, int32_t n) {
    // An odd head width leaves its last element unrotated; width 1 is not rotated.
    if (a->heads < 1 || a->head_width < 1)
        return fault(f, "layer %d's attention block has a head count of %d and a head width of %d; both must be at "
                        "least 1",
                     layer, a->heads, a->head_width);
    if (!(a->rotary_base > 0.0f) || !isfinite(a->rotary_base))
        return fault(f, "layer %d's attention block has a rotary base of %g, not a positive number", layer,
                     (double)a->rotary_base);
    // W is heads x head width; the projection's rows are 3W for query, key and value, and the
    // output projection takes W columns.
    const int64_t W = size_mul(a->heads, a->head_width);
    if (!fits_i32(W))
        return fault(f, "layer %d's attention block has %d heads of width %d, too large for its buffers", layer,
                     a->heads, a->head_width);
    const record_name norm = name_of("the norm of layer %d's attention block", layer);
    const record_name qkv = name_of("the query-key-value projection of layer %d", layer);
    const record_name output = name_of("the attention output projection of layer %d", layer);
    char qkv_rows[96], heads[64];
    snprintf(qkv_rows, sizeof qkv_rows, "3 x heads x head width (3 x %d x %d)", a->heads, a->head_width);
    snprintf(heads, sizeof heads, "heads x head width (%d x %d)", a->heads, a->head_width);
    if (check_norm(f, a->norm, norm.text, D) ||
        check_linear(f, a->qkv, qkv.text, 3 * W, qkv_rows, D, "the model width", n) ||
        check_linear(f, a->output, output.text, D, "the model width", W, heads, n))
        return true;
    const int32_t capacity = a->cache->capacity;
    // A capacity of 0 or less sizes the cache at one chunk of n frames, while a positive capacity
    // must hold at least one chunk; with n 100, capacity 50 fails.
    if (capacity > 0 && capacity < n)
        return fault(f, "layer %d's attention cache holds %d frames, a chunk is %d", layer, capacity, n);
    const int64_t frames = capacity > 0 ? capacity : n;
    // These are the cache_arrays_make sizes, W x frames and 8 x frames, plus the n x 3W floats of
    // the projection output.
    if (!fits_i32(size_mul(W, frames)) || !fits_i32(size_mul(8, frames)) || !fits_i32(size_mul3(n, 3 * W, 4)))
        return fault(f, "layer %d's attention cache of %lld frames of %lld values is too large", layer,
                     (long long)frames, (long long)W);
    return false;
}

// The widths that every record carrying the model width holds, in file order.
static void each_width(const vellith_model *m, void (*visit)(void *state, int64_t width), void *state) {
    // Visits every record that must hold the model width, in file order: three at the ends and ten
    // for each encoder layer.
    visit(state, m->input->linear->tensor->dim0);
    visit(state, m->input->norm->n);
    for (int32_t i = 0; i < m->layer_count; i++) {
        const encoder_layer *l = m->layers[i];
        const ffn_block *blocks[2] = {l->first, l->second};
        for (const ffn_block *b : blocks) {
            visit(state, b->norm->n);
            visit(state, b->first->tensor->dim1);
            visit(state, b->second->tensor->dim0);
        }
        visit(state, l->attention->norm->n);
        visit(state, l->attention->qkv->tensor->dim1);
        visit(state, l->attention->output->tensor->dim0);
        visit(state, l->final_norm->n);
    }
    visit(state, m->output->tensor->dim1);
}

typedef struct width_vote {
    int64_t candidate, count, records;
} width_vote;

// One step of the majority vote, which also counts the records.
static void vote(void *state, int64_t width) {
    width_vote *v = (width_vote *)state;
    v->records++;
    // Majority vote: the candidate is the only width that can hold a strict majority; the tally
    // pass then counts how many records really hold it.
    if (v->count == 0) v->candidate = width;
    v->count += v->candidate == width ? 1 : -1;
}

static void tally(void *state, int64_t width) {
    width_vote *v = (width_vote *)state;
    v->count += v->candidate == width;
}

// The model width: the width that more than half of those records hold (so
// that one wrong record is the one blamed), else the input linear map's rows.
static int64_t model_width(const vellith_model *m) {
    width_vote v = {0, 0, 0};
    each_width(m, vote, &v);
    // The recount starts from zero because the vote's count is not the candidate's number of
    // records; for widths 256, 256, 255 the tally is 2 of 3, so 256 wins.
    v.count = 0;
    each_width(m, tally, &v);
    // With no strict majority, for example 2 of 4, the input linear map's rows are used.
    return 2 * v.count > v.records ? v.candidate : m->input->linear->tensor->dim0;
}

static bool check_network(model_fault *f, const vellith_model *m) {
    if (m->rows_per_call < 1 || m->rows_per_call > VELLITH_MAX_ROWS_PER_CALL)
        return fault(f, "rows per call is %d, a 512-sample frame holds 1 or 2 rows of 256 samples", m->rows_per_call);
    if (m->calls_per_chunk < 1) return fault(f, "calls per chunk is %d, not positive", m->calls_per_chunk);
    const int32_t max_calls = VELLITH_MAX_CHUNK_SAMPLES / (m->rows_per_call * LOGMEL_HOP);
    if (m->calls_per_chunk > max_calls)
        return fault(f, "calls per chunk is %d, at most %d (10 seconds of audio at rows per call %d)",
                     m->calls_per_chunk, max_calls, m->rows_per_call);
    const int32_t n = m->calls_per_chunk;
    // Null parts are reported before any of their fields is read.
    if (!m->normalizer || !m->input || !m->output) return fault(f, "network incomplete");
    if (m->normalizer->n > VELLITH_MAX_FEATURE_COUNT)
        return fault(f, "the feature normaliser has width %d, a front-end row holds %d features", m->normalizer->n,
                     VELLITH_MAX_FEATURE_COUNT);
    for (int32_t i = 0; i < m->layer_count; i++)
        if (!m->layers[i]) return fault(f, "network incomplete");
    // pF, the features stacked from one call's rows, is the input map's column count; for example,
    // 2 rows of 80 features give 160.
    const int64_t pF = (int64_t)m->rows_per_call * m->normalizer->n;
    if (!fits_i32(size_mul3(pF, n, 4)))
        return fault(f, "a chunk of %d calls of %lld features is too large", n, (long long)pF);
    const int64_t D = model_width(m);
    char stacked[96];
    snprintf(stacked, sizeof stacked, "the stacked feature width (%d rows per call x %d features)",
             m->rows_per_call, m->normalizer->n);
    if (pF > D) return fault(f, "the model width is %lld, %s is %lld", (long long)D, stacked, (long long)pF);
    if (check_linear(f, m->input->linear, "the input linear map", D, "the model width", pF, stacked, n) ||
        check_norm(f, m->input->norm, "the input norm", D))
        return true;
    // Records are checked in file order, so the message names the first bad record.
    for (int32_t i = 0; i < m->layer_count; i++) {
        const encoder_layer *layer = m->layers[i];
        const record_name final_norm = name_of("the final norm of layer %d", i);
        if (check_ffn(f, layer->first, i, "first", D, n) || check_attention(f, layer->attention, i, D, n) ||
            check_ffn(f, layer->second, i, "second", D, n) || check_norm(f, layer->final_norm, final_norm.text, D))
            return true;
    }
    // The output projection's row count is free; only its columns must equal D.
    return check_linear(f, m->output, "the output projection", m->output->tensor->dim0, "", D, "the model width",
                        n);
}

qx_status_t vellith_model_validate(const vellith_model *model) {
    model_fault f;
    // f is written only when check_network returns true, so its text is read only then.
    return check_network(&f, model) ? invalid(f.text) : QX_STATUS_SUCCESS;
}

// Values with which every chunk would end in scores that are not numbers
// (the decoder then has no hypothesis left): the features are
// (x - mean) / scale, and each layer adds its scaled branches.
static qx_status_t check_values(device_context *ctx, const vellith_model *m) {
    // f starts empty; its first character turning nonzero marks the first fault and stops both
    // loops.
    model_fault f = {};
    {
        const feature_normalizer *norm = m->normalizer;
        qx_ops::operand_maps maps(ctx);
        const float *mean = (const float *)maps.in(norm->mean);
        const float *scale = (const float *)maps.in(norm->scale);
        // A failed mapping returns its own status without an invalid-model record.
        if (!maps.ok()) return maps.failure();
        for (int32_t i = 0; i < norm->n && !f.text[0]; i++) {
            if (!isfinite(mean[i]))
                fault(&f, "the feature normaliser's mean %d (of %d) is %g, not a finite number", i, norm->n,
                      (double)mean[i]);
            else if (!isfinite(scale[i]) || scale[i] == 0.0f)
                fault(&f, "the feature normaliser's scale %d (of %d) is %g: features are divided by it, so it must "
                          "be finite and not 0",
                      i, norm->n, (double)scale[i]);
        }
        // An unmap failure is returned in place of any fault found in the values.
        const qx_status_t st = maps.unmap_all();
        if (st != QX_STATUS_SUCCESS) return st;
    }
    for (int32_t i = 0; i < m->layer_count && !f.text[0]; i++)
        if (!isfinite(m->layers[i]->residual_scale))
            fault(&f, "layer %d's residual scale is %g, not a finite number", i, (double)m->layers[i]->residual_scale);
    return f.text[0] ? invalid(f.text) : QX_STATUS_SUCCESS;
}

// ---- VLWORDS -------------------------------------------------------------------

qx_status_t words_section_read(device_context *ctx, const section_header *header, FILE *file,
                               word_confidence **out) {
    *out = nullptr;
    model_stream stream = section_stream(header, file);
    word_confidence *record = (word_confidence *)ctx_alloc_raw(ctx, sizeof(word_confidence));
    if (!record) return QX_STATUS_OUT_OF_MEMORY;
    for (int i = 0; i < 4; i++) {
        int16_t v;
        // Four signed 16-bit values, each divided by 1024; for example, 512 becomes 0.5 and -2048
        // becomes -2.
        if (model_stream_read(&stream, &v, 2) != 0) {
            // Neither failure here pushes an error record, unlike the VELLITH reader.
            ctx_free_raw(ctx, record);
            return QX_STATUS_IO_ERROR;
        }
        record->w[i] = (float)v / 1024.0f;
    }
    *out = record;
    return QX_STATUS_SUCCESS;
}
