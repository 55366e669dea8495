// One decoding step: advances the beam over rows of network scores and
// reports the words every surviving hypothesis agrees on, with their text
// pieces, times and confidences.
#pragma once

#include <stdint.h>

#include "engine/decoder/decoder.h"
#include "base/include/qx_vellith.h"

// Newly decided words: `count` text pieces (with a leading space where words
// are separated) and `count` word records. Both arrays are NULL when count is
// 0. Ownership passes to the receiver.
typedef struct decoded_words {
    int32_t count;
    char **pieces;
    qx_vellith_word_t *words;
} decoded_words;

// Frees the pieces and the records (with their strings) and clears *w.
void decoded_words_clear(decoded_words *w);

// Where decoder frames lie in the caller's audio. The decoder counts every
// frame it decodes, the padding of utterance finalisation included, and never
// resets its counter; word times count only the audio the caller gave.
// Decoder frame `origin + k` (k >= 1) is audio frame `audio_origin + k`, and
// `gap` frames later from decoder frame `gap_from` on (audio frames that
// never reached the decoder, at that point of the utterance); a frame past
// the utterance's `audio_frames` is padding and takes the time of the
// utterance's last audio frame.
typedef struct frame_clock {
    int32_t rows_per_call;  // 256-sample feature rows per frame
    int32_t origin;         // decoder frame counter when the utterance began
    int64_t audio_origin;   // audio frames before the utterance
    int64_t audio_frames;   // audio frames of the utterance so far
    int32_t gap_from;       // the first decoder frame after the gap
    int64_t gap;            // audio frames missing there (0: none)
} frame_clock;

// A clock on which every decoded frame is audio: times in decoder frames.
frame_clock frame_clock_decoder_time(int32_t rows_per_call);

// The time of decoder frame `frame` on `clock` (decoder_frame_seconds of its
// audio frame); -1 for a negative frame.
float frame_clock_seconds(const frame_clock *clock, int64_t frame);

// Advances the decoder over `frames` score rows (each decoder_output_count
// floats of log10 probabilities; output 0 is the blank). When `out` is given
// the words decided at the last row are reported there (count 0 when none),
// timed on `clock`; they stay prepared until decoder_commit_words or
// decoder_abort_words. A failure inside the frame loop pushes 310
// STEP_BEAM_FRAME (after record 200 when out of memory) and returns 1
// (memory) or 6 (the beam emptied). Out of memory leaves the search as it
// was before the failing frame, which is not counted (the frame counter grows
// by the frames decoded): advancing over the rows from that frame on
// continues as if nothing had failed. An emptied beam
// stays empty, and every later call fails with 6 until a reset. A failure
// while reporting (status 1) comes after the last frame; it reports nothing
// and keeps the words for the next report.
qx_status_t decoder_advance(beam_decoder *decoder, const float *scores, int32_t frames, const frame_clock *clock,
                            const float word_confidence[4], decoded_words *out);

// Moves the words of `more` to the end of `to`; `more` is left empty. Out of
// memory (status 1) leaves both as they were.
qx_status_t decoded_words_append(decoded_words *to, decoded_words *more);

// Time of a decoder frame: frame * rows_per_call * 256 samples, in seconds
// rounded to the millisecond (64-bit product); -1 for a negative frame.
float decoder_frame_seconds(int64_t frame, int32_t rows_per_call);

// Word confidence from token count S, acoustic cost T and graph cost f with
// the weights w0..w3: 1 when S is 0, else the logistic of
// (T / S) * w1 + S * w0 + f * w2 + w3.
float decoder_word_confidence(const float w[4], int32_t tokens, float acoustic, float graph);

// The text piece of a decided word or mark (its key: word id + 1 or a
// punctuation id), with a leading space where words are separated and the
// decoder's capitalisation applied; updates the decoder's writing flags.
// NULL when out of memory.
char *decoder_make_piece(beam_decoder *decoder, int32_t key);
// A copy of `s` without leading and trailing spaces; NULL when out of memory.
char *decoder_trimmed_copy(const char *s);
