// Log-mel front end: 256 new 16 kHz samples in, 40 log-mel energies out, as
// base-10 logarithms in Q10 (value = integer / 1024).
//
// Each block is analysed together with the previous one (a 512-sample Hann
// frame over pre-emphasised audio), so an extractor must see every block of
// its stream in order.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"

enum { LOGMEL_HOP = 256, LOGMEL_BANDS = 40 };

// Frame assembly state: the previous call's pre-emphasised samples.
typedef struct logmel_history {
    int32_t length;  // LOGMEL_HOP
    float *buffer;   // `length` floats, zero at creation
} logmel_history;

typedef struct logmel_extractor {
    int32_t hop;              // new samples per call: LOGMEL_HOP
    int16_t previous_sample;  // last input sample of the previous call (pre-emphasis)
    logmel_history *history;
} logmel_extractor;

// Makes an extractor with zero history. Returns 0, or 1 when an allocation
// fails (nothing is kept, *out stays NULL). Pushes no error record.
qx_status_t logmel_create(logmel_extractor **out);

// Computes one block. Returns 0, or 1 when the scratch allocation fails; the
// extractor is then unchanged. Pushes no error record (the caller reports).
qx_status_t logmel_compute(logmel_extractor *extractor, const int16_t samples[LOGMEL_HOP],
                           int16_t out[LOGMEL_BANDS]);

// Computes the next `blocks` blocks (`samples` holds blocks x LOGMEL_HOP
// samples, `out` receives blocks x LOGMEL_BANDS values) as that many
// logmel_compute calls would, with one scratch allocation, and leaves the
// extractor as it is: a caller that takes the blocks then moves it past them
// with logmel_advance, so that a frame is taken whole or not at all.
// Returns 0, or 1 when the scratch allocation fails. Pushes no error record.
qx_status_t logmel_compute_ahead(const logmel_extractor *extractor, const int16_t *samples, int32_t blocks,
                                 int16_t *out);

// Moves the extractor past `blocks` blocks of `samples` (its previous sample
// and history as computing them leaves them); cannot fail.
void logmel_advance(logmel_extractor *extractor, const int16_t *samples, int32_t blocks);

// Back to the state after creation: previous sample 0, history zeroed.
void logmel_reset(logmel_extractor *extractor);

// Frees the history buffer, the history record and the extractor. NULL does nothing.
void logmel_free(logmel_extractor *extractor);
