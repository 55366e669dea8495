// The engine object behind qx_vellith_t and the internal steps of streaming
// recognition shared by its parts (process, finalisation, forward pass,
// word results).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "engine/decoder/step.h"
#include "base/include/qx_vellith.h"
#include "runtime/device.h"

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

// What a call hands its caller, gathered over the steps it does (a kept
// frame's, an utterance's end, its own frame's): the text of each step and
// their words, in order, and whether a frame raised the endpoint flag. A
// step makes room (call_output_reserve) before it commits anything, so that
// adding its output cannot fail; a call that fails after some step committed
// keeps the output for the next call (the engine's `undelivered`).
typedef struct call_output {
    char **texts;
    int32_t text_count;
    int32_t text_room;
    qx_vellith_word_t *words;
    int32_t word_count;
    int32_t word_room;
    bool endpoint;
} call_output;

// Room for `texts` more texts and `words` more words. Out of memory (1,
// code 200 pushed) leaves the output as it was.
qx_status_t call_output_reserve(call_output *out, int32_t texts, int32_t words);
// Takes over a step's text and its `count` words (the array is freed, the
// strings move); the room must have been reserved. An empty text with no
// words is freed.
void call_output_add(call_output *out, char *text, int32_t count, qx_vellith_word_t *words);
// Hands the gathered output to the caller: the texts joined ("" when none)
// and the words (NULL when none); the output is then empty. Out of memory
// (1, code 200 pushed) leaves it as it was.
qx_status_t call_output_deliver(call_output *out, char **transcript, int32_t *num_words, qx_vellith_word_t **words);
void call_output_clear(call_output *out);
// Moves the output (its ownership) out of `from`, which is left empty.
call_output call_output_take(call_output *from);

// Where a kept frame's work stands: the step its failed call did not
// finish, which the next call starts with.
enum engine_frame_step {
    FRAME_STEP_NONE = 0,       // no frame is kept
    FRAME_STEP_VOICE = 1,      // voice activity, the windows and the gate
    FRAME_STEP_RECOGNISE = 2,  // the recogniser takes the frame
    FRAME_STEP_END = 3,        // the utterance ends with the frame (5 s of silence)
};

struct qx_vellith {
    device_context *context;
    struct engine_voice_activity *detector;
    char language_code[4];
    int32_t rows_per_call;
    int32_t calls_per_chunk;
    int32_t calls_buffered;
    // Score rows at the end of host_scores that the decoder has not
    // committed: all of them after a network run, those from a failed frame
    // on after the decoder aborted that frame (out of memory; the next call
    // decodes them).
    int32_t rows_undecoded;
    // Whether the chunk in hand (full, or with rows undecoded) reports its
    // words at its last row: a streaming chunk does, finalisation's padding
    // does not.
    uint8_t chunk_reports;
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
    // Work that failed calls left, done first by the next call as they would
    // have done it: a frame kept at the step it had not finished, then an
    // utterance end that a flush did not finish.
    int16_t kept_frame[ENGINE_FRAME_SAMPLES];
    uint8_t kept_step;          // engine_frame_step
    uint8_t kept_wants_endpoint;  // the kept frame's call asked for the endpoint flag
    // The kept frame is held behind an endpoint flag that a failed call left
    // for the call that gave it: a flush answering the flag ends the
    // utterance before it, as it would have come after that flush, and it
    // waits for the next process call however many flushes come first.
    uint8_t kept_held;
    uint8_t flush_pending;
    // Finalisation has begun its chunk of silence: a finalisation tried again
    // finishes that chunk and begins no other.
    uint8_t silence_begun;
    // Frames given while the work above could not be done (one frame is
    // kept, no more): they are counted, in their place, once it is done.
    int64_t frames_dropped;
    // What failed calls did and could not hand out; the next call's output
    // starts with it.
    call_output undelivered;
    // 1 while a thread is inside process, flush or delete (engine_claim).
    uint8_t in_use;
};

// Runs the acoustic network over one full chunk of features into the host
// score buffer (log10 probabilities); sets calls_buffered to 0 and every row
// undecoded. A failure leaves the chunk full and the network's state (its
// caches and positions) as before the chunk, so the chunk can run again.
qx_status_t engine_run_acoustic_model(qx_vellith_t *e);

// Appends one frame's feature rows to the chunk; the front end moves past the
// frame only once all its rows are in, so a failure leaves everything as it
// was and the frame can be given again.
qx_status_t engine_push_features(qx_vellith_t *e, const int16_t *pcm);
// Ends the utterance: decodes what is buffered and a chunk of silence, adds
// the remaining words to `out` and resets the utterance's state. All or
// nothing: everything that can fail comes before anything is delivered or
// reset, so a failure leaves the utterance as it was (its decoding done so
// far kept) and a finalisation tried again gives its words with their times.
qx_status_t engine_finalize(qx_vellith_t *e, bool is_flush, call_output *out);
qx_status_t engine_emit_words(qx_vellith_t *e, int32_t *count, char **pieces, bool is_final,
                              qx_vellith_word_t **words, char **transcript);

// The words one call decides over every chunk it decodes; they go out
// together (engine_deliver_words).
typedef struct call_words {
    decoded_words decided;
    bool reported;  // a reporting frame was decoded (it may have decided nothing)
} call_words;

void call_words_clear(call_words *words);

// Engine step: decodes the rows of the host scores not decoded yet. With
// `words`, the words decided at the chunk's last row are added to them,
// prepared (engine_deliver_words commits them; a call that fails aborts
// them with decoder_abort_words). Out of memory leaves the rows from the
// failing one on undecoded.
qx_status_t decoder_step(qx_vellith_t *engine, call_words *words);

// Runs the network over the full chunk and decodes it; `report`: the chunk's
// words are wanted (into `words`). Pushes the failing stage's step. While
// `finalising`, a beam that empties is no failure (the utterance's reset
// starts afresh).
qx_status_t engine_run_chunk(qx_vellith_t *engine, bool report, call_words *words, bool finalising);

// What a failed call left undone, done as that call would have done it: the
// rows it did not decode, then the chunk it left full.
qx_status_t engine_catch_up(qx_vellith_t *engine, call_words *words, bool finalising);

// Delivers the call's words through the word results into `out` (is_final:
// the end of an utterance) and makes the decoder's reports final. A call
// that decoded no reporting frame adds nothing. On failure the words are
// freed, `out` is as it was and the caller aborts the
// decoder's prepared words (decoder_abort_words).
qx_status_t engine_deliver_words(qx_vellith_t *engine, call_words *words, bool is_final, call_output *out);

// Claims the engine for the calling thread's call of `function` (an API
// name). When another thread's call holds it, starts a fresh error stack,
// pushes code 112 naming `function` and returns false: one thread at a time.
bool engine_claim(qx_vellith_t *e, const char *function);
void engine_release(qx_vellith_t *e);

// Test seam: when set, replaces the detector's P(voice) for each frame.
void engine_set_voice_script(qx_vellith_t *e, float (*fn)(void *user, int64_t frame_index), void *user);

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
