// The acoustic network read from the VELLITH section, the word-confidence
// values of VLWORDS, and the destroy functions of their records.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "base/include/qx_vellith.h"
#include "engine/model/model_section.h"
#include "engine/model/tensor_record.h"

#define VELLITH_MODEL_NAME "Vellith model (.qx)"
#define VELLITH_MAGIC "vellith"
#define VELLITH_LIBRARY_VERSION "4.1.0"

enum {
    VELLITH_MAX_ROWS_PER_CALL = 2,   // 256-sample front-end rows in one 512-sample frame
    VELLITH_MAX_FEATURE_COUNT = 40,  // log-mel values in one front-end row
    // Longest chunk the network may ask to buffer before it runs, in samples
    // (10 seconds at 16 kHz): results arrive once per chunk and a flush pads
    // the chunk to full length, so a longer chunk serves no streaming use
    // and only makes every flush and every pass slow and large.
    VELLITH_MAX_CHUNK_SAMPLES = 10 * 16000,
};

typedef struct feature_normalizer {  // same layout as vector_pair
    int32_t n;
    device_buffer *mean;
    device_buffer *scale;
} feature_normalizer;

typedef struct input_block {
    weight *linear;
    vector_pair *norm;
} input_block;

// The arrays of a key/value cache, one row per frame: uint8 key and value
// codes (the layer's attention width W each) and their (scale, min) float
// pairs.
typedef struct cache_arrays {
    device_buffer *key_codes;
    device_buffer *key_pairs;
    device_buffer *value_codes;
    device_buffer *value_pairs;
} cache_arrays;

// Makes the four arrays for `frames` rows of `width` values; all or nothing:
// out of memory (1) leaves them NULL. Pushes no error record.
qx_status_t cache_arrays_make(device_context *ctx, cache_arrays *arrays, int32_t width, int32_t frames);
// Frees the arrays (value pairs, value codes, key pairs, key codes) and sets
// them to NULL; NULL ones are skipped.
void cache_arrays_release(device_context *ctx, cache_arrays *arrays);

typedef struct attention_cache {
    int32_t capacity;  // frames kept; <= 0: only the current chunk
    int32_t count;     // frames held: rows 0 .. count - 1, oldest first
    int32_t width;     // W, once the arrays are made
    cache_arrays arrays;  // made with an utterance's first chunk (NULL until then)
    // Arrays whose kept frames a pass moved to the front before it failed
    // (in the order key codes, value codes, key pairs, value pairs): the pass
    // run again moves the others only.
    int32_t moved;
} attention_cache;

// Back to the state after loading: the arrays released, count, width and
// moved arrays 0. The capacity stays.
void attention_cache_clear(device_context *ctx, attention_cache *cache);

typedef struct attention_block {
    float rotary_base;
    int32_t heads;
    int32_t head_width;
    int32_t position;
    vector_pair *norm;
    weight *qkv;     // 3W x D
    weight *output;  // D x W
    attention_cache *cache;
} attention_block;

typedef struct encoder_layer {
    float residual_scale;
    ffn_block *first;
    attention_block *attention;
    ffn_block *second;
    vector_pair *final_norm;
} encoder_layer;

// The engine members that VELLITH fills. The engine owns them once read and
// frees them with vellith_model_release (or the destroy functions below, in
// the engine's own order).
typedef struct vellith_model {
    char language_code[3];
    int32_t rows_per_call;
    int32_t calls_per_chunk;
    int32_t third_value;  // stored in every file; nothing computes with it
    feature_normalizer *normalizer;
    input_block *input;
    int32_t layer_count;
    encoder_layer **layers;  // layer_count slots; a slot is set once its layer is complete
    weight *output;
} vellith_model;

// The four word-confidence weights w0..w3 (from the VLWORDS section).
typedef struct word_confidence {
    float w[4];
} word_confidence;

// parse_file of VELLITH (`file` positioned at the payload). Every read is
// bounded by the section's end (and the file's). On success the network's
// shapes have been cross-checked (vellith_model_validate), and so have the
// values every chunk computes with: the feature normaliser's means and
// scales are finite and no scale is 0, the residual scales are finite
// (211 naming the value otherwise, status 3). On failure the
// members already attached stay for the caller to free
// (vellith_model_release).
qx_status_t vellith_section_read(device_context *ctx, const section_header *header, FILE *file,
                                 vellith_model *out);

// Cross-checks the shapes of a read network so that no operator of the
// forward pass can run past a buffer: rows per call 1 or 2 (a frame holds
// two rows), 1 to 40 features (a row holds 40), a chunk of at most
// VELLITH_MAX_CHUNK_SAMPLES, one
// model width everywhere, linear layers only where linear maps are applied,
// quantised blocks of 16 rows x 8 inputs, buffer sizes within int32.
// Pushes 211 naming the first inconsistency (the record and the two numbers
// that disagree) and returns 3. The model width is the width most of the
// records that carry it hold, so that a single wrong record is the one named.
qx_status_t vellith_model_validate(const vellith_model *model);

// parse_file of VLWORDS: four int16 Q10 values.
qx_status_t words_section_read(device_context *ctx, const section_header *header, FILE *file,
                               word_confidence **out);

void feature_normalizer_destroy(device_context *ctx, feature_normalizer *normalizer);
void input_block_destroy(device_context *ctx, input_block *block);
void ffn_block_destroy(device_context *ctx, ffn_block *block);
void attention_block_destroy(device_context *ctx, attention_block *block);
void layer_destroy(device_context *ctx, encoder_layer *layer);

qx_status_t read_ffn_block(device_context *ctx, model_stream *s, ffn_block **out);

// Frees every member (output, layers last to first, the layer array, the
// input block, the normaliser) and clears them.
void vellith_model_release(device_context *ctx, vellith_model *model);
