// The VELLITH section (the acoustic network), its shape check, the VLWORDS
// section, and the destroy functions of the network's records.
#include "engine/model/vellith.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "base/errors.h"
#include "engine/frontend/logmel.h"
#include "base/memory.h"
#include "engine/model/size_math.h"

static_assert(sizeof(feature_normalizer) == sizeof(vector_pair) &&
                  offsetof(feature_normalizer, mean) == offsetof(vector_pair, a) &&
                  offsetof(feature_normalizer, scale) == offsetof(vector_pair, b),
              "the feature normaliser is read as a vector pair");

extern "C" {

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
    int64_t end = (pos < 0 ? 0 : (int64_t)pos) + (int64_t)header->size - MODEL_SECTION_HEADER_BYTES;
    const int64_t file_size = model_file_size(file);
    if (file_size >= 0 && end > file_size) end = file_size;
    s.end = end;
    return s;
}

// ---- destroy functions -------------------------------------------------------

void feature_normalizer_destroy(device_context *ctx, feature_normalizer *normalizer) {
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
    weight_destroy(ctx, block->second);
    weight_destroy(ctx, block->first);
    vector_pair_destroy(ctx, block->norm);
    ctx_free_raw(ctx, block);
}

void attention_block_destroy(device_context *ctx, attention_block *block) {
    if (!block) return;
    attention_cache *cache = block->cache;
    if (cache) {
        device_buffer *arrays[8] = {cache->value_pairs,      cache->value_codes,      cache->key_pairs,
                                    cache->key_codes,        cache->next_value_pairs, cache->next_value_codes,
                                    cache->next_key_pairs,   cache->next_key_codes};
        for (device_buffer *b : arrays)
            if (b) ctx_free_buffer(ctx, b);
        ctx_free_raw(ctx, cache);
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
    weight_destroy(ctx, model->output);
    model->output = nullptr;
    if (model->layers) {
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

// Smallest possible encoder layer in the file: scale, two feed-forward
// blocks of three records, the attention block's four words and three
// records, the final norm. Bounds the layer count by the section.
enum { MIN_LAYER_BYTES = 4 + 2 * (12 + 2 * 20) + 16 + 12 + 2 * 20 + 12 };

qx_status_t vellith_section_read(device_context *ctx, const section_header *header, FILE *file,
                                 vellith_model *out) {
    model_stream stream = section_stream(header, file);
    model_stream *s = &stream;
    char text[8];
    // 1-2. Magic and library version.
    if (model_stream_read(s, text, 7) != 0) return param_short();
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
    if ((int64_t)L * MIN_LAYER_BYTES > model_stream_left(s)) return invalid("layer count exceeds the section");
    out->layers = (encoder_layer **)ctx_alloc_raw(ctx, L * (int32_t)sizeof(encoder_layer *));
    if (!out->layers) {
        error_push(&ERR_OUT_OF_MEMORY);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    memset(out->layers, 0, (size_t)L * sizeof(encoder_layer *));
    out->layer_count = L;

    // 8. Layers; a slot is set only once its layer is complete.
    for (int32_t i = 0; i < L; i++) {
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
    return vellith_model_validate(out);
}

// ---- shape check ---------------------------------------------------------------

static bool fits_i32(int64_t v) { return v >= 0 && v <= INT32_MAX; }

// A weight applied as a linear map of `cols` inputs and `rows` outputs.
static const char *check_linear(const weight *w, int64_t rows, int64_t cols, int32_t n) {
    const tensor_record *t = w->tensor;
    if (!t->apply_linear) return "tensor used as a linear layer is not a matrix";
    if (t->dim0 != rows || t->dim1 != cols) return "linear layer dimensions inconsistent with the network";
    if (t->kind == TENSOR_QMATRIX) {
        const qmatrix *q = (const qmatrix *)t;
        if (q->C != 16 || q->G != 8) return "quantised blocks are not 16 rows x 8 inputs";
        int64_t groups = 0;
        for (int w8 = 0; w8 < 8; w8++) groups += q->groups[w8];
        if (groups * 8 != t->dim1) return "quantised groups do not cover the inputs";
        // The generic several-row product expands the matrix to floats.
        if (!fits_i32(size_mul3(t->dim0, t->dim1, 4))) return "quantised matrix too large";
    }
    if (!fits_i32(size_mul3(n, t->dim0, 4)) || !fits_i32(size_mul3(n, t->dim1, 4)))
        return "linear layer buffers too large";
    return nullptr;
}

static const char *check_ffn(const ffn_block *b, int64_t D, int32_t n) {
    if (b->norm->n != D) return "feed-forward norm width differs from the model width";
    const int64_t two_h = b->first->tensor->dim0;
    if (two_h < 2 || two_h % 2 != 0) return "feed-forward inner width is not even";
    const char *e = check_linear(b->first, two_h, D, n);
    if (!e) e = check_linear(b->second, D, two_h / 2, n);
    if (!e && !fits_i32(size_mul3(n, two_h, 4))) e = "feed-forward buffers too large";
    return e;
}

static const char *check_attention(const attention_block *a, int64_t D, int32_t n) {
    // An odd head width leaves its last element unrotated; width 1 is not rotated.
    if (a->heads < 1 || a->head_width < 1) return "attention heads or head width invalid";
    if (!(a->rotary_base > 0.0f) || !isfinite(a->rotary_base)) return "rotary base not positive";
    const int64_t W = size_mul(a->heads, a->head_width);
    if (!fits_i32(W)) return "attention buffers too large";
    if (a->norm->n != D) return "attention norm width differs from the model width";
    const char *e = check_linear(a->qkv, 3 * W, D, n);
    if (!e) e = check_linear(a->output, D, W, n);
    if (e) return e;
    const int32_t capacity = a->cache->capacity;
    if (capacity > 0 && capacity < n) return "attention cache smaller than a chunk";
    const int64_t frames = capacity > 0 ? capacity : n;
    if (!fits_i32(size_mul(W, frames)) || !fits_i32(size_mul(8, frames)) || !fits_i32(size_mul3(n, 3 * W, 4)))
        return "attention buffers too large";
    return nullptr;
}

static qx_status_t check_model(const vellith_model *m) {
    if (m->rows_per_call < 1 || m->rows_per_call > VELLITH_MAX_ROWS_PER_CALL)
        return invalid("rows per call outside 1..2");
    if (m->calls_per_chunk < 1) return invalid("calls per chunk not positive");
    if (m->calls_per_chunk > VELLITH_MAX_CHUNK_SAMPLES / (m->rows_per_call * LOGMEL_HOP))
        return invalid("calls per chunk above 10 seconds of audio");
    const int32_t n = m->calls_per_chunk;
    if (!m->normalizer || m->normalizer->n > VELLITH_MAX_FEATURE_COUNT) return invalid("feature count above 40");
    if (!m->input || !m->output) return invalid("network incomplete");
    const int64_t pF = (int64_t)m->rows_per_call * m->normalizer->n;
    const int64_t D = m->input->linear->tensor->dim0;
    if (!fits_i32(size_mul3(pF, n, 4))) return invalid("feature chunk too large");
    if (pF > D) return invalid("model width below the stacked feature width");
    const char *e = check_linear(m->input->linear, D, pF, n);
    if (!e && m->input->norm->n != D) e = "input norm width differs from the model width";
    for (int32_t i = 0; !e && i < m->layer_count; i++) {
        const encoder_layer *layer = m->layers[i];
        if (!layer) return invalid("network incomplete");
        e = check_ffn(layer->first, D, n);
        if (!e) e = check_attention(layer->attention, D, n);
        if (!e) e = check_ffn(layer->second, D, n);
        if (!e && layer->final_norm->n != D) e = "final norm width differs from the model width";
    }
    if (!e) e = check_linear(m->output, m->output->tensor->dim0, D, n);
    return e ? invalid(e) : QX_STATUS_SUCCESS;
}

qx_status_t vellith_model_validate(const vellith_model *model) { return check_model(model); }

// ---- VLWORDS -------------------------------------------------------------------

qx_status_t words_section_read(device_context *ctx, const section_header *header, FILE *file,
                               word_confidence **out) {
    *out = nullptr;
    model_stream stream = section_stream(header, file);
    word_confidence *record = (word_confidence *)ctx_alloc_raw(ctx, sizeof(word_confidence));
    if (!record) return QX_STATUS_OUT_OF_MEMORY;
    for (int i = 0; i < 4; i++) {
        int16_t v;
        if (model_stream_read(&stream, &v, 2) != 0) {
            ctx_free_raw(ctx, record);
            return QX_STATUS_IO_ERROR;
        }
        record->w[i] = (float)v / 1024.0f;
    }
    *out = record;
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
