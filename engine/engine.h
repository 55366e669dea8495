// The engine object behind qx_vellith_t and the internal steps of streaming
// recognition shared by its parts (process, finalisation, forward pass,
// word results).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "engine/decoder/step.h"
#include "base/include/qx_vellith.h"
#include "runtime/device.h"

#ifdef __cplusplus
extern "C" {
#endif

struct engine_voice_activity;
struct dorsk_vad;
struct logmel_extractor;
struct feature_normalizer;
struct input_block;
struct encoder_layer;
struct weight;
struct language_info;
struct decoding_graph;
struct beam_decoder;
struct language_binding;
struct text_normalizer;

// The four word-confidence weights w0..w3 (engine/model/vellith.h).
typedef struct word_confidence word_confidence;

enum {
    ENGINE_FRAME_SAMPLES = 512,
    ENGINE_ROW_SAMPLES = 256,
    ENGINE_SILENCE_WINDOW = 156,  // int(16000 * 5.0) / 512 frames
};

struct qx_vellith {
    device_context *context;
    struct engine_voice_activity *detector;
    char language_code[4];
    int32_t rows_per_call;
    int32_t calls_per_chunk;
    int32_t calls_buffered;
    struct logmel_extractor *front_end;
    struct feature_normalizer *feature_normalizer;
    struct input_block *input_block;
    int32_t layer_count;
    struct encoder_layer **layers;
    struct weight *output_layer;
    device_buffer *feature_chunk;
    float *host_scores;
    int16_t *zero_frame;
    struct language_info *language;
    struct decoding_graph *graph;
    struct beam_decoder *decoder;
    int32_t endpoint_window_length;
    int32_t silence_window_length;
    float *endpoint_window;
    float *silence_window;
    uint8_t text_emitted;
    uint8_t text_normalization;
    struct language_binding *language_binding;
    struct text_normalizer *normalizer;
    int32_t pending_word_count;
    qx_vellith_word_t *pending_words;
    word_confidence *confidence;
    // Test seam (never set in production): scripted P(voice) per frame.
    float (*voice_script)(void *user, int64_t frame_index);
    void *voice_script_user;
    int64_t frames_seen;  // frames the caller gave since init (the detector took them)
    // Word times: where the current utterance's decoder frames lie in the
    // caller's audio (reset with every utterance).
    frame_clock clock;
    // 1 while a thread is inside process, flush or delete (engine_claim).
    uint8_t in_use;
};

// Largest endpoint window accepted (frames); longer durations are capped.
enum { ENGINE_MAX_ENDPOINT_WINDOW = 1 << 20 };

// Runs the acoustic network over one full chunk of features into the host
// score buffer (log10 probabilities); sets calls_buffered to 0.
qx_status_t engine_run_acoustic_model(qx_vellith_t *e);

qx_status_t engine_push_features(qx_vellith_t *e, const int16_t *pcm);
qx_status_t engine_finalize(qx_vellith_t *e, char **transcript, int32_t *num_words, qx_vellith_word_t **words,
                            bool is_flush);
qx_status_t engine_emit_words(qx_vellith_t *e, int32_t *count, char **pieces, bool is_final,
                              qx_vellith_word_t **words, char **transcript);
qx_status_t words_concat(int32_t first_count, const qx_vellith_word_t *first, int32_t second_count,
                         const qx_vellith_word_t *second, int32_t *count_out, qx_vellith_word_t **array_out);

// Engine step: decodes the engine's host scores (one chunk) and, when
// `transcript` is given, delivers the decided words through the engine's
// word results.
qx_status_t decoder_step(qx_vellith_t *engine, char **transcript, int32_t *num_words, qx_vellith_word_t **words);

// Claims the engine for the calling thread's call of `function` (an API
// name). When another thread's call holds it, starts a fresh error stack,
// pushes code 112 naming `function` and returns false: one thread at a time.
bool engine_claim(qx_vellith_t *e, const char *function);
void engine_release(qx_vellith_t *e);

// Test seam: when set, replaces the detector's P(voice) for each frame.
void engine_set_voice_script(qx_vellith_t *e, float (*fn)(void *user, int64_t frame_index), void *user);

#ifdef __cplusplus
}

// Holds the engine for the rest of the scope once `claimed()` is true.
class engine_claim_scope {
public:
    engine_claim_scope(qx_vellith_t *e, const char *function) : e_(engine_claim(e, function) ? e : nullptr) {}
    ~engine_claim_scope() {
        if (e_) engine_release(e_);
    }
    engine_claim_scope(const engine_claim_scope &) = delete;
    engine_claim_scope &operator=(const engine_claim_scope &) = delete;
    bool claimed() const { return e_ != nullptr; }

private:
    qx_vellith_t *e_;
};
#endif
